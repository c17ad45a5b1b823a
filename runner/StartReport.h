#pragma once
// What the runner prints of the agent's start: by default one line per step,
// with the agent's own level-0 traces under the step they belong to; with
// --verbose also the tables behind each step.
#include "HostStart.h"
#include "Orv/Trace.h"

#include <cstdio>
#include <string>
#include <utility>

namespace Runner {

// What the runner prints of the agent's traces: its own level-0 lines and,
// when verbose, the chunk sizing. Everything else stays in the agent's trace
// file.
class TracePrinter {
public:
   TracePrinter(std::FILE* out, bool verbose);
   // Prints what was traced since the last call.
   void flush();

private:
   std::FILE* out_;
   bool verbose_;
   // Takes only the lines flush may print, so no other line is formatted.
   Orv::TraceCapture capture_;
};

class StartReport : public StartObserver {
public:
   StartReport(std::FILE* out, bool verbose, const Scenario& scenario,
               std::string agentLibrary, TracePrinter& traces)
       : out_(out)
       , verbose_(verbose)
       , scenario_(scenario)
       , agentLibrary_(std::move(agentLibrary))
       , traces_(traces) {}

   void created(const HostedAgent& hosted) override;
   void initialized(const HostedAgent& hosted) override;
   void platformPublished(const HostedAgent& hosted) override;
   void entityPublished(const HostedAgent& hosted, const PublishedEntity& e) override;
   void mountsCompleting(const HostedAgent& hosted) override;
   void mountsCompleted(const HostedAgent& hosted) override;
   void bootStep(const HostedAgent& hosted,
                 const AgentBase::StageDriver::Step& step) override;

private:
   std::FILE* out_;
   bool verbose_;
   const Scenario& scenario_;
   std::string agentLibrary_;
   TracePrinter& traces_;
};

// The table capacity the capacity state machines publish, or that there is
// none yet.
void printCapacity(std::FILE* out, const Cordb::EntityManager& em);

} // namespace Runner

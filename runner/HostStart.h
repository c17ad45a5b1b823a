#pragma once
// The agent's start as the platform hosts it, for the runner, the tests'
// fixture and the start-up benchmark alike: load the agent library, create
// the agent by its type name, fill the state database from the scenario,
// complete the mounts and, when asked, drive the boot stages. Whoever hosts
// it watches each step through a StartObserver.
#include "Agent/AgentCommand.h"
#include "AgentBase/Agent.h"
#include "AgentBase/Stages.h"
#include "Cordb/EntityManager.h"
#include "Scenario.h"
#include "ToggleFiles.h"

#include <stdexcept>
#include <string>

namespace Siblings {
struct ScenarioHooks;
}

namespace Runner {

inline constexpr const char* agentTypeName = "Hardware::ZelkTunnel::ZelkTunnelAgent";

// A start that cannot be made: what() says why, for the runner to print
// before it ends with exit status 2.
struct HostStartError : std::runtime_error {
   using std::runtime_error::runtime_error;
};

struct HostedAgent {
   // Null when no loaded library brings the sibling stand-ins.
   const Siblings::ScenarioHooks* hooks = nullptr;
   Velto::Ptr<Hardware::Zelk::FeatureAgent> agent;
   Velto::Ptr<Cordb::EntityManager> em;
   Velto::Ptr<Agent::AgentCommandRequestDirSm> commands;
   // Every boot stage completed by the agent.
   bool booted = false;
   // The scenario's toggle files, for as long as the agent may read them.
   ToggleDir toggles;
};

enum class StartUntil {
   mountsComplete, // start-up phase 2 has run, as far as the chunk allows
   bootStages,     // and then the boot stages, until the agent completes or stops
};

struct HostStartOptions {
   // The agent library to load; empty when the agent is linked in.
   std::string agentLibrary;
   StartUntil until = StartUntil::bootStages;
};

// Each call comes once the step it names is done, in this order.
class StartObserver {
public:
   virtual ~StartObserver() = default;
   // The library is loaded; nothing of the scenario is published yet.
   virtual void loaded() {}
   virtual void created(const HostedAgent&) {}
   // doInit has run: the agent has declared its mounts.
   virtual void initialized(const HostedAgent&) {}
   // The chip-family status and the platform's own entities are in the
   // state database.
   virtual void platformPublished(const HostedAgent&) {}
   virtual void entityPublished(const HostedAgent&, const PublishedEntity&) {}
   // Everything is published; the mounts are completed next.
   virtual void mountsCompleting(const HostedAgent&) {}
   virtual void mountsCompleted(const HostedAgent&) {}
   virtual void bootStep(const HostedAgent&, const AgentBase::StageDriver::Step&) {}
};

// Throws HostStartError when the library does not load, a scenario entity's
// type is unknown, the library does not register the agent's type, its
// sibling stand-ins are of another build, or the scenario describes a routing
// hardware status that no loaded library brings.
HostedAgent hostStart(const Scenario& scenario, const HostStartOptions& options,
                      StartObserver& observer);
HostedAgent hostStart(const Scenario& scenario, const HostStartOptions& options);

} // namespace Runner

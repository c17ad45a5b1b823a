#pragma once
// Boot stages. The platform brings the switch up in stages of a stage class;
// an agent joins a class through a stages helper, tells it which stage it
// waits for and when it completed a stage, and the platform calls the
// agent's doStage for each stage of the class it takes part in, each one only
// after the agent completed the one before. The stage driver below is that
// progression as the runner plays it: stepped by hand, on the event loop's
// thread, without timers.
#include "AgentBase/Agent.h"
#include "Orv/Entity.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Stage {

// The stage configuration of one agent ("stageInput/<class>/<agent>").
class AgentConfig : public Orv::Entity {
public:
   using Orv::Entity::Entity;
};

// Where an agent's stage progress is reported ("stageAgentStatus/<class>/<agent>").
class AgentStatus : public Orv::Entity {
public:
   using Orv::Entity::Entity;
};

// The progress of the stages of a class ("stage/<class>/progress").
class ProgressDir : public Orv::Dir {
public:
   explicit ProgressDir(Velto::String name = {})
       : Orv::Dir(std::move(name)) {}
};

// Completion records of the instances of a class ("stage/<class>/completionstatus").
class CompletionStatusDir : public Orv::Dir {
public:
   explicit CompletionStatusDir(Velto::String name = {})
       : Orv::Dir(std::move(name)) {}
};

// The status of one stage.
class Status : public Orv::Entity {
public:
   using Orv::Entity::Entity;
};

} // namespace Stage

namespace AgentBase {

class StagesHelperBase : public Orv::PtrInterface {
public:
   static constexpr Orv::AttrId agentStatusAttrId = 130;

   struct StageEvent {
      enum class Kind : std::uint8_t { wait, complete };
      Kind kind;
      Velto::String stage;
      friend bool operator==(const StageEvent&, const StageEvent&) = default;
   };

   ~StagesHelperBase() override;

   const Velto::String& stageClass() const noexcept { return stageClass_; }
   CAgent* agent() const noexcept { return agent_; }

   // The agent asks to be called for `stage`.
   void waitForStage(const Velto::String& stage);
   // The agent has done its part of `stage`.
   void doStageComplete(const Velto::String& stage);

   // Every wait and completion, in the order the agent made them.
   const std::vector<StageEvent>& stageEvents() const noexcept { return events_; }
   // Asked for and not completed since.
   bool waitingForStage(const Velto::String& stage) const;
   // Completed by one of the events from index `since` on.
   bool stageCompleted(const Velto::String& stage, std::size_t since = 0) const;

   const Velto::Ptr<Stage::AgentStatus>& agentStatus() const noexcept {
      return agentStatus_;
   }
   // Replaces the held status only when it is another one (null clears it),
   // and notifies only then.
   void agentStatusIs(const Velto::Ptr<Stage::AgentStatus>& status);

   const Velto::Ptr<Stage::CompletionStatusDir>&
   instanceCompletionStatusDir() const noexcept {
      return completionStatusDir_;
   }
   void setInstanceCompletionStatusDir(const Velto::Ptr<Stage::CompletionStatusDir>& dir);

   // The live helper through which `agent` joined `stageClass`; the one made
   // last when several are alive. Null when there is none.
   static Velto::Ptr<StagesHelperBase> joined(const CAgent* agent,
                                              const Velto::String& stageClass);

protected:
   StagesHelperBase(Velto::String stageClass, CAgent* agent);

private:
   Velto::String stageClass_;
   CAgent* agent_;
   std::vector<StageEvent> events_;
   Velto::Ptr<Stage::AgentStatus> agentStatus_;
   Velto::Ptr<Stage::CompletionStatusDir> completionStatusDir_;
};

class StagesHelper : public StagesHelperBase {
public:
   static Velto::Ptr<StagesHelper>
   StagesHelperIs(const Velto::String& stageClass,
                  const Velto::Ptr<Stage::Status>& stageStatus,
                  const Velto::Ptr<Stage::ProgressDir>& progressDir,
                  const Velto::Ptr<const Stage::AgentConfig>& agentConfig, CAgent* agent);

   const Velto::Ptr<Stage::Status>& stageStatus() const noexcept { return stageStatus_; }
   const Velto::Ptr<Stage::ProgressDir>& progressDir() const noexcept {
      return progressDir_;
   }
   const Velto::Ptr<const Stage::AgentConfig>& agentConfig() const noexcept {
      return agentConfig_;
   }

private:
   StagesHelper(const Velto::String& stageClass,
                const Velto::Ptr<Stage::Status>& stageStatus,
                const Velto::Ptr<Stage::ProgressDir>& progressDir,
                const Velto::Ptr<const Stage::AgentConfig>& agentConfig, CAgent* agent);

   Velto::Ptr<Stage::Status> stageStatus_;
   Velto::Ptr<Stage::ProgressDir> progressDir_;
   Velto::Ptr<const Stage::AgentConfig> agentConfig_;
};

// The progression of one stage class for one agent, over the stages it takes
// part in, in order. The first stage starts once the agent has joined the
// class and waits for it; each later one once the agent completed the stage
// before it. Starting a stage calls the agent's doStage.
class StageDriver {
public:
   struct Step {
      enum class Kind : std::uint8_t {
         started,   // doStage was called for `stage`
         completed, // the agent completed `stage`
         waiting,   // nothing to do until the agent moves: `stage` is next or running
         finished,  // every stage is completed; `stage` is empty
      };
      Kind kind;
      Velto::String stage;
      friend bool operator==(const Step&, const Step&) = default;
   };

   // A null agent raises the null-argument error.
   StageDriver(CAgent* agent, Velto::String stageClass,
               std::vector<Velto::String> stages);

   // One move of the progression.
   Step step();
   // Steps until the progression waits or is finished; every step taken, the
   // last one included.
   std::vector<Step> advance();

   bool finished() const noexcept { return next_ == stages_.size(); }
   // The stage that runs or comes next; empty when finished.
   Velto::String currentStage() const;

private:
   CAgent* agent_;
   Velto::String stageClass_;
   std::vector<Velto::String> stages_;
   std::size_t next_ = 0;
   // The helper through which the running stage was started, and how many
   // events it held then: only a completion after the start counts.
   Velto::Ptr<StagesHelperBase> runningHelper_;
   std::size_t eventsAtStart_ = 0;
};

} // namespace AgentBase

/*
 * Runs an agent through a list of named stages and keeps the event log that tells when each may
 * start and has ended. A helper registers itself in a process-wide list and logs waits and
 * completions; StageDriver finds the helper by agent and stage class, calls doStage, then watches
 * the log for the completion. The driver makes progress when step or advance is called; nothing
 * here wakes it on a new event.
 */
#include "AgentBase/Stages.h"

#include "Orv/Errors.h"

#include <algorithm>

namespace AgentBase {

namespace {

// The helpers alive in the process, in the order they were made. A helper
// leaves when it is destroyed, so the list never points at a dead one.
std::vector<StagesHelperBase*>& liveHelpers() {
   // Built on first use, so it is ready even for a helper made during static initialization of
   // another source file.
   static std::vector<StagesHelperBase*> helpers;
   return helpers;
}

// Scenarios publish the stage entities an agent looks up at start.
[[maybe_unused]] const bool registered = [] {
   static Orv::TypeModule* module = new Orv::TypeModule("Stage");
   module->typeIs(Orv::TypeDescriptor::of<Stage::AgentConfig>("Stage::AgentConfig"));
   module->typeIs(Orv::TypeDescriptor::of<Stage::AgentStatus>("Stage::AgentStatus"));
   module->typeIs(Orv::TypeDescriptor::of<Stage::ProgressDir>("Stage::ProgressDir"));
   module->typeIs(
       Orv::TypeDescriptor::of<Stage::CompletionStatusDir>("Stage::CompletionStatusDir"));
   module->typeIs(Orv::TypeDescriptor::of<Stage::Status>("Stage::Status"));
   return true;
}();

} // namespace

StagesHelperBase::StagesHelperBase(Velto::String stageClass, CAgent* agent)
    : stageClass_(std::move(stageClass))
    , agent_(agent) {
   liveHelpers().push_back(this);
}

StagesHelperBase::~StagesHelperBase() {
   auto& helpers = liveHelpers();
   helpers.erase(std::remove(helpers.begin(), helpers.end(), this), helpers.end());
}

void StagesHelperBase::waitForStage(const Velto::String& stage) {
   events_.push_back({StageEvent::Kind::wait, stage});
}

void StagesHelperBase::doStageComplete(const Velto::String& stage) {
   events_.push_back({StageEvent::Kind::complete, stage});
}

bool StagesHelperBase::waitingForStage(const Velto::String& stage) const {
   // The newest event for the stage decides: wait then complete gives false, a further wait gives
   // true, and a stage with no events gives false.
   for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
      if (it->stage == stage) {
         return it->kind == StageEvent::Kind::wait;
      }
   }
   return false;
}

bool StagesHelperBase::stageCompleted(const Velto::String& stage,
                                      std::size_t since) const {
   // Events before since are ignored, so a completion left from an earlier run of the same stage
   // does not count. A since equal to the log size finds nothing until an event is added.
   for (std::size_t i = since; i < events_.size(); ++i) {
      if (events_[i].kind == StageEvent::Kind::complete && events_[i].stage == stage) {
         return true;
      }
   }
   return false;
}

void StagesHelperBase::agentStatusIs(const Velto::Ptr<Stage::AgentStatus>& status) {
   if (status == agentStatus_) {
      return;
   }
   agentStatus_ = status;
   notify(agentStatusAttrId);
}

void StagesHelperBase::setInstanceCompletionStatusDir(
    const Velto::Ptr<Stage::CompletionStatusDir>& dir) {
   completionStatusDir_ = dir;
}

Velto::Ptr<StagesHelperBase> StagesHelperBase::joined(const CAgent* agent,
                                                      const Velto::String& stageClass) {
   const auto& helpers = liveHelpers();
   // Searched newest first: if two helpers share agent and stage class, the one made last is used.
   // The list holds plain pointers and keeps no helper alive, while the returned Ptr does.
   for (auto it = helpers.rbegin(); it != helpers.rend(); ++it) {
      if ((*it)->agent_ == agent && (*it)->stageClass_ == stageClass) {
         return Velto::Ptr<StagesHelperBase>(*it);
      }
   }
   return nullptr;
}

StagesHelper::StagesHelper(const Velto::String& stageClass,
                           const Velto::Ptr<Stage::Status>& stageStatus,
                           const Velto::Ptr<Stage::ProgressDir>& progressDir,
                           const Velto::Ptr<const Stage::AgentConfig>& agentConfig,
                           CAgent* agent)
    : StagesHelperBase(stageClass, agent)
    , stageStatus_(stageStatus)
    , progressDir_(progressDir)
    , agentConfig_(agentConfig) {}

Velto::Ptr<StagesHelper> StagesHelper::StagesHelperIs(
    const Velto::String& stageClass, const Velto::Ptr<Stage::Status>& stageStatus,
    const Velto::Ptr<Stage::ProgressDir>& progressDir,
    const Velto::Ptr<const Stage::AgentConfig>& agentConfig, CAgent* agent) {
   Velto::Ptr<StagesHelper> helper(
       new StagesHelper(stageClass, stageStatus, progressDir, agentConfig, agent));
   // Activated after construction, when a Ptr already holds the helper, so code that takes and
   // drops a reference during activation cannot destroy it.
   helper->hasNotificationActiveIs(true);
   return helper;
}

StageDriver::StageDriver(CAgent* agent, Velto::String stageClass,
                         std::vector<Velto::String> stages)
    : agent_(agent)
    , stageClass_(std::move(stageClass))
    , stages_(std::move(stages)) {
   if (!agent_) {
      Orv::throwMutatorArgNullPointerException("agent", "AgentBase::StageDriver");
   }
}

Velto::String StageDriver::currentStage() const {
   return finished() ? Velto::String() : stages_[next_];
}

StageDriver::Step StageDriver::step() {
   if (finished()) {
      return {Step::Kind::finished, {}};
   }
   const Velto::String stage = stages_[next_];
   if (runningHelper_) {
      // Asks the helper that was found at the start, not a newer one, because eventsAtStart_ is an
      // index into that helper's log.
      if (!runningHelper_->stageCompleted(stage, eventsAtStart_)) {
         return {Step::Kind::waiting, stage};
      }
      runningHelper_ = nullptr;
      ++next_;
      return {Step::Kind::completed, stage};
   }
   auto helper = StagesHelperBase::joined(agent_, stageClass_);
   // The first stage starts once the helper's newest event for it is a wait. Later stages need
   // just a helper, since the completion of the stage before them is what releases them.
   if (!helper || (next_ == 0 && !helper->waitingForStage(stage))) {
      return {Step::Kind::waiting, stage};
   }
   runningHelper_ = helper;
   // Taken before doStage, which may report completion before it returns. With 3 events logged,
   // such a completion lands at index 3 and a search from 3 finds it.
   eventsAtStart_ = helper->stageEvents().size();
   agent_->doStage(stageClass_, stage);
   return {Step::Kind::started, stage};
}

std::vector<StageDriver::Step> StageDriver::advance() {
   std::vector<Step> steps;
   // Ends at the first step that cannot move on. For stages a and b that both complete inside
   // doStage, the steps are started a, completed a, started b, completed b, finished; if b
   // completes later, the list ends with started b, waiting b.
   for (;;) {
      steps.push_back(step());
      auto kind = steps.back().kind;
      if (kind == Step::Kind::waiting || kind == Step::Kind::finished) {
         return steps;
      }
   }
}

} // namespace AgentBase

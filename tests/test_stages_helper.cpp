// The boot-stage helper: the agent's waits and completions, its inputs, its
// agent status and which helper an agent has joined with.
#include "AgentBase/Stages.h"
#include "fixtures/Counter.h"
#include "fixtures/StagedAgent.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using AgentBase::StagesHelper;
using AgentBase::StagesHelperBase;
using Fixtures::Counter;
using Fixtures::StagedAgent;
using Velto::Ptr;
using Event = StagesHelperBase::StageEvent;

// Exercises the helper through which an agent records that it waits for a boot stage or has
// completed one. The events stay in the order of the calls, and the queries about a stage are
// answered to match them: a completion ends the wait before it, and a stage may be completed
// without a wait. Further tests cover the inputs the helper was made with, the change notices for
// its agent status and the lookup of a live helper by agent and stage class.
TEST(StagesHelper, RecordsWaitsAndCompletionsInOrder) {
   StagedAgent agent;
   auto helper = agent.join();
   helper->waitForStage("Zelk_1");
   EXPECT_TRUE(helper->waitingForStage("Zelk_1"));
   helper->doStageComplete("Zelk_1");
   helper->doStageComplete("ShadowTableReconcile");
   helper->waitForStage("BulkDownload");

   EXPECT_EQ(helper->stageEvents(),
             (std::vector<Event>{{Event::Kind::wait, "Zelk_1"},
                                 {Event::Kind::complete, "Zelk_1"},
                                 {Event::Kind::complete, "ShadowTableReconcile"},
                                 {Event::Kind::wait, "BulkDownload"}}));
   EXPECT_FALSE(helper->waitingForStage("Zelk_1"));
   EXPECT_TRUE(helper->waitingForStage("BulkDownload"));
   EXPECT_FALSE(helper->waitingForStage("ShadowTableReconcile"));
   EXPECT_TRUE(helper->stageCompleted("Zelk_1"));
   EXPECT_FALSE(helper->stageCompleted("Zelk_1", 2));
   EXPECT_FALSE(helper->stageCompleted("BulkDownload"));
}

TEST(StagesHelper, KeepsItsInputsForIdentity) {
   StagedAgent agent;
   auto status = Velto::make<Stage::Status>("status");
   auto progress = Velto::make<Stage::ProgressDir>("progress");
   Ptr<const Stage::AgentConfig> config = Velto::make<Stage::AgentConfig>("ZelkTunnel");
   auto helper =
       StagesHelper::StagesHelperIs("bootStageClass", status, progress, config, &agent);
   EXPECT_EQ(helper->stageClass(), "bootStageClass");
   EXPECT_EQ(helper->stageStatus(), status);
   EXPECT_EQ(helper->progressDir(), progress);
   EXPECT_EQ(helper->agentConfig(), config);
   EXPECT_EQ(helper->agent(), &agent);
   // The factory hands the helper back already switched on.
   EXPECT_TRUE(helper->hasNotificationActive());
}

TEST(StagesHelper, AgentStatusIsReplacedOnlyWhenItDiffers) {
   StagedAgent agent;
   auto helper = agent.join();
   Counter changes(StagesHelperBase::agentStatusAttrId);
   helper->notifieeList()->subscriberAdd(&changes);
   // Two objects of the same name, so the test can tell replacement by identity from replacement
   // by name: setting b after a counts as a change.
   auto a = Velto::make<Stage::AgentStatus>("ZelkTunnel");
   auto b = Velto::make<Stage::AgentStatus>("ZelkTunnel");

   helper->agentStatusIs(a);
   helper->agentStatusIs(a);
   EXPECT_EQ(helper->agentStatus(), a);
   EXPECT_EQ(changes.count, 1);
   helper->agentStatusIs(b);
   EXPECT_EQ(helper->agentStatus(), b);
   EXPECT_EQ(changes.count, 2);
   // Null is a value like the others here: clearing the status is one change, and clearing it
   // again below is none, so the count stays at 3.
   helper->agentStatusIs(nullptr);
   EXPECT_FALSE(helper->agentStatus());
   EXPECT_EQ(changes.count, 3);
   helper->agentStatusIs(nullptr);
   EXPECT_EQ(changes.count, 3);

   auto dir = Velto::make<Stage::CompletionStatusDir>("completionstatus");
   helper->setInstanceCompletionStatusDir(dir);
   EXPECT_EQ(helper->instanceCompletionStatusDir(), dir);
   helper->setInstanceCompletionStatusDir(nullptr);
   EXPECT_FALSE(helper->instanceCompletionStatusDir());
   // The counter is a local declared after the helper and so is destroyed before it; it is taken
   // off the list while it still exists.
   helper->notifieeList()->subscriberRemove(&changes);
}

TEST(StagesHelper, TheLiveHelperMadeLastIsTheOneJoined) {
   StagedAgent agent;
   StagedAgent other;
   EXPECT_FALSE(StagesHelperBase::joined(&agent, "bootStageClass"));
   auto first = agent.join();
   auto second =
       StagesHelper::StagesHelperIs("bootStageClass", nullptr, nullptr, nullptr, &agent);
   auto otherClass =
       StagesHelper::StagesHelperIs("otherClass", nullptr, nullptr, nullptr, &agent);
   EXPECT_EQ(StagesHelperBase::joined(&agent, "bootStageClass"), second);
   EXPECT_EQ(StagesHelperBase::joined(&agent, "otherClass"), otherClass);
   EXPECT_FALSE(StagesHelperBase::joined(&other, "bootStageClass"));
   // This was the only reference to the second helper, so it is destroyed and the lookup falls
   // back to the earlier one.
   second = nullptr;
   EXPECT_EQ(StagesHelperBase::joined(&agent, "bootStageClass"), first);
   first = nullptr;
   // The agent holds a reference of its own from joining. Only when both are dropped does the
   // lookup find nothing, so it does not keep a helper alive itself.
   agent.helper = nullptr;
   EXPECT_FALSE(StagesHelperBase::joined(&agent, "bootStageClass"));
}

} // namespace

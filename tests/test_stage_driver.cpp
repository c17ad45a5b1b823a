// The stage driver runs the boot stages in order, each once the agent has
// completed the one before.
#include "AgentBase/Stages.h"
#include "Orv/Errors.h"
#include "fixtures/StagedAgent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using AgentBase::StageDriver;
using Fixtures::StagedAgent;
using Step = StageDriver::Step;
using Kind = StageDriver::Step::Kind;

// Runs a stage driver over these three stages against a fixture agent that records each stage
// call. The driver starts the first stage only once the agent has joined and waits for it, and
// each later one after the one before is completed. Each test compares the returned steps with the
// calls the agent saw, so a stage started twice or too early shows up in either.
const std::vector<Velto::String> bootStages = {"Zelk_1", "ShadowTableReconcile",
                                               "BulkDownload"};

TEST(StageDriver, RunsTheStagesInOrderEachAfterTheAgentCompletedThePreviousOne) {
   StagedAgent agent;
   StageDriver driver(&agent, "bootStageClass", bootStages);

   // Before the agent joined, and after it joined without asking for the
   // first stage, nothing starts.
   EXPECT_EQ(driver.advance(), (std::vector<Step>{{Kind::waiting, "Zelk_1"}}));
   agent.join();
   EXPECT_EQ(driver.advance(), (std::vector<Step>{{Kind::waiting, "Zelk_1"}}));
   EXPECT_TRUE(agent.calls.empty());

   agent.helper->waitForStage("Zelk_1");
   // The agent completes each stage while it is being started, so a single advance runs through
   // all three and stops only at the end.
   EXPECT_EQ(driver.advance(),
             (std::vector<Step>{{Kind::started, "Zelk_1"},
                                {Kind::completed, "Zelk_1"},
                                {Kind::started, "ShadowTableReconcile"},
                                {Kind::completed, "ShadowTableReconcile"},
                                {Kind::started, "BulkDownload"},
                                {Kind::completed, "BulkDownload"},
                                {Kind::finished, ""}}));
   EXPECT_EQ(agent.calls, (std::vector<std::string>{"bootStageClass Zelk_1",
                                                    "bootStageClass ShadowTableReconcile",
                                                    "bootStageClass BulkDownload"}));
   EXPECT_TRUE(driver.finished());
   // Stepping a finished driver reports the end again and calls the agent no more.
   EXPECT_EQ(driver.step(), (Step{Kind::finished, ""}));
   EXPECT_EQ(agent.calls.size(), 3u);
}

TEST(StageDriver, TheNextStageWaitsUntilTheRunningOneIsCompleted) {
   StagedAgent agent;
   agent.join()->waitForStage("Zelk_1");
   // With an empty handler a started stage stays open until the test completes it by hand.
   agent.onStage = [](const Velto::String&) {};
   StageDriver driver(&agent, "bootStageClass", bootStages);

   EXPECT_EQ(driver.advance(),
             (std::vector<Step>{{Kind::started, "Zelk_1"}, {Kind::waiting, "Zelk_1"}}));
   // Asking again while the stage is open reports the wait without starting it a second time.
   EXPECT_EQ(driver.advance(), (std::vector<Step>{{Kind::waiting, "Zelk_1"}}));
   EXPECT_EQ(driver.currentStage(), "Zelk_1");

   // A completion of a later stage, made before that stage started, does not
   // count for it.
   agent.helper->doStageComplete("ShadowTableReconcile");
   agent.helper->doStageComplete("Zelk_1");
   EXPECT_EQ(driver.advance(),
             (std::vector<Step>{{Kind::completed, "Zelk_1"},
                                {Kind::started, "ShadowTableReconcile"},
                                {Kind::waiting, "ShadowTableReconcile"}}));
   agent.helper->doStageComplete("ShadowTableReconcile");
   // A single step reports the completion but does not start what follows: the current stage is
   // already BulkDownload, yet the agent has seen only two calls.
   EXPECT_EQ(driver.step(), (Step{Kind::completed, "ShadowTableReconcile"}));
   EXPECT_EQ(driver.currentStage(), "BulkDownload");
   EXPECT_EQ(agent.calls.size(), 2u);
}

TEST(StageDriver, ANullAgentIsRefused) {
   EXPECT_THROW(StageDriver(nullptr, "bootStageClass", bootStages),
                Orv::NullPointerException);
}

} // namespace

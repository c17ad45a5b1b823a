// The agent's debug registry entry keeps every command type it is given, and
// the agent's "dumpState" callback goes with the agent.
#include "AgentLib/ShowDebug.h"
#include "fixtures/AgentHost.h"
#include "fixtures/Counter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Fixtures::Counter;

TEST(ShowDebug, EveryCommandTypeRegistrationIsKept) {
   auto entry = Velto::make<AgentLib::ShowDebug>("ZelkTunnel");
   Counter c(AgentLib::ShowDebug::commandTypeAttrId);
   entry->notifieeList()->subscriberAdd(&c);
   entry->commandTypeIs("dumpState");
   entry->commandTypeIs("dumpState");
   EXPECT_EQ(entry->commandTypes(),
             (std::vector<Velto::String>{"dumpState", "dumpState"}));
   EXPECT_EQ(c.count, 2);
   EXPECT_EQ(AgentLib::showDebugPath("ZelkTunnel"), "agent/debug/registry/ZelkTunnel");
   entry->notifieeList()->subscriberRemove(&c);
}

using DebugCallbackLifetime = Fixtures::AgentHost;

// The directory outlives the agent; a request that arrives after the agent
// went must not reach it, neither through the directory nor through a
// callback someone kept.
TEST_F(DebugCallbackLifetime, WithdrawnWhenTheAgentGoes) {
   start();
   ASSERT_EQ(command("dumpState", "DebugAgentState"),
             "ZelkTunnel::AgentSm\n  SemTableSm\n  SemTableSm\n  SemTableSm\n"
             "  LemTableSm\n  AradLifSm\n");
   Velto::Ptr<Agent::AgentCommandCallbackBase> kept =
       commands->agentCommandCallback("dumpState");
   ASSERT_TRUE(kept);
   agent.reset();
   EXPECT_EQ(command("dumpState", "DebugAgentState"),
             "Unknown command type 'dumpState'\n");
   auto* callback =
       dynamic_cast<Hardware::ZelkTunnel::ShowAgentDebugCallback*>(kept.ptr());
   ASSERT_NE(callback, nullptr);
   EXPECT_EQ(callback->agent(), nullptr);
   commands->agentCommandCallbackIs(Velto::Ptr<Agent::AgentCommandCallback>(callback));
   EXPECT_EQ(command("dumpState", "DebugAgentState"), "");
}

// An agent withdraws only its own callback, never one registered after it.
TEST_F(DebugCallbackLifetime, SuccessorIsLeftInPlace) {
   start();
   auto successor =
       Hardware::ZelkTunnel::ShowAgentDebugCallback::ShowAgentDebugCallbackIs(
           "ZelkTunnel", nullptr);
   commands->agentCommandCallbackIs(successor);
   agent.reset();
   EXPECT_EQ(commands->agentCommandCallback("dumpState").ptr(), successor.ptr());
}

} // namespace

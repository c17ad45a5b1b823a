// The agent's debug registry entry keeps every command type it is given.
#include "AgentLib/ShowDebug.h"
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

} // namespace

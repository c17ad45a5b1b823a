// The fast-upgrade status: its flag and mode notify only when they change.
#include "Obu/ObuStatus.h"
#include "fixtures/Counter.h"

#include <gtest/gtest.h>

namespace {

using Fixtures::Counter;

// Subscribes one counter to each attribute, then sets each attribute twice to the same value. The
// second call must leave the count at 1. The counters are locals subscribed by address, so they
// are removed from the list before they go out of scope.
TEST(ObuStatus, FlagAndModeNotifyOnlyOnChange) {
   auto status = Velto::make<Obu::ObuStatus>("status");
   Counter flag(Obu::ObuStatus::fastUpgradeActiveAttrId);
   Counter mode(Obu::ObuStatus::fastUpgradeModeAttrId);
   status->notifieeList()->subscriberAdd(&flag);
   status->notifieeList()->subscriberAdd(&mode);
   status->fastUpgradeActiveIs(true);
   status->fastUpgradeActiveIs(true);
   status->fastUpgradeModeIs(2);
   status->fastUpgradeModeIs(2);
   EXPECT_TRUE(status->fastUpgradeActive());
   EXPECT_EQ(status->fastUpgradeMode(), 2);
   EXPECT_EQ(flag.count, 1);
   EXPECT_EQ(mode.count, 1);
   status->notifieeList()->subscriberRemove(&flag);
   status->notifieeList()->subscriberRemove(&mode);
}

} // namespace

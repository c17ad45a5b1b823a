// The creation pass, stages 1 and 2: what a lookup leaves in a slot, and the
// slots whose creators depart from keep-when-identical.
#include "fixtures/AgentSmInputs.h"

#include "Siblings/Journal.h"
#include "generated/Vxlan.gen.h"

#include <gtest/gtest.h>

namespace {

using AgentSmFixture::AgentSmInputs;
using Hardware::ZelkTunnel::AgentSm;

// A reference slot and a pass value after the pass, with the entity absent,
// of another type, or present; a slot that held one is cleared too.
TEST(CreationPass, LookupsClearWhatIsMissingOrOfAnotherType) {
   enum class At { absent, otherType, present };
   for (At at : {At::absent, At::otherType, At::present}) {
      AgentSmInputs in;
      if (at == At::otherType) {
         in.em->entityIs("hardware/zelk/tunnel/evecStatus",
                         Velto::make<Orv::Dir>("evecStatus"));
      } else if (at == At::present) {
         in.em->entityIs("hardware/zelk/tunnel/evecStatus",
                         Velto::make<Hardware::ZelkTunnel::EvecStatus>("evecStatus"));
      }
      auto sm = in.agentSmIs();
      EXPECT_EQ(static_cast<bool>(sm->evecStatus()), at == At::present);
      sm->evecStatusIs(Velto::make<Hardware::ZelkTunnel::EvecStatus>("held"));
      sm->doInitSms();
      EXPECT_EQ(static_cast<bool>(sm->evecStatus()), at == At::present);
   }
}

// The control value is written into the held machine whatever the identity
// inputs say; only they decide whether it is replaced.
TEST(CreationPass, SysDefaultVtSmTakesEveryControlValue) {
   AgentSmInputs in;
   auto sm = in.agentSmIs();
   const auto held = sm->sysDefaultVtSm();
   ASSERT_TRUE(held);
   auto config = held->evecAppConfig();
   auto status = held->tagPopPushStatus();
   struct Case {
      const char* what;
      bool otherConfig;
      bool replaced;
   };
   for (const Case& c :
        {Case{"control only", false, false}, Case{"identity", true, true}}) {
      const auto before = sm->sysDefaultVtSm();
      Qox::SmControl control{
          .object = nullptr, .value = 7, .name = c.what, .byte0 = 1, .byte1 = 2};
      auto made = sm->sysDefaultVtSmIs(
          c.otherConfig ? Velto::make<Hardware::ZelkTunnel::EvecAppConfig>("other")
                        : config,
          status, control);
      EXPECT_EQ(made != before, c.replaced) << c.what;
      EXPECT_EQ(before->control(), control) << c.what;
      EXPECT_EQ(made->control(), control) << c.what;
   }
}

} // namespace

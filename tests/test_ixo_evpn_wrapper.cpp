// The EVPN-over-MPLS remote-information finder wrapper: its reflection, the
// flood set it builds its finder from and the check of it, its keeping by
// AgentSm's slot and the order in which it releases what it holds.
#include "Cordb/EntityManager.h"
#include "OrvSharedMem/EntityManager.h"
#include "Siblings/Journal.h"
#include "ZelkTunnel/IxoEvpnWrapper.h"
#include "fixtures/AgentSmInputs.h"
#include "generated/Evpn.gen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using Hardware::ZelkTunnel::EvpnRemoteInfoFinderSmWrapper;
using Siblings::Journal;

constexpr const char* floodOutputPath = "bridging/l2Rib/floodOutput";

TEST(IxoEvpnWrapper, ReflectsItsInputsItsFinderAndItsStart) {
   const char* names[] = {"em", "remoteInfo", "ixoEvpnMplsRemoteInfoFinderSm",
                          "handleInitialized"};
   ASSERT_EQ(EvpnRemoteInfoFinderSmWrapper::orvAttrCount, 4u);
   for (Orv::AttrId id = 130; id < 134; ++id) {
      EXPECT_EQ(EvpnRemoteInfoFinderSmWrapper::orvAttr(id).name,
                std::string(names[id - 130]));
   }
   EXPECT_EQ(Hardware::ZelkTunnel::ixoEvpnWrapperTypeModule().name(), "IxoEvpnWrapper");
}

// The flood set is checked only when one is found and the manager does not
// vouch for it; a table of another type still reaches the factory as null.
TEST(IxoEvpnWrapper, ChecksTheFloodSetOnlyWhenFoundAndNotVouchedFor) {
   struct Case {
      const char* what;
      const char* mountedType; // null: nothing mounted
      std::uint8_t safeAccess;
      bool checked;
      bool floodOutput;
   };
   const Case cases[] = {
       {"nothing mounted", nullptr, 0, false, false},
       {"the flood set, flag clear", "L2Rib::FloodSetOutput", 0, true, true},
       {"the flood set, flag set", "L2Rib::FloodSetOutput", 1, false, true},
       {"another type, flag clear", "Other::Table", 0, true, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      AgentSmInputs in;
      const auto shm = OrvSharedMem::getEntityManager(in.em);
      if (c.mountedType) {
         shm->doMount(floodOutputPath, c.mountedType,
                      OrvKresh::MountInfo{OrvKresh::OrvKreshType{0}});
      }
      shm->safeAccessIs(c.safeAccess);
      const auto sm = in.agentSmIs();
      const auto wrapper = sm->evpnMplsRemoteInfoFinderSmWrapper();
      ASSERT_TRUE(wrapper);
      EXPECT_EQ(shm->safeAccessChecks(), c.checked
                                             ? std::vector<Velto::String>{floodOutputPath}
                                             : std::vector<Velto::String>{});
      const auto finder = wrapper->ixoEvpnMplsRemoteInfoFinderSm();
      ASSERT_TRUE(finder);
      EXPECT_EQ(static_cast<bool>(finder->floodOutput()), c.floodOutput);
      EXPECT_EQ(finder->remoteInfo(), wrapper->remoteInfo());
      EXPECT_EQ(finder->control(),
                (Qox::SmControl{
                    .object = nullptr, .value = 0, .name = {}, .byte0 = 3, .byte1 = 0}));
      EXPECT_FALSE(finder->hasNotificationActive()) << "kept as the factory made it";
   }
}

// The same `em` and remote information keep the wrapper and its finder;
// other remote information builds a second wrapper while the first lives on
// with whoever holds it.
TEST(IxoEvpnWrapper, AgentSmKeepsItForTheSameInputsByIdentity) {
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   const auto first = sm->evpnMplsRemoteInfoFinderSmWrapper();
   ASSERT_TRUE(first);
   const auto finders = Journal::instance().creations("Ixo::EvpnRemoteInfoFinderSm");
   const auto remoteInfo = first->remoteInfo();
   EXPECT_EQ(sm->evpnMplsRemoteInfoFinderSmWrapperIs(in.em, remoteInfo), first);
   EXPECT_EQ(Journal::instance().creations("Ixo::EvpnRemoteInfoFinderSm"), finders);

   const auto second =
       sm->evpnMplsRemoteInfoFinderSmWrapperIs(in.em, Ixo::evpnRemoteInfoFactory());
   EXPECT_NE(second, first);
   EXPECT_NE(second->ixoEvpnMplsRemoteInfoFinderSm(),
             first->ixoEvpnMplsRemoteInfoFinderSm());
   EXPECT_EQ(first->ixoEvpnMplsRemoteInfoFinderSm()->remoteInfo(), remoteInfo);
}

// Released last by its holder, the wrapper lets its finder go before its
// remote information, and switches neither.
TEST(IxoEvpnWrapper, ReleasesTheFinderThenTheRemoteInformation) {
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   sm->evpnMplsRemoteInfoFinderSmWrapperIs(in.em, Ixo::evpnRemoteInfoFactory());
   Journal::instance().clear();
   (void)sm->evpnMplsRemoteInfoFinderSmWrapperDel();
   std::vector<std::string> seen;
   for (const auto& e : Journal::instance().entries()) {
      if (e.event == Journal::Event::destroyed ||
          e.event == Journal::Event::notificationActive) {
         seen.push_back(e.type);
      }
   }
   EXPECT_EQ(seen, (std::vector<std::string>{"Ixo::EvpnRemoteInfoFinderSm",
                                             "Ixo::EvpnRemoteInfo"}));
}

TEST(IxoEvpnWrapper, AnEmptyStateDatabaseAbortsNamingIt) {
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   EXPECT_DEATH(
       sm->evpnMplsRemoteInfoFinderSmWrapperIs(nullptr, Ixo::evpnRemoteInfoFactory()),
       "assertion failed: em\\(\\) \\(/src/ZelkTunnel/IxoEvpnWrapper:[0-9]+\\) in "
       "void Hardware::ZelkTunnel::EvpnRemoteInfoFinderSmWrapper::"
       "handleInitialized\\(\\)");
}

} // namespace

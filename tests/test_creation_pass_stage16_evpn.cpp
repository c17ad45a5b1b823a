// The creation pass, stage 16's EVPN-over-MPLS steps: the gates of the ESEM
// ESI and FAP machines and of the ESI flooding flag, the EVPN status stored
// after the flood filter's inputs, the tunnel-id mapping and the objects the
// group's machines share; and the remote-information finder wrapper.
#include "Cordb/EntityManager.h"
#include "OrvSharedMem/EntityManager.h"
#include "Qok/TaskScheduler.h"
#include "Siblings/Journal.h"
#include "Siblings/PortMap.h"
#include "ZelkTunnel/IxoEvpnWrapper.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/TempDir.h"
#include "fixtures/ToggleFiles.h"
#include "generated/Chip.gen.h"
#include "generated/Common.gen.h"
#include "generated/Evpn.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/VlanTrans.gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;

// The same object, whatever base or constness each side sees it through.
template <typename A, typename B>
bool same(const Velto::Ptr<A>& a, const Velto::Ptr<B>& b) {
   return Journal::id(a.ptr()) == Journal::id(b.ptr());
}

// Position of the creation of the object `object` in the journal.
std::ptrdiff_t createdAt(const void* object) {
   const auto& entries = Journal::instance().entries();
   for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].event == Journal::Event::created && entries[i].object == object) {
         return static_cast<std::ptrdiff_t>(i);
      }
   }
   return -1;
}

// What the gates of 16.19, 16.22 and 16.30 decided, in one line.
std::string gated(const AgentSm& sm) {
   const auto helper = sm.evpnMplsFloodingSmHelper();
   const auto esi = sm.ixoEvpnMplsFloodingEsiSm();
   return std::string("esemEsi ") + (sm.evpnMplsEsemEsiSm() ? "yes" : "no") + ", fap " +
          (sm.evpnMplsFapSm() ? "yes" : "no") + ", helper's esemEsi " +
          (helper && same(helper->evpnMplsEsemEsiSm(), sm.evpnMplsEsemEsiSm())
               ? "slot's"
               : "other") +
          ", push " + (esi && esi->pushEsiLabelToAllRemotes() ? "on" : "off");
}

// Each generation with the multi-homing toggle on and off, each in a process
// of its own (a toggle is read once per process): the ESEM ESI machine needs
// both, the FAP machine only the Jericho2 family, and the flooding helper
// always gets what the ESEM ESI slot holds.
TEST(CreationStage16Evpn, GenerationAndMultiHomingDecideTheGatedMachines) {
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   struct Case {
      Hardware::Zelk::FapType fapType;
      bool multiHomed;
      const char* expected;
   };
   const Case cases[] = {
       {Hardware::Zelk::fapTypeJericho_, true,
        "esemEsi no, fap no, helper's esemEsi slot's, push off"},
       {Hardware::Zelk::fapTypeJericho_, false,
        "esemEsi no, fap no, helper's esemEsi slot's, push off"},
       {Hardware::Zelk::fapTypeJericho2_, true,
        "esemEsi yes, fap yes, helper's esemEsi slot's, push on"},
       {Hardware::Zelk::fapTypeJericho2_, false,
        "esemEsi no, fap yes, helper's esemEsi slot's, push off"},
   };
   for (const Case& c : cases) {
      EXPECT_EXIT(
          {
             Fixtures::ToggleFiles toggles;
             toggles.fileIs("Zelk.json", {{"J2L2EvpnMplsMultiHomed", c.multiHomed}});
             AgentSmInputs in(InputOptions{.fapType = c.fapType});
             const auto sm = in.agentSmIs();
             const auto seen = gated(*sm);
             std::fputs(seen.c_str(), stderr);
             std::fflush(stderr);
             ::_exit(0);
          },
          ::testing::ExitedWithCode(0), ::testing::Eq(c.expected))
          << static_cast<int>(c.fapType) << ", toggle " << c.multiHomed;
   }
}

// 16.30 reads the toggle before the chip test, so it is read on a chip whose
// generation keeps 16.19 from reading it; 16.19 reads it only after its chip
// test has passed. The first half's 16.9 reads it first on every chip.
TEST(CreationStage16Evpn, TheFlagReadsTheToggleFirst) {
   struct Case {
      Hardware::Zelk::FapType fapType;
      std::size_t reads;
   };
   for (const Case& c : {Case{Hardware::Zelk::fapTypeJericho_, 2},
                         Case{Hardware::Zelk::fapTypeJericho2_, 3}}) {
      AgentSmInputs in(InputOptions{.fapType = c.fapType});
      Journal::instance().clear();
      const auto sm = in.agentSmIs();
      std::size_t reads = 0;
      for (const auto& e : Journal::instance().ofStage(16)) {
         reads += e.event == Journal::Event::toggle && e.note == "J2L2EvpnMplsMultiHomed";
      }
      EXPECT_EQ(reads, c.reads) << static_cast<int>(c.fapType);
   }
}

// With EVPN over MPLS enabled at start the reaction of 16.21 makes the flood
// filter from what 16.17 and 16.20 made, before the FAP machine, without an
// abort; without "evpn/status" nothing is watched and every machine that
// takes the status gets null.
TEST(CreationStage16Evpn, TheEvpnStatusIsStoredOnceTheFilterCanBeBuilt) {
   {
      AgentSmInputs in;
      const auto status = Velto::make<Evpn::EvpnStatus>("status");
      status->mplsEnabledIs(true);
      in.em->entityIs("evpn/status", status);
      Journal::instance().clear();
      const auto sm = in.agentSmIs();
      const auto filter = sm->ixoEvpnMplsFloodFilterSm();
      ASSERT_TRUE(filter);
      EXPECT_TRUE(same(sm->evpnStatus(), status));
      EXPECT_TRUE(same(filter->floodingHelper(), sm->evpnMplsFloodingSmHelper()));
      EXPECT_TRUE(same(filter->evpnLagMemberInfo(), sm->evpnMplsLagMemberInfo()));
      EXPECT_TRUE(same(filter->evpnSubIntfLagInfo(), sm->evpnSubIntfLagInfo()));
      ASSERT_TRUE(sm->evpnMplsFapSm());
      EXPECT_LT(createdAt(Journal::id(filter.ptr())),
                createdAt(Journal::id(sm->evpnMplsFapSm().ptr())));
      EXPECT_EQ(status->notifieeList()->subscribers(), 1u);
   }
   {
      AgentSmInputs in;
      const auto sm = in.agentSmIs();
      EXPECT_FALSE(sm->evpnStatus());
      EXPECT_FALSE(sm->ixoEvpnMplsFloodFilterSm());
      EXPECT_FALSE(sm->ixoEvpnMplsFloodingDot1qSm()->evpnStatus());
      EXPECT_FALSE(sm->ixoEvpnMplsFloodingEsiSm()->evpnStatus());
      EXPECT_FALSE(sm->ixoEvpnMplsHwTunnelIdSm()->evpnStatus());
      EXPECT_FALSE(sm->ixoEvpnMplsVlanMembershipSm()->evpnStatus());
   }
}

// The mapping mounted at "ixo/evpn/tunIdToHwTunId" reaches both of its
// consumers; a table of another type there leaves the slot and both empty.
// The pass stores whatever the membership factory returns through the
// reference setter, so a null result leaves the slot empty rather than
// keeping a machine of an earlier pass.
TEST(CreationStage16Evpn, ANullMembershipLeavesItsSlotEmpty) {
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   ASSERT_TRUE(sm->ixoEvpnMplsVlanMembershipSm());
   sm->ixoEvpnMplsVlanMembershipSmIs(nullptr);
   EXPECT_FALSE(sm->ixoEvpnMplsVlanMembershipSm());
}

TEST(CreationStage16Evpn, TheTunnelIdMappingReachesBothConsumersOrNeither) {
   for (const bool otherType : {false, true}) {
      SCOPED_TRACE(otherType ? "another type mounted first" : "mounted by the pass");
      AgentSmInputs in;
      if (otherType) {
         OrvSharedMem::getEntityManager(in.em)->doMount(
             "ixo/evpn/tunIdToHwTunId", "Other::Table",
             OrvKresh::MountInfo{OrvKresh::OrvKreshType{0}});
      }
      const auto sm = in.agentSmIs();
      const auto mapping = sm->hwTunnelIdMapping.get();
      EXPECT_EQ(static_cast<bool>(mapping), !otherType);
      EXPECT_TRUE(same(sm->ixoEvpnMplsFloodingEsiSm()->tunnelIdHwTunnelId(), mapping));
      EXPECT_TRUE(same(sm->ixoEvpnMplsHwTunnelIdSm()->tunnelIdHwTunnelId(), mapping));
   }
   const auto& mounts = Journal::instance().entries();
   const auto it = std::find_if(mounts.begin(), mounts.end(), [](const auto& e) {
      return e.event == Journal::Event::mount && e.note == "ixo/evpn/tunIdToHwTunId";
   });
   ASSERT_NE(it, mounts.end());
   EXPECT_EQ(it->type, "Ixo::TunnelIdToHwTunnelIdMapping");
   EXPECT_NE(it->via.find("tunnelIdToHwTunnelId"), std::string::npos) << it->via;
   EXPECT_NE(it->via.find("128"), std::string::npos) << it->via;
}

// The objects the group's machines hand each other: the LAG entities by their
// access, the one VLAN status, aggregated directory and remote information,
// the ESI data's two parts, and the EVPN-MPLS port-map helper registered
// with the agent once it follows SPPID changes.
TEST(CreationStage16Evpn, TheGroupsMachinesShareTheirObjects) {
   AgentSmInputs in;
   Journal::instance().clear();
   const auto sm = in.agentSmIs();
   const auto config = sm->evpnMplsLagMemberInfoConfig();
   const auto info = sm->evpnMplsLagMemberInfo();
   const auto subIntf = sm->evpnSubIntfLagInfo();
   ASSERT_TRUE(config && info && subIntf);
   EXPECT_FALSE(same(config, info));
   const auto lag = sm->ixoEvpnMplsLagSm();
   EXPECT_TRUE(same(lag->evpnLagMemberInfo(), config));
   EXPECT_TRUE(same(lag->evpnSubIntfLagInfo(), subIntf));
   EXPECT_TRUE(same(lag->acsd(), sm->scsd()));
   const auto helper = sm->evpnMplsLagHelperSm();
   EXPECT_TRUE(same(helper->evpnLagMemberInfoIn(), config));
   EXPECT_TRUE(same(helper->evpnLagMemberInfoOut(), info));
   for (const auto& [what, lagInfo, subIntfInfo] :
        {std::tuple{"dot1q", sm->ixoEvpnMplsFloodingDot1qSm()->evpnLagMemberInfo(),
                    sm->ixoEvpnMplsFloodingDot1qSm()->evpnSubIntfLagInfo()},
         std::tuple{"esi", sm->ixoEvpnMplsFloodingEsiSm()->evpnLagMemberInfo(),
                    sm->ixoEvpnMplsFloodingEsiSm()->evpnSubIntfLagInfo()}}) {
      EXPECT_TRUE(same(lagInfo, info)) << what;
      EXPECT_TRUE(same(subIntfInfo, subIntf)) << what;
   }

   const auto membership = sm->ixoEvpnMplsVlanMembershipSm();
   ASSERT_TRUE(membership);
   EXPECT_TRUE(same(sm->ixoEvpnMplsFloodingDot1qSm()->evpnVlanStatus(),
                    membership->evpnVlanStatus()));
   EXPECT_FALSE(membership->hasNotificationActive()) << "kept as the factory made it";
   EXPECT_TRUE(same(sm->ixoLagConfigAggregatorSm()->aggregatedLagConfigDir(),
                    lag->lagConfigDir()));
   EXPECT_EQ(lag->lagConfigDir()->name(), "aggregatedLagConfigDir");
   EXPECT_EQ(sm->ixoLagConfigAggregatorSm()->qoexControl(),
             (Qox::SmControl{
                 .object = nullptr, .value = 0, .name = {}, .byte0 = 3, .byte1 = 0}));
   const auto remoteInfo = sm->evpnMplsRemoteInfoFinderSmWrapper()->remoteInfo();
   ASSERT_TRUE(remoteInfo);
   EXPECT_TRUE(same(sm->ixoEvpnMplsHwTunnelIdSm()->remoteInfo(), remoteInfo));
   EXPECT_TRUE(same(sm->ixoEvpnMplsHwTunnelIdSm()->hwTunnelIdHelper(),
                    sm->evpnMplsHwTunnelIdSmHelper()));
   EXPECT_EQ(sm->evpnMplsHwTunnelIdSmHelper()->name(), "evpnMplsHwTunnelIdSmHelper");
   EXPECT_TRUE(sm->evpnMplsEsiData()->intfTunnelEsiInfo());
   EXPECT_TRUE(sm->evpnMplsEsiData()->intfEsiInfoMap());

   // The port-map helper follows SPPID changes before the agent's registry
   // takes it, once.
   const auto& entries = Journal::instance().entries();
   const auto made = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
      return e.event == Journal::Event::created &&
             e.type == "Hardware::ZelkTunnel::EvpnMplsPortMapHelper";
   });
   ASSERT_NE(made, entries.end());
   EXPECT_TRUE(made->inputs.at(2).object == Journal::id(helper.ptr()));
   std::vector<std::string> after;
   for (auto e = made + 1; e != entries.end(); ++e) {
      const bool aboutHelper =
          (e->event == Journal::Event::set && e->object == made->object) ||
          (e->event == Journal::Event::registration && !e->inputs.empty() &&
           e->inputs.front().object == made->object);
      if (aboutHelper) {
         after.push_back(e->event == Journal::Event::registration
                             ? "registered in " + e->type
                             : e->text());
      }
   }
   ASSERT_EQ(after.size(), 2u);
   EXPECT_NE(after[0].find("notifyOnSubIntfSppidChange"), std::string::npos) << after[0];
   EXPECT_NE(after[0].find("true"), std::string::npos) << after[0];
   EXPECT_EQ(after[1], "registered in Hardware::ZelkTunnel::ZelkTunnelPortMapHelper");
}

} // namespace

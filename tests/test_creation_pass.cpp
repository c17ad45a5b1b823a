// The creation pass, stages 1 and 2: what a lookup leaves in a slot, and the
// slots whose creators depart from keep-when-identical.
#include "fixtures/AgentSmInputs.h"

#include "Siblings/Journal.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"
#include "generated/Encap.gen.h"
#include "generated/Evpn.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Routing.gen.h"
#include "generated/TapAgg.gen.h"
#include "generated/Vxlan.gen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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

// A pass value is null unless the entity at its path is of its type; the
// LIF state machine of the container is given what the lookup left.
TEST(CreationPass, LookupsIntoPassValuesAreNullUnlessOfTheirType) {
   enum class At { absent, otherType, present };
   for (At at : {At::absent, At::otherType, At::present}) {
      AgentSmInputs in;
      Velto::Ptr<Orv::Entity> published;
      if (at == At::otherType) {
         published = Velto::make<Orv::Dir>("ecnConfig");
      } else if (at == At::present) {
         published = Velto::make<::Vxlan::EcnConfig>("ecnConfig");
      }
      if (published) {
         in.em->entityIs("vxlan/ecnConfig", published);
      }
      auto sm = in.agentSmIs();
      const auto given = sm->vlanTrans()->lifSm()->vxlanEcnConfig();
      EXPECT_EQ(Siblings::Journal::id(given),
                at == At::present ? Siblings::Journal::id(published) : nullptr)
          << static_cast<int>(at);
   }
}

// The QoS hardware status is the agent's shared entity: published only in
// the state database that AgentSm reads, it is not found.
TEST(CreationPass, QosHardwareStatusComesFromTheAgentsSharedEntities) {
   struct Case {
      const char* where;
      bool shared;
      bool found;
   };
   for (const Case& c :
        {Case{"shared by the agent", true, true}, Case{"in em only", false, false}}) {
      AgentSmInputs in;
      const auto agent =
          Hardware::ZelkTunnel::ZelkTunnelAgent::ZelkTunnelAgentIs("ZelkTunnel");
      const auto agentEm = Velto::make<Cordb::EntityManager>();
      agent->entityManagerIs(agentEm);
      in.agentBase = agent.ptr();
      const auto qos = Velto::make<Qos::HwStatus>("global");
      (c.shared ? agentEm : in.em)->entityIs("qos/hardware/status/global", qos);
      auto sm = in.agentSmIs();
      const auto given = sm->vlanTrans()->lifSm()->qosHwStatus();
      EXPECT_EQ(given.ptr() == qos.ptr(), c.found) << c.where;
   }
}

// Each state machine that shares an application directory gets its own
// entry: applications 3, 7 (TPID VLAN translation), 2 (tap aggregation), 8
// (the VLAN-tag-to-VSI mapper), 15 (flexible encapsulation) and 28 (PVLAN) of
// the EVEC configuration, 0 (EVPN-over-MPLS flooding), 4, 5, 6, 8 and 15 of
// the IVEC configuration, 15 and 20 (LLVP) of the direct one, application 28
// of the port EM access commands and application 2 of both out-AC
// directories.
TEST(CreationPass, EachSharedDirectoryEntryGoesToItsOwnMachine) {
   using Hardware::Zelk::VtAppId;
   AgentSmInputs in;
   auto sm = in.agentSmIs();
   const auto evec = sm->evecConfigDir()->appConfigs();
   ASSERT_EQ(evec.size(), 6u);
   EXPECT_EQ(sm->sysDefaultVtSm()->evecAppConfig(), evec.at(VtAppId{3}));
   EXPECT_EQ(sm->tpidVtSm()->evecAppConfig(), evec.at(VtAppId{7}));
   EXPECT_EQ(sm->tapAggVtSm()->evecAppConfig(), evec.at(VtAppId{2}));
   EXPECT_EQ(sm->vlanTagToVsiMapperSm()->evecAppConfig(), evec.at(VtAppId{8}));
   EXPECT_EQ(sm->flexEncapEveSm()->evecAppConfig(), evec.at(VtAppId{15}));
   EXPECT_EQ(sm->pvlanSm()->evecAppConfig(), evec.at(VtAppId{28}));
   const auto portEm = sm->portEmAccCmdAppConfig()->appConfigs();
   ASSERT_EQ(portEm.size(), 1u);
   EXPECT_EQ(sm->pvlanSm()->portEmAccCmdConfig(), portEm.at(VtAppId{28}));
   const auto outAcConfigs = sm->outAcConfigDir()->appConfigs();
   const auto outAcStatuses = sm->outAcStatusDir()->appStatuses();
   ASSERT_EQ(outAcConfigs.size(), 1u);
   ASSERT_EQ(outAcStatuses.size(), 1u);
   EXPECT_EQ(sm->tapAggVtSm()->outAcAppConfig(), outAcConfigs.at(VtAppId{2}));
   EXPECT_EQ(sm->tapAggVtSm()->outAcAppStatus(), outAcStatuses.at(VtAppId{2}));
   const auto ivec = sm->ivecConfig()->appRequestSets();
   ASSERT_EQ(ivec.size(), 6u);
   EXPECT_EQ(sm->evpnMplsFloodingSmHelper()->ivecAppRequestSet(), ivec.at(VtAppId{0}));
   EXPECT_EQ(sm->vlanTagToVsiMapperSm()->ivecAppRequestSet(), ivec.at(VtAppId{8}));
   EXPECT_EQ(sm->cosRewriteSm()->ivecAppRequestSet(), ivec.at(VtAppId{4}));
   EXPECT_EQ(sm->tagPopPushSm()->ivecAppRequestSet(), ivec.at(VtAppId{5}));
   EXPECT_EQ(sm->dot1QTunnelSm()->ivecAppRequestSet(), ivec.at(VtAppId{6}));
   EXPECT_EQ(sm->flexEncapIveSm()->ivecAppRequestSet(), ivec.at(VtAppId{15}));
   const auto direct = sm->ivecDirectConfig()->appRequestSets();
   ASSERT_EQ(direct.size(), 2u);
   EXPECT_EQ(sm->flexEncapIveSm()->ivecDirectAppRequestSet(), direct.at(VtAppId{15}));
   EXPECT_EQ(sm->llvpIvecSm()->ivecDirectAppRequestSet(), direct.at(VtAppId{20}));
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

// Per stage, what the journal says between its note and the next: no stage is
// marked as still to come, stage 8 names the interrupt library's two
// objects, which journal nothing themselves.
TEST(CreationPass, EachStageSaysWhetherItIsBuiltAndWhatItMade) {
   using Siblings::Journal;
   Journal::instance().clear();
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   const std::string pass = "Hardware::ZelkTunnel::AgentSm::doInitSms";
   std::map<int, std::vector<std::string>> stages;
   int stage = 0;
   for (const auto& e : Journal::instance().entries()) {
      if (e.event == Journal::Event::note && e.type == pass) {
         if (e.note.rfind("stage ", 0) == 0) {
            stage = std::stoi(e.note.substr(6));
         } else if (e.note == "end") {
            stage = 0;
         } else if (stage) {
            stages[stage].push_back(e.note);
         }
      } else if (stage && e.event == Journal::Event::created) {
         stages[stage].push_back("create " + e.type);
      }
   }
   // Every stage is built: none says otherwise.
   for (int n = 1; n <= 18; ++n) {
      EXPECT_EQ(std::count(stages[n].begin(), stages[n].end(), "not built yet"), 0) << n;
   }
   EXPECT_EQ(stages[8],
             (std::vector<std::string>{"create Zelk::Interrupts::AgentInterruptData",
                                       "create Zelk::Interrupts::ZelkHandlerSm"}));
   ASSERT_FALSE(stages[1].empty());
   EXPECT_NE(stages[1].front(), "not built yet");

   // Kept by a second pass, they are not journaled as made again.
   Journal::instance().clear();
   sm->doInitSms();
   EXPECT_EQ(Journal::instance().creations("Zelk::Interrupts::AgentInterruptData"), 0u);
   EXPECT_EQ(Journal::instance().creations("Zelk::Interrupts::ZelkHandlerSm"), 0u);
}

} // namespace

// The creation pass, stage 16's first half: the gates of the in-LIF feature
// requesters by chip generation and toggle, their registration as FAP
// helpers, the ARP-suppression chain, the timer wheel that only the
// pseudowire wrapper gets, and the VXLAN tunnel's mounted tables.
#include "Cordb/EntityManager.h"
#include "OrvSharedMem/EntityManager.h"
#include "Qok/TimerWheel.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/TempDir.h"
#include "fixtures/ToggleFiles.h"

#include "Siblings/Journal.h"
#include "generated/Common.gen.h"
#include "generated/Encap.gen.h"
#include "generated/Evpn.gen.h"
#include "generated/InLifFeature.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/Pseudowire.gen.h"
#include "generated/Tunnel.gen.h"
#include "generated/Vxlan.gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;

constexpr const char* fapRegistry = "Hardware::ZelkTunnel::ZelkTunnelFapPortMapHelper";

// The helpers registered on the FAP port-map helper while stage 16 ran.
std::vector<const void*> fapRegistrations() {
   std::vector<const void*> helpers;
   for (const auto& e : Journal::instance().ofStage(16)) {
      if (e.event == Journal::Event::registration && e.type == fapRegistry) {
         helpers.push_back(e.inputs.at(0).object);
      }
   }
   return helpers;
}

// Which requesters a pass made, as "arp etree bum urpf", "-" for each absent.
std::string requesters(const AgentSm& sm) {
   const auto mark = [](bool made, const char* name) {
      return std::string(made ? name : "-");
   };
   return mark(static_cast<bool>(sm.arpFeatureInLifLabelSm()), "arp") + " " +
          mark(static_cast<bool>(sm.vlanEtreeRoleSm()), "etree") + " " +
          mark(static_cast<bool>(sm.evpnMplsBumFilterSm()), "bum") + " " +
          mark(static_cast<bool>(sm.splitVrfUrpfSm()), "urpf");
}

// Every toggle on (none is written): the chip generation alone decides. The
// Jericho2 family makes the four requesters and registers them in the order
// of the stage, each once, with the object its slot holds.
TEST(CreationStage16, GenerationDecidesTheRequestersAndTheirRegistration) {
   struct Case {
      const char* what;
      Hardware::Zelk::FapType fapType;
      const char* made;
   };
   const Case cases[] = {
       {"Jericho family", Hardware::Zelk::fapTypeJericho_, "- - - -"},
       {"Jericho2 family", Hardware::Zelk::fapTypeJericho2_, "arp etree bum urpf"},
       {"QAX", Hardware::Zelk::fapTypeQax_, "- - - -"},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      AgentSmInputs in(InputOptions{.fapType = c.fapType});
      Journal::instance().clear();
      const auto sm = in.agentSmIs();
      EXPECT_EQ(requesters(*sm), c.made);
      const bool j2 = c.fapType == Hardware::Zelk::fapTypeJericho2_;
      EXPECT_EQ(static_cast<bool>(sm->arpSuppressionHelper()), j2);
      EXPECT_EQ(static_cast<bool>(sm->defaultPinfoLlrSm()), j2);
      const std::vector<const void*> expected =
          j2 ? std::vector<const void*>{Journal::id(sm->arpFeatureInLifLabelSm().ptr()),
                                        Journal::id(sm->vlanEtreeRoleSm().ptr()),
                                        Journal::id(sm->evpnMplsBumFilterSm().ptr()),
                                        Journal::id(sm->splitVrfUrpfSm().ptr())}
             : std::vector<const void*>{};
      EXPECT_EQ(fapRegistrations(), expected);
      // What every generation makes.
      ASSERT_TRUE(sm->lagPhyIntfMapping());
      EXPECT_EQ(sm->lagPhyIntfMapping()->name(), "ZelkTunnel");
      EXPECT_TRUE(sm->routedPortLifMgrSm());
      ASSERT_TRUE(sm->portMapSm());
      EXPECT_TRUE(sm->vxlanTunnel());
      ASSERT_TRUE(sm->pwxSmWrapper());
      EXPECT_EQ(sm->pwxSmWrapper()->initializeSmsCalls(), 1u);
   }
}

// Each gate stops at its first false part, per process (a toggle is read
// once): the multi-homing toggle is read before the generation, the other two
// only on the Jericho2 family. The EVPN-over-MPLS half reads the multi-homing
// toggle after them: once at 16.30 on every chip, once more at 16.19 on the
// Jericho2 family.
TEST(CreationStage16, TogglesGateTheirRequestersInTheirOwnOrder) {
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   struct Case {
      const char* what;
      Hardware::Zelk::FapType fapType;
      bool arp, multiHomed, urpf;
      const char* expected; // the requesters made; the stage's toggles read
   };
   const auto jericho = Hardware::Zelk::fapTypeJericho_;
   const auto jericho2 = Hardware::Zelk::fapTypeJericho2_;
   const Case cases[] = {
       {"Jericho, all off", jericho, false, false, false,
        "- - - -; read J2L2EvpnMplsMultiHomed J2L2EvpnMplsMultiHomed"},
       {"Jericho, all on", jericho, true, true, true,
        "- - - -; read J2L2EvpnMplsMultiHomed J2L2EvpnMplsMultiHomed"},
       {"Jericho2, all off", jericho2, false, false, false,
        "- etree - -; read J2L2EvpnMplsArpSuppression J2L2EvpnMplsMultiHomed "
        "SplitVrfUrpfResolution J2L2EvpnMplsMultiHomed J2L2EvpnMplsMultiHomed"},
       {"Jericho2, ARP suppression only", jericho2, true, false, false,
        "arp etree - -; read J2L2EvpnMplsArpSuppression J2L2EvpnMplsMultiHomed "
        "SplitVrfUrpfResolution J2L2EvpnMplsMultiHomed J2L2EvpnMplsMultiHomed"},
       {"Jericho2, multi-homing only", jericho2, false, true, false,
        "- etree bum -; read J2L2EvpnMplsArpSuppression J2L2EvpnMplsMultiHomed "
        "SplitVrfUrpfResolution J2L2EvpnMplsMultiHomed J2L2EvpnMplsMultiHomed"},
       {"Jericho2, split-VRF uRPF only", jericho2, false, false, true,
        "- etree - urpf; read J2L2EvpnMplsArpSuppression J2L2EvpnMplsMultiHomed "
        "SplitVrfUrpfResolution J2L2EvpnMplsMultiHomed J2L2EvpnMplsMultiHomed"},
   };
   for (const auto& c : cases) {
      EXPECT_EXIT(
          {
             Fixtures::ToggleFiles toggles;
             toggles.fileIs("Zelk.json", {{"J2L2EvpnMplsArpSuppression", c.arp},
                                          {"J2L2EvpnMplsMultiHomed", c.multiHomed}});
             toggles.fileIs("Oru.json", {{"SplitVrfUrpfResolution", c.urpf}});
             AgentSmInputs in(InputOptions{.fapType = c.fapType});
             Journal::instance().clear();
             const auto sm = in.agentSmIs();
             const auto made = requesters(*sm);
             std::string seen = made + "; read";
             for (const auto& e : Journal::instance().ofStage(16)) {
                if (e.event == Journal::Event::toggle) {
                   seen += " " + e.note;
                }
             }
             // Each requester made is registered, and only those.
             const auto registered =
                 static_cast<std::ptrdiff_t>(fapRegistrations().size());
             if (static_cast<bool>(sm->arpSuppressionHelper()) !=
                     (c.arp && c.fapType == jericho2) ||
                 registered != 4 - std::count(made.begin(), made.end(), '-')) {
                seen += "; helper or registrations differ";
             }
             std::fputs(seen.c_str(), stderr);
             std::fflush(stderr);
             ::_exit(0);
          },
          ::testing::ExitedWithCode(0), ::testing::Eq(c.expected))
          << c.what;
   }
}

// The requesters get the state database's in-LIF feature entities, the ARP
// helper the requester its slot holds, and split-VRF uRPF the LAG mapping of
// the same stage; an entity absent is passed as null.
TEST(CreationStage16, RequestersShareTheirEntitiesAndTheArpChainItsObjects) {
   using Make = std::function<Velto::Ptr<Orv::Entity>()>;
   struct Entity {
      const char* path;
      Make make;
   };
   const std::vector<Entity> entities = {
       {"hardware/zelk/tunnel/intfLifFeature/status",
        [] { return Velto::make<Zt::InLifFeatureStatus>("status"); }},
       {"hardware/zelk/tunnel/intfLifFeature/config/ZelkTunnel",
        [] { return Velto::make<Zt::InLifFeatureRequestDir>("ZelkTunnel"); }},
       {"arpSuppression/hardware/status/ZelkTunnel",
        [] { return Velto::make<ArpSuppression::ArpSuppressionHwStatus>("ZelkTunnel"); }},
       {"ip/status", [] { return Velto::make<Ip::Status>("status"); }},
       {"ip6/status", [] { return Velto::make<Ip6::Status>("status"); }},
       {"hardware/zelk/intfinlifqosconfig/ZelkTunnel-0",
        [] { return Velto::make<Hardware::Zelk::IntfInLifQosConfig>("ZelkTunnel-0"); }},
   };
   for (const bool present : {false, true}) {
      SCOPED_TRACE(present ? "published" : "absent");
      AgentSmInputs in;
      const auto published = AgentSmFixture::publishEach(in, entities, present);
      const auto fwdPlane = Velto::make<Hardware::Zelk::SharedFwdPlaneStatus>("fwd");
      auto agent = Zt::ZelkTunnelAgent::ZelkTunnelAgentIs("ZelkTunnel");
      agent->sharedFwdPlaneStatusIs(fwdPlane);
      in.agentBase = agent.ptr();
      const auto sm = in.agentSmIs();
      const auto status = published[0].ptr();
      const auto requestDir = published[1].ptr();

      const auto arp = sm->arpFeatureInLifLabelSm();
      ASSERT_TRUE(arp);
      EXPECT_EQ(arp->inLifFeatureStatus().ptr(), status);
      EXPECT_EQ(arp->inLifFeatureRequestDir().ptr(), requestDir);
      EXPECT_EQ(arp->vtagToVsiConfig(), sm->vtagToVsiConfig());
      const auto helper = sm->arpSuppressionHelper();
      ASSERT_TRUE(helper);
      EXPECT_EQ(helper->arpFeatureInLifLabelSm(), arp);
      EXPECT_EQ(helper->arpSuppressionHwStatus().ptr(), published[2].ptr());
      EXPECT_EQ(helper->sharedFwdPlaneStatus(), fwdPlane);

      const auto etree = sm->vlanEtreeRoleSm();
      ASSERT_TRUE(etree);
      EXPECT_EQ(etree->inLifFeatureStatus().ptr(), status);
      EXPECT_EQ(etree->inLifFeatureRequestDir().ptr(), requestDir);

      const auto urpf = sm->splitVrfUrpfSm();
      ASSERT_TRUE(urpf);
      EXPECT_EQ(urpf->inLifFeatureStatus().ptr(), status);
      EXPECT_EQ(urpf->inLifFeatureRequestDir().ptr(), requestDir);
      EXPECT_EQ(urpf->ipStatus().ptr(), published[3].ptr());
      EXPECT_EQ(urpf->ip6Status().ptr(), published[4].ptr());
      EXPECT_EQ(urpf->intfInLifQosConfig().ptr(), published[5].ptr());
      EXPECT_EQ(urpf->lagPhyIntfMapping(), sm->lagPhyIntfMapping());
      EXPECT_EQ(urpf->routingHwRouteStatus(), sm->routingHwRouteStatus());
      in.agentBase = nullptr;
   }
}

// An agent without a shared forwarding-plane status, or no agent object,
// gives the ARP helper null.
TEST(CreationStage16, ArpHelperTakesNullWithoutForwardingPlaneStatus) {
   for (const bool withAgent : {false, true}) {
      SCOPED_TRACE(withAgent ? "agent without status" : "no agent");
      AgentSmInputs in;
      auto agent = Zt::ZelkTunnelAgent::ZelkTunnelAgentIs("ZelkTunnel");
      in.agentBase = withAgent ? agent.ptr() : nullptr;
      const auto sm = in.agentSmIs();
      ASSERT_TRUE(sm->arpSuppressionHelper());
      EXPECT_FALSE(sm->arpSuppressionHelper()->sharedFwdPlaneStatus());
      in.agentBase = nullptr;
   }
}

// One timer wheel on the event loop's clock with the platform's four values,
// given to the pseudowire wrapper and to nothing else; the wrapper's ISEM
// table is the one the mapper gives for entry type 7.
TEST(CreationStage16, OnlyThePseudowireWrapperGetsTheTimerWheel) {
   for (const auto fapType :
        {Hardware::Zelk::fapTypeJericho_, Hardware::Zelk::fapTypeJericho2_}) {
      SCOPED_TRACE(static_cast<int>(fapType));
      AgentSmInputs in(InputOptions{.fapType = fapType});
      Journal::instance().clear();
      const auto sm = in.agentSmIs();
      const auto wrapper = sm->pwxSmWrapper();
      ASSERT_TRUE(wrapper);
      const auto wheel = wrapper->timerWheel();
      ASSERT_TRUE(wheel);
      EXPECT_EQ(wheel->clock(), Orv::activityManager()->clock());
      EXPECT_EQ(wheel->tick(), 100u);
      EXPECT_EQ(wheel->slots(), 20u);
      EXPECT_FALSE(wheel->started());
      EXPECT_EQ(wheel->capacity(), 1024u);
      EXPECT_EQ(Journal::instance().creations("Qok::TimerWheel"), 1u);
      std::vector<std::string> takers;
      for (const auto& e : Journal::instance().entries()) {
         for (const auto& input : e.inputs) {
            if (e.event == Journal::Event::created &&
                input.object == Journal::id(wheel.ptr())) {
               takers.push_back(e.type);
            }
         }
      }
      EXPECT_EQ(takers, std::vector<std::string>{"Hardware::ZelkTunnel::PwxSmWrapper"});
      const auto mapper = sm->semTableMapper();
      EXPECT_EQ(wrapper->iSemTableConfig(),
                mapper->iSemTableConfig(Zt::ISemEntryType::pseudowire));
      EXPECT_EQ(wrapper->iSemTableStatus(),
                mapper->iSemTableStatus(Zt::ISemEntryType::pseudowire));
      EXPECT_TRUE(wrapper->iSemTableConfig());
   }
}

// Stage 14's pseudowire AC collections and flexible-encapsulation entities
// reach the pseudowire wrapper as the objects the stage made: the ones its
// PWX service helper and its sub-interface helper hold, and the collection
// it mounted for the destination CLI information.
TEST(CreationStage16, PseudowireWrapperTakesWhatStage14Made) {
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   const auto wrapper = sm->pwxSmWrapper();
   ASSERT_TRUE(wrapper);
   const auto* pwx = dynamic_cast<const Zt::PwxIntfEncapSvcHelper*>(
       sm->intfEncapSm()
           ->intfEncapSvcHelperMap()
           ->svcHelper(Oska::ServiceIntfType{1})
           .ptr());
   ASSERT_NE(pwx, nullptr);
   ASSERT_TRUE(pwx->pwxAcConfig());
   ASSERT_TRUE(pwx->pwxAcStatus());
   EXPECT_EQ(wrapper->pwxAcConfigColl(), pwx->pwxAcConfig());
   EXPECT_EQ(wrapper->pwxAcStatusColl(), pwx->pwxAcStatus());
   const auto destCliInfo =
       OrvSharedMem::getEntityManager(in.em)->getEntity("hardware/zelk/pwxAcDestCliInfo");
   ASSERT_TRUE(destCliInfo);
   EXPECT_EQ(wrapper->pwxAcDestCliInfoColl().ptr(), destCliInfo.ptr());
   const auto l2L3 = sm->l2L3IntfEncapSvcHelper();
   ASSERT_TRUE(l2L3);
   ASSERT_TRUE(l2L3->flexEncapIveConfig());
   EXPECT_EQ(wrapper->flexEncapIveConfig(), l2L3->flexEncapIveConfig());
   EXPECT_EQ(wrapper->flexEncapIveStatus(), l2L3->flexEncapIveStatus());
   EXPECT_EQ(wrapper->flexEncapEveConfig(), l2L3->flexEncapEveConfig());
   EXPECT_EQ(wrapper->flexEncapEveStatus(), l2L3->flexEncapEveStatus());
}

// The VTEP decap counter keys and the multicast decap routes are mounted
// through the pass's table mounter, each with its own description, and reach
// the VXLAN tunnel with the state database's SOID mapping and EVPN status.
TEST(CreationStage16, VxlanTunnelTakesTheStagesMountedTables) {
   AgentSmInputs in;
   const auto soidMapping = Velto::make<Zt::VtepSoidMapping>("vtepSoidMapping");
   in.em->entityIs("hardware/zelk/tunnel/vtepDecapCounters/vtepSoidMapping", soidMapping);
   const auto evpnStatus = Velto::make<Evpn::EvpnStatus>("status");
   in.em->entityIs("evpn/status", evpnStatus);
   Journal::instance().clear();
   const auto sm = in.agentSmIs();
   std::vector<std::vector<std::string>> mounts;
   for (const auto& e : Journal::instance().ofStage(16)) {
      if (e.event == Journal::Event::mount) {
         mounts.push_back({e.note, e.type, e.via});
      }
   }
   const std::vector<std::vector<std::string>> expected = {
       {"hardware/zelk/counter/vtepDecap/counterkeymap/config",
        "Hardware::Zelk::VtepDecapCounterHwKeyMapTable",
        "kind 0, collection vtepDecapCounterHwKeyMapEntry of 4095 entries, option false"},
       {"routing/multicast/decaproute", "MrouteLib::MrouteVxlanDecapTable",
        "kind 3, no collection"},
       // The EVPN-over-MPLS half's one mount comes after them.
       {"ixo/evpn/tunIdToHwTunId", "Ixo::TunnelIdToHwTunnelIdMapping",
        "kind 0, collection tunnelIdToHwTunnelId of 128 entries, option false"},
   };
   EXPECT_EQ(mounts, expected);
   const auto tunnel = sm->vxlanTunnel();
   ASSERT_TRUE(tunnel);
   EXPECT_EQ(tunnel->name(), "vxlanTunnel");
   EXPECT_TRUE(tunnel->vtepDecapCounterKeyTable());
   EXPECT_TRUE(tunnel->vxlanMcastDecapTable());
   EXPECT_EQ(tunnel->vtepSoidMapping(), soidMapping);
   EXPECT_EQ(tunnel->evpnStatus(), evpnStatus);
   EXPECT_EQ(tunnel->cmdRingConfig(), sm->vxlanCmdRingConfig());
   EXPECT_EQ(tunnel->encodedEntryPrefixLen(), sm->encodedEntryPrefixLen());
}

// The port-map state machine takes the agent's registry itself, in which the
// routed-port LIF manager's helper is registered.
TEST(CreationStage16, PortMapTakesTheRegistryHoldingTheRoutedPortHelper) {
   AgentSmInputs in;
   Journal::instance().clear();
   const auto sm = in.agentSmIs();
   const auto registry = sm->portMapSm()->portMapHelper();
   ASSERT_TRUE(registry);
   std::size_t routedPortHelpers = 0;
   for (const auto& e : Journal::instance().ofStage(16)) {
      routedPortHelpers +=
          e.event == Journal::Event::registration &&
          e.object == Journal::id(registry.ptr()) &&
          e.inputs.at(0).text == "Hardware::ZelkTunnel::RoutedPortLifMgrSmPortMapHelper";
   }
   EXPECT_EQ(routedPortHelpers, 1u);
}

} // namespace

// The creation pass, stages 17 and 18: the gates of PVLAN, PIM bidir and ARP
// suppression by chip generation and toggle, the wrapper whose VLAN-mapping
// helper is missing, the capacity machine over held objects that lack their
// inner one, the PVLAN status path that never resolves, and the IPv6
// VRF-selection start as the pass's last act.
#include "Orv/Trace.h"
#include "Siblings/Journal.h"
#include "Siblings/VlanMapping.h"
#include "ZelkTunnel/ZelkTunnelCapacity.h"
#include "ZelkTunnelAgentSmCreation.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/TempDir.h"
#include "fixtures/ToggleFiles.h"
#include "generated/InLifFeature.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Tunnel.gen.h"
#include "generated/VlanTrans.gen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;

constexpr auto jericho = Hardware::Zelk::fapTypeJericho_;
constexpr auto jericho2 = Hardware::Zelk::fapTypeJericho2_;
constexpr auto qax = Hardware::Zelk::fapTypeQax_;

constexpr const char* pvlanStatusPath = "hardware/zelk/tunnel/intfLifFeature/status/";

// Which of the three gated machines stage 18 made, the toggles it read, and
// how often it looked up each path that sits by a gate.
std::string gated(const AgentSm& sm) {
   const auto mark = [](bool made, const char* name) {
      return std::string(made ? name : "-");
   };
   std::string seen = mark(static_cast<bool>(sm.pvlanSm()), "pvlan") + " " +
                      mark(static_cast<bool>(sm.pimBidirSm()), "pim") + " " +
                      mark(static_cast<bool>(sm.arpSuppressionSm()), "arp") + "; read";
   std::string looked;
   for (const auto& e : Journal::instance().ofStage(18)) {
      if (e.event == Journal::Event::toggle) {
         seen += " " + e.note;
      } else if (e.event == Journal::Event::lookup) {
         if (e.note == "hardware/zelk/status/pvlanIntfStatus") {
            looked += " pvlanIntfStatus";
         } else if (e.note == pvlanStatusPath) {
            looked += " inLifFeatureStatus/";
         } else if (e.note.starts_with("hardware/zelk/tunnel/pimBidir/")) {
            looked += " pimBidir/" + e.note.substr(e.note.rfind('/') + 1);
         } else if (e.note == "arpSuppression/status") {
            looked += " arpSuppression";
         }
      }
   }
   return seen + "; looked up" + looked;
}

// Each case in a process of its own, since a toggle is read once. PVLAN and
// PIM bidir open on generation 2 without reading their toggle and on
// generation 3 with it; ARP suppression on generation 3 with its toggle. The
// PVLAN status and both PIM bidir directories are looked up whatever the
// gate; the ARP-suppression status only inside it.
TEST(CreationStage18, GenerationAndTogglesGatePvlanPimBidirAndArpSuppression) {
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   struct Case {
      const char* what;
      Hardware::Zelk::FapType fapType;
      bool pvlan, pim, arp;
      const char* expected;
   };
   constexpr const char* always = " pvlanIntfStatus";
   constexpr const char* pim = " pimBidir/config pimBidir/status";
   const std::string jerichoAny = std::string("pvlan pim -; read; looked up") + always +
                                  " inLifFeatureStatus/" + pim;
   const std::string otherAny = std::string("- - -; read; looked up") + always + pim;
   const std::string allOn = std::string("pvlan pim arp; read J2Pvlan J2PimBidir "
                                         "J2L2EvpnMplsArpSuppression; looked up") +
                             always + " inLifFeatureStatus/" + pim + " arpSuppression";
   const std::string allOff = std::string("- - -; read J2Pvlan J2PimBidir "
                                          "J2L2EvpnMplsArpSuppression; looked up") +
                              always + pim;
   const Case cases[] = {
       {"generation 2, all on", jericho, true, true, true, jerichoAny.c_str()},
       {"generation 2, all off", jericho, false, false, false, jerichoAny.c_str()},
       {"generation 3, all on", jericho2, true, true, true, allOn.c_str()},
       {"generation 3, all off", jericho2, false, false, false, allOff.c_str()},
       {"generation 3, PVLAN only", jericho2, true, false, false,
        "pvlan - -; read J2Pvlan J2PimBidir J2L2EvpnMplsArpSuppression; looked up "
        "pvlanIntfStatus inLifFeatureStatus/ pimBidir/config pimBidir/status"},
       {"generation 3, PIM bidir only", jericho2, false, true, false,
        "- pim -; read J2Pvlan J2PimBidir J2L2EvpnMplsArpSuppression; looked up "
        "pvlanIntfStatus pimBidir/config pimBidir/status"},
       {"generation 3, ARP suppression only", jericho2, false, false, true,
        "- - arp; read J2Pvlan J2PimBidir J2L2EvpnMplsArpSuppression; looked up "
        "pvlanIntfStatus pimBidir/config pimBidir/status arpSuppression"},
       {"other generation, all on", qax, true, true, true, otherAny.c_str()},
       {"other generation, all off", qax, false, false, false, otherAny.c_str()},
   };
   for (const auto& c : cases) {
      EXPECT_EXIT(
          {
             Fixtures::ToggleFiles toggles;
             toggles.fileIs("Zelk.json", {{"J2Pvlan", c.pvlan},
                                          {"J2L2EvpnMplsArpSuppression", c.arp}});
             toggles.fileIs("ZelkToggles.json", {{"J2PimBidir", c.pim}});
             AgentSmInputs in(InputOptions{.fapType = c.fapType});
             Journal::instance().clear();
             const auto sm = in.agentSmIs();
             const auto seen = gated(*sm);
             std::fputs(seen.c_str(), stderr);
             std::fflush(stderr);
             ::_exit(0);
          },
          ::testing::ExitedWithCode(0), ::testing::Eq(c.expected))
          << c.what;
   }
}

TEST(CreationStage18DeathTest, AWrapperWithoutItsVlanMappingHelperAborts) {
   EXPECT_DEATH(
       {
          Siblings::VlanMappingHelperOff off;
          AgentSmInputs in;
          in.agentSmIs();
       },
       "assertion failed: vlanMappingWrapper\\(\\)->vlanMappingHelper\\(\\) "
       "\\(/src/ZelkTunnel/ZelkTunnelAgentSm:2061\\) "
       "in void Hardware::ZelkTunnel::AgentSm::doInitSms\\(\\)");
}

// The one path of the pass with a final "/" names nothing, so PVLAN gets no
// in-LIF feature status even where one is published without it.
TEST(CreationStage18, ThePvlanStatusPathWithItsFinalSlashMisses) {
   AgentSmInputs in(InputOptions{.fapType = jericho});
   const auto status = Velto::make<Zt::InLifFeatureStatus>("status");
   in.em->entityIs("hardware/zelk/tunnel/intfLifFeature/status", status);
   Journal::instance().clear();
   const auto sm = in.agentSmIs();
   ASSERT_TRUE(sm->pvlanSm());
   EXPECT_FALSE(sm->pvlanSm()->inLifFeatureStatus());
   bool missed = false;
   for (const auto& e : Journal::instance().ofStage(18)) {
      missed |= e.event == Journal::Event::lookup && e.note == pvlanStatusPath &&
                e.found == Journal::Found::missing;
   }
   EXPECT_TRUE(missed);
}

// Where a held object lacks the inner one the capacity machine is given
// null, and its first refresh leaves that figure out with a trace; what it
// can count it still counts.
TEST(CreationStage18, CapacityOverAHolderWithoutItsInnerObjectLeavesThatFigureOut) {
   struct Case {
      const char* what;
      void (*remove)(AgentSm&);
      bool managers, pointers;
      const char* trace;
   };
   const Case cases[] = {
       {"out-AC state machine without its allocation",
        [](AgentSm& sm) { sm.vlanTrans()->outAcSm()->outAcAllocSmIs(nullptr); }, false,
        true, "updateCapacityTable: OutAc left out: no fapOutAcManagerSet"},
       {"no out-AC state machine", [](AgentSm& sm) { sm.vlanTrans()->outAcSmDel(); },
        false, true, "updateCapacityTable: OutAc left out: no fapOutAcManagerSet"},
       {"protection-pointer state machine without its manager",
        [](AgentSm& sm) { sm.protectionPointerMgrSmIs(nullptr, nullptr, nullptr); }, true,
        false, "updateCapacityTable: SubInterfaces left out: no protectionPointerMgr"},
       {"no protection-pointer manager state machine",
        [](AgentSm& sm) { sm.protectionPointerMgrSmDel(); }, true, false,
        "updateCapacityTable: SubInterfaces left out: no protectionPointerMgr"},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      AgentSmInputs in(InputOptions{.fapType = jericho});
      const auto sm = in.agentSmIs();
      ASSERT_TRUE(sm->capacitySm());
      EXPECT_TRUE(sm->capacitySm()->fapOutAcManagerSet());
      EXPECT_TRUE(sm->capacitySm()->protectionPointerMgr());
      c.remove(*sm);
      Orv::TraceCapture capture;
      Zt::CreationPass::capacityStep(*sm);
      const auto capacity = sm->capacitySm();
      ASSERT_TRUE(capacity);
      EXPECT_EQ(static_cast<bool>(capacity->fapOutAcManagerSet()), c.managers);
      EXPECT_EQ(static_cast<bool>(capacity->protectionPointerMgr()), c.pointers);
      EXPECT_TRUE(capture.contains(c.trace));
   }
}

// Generation 2 starts IPv6 VRF selection as the pass's last act;
// generation 3 with no slice ready ends the pass without it, and the first
// slice that turns ready starts it, once.
TEST(CreationStage18,
     VrfSelectionStartsLastOnGenerationTwoAndAtTheFirstReadySliceOnThree) {
   const auto wrapper = "Hardware::ZelkTunnel::VrfSelectionWrapper";
   {
      AgentSmInputs in(InputOptions{.fapType = jericho});
      Journal::instance().clear();
      const auto sm = in.agentSmIs();
      EXPECT_TRUE(sm->vrfSelectionSmsStarted());
      const auto stage = Journal::instance().ofStage(18);
      std::size_t lastPortLif = 0;
      std::size_t start = 0;
      for (std::size_t i = 0; i < stage.size(); ++i) {
         if (stage[i].event == Journal::Event::created) {
            if (stage[i].type == "Hardware::ZelkTunnel::DefaultPortLifSm") {
               lastPortLif = i;
            } else if (stage[i].type == wrapper) {
               start = i;
            }
         }
      }
      EXPECT_GT(start, lastPortLif) << "the start is not after the pass's last creator";
   }
   AgentSmInputs in(InputOptions{.fapType = jericho2});
   Journal::instance().clear();
   const auto sm = in.agentSmIs();
   EXPECT_FALSE(sm->vrfSelectionSmsStarted());
   EXPECT_EQ(Journal::instance().creations(wrapper), 0u);
   const auto a = Velto::make<ZelkTcam::TcamDbStatusDir>("slice0");
   const auto b = Velto::make<ZelkTcam::TcamDbStatusDir>("slice1");
   in.tcamDbStatusDirBySlice->tcamDbStatusDirIs(a);
   in.tcamDbStatusDirBySlice->tcamDbStatusDirIs(b);
   EXPECT_EQ(Journal::instance().creations(wrapper), 0u);
   b->validIs(true);
   a->validIs(true);
   EXPECT_TRUE(sm->vrfSelectionSmsStarted());
   EXPECT_EQ(Journal::instance().creations(wrapper), 1u);
}

} // namespace

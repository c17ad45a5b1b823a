// AgentSm's own reactions: GRE termination follows the tunnel hardware
// status, the tap-aggregation configuration creates or removes the VLAN
// membership state machines, and the EVPN encapsulation creates or removes
// the flood filter. (The route-status reaction is tested with the start.)
#include "Orv/Trace.h"
#include "Siblings/Journal.h"
#include "fixtures/AgentSmInputs.h"
#include "generated/Evpn.gen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;

// AgentSm's trace lines that begin with `prefix`.
std::vector<std::string> tracesOf(const Orv::TraceCapture& capture, const char* prefix) {
   // Each line is kept whole and in order, so comparing the result with a list also checks how
   // often a reaction ran.
   std::vector<std::string> out;
   for (const auto& l : capture.lines()) {
      if (l.handle == "ZelkTunnelAgentSm" && l.text.starts_with(prefix)) {
         out.push_back(l.text);
      }
   }
   return out;
}

// The journal is shared by the whole process; clearing it lets a test count just the creations it
// causes.
class FeatureReactions : public ::testing::Test {
protected:
   void SetUp() override { Journal::instance().clear(); }
};

TEST_F(FeatureReactions, GreTerminationNeedsGreAndNoDecapGroup) {
   struct Case {
      bool greConfigured;
      bool decapGroupPresent;
      bool greEnabled;
   };
   // The whole truth table: termination is on in one row of four, GRE configured without a decap
   // group.
   const Case cases[] = {
       {false, false, false},
       {false, true, false},
       {true, false, true},
       {true, true, false},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "gre " << c.greConfigured << " decap group "
                                      << c.decapGroupPresent);
      AgentSmInputs in;
      auto sm = in.agentSmIs();
      auto hw = sm->tunnelHwStatusIs("tunnelHwStatus");
      EXPECT_EQ(sm->tunnelHwStatusIs("tunnelHwStatus"), hw);
      hw->greConfiguredIs(c.greConfigured);
      hw->decapGroupPresentIs(c.decapGroupPresent);
      const std::string trace =
          fmt::format("handleTunnelHwStatusChange greConfigured {}, decapGroupPresent {}",
                      c.greConfigured, c.decapGroupPresent);

      // Watching the entity evaluates it at once; the same entity again does
      // not. The pass already watches it, so the watch is dropped first.
      EXPECT_EQ(sm->tunnelHwStatusPtr(), hw);
      sm->tunnelHwStatusPtrDel();
      Orv::TraceCapture capture;
      sm->tunnelHwStatusPtrIs(hw);
      sm->tunnelHwStatusPtrIs(hw);
      EXPECT_EQ(in.tunnelTerminationStatus->greTunnelEnabled(), c.greEnabled);
      EXPECT_EQ(tracesOf(capture, "handleTunnelHwStatusChange"),
                std::vector<std::string>{trace});

      // Each change of a flag writes the value again, changed or not.
      in.tunnelTerminationStatus->greTunnelEnabledIs(!c.greEnabled);
      // The opposite value is planted before each notification, so an unchanged result can be told
      // from a fresh write. For GRE without a decap group the planted value is false and the
      // reaction puts true back. Attributes 259 and 258 run the reaction.
      hw->notify(259);
      EXPECT_EQ(in.tunnelTerminationStatus->greTunnelEnabled(), c.greEnabled);
      in.tunnelTerminationStatus->greTunnelEnabledIs(!c.greEnabled);
      hw->notify(258);
      EXPECT_EQ(in.tunnelTerminationStatus->greTunnelEnabled(), c.greEnabled);
      in.tunnelTerminationStatus->greTunnelEnabledIs(!c.greEnabled);
      // Attribute 260 does not run the reaction, so the planted value stays.
      hw->notify(260);
      EXPECT_EQ(in.tunnelTerminationStatus->greTunnelEnabled(), !c.greEnabled);

      // Unwatched, the flags no longer reach the termination status.
      EXPECT_EQ(sm->tunnelHwStatusPtrDel(), hw);
      // The watch must leave no subscription behind on the entity, which lives on after it.
      EXPECT_EQ(hw->notifieeList()->subscribers(), 0u);
      hw->notify(258);
      EXPECT_EQ(in.tunnelTerminationStatus->greTunnelEnabled(), !c.greEnabled);
      // Dropping a watch that is already gone gives null.
      EXPECT_FALSE(sm->tunnelHwStatusPtrDel());
   }
}

TEST_F(FeatureReactions, TunnelHwStatusWithoutItsInputsDoesNothing) {
   AgentSmInputs in;
   // Without a termination status there is nowhere to write the result.
   in.tunnelTerminationStatus = nullptr;
   auto sm = in.agentSmIs();
   auto hw = sm->tunnelHwStatusIs("tunnelHwStatus");
   hw->greConfiguredIs(true);
   // The second agent has a termination status but loses its own slot below, so each agent lacks a
   // different input of the same reaction.
   AgentSmInputs other;
   auto sm2 = other.agentSmIs();
   Orv::TraceCapture capture;
   sm->tunnelHwStatusPtrIs(hw);
   hw->notify(258);
   // Watched but not held in its own slot: nothing to read the flags from.
   sm2->tunnelHwStatusDel();
   sm2->tunnelHwStatusPtrIs(hw);
   hw->notify(258);
   // The reaction returns before it traces, so a missing input shows up as the absence of a trace,
   // not as a trace with default flags.
   EXPECT_TRUE(tracesOf(capture, "handleTunnelHwStatusChange").empty());
   EXPECT_FALSE(other.tunnelTerminationStatus->greTunnelEnabled());
}

TEST_F(FeatureReactions, TapAggregationMembershipFollowsGenerationAndFlag) {
   const std::string enabledTap = "handleTapAggCliConfig tapAgg is enabled, initializing "
                                  "tapAggTapVlanMembershipSm()";
   const std::string enabledTool = "handleTapAggCliConfig tapAgg is enabled, "
                                   "initializing tapAggToolVlanMembershipSm()";
   // Traces are compared whole, so these strings must match AgentSm's text letter by letter,
   // double space included.
   const std::string disabledTap = "handleTapAggCliConfig tapAgg is disabled,  deleting "
                                   "tapAggTapVlanMembeshipSm()";
   struct Case {
      Hardware::Zelk::FapType generation;
      bool enabled;
      // The generation's membership state machine was built by an earlier
      // enabled run.
      bool present;
      std::vector<std::string> traces;
      bool tap;  // held afterwards
      bool tool; // held afterwards
      bool same; // the one held before is still held, switched on
   };
   const auto j = Hardware::Zelk::fapTypeJericho_;
   const auto j2 = Hardware::Zelk::fapTypeJericho2_;
   // The families differ. On Jericho an enabled run keeps a machine it finds without tracing, and
   // a disabled run removes it. On Jericho2 an enabled run traces each time but keeps the machine,
   // as its inputs are the same, and a disabled run leaves it in place.
   const Case cases[] = {
       {j, true, false, {enabledTap}, true, false, false},
       {j, true, true, {}, true, false, true},
       {j, false, true, {disabledTap}, false, false, false},
       {j, false, false, {}, false, false, false},
       {j2, true, false, {enabledTool}, false, true, false},
       {j2, true, true, {enabledTool}, false, true, true},
       {j2, false, true, {}, false, true, true},
       {j2, false, false, {}, false, false, false},
       // Neither family: nothing is built.
       {Hardware::Zelk::fapTypeQax_, true, false, {}, false, false, false},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "generation " << int(c.generation) << " enabled "
                                      << c.enabled << " present " << c.present);
      AgentSmInputs in(InputOptions{.fapType = c.generation});
      auto switchIntf = Velto::make<Bridging::SwitchIntfConfigDir>("switchIntfConfig");
      // Placed before the run, because the reaction looks the directory up by this path.
      in.em->entityIs("bridging/switchIntfConfig", switchIntf);
      auto sm = in.agentSmIs();
      // The common base holds either type of machine, and the reference keeps a removed one alive
      // so its state can be read afterwards.
      Velto::Ptr<Orv::PtrInterface> before;
      if (c.present) {
         in.cliConfig->enabledIs(true);
         in.cliConfig->notify(258);
         before = c.generation == j
                      ? Velto::Ptr<Orv::PtrInterface>(sm->tapAggTapVlanMembershipSm())
                      : sm->tapAggToolVlanMembershipSm();
         ASSERT_TRUE(before);
      }
      // Setting the flag does not run the reaction; the notification does, so the capture can
      // start in between.
      in.cliConfig->enabledIs(c.enabled);
      Orv::TraceCapture capture;
      in.cliConfig->notify(258);
      // Attribute 257 must not run the reaction. The Jericho2 rows with the flag on would show it,
      // since a further run there traces again.
      in.cliConfig->notify(257);
      EXPECT_EQ(tracesOf(capture, "handleTapAggCliConfig"), c.traces);
      const auto tap = sm->tapAggTapVlanMembershipSm();
      const auto tool = sm->tapAggToolVlanMembershipSm();
      EXPECT_EQ(bool(tap), c.tap);
      EXPECT_EQ(bool(tool), c.tool);
      // Null when neither slot is filled, which differs from the earlier machine and so agrees
      // with a row that expects it gone.
      const Orv::PtrInterface* now =
          tap ? static_cast<const Orv::PtrInterface*>(tap.ptr()) : tool.ptr();
      if (c.present) {
         EXPECT_EQ(now == before.ptr(), c.same);
         // A removed machine must also be switched off, as others may still hold it.
         EXPECT_EQ(before->hasNotificationActive(), c.same);
      }
      if (tap) {
         EXPECT_TRUE(tap->hasNotificationActive());
         EXPECT_EQ(tap->cliConfig(), in.cliConfig);
         EXPECT_EQ(tap->hwConfig(), in.tapAggHwConfig);
         EXPECT_EQ(tap->switchIntfConfig(), switchIntf);
         EXPECT_EQ(tap->zelkStatus(), in.status);
         EXPECT_EQ(tap->localPortMapStatus(), sm->localPortMapStatus());
      }
      if (tool) {
         EXPECT_TRUE(tool->hasNotificationActive());
         EXPECT_EQ(tool->hwConfig(), in.tapAggHwConfig);
         EXPECT_EQ(tool->switchIntfConfig(), switchIntf);
         EXPECT_EQ(tool->zelkStatus(), in.status);
         EXPECT_EQ(tool->timestampKeyframeConfig(), in.timestampKeyframeConfig);
         EXPECT_EQ(tool->timestampKeyframeStatus(), in.timestampKeyframeStatus);
         EXPECT_EQ(tool->timestampKeyframeZelkStatus(), in.timestampKeyframeZelkStatus);
      }
   }
}

// Shows which inputs decide about a rebuild: the Jericho machine is kept whenever one exists,
// while the Jericho2 machine is compared with the inputs of the new run.
TEST_F(FeatureReactions, ANewSwitchInterfaceDirectoryReplacesOnlyTheToolMembership) {
   struct Case {
      Hardware::Zelk::FapType generation;
      bool replaced;
   };
   const Case cases[] = {
       {Hardware::Zelk::fapTypeJericho_, false},
       {Hardware::Zelk::fapTypeJericho2_, true},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(int(c.generation));
      AgentSmInputs in(InputOptions{.fapType = c.generation});
      auto sm = in.agentSmIs();
      in.cliConfig->enabledIs(true);
      // Absent, the directory is passed as null.
      in.cliConfig->notify(258);
      auto held = [&]() -> Velto::Ptr<Orv::PtrInterface> {
         if (c.generation == Hardware::Zelk::fapTypeJericho_) {
            return sm->tapAggTapVlanMembershipSm();
         }
         return sm->tapAggToolVlanMembershipSm();
      };
      // Held here so the old machine stays alive and a new one cannot take its address.
      const auto first = held();
      ASSERT_TRUE(first);
      // The directory input goes from null to a real one; the reaction sees it on its next run.
      in.em->entityIs("bridging/switchIntfConfig",
                      Velto::make<Bridging::SwitchIntfConfigDir>("switchIntfConfig"));
      in.cliConfig->notify(258);
      EXPECT_EQ(held() != first, c.replaced);
   }
}

TEST_F(FeatureReactions, TapAggregationWithoutItsOptionalInputsGoesOn) {
   {
      AgentSmInputs in;
      in.tapAggCliConfig = nullptr;
      auto sm = in.agentSmIs();
      Orv::TraceCapture capture;
      // Called directly, as there is no configuration to notify it.
      sm->handleTapAggCliConfig();
      EXPECT_EQ(tracesOf(capture, "handleTapAggCliConfig"),
                std::vector<std::string>{
                    "handleTapAggCliConfig, no tap-aggregation configuration"});
      EXPECT_FALSE(sm->tapAggToolVlanMembershipSm());
   }
   {
      // Without a state manager nothing is built, and disabling still
      // empties the tap slot. The creation pass is not started: it asserts
      // the errdisable cause and the MAC-learning feature it finds through
      // the state manager.
      AgentSmInputs in(
          InputOptions{.chunkReady = false, .fapType = Hardware::Zelk::fapTypeJericho_});
      in.em = nullptr;
      auto sm = in.agentSmIs();
      in.cliConfig->enabledIs(true);
      in.cliConfig->notify(258);
      ASSERT_TRUE(sm->tapAggTapVlanMembershipSm());
      // The machine exists, with a null directory, because the directory is looked up through the
      // state manager.
      EXPECT_FALSE(sm->tapAggTapVlanMembershipSm()->switchIntfConfig());
   }
   {
      // Not started: the creation pass needs a chip status, the reaction not.
      AgentSmInputs in(InputOptions{.chunkReady = false});
      in.zelkStatus = nullptr;
      auto sm = in.agentSmIs();
      // The tap slot is filled by hand, with empty inputs, so that there is something to remove.
      // Without a chip status, enabling builds nothing for the tool, and disabling still empties
      // the tap slot.
      sm->tapAggTapVlanMembershipSmIs(AgentSm::TapAggTapVlanMembershipSmInputs{});
      in.cliConfig->enabledIs(true);
      in.cliConfig->notify(258);
      EXPECT_FALSE(sm->tapAggToolVlanMembershipSm());
      in.cliConfig->enabledIs(false);
      in.cliConfig->notify(258);
      EXPECT_FALSE(sm->tapAggTapVlanMembershipSm());
   }
}

// An AgentSm with the flood filter's inputs that the creation pass makes,
// less those a case takes away.
struct EvpnAgent {
   // The scheduler has to go before AgentSm is made, since it is handed over as an input. The
   // other three are made by the creation pass, so they are deleted after it.
   explicit EvpnAgent(bool helper = true, bool scheduler = true,
                      bool lagMemberInfo = true, bool subIntfLagInfo = true) {
      if (!scheduler) {
         in.taskScheduler = nullptr;
      }
      sm = in.agentSmIs();
      if (!helper) {
         sm->evpnMplsFloodingSmHelperDel();
      }
      if (!lagMemberInfo) {
         sm->evpnMplsLagMemberInfoDel();
      }
      if (!subIntfLagInfo) {
         sm->evpnSubIntfLagInfoDel();
      }
   }
   void mplsEnabledIs(bool on) {
      // The setter alone reaches no one; the notification of attribute 259 runs the reaction.
      status->mplsEnabledIs(on);
      status->notify(259);
   }
   AgentSmInputs in;
   Velto::Ptr<AgentSm> sm;
   Velto::Ptr<Evpn::EvpnStatus> status = Velto::make<Evpn::EvpnStatus>("status");
};

TEST_F(FeatureReactions, TheFloodFilterLivesWhileEvpnOverMplsIsEnabled) {
   EvpnAgent a;
   // Set before AgentSm holds the status, so the first evaluation already finds MPLS enabled.
   a.status->mplsEnabledIs(true);
   Orv::TraceCapture capture;
   // Setting the status runs the reaction at once; the same status again
   // does not.
   a.sm->evpnStatusIs(a.status);
   a.sm->evpnStatusIs(a.status);
   EXPECT_EQ(tracesOf(capture, "AgentSm::handleEvpnEncapType"),
             std::vector<std::string>{"AgentSm::handleEvpnEncapType mplsEnabled true"});
   const auto first = a.sm->ixoEvpnMplsFloodFilterSm();
   ASSERT_TRUE(first);
   EXPECT_TRUE(first->hasNotificationActive());
   EXPECT_EQ(first->floodingHelper(), a.sm->evpnMplsFloodingSmHelper());
   EXPECT_EQ(first->scheduler(), a.in.taskScheduler);
   EXPECT_EQ(first->evpnLagMemberInfo(), a.sm->evpnMplsLagMemberInfo());
   EXPECT_EQ(first->evpnSubIntfLagInfo(), a.sm->evpnSubIntfLagInfo());
   EXPECT_EQ(first->evpnStatus(), a.status);

   // Enabled again: the same inputs keep the same filter.
   a.mplsEnabledIs(true);
   a.status->notify(259);
   EXPECT_EQ(a.sm->ixoEvpnMplsFloodFilterSm(), first);
   // One creation in all: the repeated runs did not build a filter and throw it away, which
   // comparing pointers alone would not show.
   EXPECT_EQ(Journal::instance().creations("Ixo::IxoEvpnFloodFilterSm"), 1u);

   capture.clear();
   a.mplsEnabledIs(false);
   EXPECT_FALSE(a.sm->ixoEvpnMplsFloodFilterSm());
   // Removal also switches the filter off, which this reference, now outside AgentSm, can still
   // see.
   EXPECT_FALSE(first->hasNotificationActive());
   // Disabling with the slot already empty changes nothing and is traced like the first time.
   a.mplsEnabledIs(false);
   EXPECT_EQ(
       tracesOf(capture, "AgentSm::handleEvpnEncapType"),
       (std::vector<std::string>{"AgentSm::handleEvpnEncapType mplsEnabled false",
                                 "AgentSm::handleEvpnEncapType mplsEnabled false"}));

   a.mplsEnabledIs(true);
   const auto second = a.sm->ixoEvpnMplsFloodFilterSm();
   ASSERT_TRUE(second);
   // The first filter is still held here, so the two addresses cannot coincide.
   EXPECT_NE(second, first);
   EXPECT_TRUE(second->hasNotificationActive());

   // Another attribute of the status is not the encapsulation.
   a.status->mplsEnabledIs(false);
   // The flag is now false, so a reaction to 258 would remove the filter.
   a.status->notify(258);
   EXPECT_EQ(a.sm->ixoEvpnMplsFloodFilterSm(), second);
}

TEST_F(FeatureReactions, EvpnStatusSetWithMplsDisabledBuildsNoFilter) {
   EvpnAgent a;
   a.sm->evpnStatusIs(a.status);
   EXPECT_FALSE(a.sm->ixoEvpnMplsFloodFilterSm());
   // Taken away, the status no longer reaches AgentSm.
   EXPECT_EQ(a.sm->evpnStatusDel(), a.status);
   a.mplsEnabledIs(true);
   EXPECT_FALSE(a.sm->ixoEvpnMplsFloodFilterSm());
   EXPECT_EQ(a.status->notifieeList()->subscribers(), 0u);
}

TEST_F(FeatureReactions, AMissingFloodFilterInputAbortsNamingIt) {
   struct Case {
      bool helper, scheduler, lagMemberInfo, subIntfLagInfo;
      const char* expression;
   };
   // The rows fix the order of the checks: helper, scheduler, evpnMplsLagMemberInfo,
   // evpnSubIntfLagInfo. In the first row all four are missing and the helper is named; in the
   // second the scheduler is named though evpnMplsLagMemberInfo is missing too.
   const Case cases[] = {
       {false, false, false, false, "evpnMplsFloodingSmHelper\\(\\)"},
       {true, false, false, true, "taskScheduler\\(\\)"},
       {true, true, false, false, "evpnMplsLagMemberInfo\\(\\)"},
       {true, true, true, false, "evpnSubIntfLagInfo\\(\\)"},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.expression);
      // The agent is built inside the statement, so it lives and dies in the death test's child
      // process. The expected text is a regular expression, hence the escaped parentheses and the
      // open line number.
      EXPECT_DEATH(
          {
             EvpnAgent a(c.helper, c.scheduler, c.lagMemberInfo, c.subIntfLagInfo);
             a.status->mplsEnabledIs(true);
             a.sm->evpnStatusIs(a.status);
          },
          std::string("assertion failed: ") + c.expression +
              " \\(/src/ZelkTunnel/ZelkTunnelAgentSm:[0-9]+\\) in void "
              "Hardware::ZelkTunnel::AgentSm::handleEvpnEncapType\\(\\)");
   }
}

} // namespace

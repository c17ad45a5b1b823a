// The restart watcher: the share lengths it takes over the TCAM slices, the
// extended VRF-selection flag of the active profile, and the restart (log
// message, exit status 0) when a TCAM key version change brings other values.
#include "Orv/Log.h"
#include "Orv/Trace.h"
#include "ZelkTunnel/ZelkTunnelRestartSm.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Hardware::ZelkTunnel::ZelkTunnelRestartSm;
using Hardware::ZelkTunnel::ZelkTunnelRestartSmInputs;

// A regular expression that EXPECT_EXIT matches against the standard error of the child process,
// hence the escaped full stop. It covers the log message's name as well as its text.
const char* const exitMessage =
    "ZELK_EXPECTED_AGENT_EXIT: Agent for ZelkTunnel will exit "
    "and restart because tcam profile changed\\.";

struct SliceCase {
   // Tests use the name to fetch the slice again and change it under a running watcher.
   const char* name;
   bool valid;
   std::optional<std::uint16_t> vrfSelection;  // share length of qualifier 310
   std::optional<std::uint16_t> urpfLookupVrf; // of qualifier 309
};

// The three inputs of a watcher, with the profile "l3" active.
struct TcamInputs {
   // The members declared below are already initialised when this body runs. The profile has no
   // feature yet, so the extended flag is false until a test calls extendedIs().
   TcamInputs() {
      status->oldestFapInSystemIs(Hardware::Zelk::fapTypeJericho2_);
      status->tcamProfileNameIs("l3");
      profiles->profileIs(Velto::make<IxoTcam::TcamProfile>("l3"));
   }

   void slicesIs(const std::vector<SliceCase>& cases) {
      for (const auto& s : cases) {
         auto dir = Velto::make<ZelkTcam::TcamDbStatusDir>(s.name);
         dir->validIs(s.valid);
         // An absent value leaves the qualifier out of the slice altogether. For a valid slice the
         // watcher counts that as a share length of 0.
         if (s.vrfSelection) {
            dir->shareQualInfoIs(310, {*s.vrfSelection});
         }
         if (s.urpfLookupVrf) {
            dir->shareQualInfoIs(309, {*s.urpfLookupVrf});
         }
         bySlice->tcamDbStatusDirIs(dir);
      }
   }
   // Hands back the object the watcher reads from, so a change made through it counts at the next
   // key version change. The name has to be one given to slicesIs(), because callers use the
   // result unchecked.
   Velto::Ptr<ZelkTcam::TcamDbStatusDir> slice(const char* name) const {
      return bySlice->tcamDbStatusDir(name);
   }
   // Adds the feature to the named profile, creating the profile if needed, but does not make it
   // the active one. Which profile is active depends on tcamProfileName in the chip status.
   void extendedIs(const char* profile) {
      auto p = profiles->profile(profile);
      if (!p) {
         p = Velto::make<IxoTcam::TcamProfile>(profile);
         profiles->profileIs(p);
      }
      p->featureIs(Velto::make<IxoTcam::TcamFeature>("vrf!selection!extended"));
   }
   // Counts up from the present version, so each call brings a new value and can be repeated
   // within a test.
   void keyVersionBump() { status->tcamKeyVersionIs(status->tcamKeyVersion() + 1); }

   // The watcher takes its start values while it is being built, so whatever should count as the
   // starting state must be set before this call. It shares the three inputs, so later changes to
   // them are what it compares against.
   Velto::Ptr<ZelkTunnelRestartSm> watcherIs() const {
      return ZelkTunnelRestartSm::ZelkTunnelRestartSmIs(
          ZelkTunnelRestartSmInputs{.zelkStatus = status,
                                    .tcamDbStatusDirBySlice = bySlice,
                                    .tcamProfileConfigDir = profiles});
   }

   Velto::Ptr<Hardware::Zelk::Status> status =
       Velto::make<Hardware::Zelk::Status>("status");
   Velto::Ptr<ZelkTcam::TcamDbStatusDirBySlice> bySlice =
       Velto::make<ZelkTcam::TcamDbStatusDirBySlice>("tcamDbStatusDirBySlice");
   Velto::Ptr<IxoTcam::TcamProfileConfigDir> profiles =
       Velto::make<IxoTcam::TcamProfileConfigDir>("profile");
};

// Keeps the lines of this one handle at whatever level, in the order they were traced.
std::vector<std::string> watcherTraces(const Orv::TraceCapture& capture) {
   std::vector<std::string> out;
   for (const auto& l : capture.lines()) {
      if (l.handle == "ZelkTunnel") {
         out.push_back(l.text);
      }
   }
   return out;
}

TEST(RestartSm, ShareLengthsAreTheSmallestOverTheValidSlices) {
   struct Case {
      const char* what;
      std::vector<SliceCase> slices;
      std::uint8_t vrfSelection;
      std::uint8_t urpfLookupVrf;
   };
   // The minimum is taken for each qualifier on its own. With s1 lacking qualifier 310 the results
   // are min(12, 0) = 0 and min(7, 9) = 7. No slice at all gives 0, while slices that are all
   // invalid give 255. Lengths beyond a byte stop at 255: cutting 300 to its low byte would give
   // 44.
   const Case cases[] = {
       {"no slice", {}, 0, 0},
       {"all slices invalid", {{"s0", false, 4, 4}, {"s1", false, 6, 6}}, 255, 255},
       {"a valid slice lacks the qualifier",
        {{"s0", true, 12, 7}, {"s1", true, std::nullopt, 9}},
        0,
        7},
       {"mixed minimums, invalid slices ignored",
        {{"s0", true, 12, 3}, {"s1", false, 2, 1}, {"s2", true, 8, 10}},
        8,
        3},
       // The smallest share is taken before the cut to a byte: no wrap-around.
       {"share lengths beyond a byte", {{"s0", true, 0x1ff, 300}}, 255, 255},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      TcamInputs in;
      in.slicesIs(c.slices);
      auto w = in.watcherIs();
      // The prev values were stored when the watcher was built and the get calls read the slices
      // again. Nothing changed in between, so both must agree.
      EXPECT_EQ(w->prevSizeForVrfSelectionQual(), c.vrfSelection);
      EXPECT_EQ(w->prevSizeForUrpfLookupVrfQual(), c.urpfLookupVrf);
      EXPECT_EQ(w->getVrfSelectionQualShareLength(), c.vrfSelection);
      EXPECT_EQ(w->getUrpfLookupVrfQualShareLength(), c.urpfLookupVrf);
      EXPECT_FALSE(w->prevVrfSelectionExtendedEnabled());
   }
}

TEST(RestartSm, EachSliceIsTraced) {
   TcamInputs in;
   in.slicesIs({{"s0", true, 12, 3}, {"s1", false, 2, 1}, {"s2", true, std::nullopt, 5}});
   auto w = in.watcherIs();
   // Building the watcher reads the slices too, so the capture starts only afterwards and holds
   // the lines of the single call below.
   Orv::TraceCapture capture;
   // s0 brings the minimum to 12, s1 is invalid and passed over, and s2 is valid without qualifier
   // 310, which brings it down to 0.
   EXPECT_EQ(w->getQualShareLength(310), 0);
   EXPECT_EQ(watcherTraces(capture),
             (std::vector<std::string>{
                 "ZelkTunnelRestartSm: currentVal for qualifier 310 set to 12",
                 "ZelkTunnelRestartSm: Ignoring slice as tcamDbStatusDir is invalid for "
                 "slice s1",
                 "ZelkTunnelRestartSm: currentVal for qualifier 310 set to 0",
             }));
}

TEST(RestartSm, ExtendedVrfSelectionIsAFeatureOfTheActiveProfile) {
   struct Case {
      const char* what;
      std::function<void(TcamInputs&)> setUp;
      bool extended;
   };
   const Case cases[] = {
       {"the active profile has the feature", [](TcamInputs& in) { in.extendedIs("l3"); },
        true},
       {"another profile has it", [](TcamInputs& in) { in.extendedIs("l2"); }, false},
       {"the active profile is not configured",
        [](TcamInputs& in) {
           // The feature stays on l3 while the status names a profile that is not in the
           // directory, so there is no active profile to find it on.
           in.extendedIs("l3");
           in.status->tcamProfileNameIs("qos");
        },
        false},
       {"another feature only",
        [](TcamInputs& in) {
           // This name is the beginning of the extended feature's name, so a match on the prefix
           // alone would wrongly set the flag.
           in.profiles->profile("l3")->featureIs(
               Velto::make<IxoTcam::TcamFeature>("vrf!selection"));
        },
        false},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      TcamInputs in;
      // Has to come before watcherIs(), because the flag is read once while the watcher is being
      // built.
      c.setUp(in);
      EXPECT_EQ(in.watcherIs()->prevVrfSelectionExtendedEnabled(), c.extended);
   }
}

// How a running system changes under a watcher built on two valid slices
// (shares 8 and 6) and the profile "l3" without the extended feature.
struct ChangeCase {
   const char* what;
   // Applied after the watcher is built and before the key version changes.
   std::function<void(TcamInputs&)> change;
   bool restarts;
   // Each pair shows the start value and the present one, so 8/4 means 8 at the start and 4 now.
   // Null where no restart is expected.
   const char* trace; // the restart's trace line
};

// The start values are 8 and 6. Lowering qualifier 310 of s1 from 10 to 9 keeps the minimum at
// min(8, 9) = 8, so nothing restarts, while 4 on s0 gives 8/4. What counts is the resulting
// minimum and not that a slice changed.
const ChangeCase changeCases[] = {
    {"nothing changes", [](TcamInputs&) {}, false, nullptr},
    {"a share length changes to the same minimum",
     [](TcamInputs& in) { in.slice("s1")->shareQualInfoIs(310, {9}); }, false, nullptr},
    {"the VRF-selection share length",
     [](TcamInputs& in) { in.slice("s0")->shareQualInfoIs(310, {4}); }, true,
     "VrfSelectionPolicy label or uRPF LookupVrf label or Ip6 VRF Selection with 320 bit "
     "has changed, restarting ZelkTunnel VrfSelectionPolicy label: 8/4 uRPF LookupVrf "
     "label: 6/6 VrfSelectionExtendedEnabled: false/false"},
    {"the uRPF lookup-VRF share length",
     [](TcamInputs& in) { in.slice("s1")->shareQualInfoDel(309); }, true,
     "VrfSelectionPolicy label or uRPF LookupVrf label or Ip6 VRF Selection with 320 bit "
     "has changed, restarting ZelkTunnel VrfSelectionPolicy label: 8/8 uRPF LookupVrf "
     "label: 6/0 VrfSelectionExtendedEnabled: false/false"},
    {"only the extended feature", [](TcamInputs& in) { in.extendedIs("l3"); }, true,
     "VrfSelectionPolicy label or uRPF LookupVrf label or Ip6 VRF Selection with 320 bit "
     "has changed, restarting ZelkTunnel VrfSelectionPolicy label: 8/8 uRPF LookupVrf "
     "label: 6/6 VrfSelectionExtendedEnabled: false/true"},
    {"another active profile with the feature",
     [](TcamInputs& in) {
        // l3 stays without the feature, so the flag can only turn true if the watcher looks up the
        // active profile's name again.
        in.extendedIs("l3v6");
        in.status->tcamProfileNameIs("l3v6");
     },
     true,
     "VrfSelectionPolicy label or uRPF LookupVrf label or Ip6 VRF Selection with 320 bit "
     "has changed, restarting ZelkTunnel VrfSelectionPolicy label: 8/8 uRPF LookupVrf "
     "label: 6/6 VrfSelectionExtendedEnabled: false/true"},
    {"every slice goes invalid",
     [](TcamInputs& in) {
        // The slices stay listed but are invalid, which gives 255 for both qualifiers. Without any
        // slice the values would be 0.
        in.slice("s0")->validIs(false);
        in.slice("s1")->validIs(false);
     },
     true,
     "VrfSelectionPolicy label or uRPF LookupVrf label or Ip6 VRF Selection with 320 bit "
     "has changed, restarting ZelkTunnel VrfSelectionPolicy label: 8/255 uRPF LookupVrf "
     "label: 6/255 VrfSelectionExtendedEnabled: false/false"},
};

void startOnTwoSlices(TcamInputs& in) {
   // The two minimums come from different slices: 8 from s0 for qualifier 310 and 6 from s1 for
   // qualifier 309. A case can therefore move one value and leave the other alone.
   in.slicesIs({{"s0", true, 8, 7}, {"s1", true, 10, 6}});
}

TEST(RestartSm, AKeyVersionChangeWithOtherValuesEndsTheProcess) {
   Fixtures::ScopedEnv env;
   // With this variable set the watcher only logs and does not exit, and the exit checks below
   // would fail.
   env.unset("SIMULATION_VMID");
   for (const auto& c : changeCases) {
      // A change that causes no restart would let the statement run to its end, which EXPECT_EXIT
      // reports as a failure. The next test covers those cases.
      if (!c.restarts) {
         continue;
      }
      SCOPED_TRACE(c.what);
      // The statement runs in a child process, so the inputs and the watcher are built inside it
      // and the test itself goes on to the next case. Exit status 0 marks the restart as an
      // expected one.
      EXPECT_EXIT(
          {
             TcamInputs in;
             startOnTwoSlices(in);
             auto w = in.watcherIs();
             c.change(in);
             in.keyVersionBump();
          },
          ::testing::ExitedWithCode(0), exitMessage);
   }
}

// With SIMULATION_VMID set nothing ends the process, so each case shows in
// the traces and log lines what it would have done.
TEST(RestartSm, UnderSimulationEveryDifferingChangeLogsAgain) {
   Fixtures::ScopedEnv env;
   env.set("SIMULATION_VMID", "1");
   for (const auto& c : changeCases) {
      SCOPED_TRACE(c.what);
      TcamInputs in;
      startOnTwoSlices(in);
      auto w = in.watcherIs();
      const auto start = std::make_tuple(w->prevSizeForVrfSelectionQual(),
                                         w->prevSizeForUrpfLookupVrfQual(),
                                         w->prevVrfSelectionExtendedEnabled());
      c.change(in);
      // Both captures start after the change, so they hold only what the key version changes bring
      // about.
      Orv::LogCapture logs;
      Orv::TraceCapture capture;
      // The watcher keeps comparing with its start values and does not adopt the new ones, so a
      // lasting difference is reported at each of the three changes.
      for (int i = 0; i < 3; ++i) {
         in.keyVersionBump();
      }
      const std::size_t expected = c.restarts ? 3 : 0;
      ASSERT_EQ(logs.lines().size(), expected);
      for (const auto& l : logs.lines()) {
         EXPECT_EQ(l.name, "ZELK_EXPECTED_AGENT_EXIT");
         EXPECT_EQ(
             l.text,
             "Agent for ZelkTunnel will exit and restart because tcam profile changed.");
      }
      if (c.restarts) {
         // c.trace is null for the cases without a restart, so it is only used in this branch.
         EXPECT_EQ(capture.count(c.trace), 3u);
      } else {
         // The same values trace only the slices they were read from.
         for (const auto& t : watcherTraces(capture)) {
            // The restart line begins with other words, so it would fail this check if it were
            // traced without a difference.
            EXPECT_TRUE(t.starts_with("ZelkTunnelRestartSm: ")) << t;
         }
      }
      // The start values stay.
      EXPECT_EQ(std::make_tuple(w->prevSizeForVrfSelectionQual(),
                                w->prevSizeForUrpfLookupVrfQual(),
                                w->prevVrfSelectionExtendedEnabled()),
                start);
   }
}

TEST(RestartSm, OnlyTheKeyVersionOfAWatchingLiveWatcherCounts) {
   Fixtures::ScopedEnv env;
   // The variable has to be set, or the first case would end the test process instead of leaving a
   // log line to count.
   env.set("SIMULATION_VMID", "");
   struct Case {
      const char* what;
      std::function<void(TcamInputs&, ZelkTunnelRestartSm&)> act;
      std::size_t logs;
   };
   const Case cases[] = {
       {"the key version",
        [](TcamInputs& in, ZelkTunnelRestartSm&) { in.keyVersionBump(); }, 1},
       {"another chip-status attribute",
        [](TcamInputs& in, ZelkTunnelRestartSm&) {
           // None of these three steps touches the key version, so nothing may be logged although
           // a share length already differs.
           in.status->numCoresIs(4);
           in.status->notify(349);
           in.status->notify(351);
        },
        0},
       {"marked for deletion",
        [](TcamInputs& in, ZelkTunnelRestartSm& w) {
           w.orvDoZombieReactors(true);
           in.keyVersionBump();
        },
        0},
       {"switched off",
        [](TcamInputs& in, ZelkTunnelRestartSm& w) {
           w.hasNotificationActiveIs(false);
           in.keyVersionBump();
        },
        0},
       {"switched off and on again",
        [](TcamInputs& in, ZelkTunnelRestartSm& w) {
           w.hasNotificationActiveIs(false);
           w.hasNotificationActiveIs(true);
           // Switching on what is already on must not subscribe a second time; the check below
           // expects one subscriber and one log line.
           w.hasNotificationActiveIs(true);
           in.keyVersionBump();
        },
        1},
       {"taken back to its start values by reflection",
        [](TcamInputs& in, ZelkTunnelRestartSm& w) {
           // Creating the attribute afresh puts it back to its start value, after which a key
           // version change must have no effect.
           w.orvAttrCreate(ZelkTunnelRestartSm::orvAttrNamed("handleInitialized")->id);
           in.keyVersionBump();
        },
        0},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      TcamInputs in;
      startOnTwoSlices(in);
      auto w = in.watcherIs();
      EXPECT_EQ(in.status->notifieeList()->subscribers(), 1u);
      // Brings the minimum for qualifier 310 from 8 down to 1 before the case acts. Any key
      // version change the watcher handles would now log, so silence means it was not handled.
      in.slice("s0")->shareQualInfoIs(310, {1});
      Orv::LogCapture logs;
      c.act(in, *w);
      EXPECT_EQ(logs.lines().size(), c.logs);
      // The subscription has to follow the active flag in each case, including those that switch
      // it off.
      EXPECT_EQ(in.status->notifieeList()->subscribers(),
                w->hasNotificationActive() ? 1u : 0u);
      // Gives up the test's reference to the watcher. Its subscription must end with it, or the
      // status would go on notifying an object that is gone.
      w = nullptr;
      EXPECT_EQ(in.status->notifieeList()->subscribers(), 0u);
   }
}

TEST(RestartSm, AgentSmBuildsItInItsSlotAndATcamKeyChangeEndsTheProcess) {
   Fixtures::ScopedEnv env;
   env.unset("SIMULATION_VMID");
   AgentSmFixture::AgentSmInputs agent;
   auto profiles = Velto::make<IxoTcam::TcamProfileConfigDir>("profile");
   auto sm = agent.agentSmIs();
   // Uses the agent's own chip status and slices, so the changes made to them below reach the
   // watcher. Only the profile directory is new, and it is empty.
   const ZelkTunnelRestartSmInputs inputs{.zelkStatus = agent.status,
                                          .tcamDbStatusDirBySlice =
                                              agent.tcamDbStatusDirBySlice,
                                          .tcamProfileConfigDir = profiles};
   auto w = sm->restartSmIs(inputs);
   ASSERT_TRUE(w);
   EXPECT_TRUE(w->hasNotificationActive());
   // Once the slot is filled, a further call hands back the same watcher and does not build a
   // second one.
   EXPECT_EQ(sm->restartSmIs(inputs), w);
   EXPECT_EQ(w->fwkType(),
             Hardware::ZelkTunnel::zelkTunnelRestartSmTypeModule().types()[0].get());
   EXPECT_EQ(w->fwkType()->name(), "Hardware::ZelkTunnel::ZelkTunnelRestartSm");

   // A key version change with the same layout keeps the agent up.
   agent.status->tcamKeyVersionIs(1);
   EXPECT_EQ(sm->restartSm(), w);

   auto slice = Velto::make<ZelkTcam::TcamDbStatusDir>("slice0");
   slice->validIs(true);
   // The minimum for qualifier 310 goes from 0 to 16, which is enough for a restart. Qualifier 309
   // is missing from the slice and stays at 0.
   slice->shareQualInfoIs(310, {16});
   agent.tcamDbStatusDirBySlice->tcamDbStatusDirIs(slice);
   // Version 2 is set only in the child process. Here the status stays at version 1 and the
   // watcher goes on living.
   EXPECT_EXIT(agent.status->tcamKeyVersionIs(2), ::testing::ExitedWithCode(0),
               exitMessage);

   // Emptied, the slot leaves the status unwatched.
   EXPECT_EQ(sm->restartSmDel(), w);
   EXPECT_FALSE(w->hasNotificationActive());
   w = nullptr;
   // The slices still differ from the start values, so a watcher that was still subscribed would
   // end the process here. Reaching the end of the test is the check.
   agent.status->tcamKeyVersionIs(3);
}

} // namespace

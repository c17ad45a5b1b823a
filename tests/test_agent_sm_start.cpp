// AgentSm starts once, when the shared-memory chunk is ready: inside its
// construction or at a later chunk notification. The start runs its steps in
// order and ends by publishing the REM update value; route-status changes
// republish it or restart the agent.
#include "Orv/Log.h"
#include "Siblings/Journal.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/TempDir.h"
#include "generated/Mdb.gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;

// Inside the pass, stage 5 watches the tunnel hardware status (the GRE
// reaction runs once) and builds the MPLS IP-lookup backup wrapper, which
// traces before its first mount.
const std::vector<std::string> startSteps = {
    "AgentSm::handleInitialized",
    "AgentSm::doInitCmdRingsAndShadows",
    "AgentSm::doSyncFromShadows",
    "AgentSm::doClearShadows",
    "AgentSm::doInitSms",
    "handleTunnelHwStatusChange greConfigured false, decapGroupPresent false",
    "/src/ZelkTunnel/MplsIpLookupBackupWrapper handleInitialized(): handleInitialized "
    "Mouting kresh routing/multicast/mpls/decapconfig",
    "AgentSm::doInitInterruptData",
    // No stage has looked the routing hardware status up yet.
    "AgentSm::doInitSms: no routing hardware status; static tunnel interfaces of mode 1 "
    "are taken as unsupported",
    "AgentSm::doInitSms: no routing hardware status; static tunnel interfaces of mode 3 "
    "are taken as unsupported",
    // The fixture's Jericho2-family chip has no SVI-egress pool.
    "AgentSm::doInitSms: Bypassing switchVirtualInterfaceSmIs",
};
const char* const remNotice = "doStartAgent, ZelkTunnel agent will restart hitfully and "
                              "reprogram all hardware tables.";

bool notBuiltYet(const std::string& text) {
   return text.ends_with(": not built yet");
}

// The steps AgentSm traces, without the lines that say a step is not built yet.
std::vector<std::string> smTraces(const Orv::TraceCapture& capture) {
   std::vector<std::string> out;
   for (const auto& l : capture.lines()) {
      if (l.handle == "ZelkTunnelAgentSm" && !notBuiltYet(l.text)) {
         out.push_back(l.text);
      }
   }
   return out;
}

std::vector<std::string> notBuiltTraces(const Orv::TraceCapture& capture) {
   std::vector<std::string> out;
   for (const auto& l : capture.lines()) {
      if (l.handle == "ZelkTunnelAgentSm" && notBuiltYet(l.text)) {
         out.push_back(l.text);
      }
   }
   return out;
}

std::size_t countOf(const std::vector<std::string>& v, const std::string& text) {
   return static_cast<std::size_t>(std::count(v.begin(), v.end(), text));
}

class AgentSmStart : public ::testing::Test {
protected:
   void SetUp() override { Journal::instance().clear(); }
};

TEST_F(AgentSmStart, ReadyChunkStartsInsideTheConstruction) {
   AgentSmInputs in;
   Orv::TraceCapture capture;
   auto sm = in.agentSmIs();
   EXPECT_TRUE(sm->initialized());
   EXPECT_EQ(smTraces(capture), startSteps);
   // Every start step and every stage of the creation pass is built.
   EXPECT_EQ(notBuiltTraces(capture), std::vector<std::string>{});

   // The audit is built once, from the SEM shadow, the download ring and the
   // three table configurations the creation pass has made.
   EXPECT_EQ(Journal::instance().creations("Hardware::ZelkTunnel::SemShadowAudit"), 1u);
   ASSERT_TRUE(sm->semShadowAudit());
   EXPECT_EQ(sm->semShadowAudit()->zelkStatus(), in.zelkStatus);
   EXPECT_EQ(sm->semShadowAudit()->cmdRingConfig(), sm->vxlanCmdRingConfig());
   ASSERT_TRUE(sm->iSemATableConfig() && sm->iSemBTableConfig() && sm->eSemTableConfig());
   EXPECT_EQ(sm->semShadowAudit()->iSemATableConfig(), sm->iSemATableConfig());
   EXPECT_EQ(sm->semShadowAudit()->iSemBTableConfig(), sm->iSemBTableConfig());
   EXPECT_EQ(sm->semShadowAudit()->eSemTableConfig(), sm->eSemTableConfig());

   ASSERT_TRUE(sm->tcamCopStatus());
   EXPECT_EQ(sm->tcamCopStatus()->name(), "");
   const auto tcamDbStatus = ZelkTcam::TcamDbStatusInterface::tcamDbStatusInterface();
   EXPECT_EQ(tcamDbStatus->hwZelkStatus(), in.zelkStatus);
   EXPECT_EQ(tcamDbStatus->pmfInfo(), in.pmfInfo);
}

TEST_F(AgentSmStart, WaitsForAReadyChunkAndStartsOnlyOnce) {
   AgentSmInputs in(InputOptions{.chunkReady = false});
   Orv::TraceCapture capture;
   auto sm = in.agentSmIs();
   EXPECT_FALSE(sm->initialized());
   EXPECT_EQ(smTraces(capture), std::vector<std::string>{"AgentSm::handleInitialized"});
   EXPECT_FALSE(sm->tcamCopStatus());

   struct Step {
      const char* what;
      void (*event)(AgentSmInputs&, AgentSm&);
      std::size_t handled; // handleInitialized runs so far
      bool started;
   };
   const Step steps[] = {
       {"another chunk attribute",
        [](AgentSmInputs& i, AgentSm&) { i.mirvaneChunk->notify(139); }, 1, false},
       {"138 while still not ready",
        [](AgentSmInputs& i, AgentSm&) { i.mirvaneChunk->notify(138); }, 2, false},
       {"ready while marked for deletion",
        [](AgentSmInputs& i, AgentSm& s) {
           s.markedForDeletionIs(true);
           i.chunkReadyIs(true);
           s.markedForDeletionIs(false);
        },
        2, false},
       {"the next 138 that finds it ready",
        [](AgentSmInputs& i, AgentSm&) { i.mirvaneChunk->notify(138); }, 3, true},
       {"later chunk changes",
        [](AgentSmInputs& i, AgentSm&) {
           i.chunkReadyIs(false);
           i.chunkReadyIs(true);
        },
        5, true},
   };
   for (const auto& step : steps) {
      step.event(in, *sm);
      const auto traces = smTraces(capture);
      EXPECT_EQ(countOf(traces, "AgentSm::handleInitialized"), step.handled) << step.what;
      EXPECT_EQ(sm->initialized(), step.started) << step.what;
      EXPECT_EQ(countOf(traces, "AgentSm::doInitSms"), step.started ? 1u : 0u)
          << step.what;
   }
   // The start ran its steps once, in order, right after the call that found
   // the chunk ready.
   auto traces = smTraces(capture);
   std::vector<std::string> expected = {"AgentSm::handleInitialized",
                                        "AgentSm::handleInitialized"};
   expected.insert(expected.end(), startSteps.begin(), startSteps.end());
   expected.insert(expected.end(), 2, "AgentSm::handleInitialized");
   EXPECT_EQ(traces, expected);
   EXPECT_EQ(Journal::instance().creations("Hardware::ZelkTunnel::SemShadowAudit"), 1u);
}

TEST_F(AgentSmStart, EncodedEntryPrefixLenFollowsEveryCall) {
   AgentSmInputs in;
   in.routeStatus->nnRemPrefixLenIs(21);
   auto sm = in.agentSmIs();
   EXPECT_EQ(sm->encodedEntryPrefixLen(), 21u);
   in.routeStatus->nnRemPrefixLenIs(7);
   EXPECT_EQ(sm->encodedEntryPrefixLen(), 21u);
   in.mirvaneChunk->notify(138);
   EXPECT_EQ(sm->encodedEntryPrefixLen(), 7u);

   AgentSmInputs noRoute(InputOptions{.routeStatus = false});
   EXPECT_EQ(noRoute.agentSmIs()->encodedEntryPrefixLen(), 0u);
}

TEST_F(AgentSmStart, SliceCollectionComesFromThePmfInformation) {
   {
      AgentSmInputs in;
      auto sm = in.agentSmIs();
      EXPECT_EQ(sm->tcamDbStatusDirBySlice(), in.tcamDbStatusDirBySlice);
      EXPECT_EQ(in.tcamDbStatusDirBySlice->notifieeList()->subscribers(), 1u);
      // Taken away, the collection goes at the next chunk notification.
      in.pmfInfo->entityDel("tcamDbStatusDirBySlice");
      in.mirvaneChunk->notify(138);
      EXPECT_FALSE(sm->tcamDbStatusDirBySlice());
      EXPECT_EQ(in.tcamDbStatusDirBySlice->notifieeList()->subscribers(), 0u);
   }
   // Without the collection the restart watcher, which the creation pass
   // builds last but one, has nothing to watch: the start ends there.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   const std::string assertion = "assertion failed: tcamDbStatusDirBySlice "
                                 "\\(/src/ZelkTunnel/ZelkTunnelAgentSm:570\\)";
   EXPECT_DEATH(
       {
          AgentSmInputs in;
          in.pmfInfo->entityDel("tcamDbStatusDirBySlice");
          in.pmfInfo->entityIs(Velto::make<Orv::Dir>("tcamDbStatusDirBySlice"));
          in.agentSmIs();
       },
       assertion);
   EXPECT_DEATH(
       {
          AgentSmInputs in;
          in.pmfInfo = nullptr;
          in.agentSmIs();
       },
       assertion);
}

TEST_F(AgentSmStart, RemUpdateIsPublishedOnlyWhenItDiffers) {
   struct Case {
      const char* what;
      bool routeStatus;
      bool remStatus;
      std::uint32_t routeValue;
      std::uint32_t remValue;
      std::size_t notices;
      std::uint32_t published;
   };
   const Case cases[] = {
       {"equal", true, true, 5, 5, 0, 5},
       {"different", true, true, 9, 5, 1, 9},
       {"no route status", false, true, 0, 5, 0, 5},
       {"no REM status", true, false, 9, 0, 0, 0},
   };
   for (const auto& c : cases) {
      AgentSmInputs in(
          InputOptions{.routeStatus = c.routeStatus, .remStatus = c.remStatus});
      if (in.routeStatus) {
         in.routeStatus->remUpdateIs(c.routeValue);
      }
      if (in.remStatus) {
         in.remStatus->remStatusUpdateIs(c.remValue);
      }
      Orv::TraceCapture capture;
      auto sm = in.agentSmIs();
      EXPECT_TRUE(sm->initialized()) << c.what;
      const auto traces = smTraces(capture);
      EXPECT_EQ(countOf(traces, remNotice), c.notices) << c.what;
      if (c.notices) {
         // The notice is the start's last word, at level 0.
         EXPECT_EQ(traces.back(), remNotice) << c.what;
         const auto& line = capture.lines().back();
         EXPECT_EQ(line.level, 0) << c.what;
      }
      if (in.remStatus) {
         EXPECT_EQ(in.remStatus->remStatusUpdate(), c.published) << c.what;
      }
   }
}

TEST_F(AgentSmStart, OnlyTheGivenInputsAreSubscribed) {
   struct Case {
      const char* what;
      bool tapAgg;
      bool route;
   };
   const Case cases[] = {
       {"all given", true, true},
       {"no tap aggregation", false, true},
       {"no route status", true, false},
   };
   for (const auto& c : cases) {
      AgentSmInputs in(InputOptions{.routeStatus = c.route});
      if (!c.tapAgg) {
         in.tapAggCliConfig = nullptr;
      }
      auto sm = in.agentSmIs();
      EXPECT_EQ(in.mirvaneChunk->notifieeList()->subscribers(), 1u) << c.what;
      EXPECT_EQ(in.cliConfig->notifieeList()->subscribers(), c.tapAgg ? 1u : 0u)
          << c.what;
      if (in.routeStatus) {
         EXPECT_EQ(in.routeStatus->notifieeList()->subscribers(), 1u) << c.what;
      }
      // AgentSm itself watches neither status; of what the pass made, the
      // two capacity machines and the restart watcher watch the chip's.
      EXPECT_EQ(in.status->notifieeList()->subscribers(), 3u) << c.what;
      EXPECT_EQ(in.remStatus->notifieeList()->subscribers(), 0u) << c.what;
      sm = nullptr;
      EXPECT_EQ(in.status->notifieeList()->subscribers(), 0u) << c.what;
      EXPECT_EQ(in.mirvaneChunk->notifieeList()->subscribers(), 0u) << c.what;
      EXPECT_EQ(in.cliConfig->notifieeList()->subscribers(), 0u) << c.what;
   }
   // Without a chunk the agent never starts.
   AgentSmInputs in;
   in.mirvaneChunk = nullptr;
   auto sm = in.agentSmIs();
   EXPECT_FALSE(sm->initialized());
   EXPECT_FALSE(sm->semShadowAudit());
}

class RouteStatusChange : public AgentSmStart {
protected:
   // A Jericho-family system whose route status asks for another REM prefix
   // length than the one the agent started with.
   void changedPrefix(AgentSmInputs& in) {
      in.routeStatus->nnRemPrefixLenIs(20);
      in.routeStatus->remUpdateIs(4);
      in.routeStatus->notify(391);
   }
};

TEST_F(RouteStatusChange, SamePrefixLengthRepublishesTheRemUpdate) {
   AgentSmInputs in;
   auto sm = in.agentSmIs();
   in.routeStatus->remUpdateIs(3);
   in.routeStatus->notify(390);
   EXPECT_EQ(in.remStatus->remStatusUpdate(), 0u);
   in.routeStatus->notify(391);
   EXPECT_EQ(in.remStatus->remStatusUpdate(), 3u);
   in.remStatus->remStatusUpdateIs(0);
   in.routeStatus->notify(391);
   EXPECT_EQ(in.remStatus->remStatusUpdate(), 3u);
}

TEST_F(RouteStatusChange, OtherPrefixLengthOffTheJerichoFamilyRepublishes) {
   AgentSmInputs in(InputOptions{.fapType = Hardware::Zelk::fapTypeJericho2_});
   auto sm = in.agentSmIs();
   changedPrefix(in);
   EXPECT_EQ(in.remStatus->remStatusUpdate(), 4u);
   EXPECT_EQ(sm->nofRestarts(), 0u);
}

TEST_F(RouteStatusChange, OtherPrefixLengthOnTheJerichoFamilyRestarts) {
   Fixtures::ScopedEnv env;
   env.unset("NO_NN_REM_RESTART");
   AgentSmInputs in(InputOptions{.fapType = Hardware::Zelk::fapTypeJericho_});
   auto sm = in.agentSmIs();
   EXPECT_EXIT(changedPrefix(in), ::testing::ExitedWithCode(0),
               "ZELK_ROUTING_OPTIMIZE_CONFIG_CHANGED");
}

TEST_F(RouteStatusChange, SkippedRestartsAreCounted) {
   Fixtures::ScopedEnv env;
   env.set("NO_NN_REM_RESTART", "");
   AgentSmInputs in(InputOptions{.fapType = Hardware::Zelk::fapTypeJericho_});
   auto sm = in.agentSmIs();
   Orv::LogCapture logs;
   for (int i = 0; i < 3; ++i) {
      changedPrefix(in);
   }
   EXPECT_EQ(sm->nofRestarts(), 3u);
   EXPECT_EQ(logs.lines().size(), 3u);
   for (const auto& l : logs.lines()) {
      EXPECT_EQ(l.name, "ZELK_ROUTING_OPTIMIZE_CONFIG_CHANGED");
   }
   EXPECT_EQ(in.remStatus->remStatusUpdate(), 0u);
   EXPECT_EQ(sm->encodedEntryPrefixLen(), 0u);
}

} // namespace

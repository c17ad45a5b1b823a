// The creation pass, stage 3: what the SEM table state machines are given by
// chip generation, and which out-AC downloaders exist by the pools the start
// made.
#include "Orv/Activity.h"
#include "Orv/Clock.h"
#include "Siblings/EedbAc.h"
#include "Siblings/Journal.h"
#include "fixtures/AgentSmInputs.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;

// The trace lines the pass journaled during stage 3.
std::vector<std::string> stage3Traces() {
   std::vector<std::string> traces;
   for (const auto& e : Journal::instance().ofStage(3)) {
      if (e.event == Journal::Event::trace) {
         traces.push_back(e.note);
      }
   }
   return traces;
}

// The Jericho family's start makes a usage tracker per SEM table, and each
// table's state machine counts through its own; elsewhere they count through
// none. Every one of them has the event loop's clock.
TEST(CreationStage3, SemTableStateMachinesTakeTheTrackersOfTheirGeneration) {
   struct Case {
      const char* what;
      Hardware::Zelk::FapType fapType;
      bool trackers;
   };
   for (const Case& c :
        {Case{"Jericho family", Hardware::Zelk::fapTypeJericho_, true},
         Case{"Jericho2 family", Hardware::Zelk::fapTypeJericho2_, false}}) {
      SCOPED_TRACE(c.what);
      AgentSmInputs in(InputOptions{.fapType = c.fapType});
      const auto sm = in.agentSmIs();
      struct Table {
         Velto::Ptr<const Zt::SemTableSm> sem;
         Velto::Ptr<const Zt::Gen3SemTracker> tracker;
      };
      const Table tables[] = {{sm->iSemATableSm(), sm->iSemATracker()},
                              {sm->iSemBTableSm(), sm->iSemBTracker()},
                              {sm->eSemTableSm(), sm->eSemTracker()}};
      for (const Table& t : tables) {
         ASSERT_TRUE(t.sem);
         EXPECT_EQ(static_cast<bool>(t.tracker), c.trackers);
         EXPECT_EQ(t.sem->semTracker(), t.tracker);
         EXPECT_EQ(t.sem->clock(), Orv::activityManager()->clock());
      }
      if (c.trackers) {
         // Distinct, so that a tracker handed to another table shows.
         EXPECT_NE(sm->iSemATracker(), sm->iSemBTracker());
         EXPECT_NE(sm->iSemBTracker(), sm->eSemTracker());
      }
   }
}

// The SVI egress downloader exists exactly where the start made pool 2 (a
// Jericho-family FAP is present); each downloader has its pool's entry and
// the VXLAN ring pair, and a missing pool is passed over without a trace.
TEST(CreationStage3, OutAcDownloadersFollowThePoolsOfTheStart) {
   for (const auto& c : AgentSmFixture::sviEgressPoolCases) {
      SCOPED_TRACE(c.what);
      Journal::instance().clear();
      AgentSmInputs in(InputOptions{.fapType = c.oldest});
      c.applyTo(in);
      const auto sm = in.agentSmIs();
      const auto info = sm->eedbAcInfo();
      const auto entry = [&](Zt::OutAcPool pool) {
         return info ? info->acInfo(pool) : nullptr;
      };
      struct Downloader {
         const char* slot;
         Velto::Ptr<const Zt::OutAcHwDownloaderSm> sm;
         Zt::OutAcPool pool;
      };
      const Downloader downloaders[] = {
          {"eedbAcDownloadSm", sm->eedbAcDownloadSm(), 0},
          {"eedbAcSviEgressDownloadSm", sm->eedbAcSviEgressDownloadSm(), 2}};
      ASSERT_TRUE(downloaders[0].sm);
      EXPECT_EQ(static_cast<bool>(downloaders[1].sm), c.sviEgress);
      EXPECT_EQ(static_cast<bool>(entry(2)), c.sviEgress);
      EXPECT_TRUE(entry(0));
      for (const Downloader& d : downloaders) {
         if (!d.sm) {
            continue;
         }
         SCOPED_TRACE(d.slot);
         EXPECT_EQ(d.sm->eedbAcInfoEntry(), entry(d.pool));
         EXPECT_EQ(d.sm->cmdRingConfig(), sm->vxlanCmdRingConfig());
         EXPECT_EQ(d.sm->cmdRingStatus(), sm->vxlanCmdRingStatus());
      }
      EXPECT_EQ(stage3Traces(), std::vector<std::string>{});
   }
}

// Without a chip status the start built no out-AC tables: stage 3 gives the
// pool-0 downloader a null entry and skips pool 2 instead of reading through a
// null, so the pass goes on until the MPLS IP-lookup backup's start, which
// needs the chip status and says so.
TEST(CreationStage3DeathTest, NoChipStatusGoesPastTheOutAcDownloaders) {
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_DEATH(
       {
          AgentSmInputs in(InputOptions{.fapType = Hardware::Zelk::fapTypeJericho_});
          in.zelkStatus = nullptr;
          in.agentSmIs();
       },
       "assertion failed: zelkStatus.*MplsIpLookupBackupWrapper");
}

} // namespace

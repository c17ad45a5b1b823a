// What a restarted agent takes back from its table shadows, and which
// shadows it then empties: the restart LIF index map, the start-up out-AC
// status from the EEDB block records, the TCAM bookkeeping and the clearing.
#include "Orv/Trace.h"
#include "Siblings/Journal.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/RecoveryShadows.h"
#include "generated/Capacity.gen.h"
#include "generated/Lif.gen.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Hardware::ZelkTunnel::AradLifEntry;
using Hardware::ZelkTunnel::OutAcBlock;
using Hardware::ZelkTunnel::OutAcKey;
using ZelkMdb::EedbBlockRecord;
using ZelkMdb::EedbBlockReqKey;
using ZelkMdb::EedbPhase;

// The tests switch between these two chip families. With jericho2 the recovery walks the EEDB
// block records and builds the TCAM restart helper; with jericho it does neither.
constexpr auto jericho = Hardware::Zelk::fapTypeJericho_;
constexpr auto jericho2 = Hardware::Zelk::fapTypeJericho2_;

// Gives an entry of n equal bytes, so a test tells entries apart by their fill value. The cast
// keeps the low byte of v, which is why v should stay within 0 to 0xff.
std::vector<std::byte> filled(std::size_t n, unsigned v) {
   return std::vector<std::byte>(n, std::byte(static_cast<unsigned char>(v)));
}

// Keeps the agent's level 0 lines in the order they were traced. Lines of other handles or levels
// drop out, so a test can compare the result with an exact list.
std::vector<std::string> smNotices(const Orv::TraceCapture& capture) {
   std::vector<std::string> out;
   for (const auto& l : capture.lines()) {
      if (l.handle == "ZelkTunnelAgentSm" && l.level == 0) {
         out.push_back(l.text);
      }
   }
   return out;
}

// An agent whose chunk is not ready: nothing runs on its own, the test fills
// the slots as the ring and shadow construction does and runs the steps.
class Recovery : public ::testing::Test {
protected:
   // The journal is one instance for the whole process and would carry over what an earlier test
   // left in it. This runs once per test, not per build(), so the cases of a table-driven test
   // share one journal.
   void SetUp() override { Siblings::Journal::instance().clear(); }

   void build(Hardware::Zelk::FapType fapType,
              Fixtures::RecoveryShadowOptions options = {}) {
      // build() may be called again within a test. The new inputs are then constructed before the
      // former ones are destroyed, and sm_ points at the former agent until the next line replaces
      // it.
      in_ = std::make_unique<AgentSmInputs>(
          InputOptions{.chunkReady = false, .fapType = fapType});
      sm_ = in_->agentSmIs();
      Fixtures::recoveryShadowsIs(*sm_, options);
   }

   // Usable only after build(). The reference belongs to the agent now in sm_, so it has to be
   // fetched again after each further build().
   ZelkMdb::EedbBlockAllocStatus& blocks() { return *sm_->mdbEedbBlockAllocStatus(); }

   // Declared before sm_ because members are destroyed in reverse order: the fixture lets go of
   // the agent first and of the inputs it was made from afterwards.
   std::unique_ptr<AgentSmInputs> in_;
   Velto::Ptr<AgentSm> sm_;
};

TEST_F(Recovery, TheRestartLifIndexMapHoldsWhatTheLifShadowHolds) {
   build(jericho2);
   // The two entries set different fields, and the eight bytes of this key all differ, so a field
   // or byte that lands in the wrong place on the way through encoded() breaks the comparison
   // below.
   const AradLifEntry a{.appId = 4, .vsi = 100, .key = 0x1122334455667788, .outLif = 9};
   const AradLifEntry b{.appId = 23, .vsi = 7, .key = 1, .profile = 3, .flags = 1};
   // Written out of index order, with index 70 written and deleted again. The rebuilt map must
   // hold 3 and 1000 and nothing for 70, so it has to follow the valid entries and not the bytes
   // once written.
   sm_->lifShadow()->entryIs(1000, a.encoded());
   sm_->lifShadow()->entryIs(3, b.encoded());
   sm_->lifShadow()->entryIs(70, b.encoded());
   sm_->lifShadow()->entryDel(70);
   // The live map is created empty before the recovery, so the test can tell a second map being
   // built from the live one being filled.
   const auto live = sm_->lifIndexToEntryIs("ZelkTunnelLifIndexToEntry");

   sm_->doSyncFromShadows();
   const auto map = sm_->startupLifIndexToEntry();
   ASSERT_TRUE(map);
   EXPECT_EQ(map->name(), "ZelkTunnelLifIndexToEntryRestart");
   using Entries = Hardware::ZelkTunnel::LifIndexEntries::Entries;
   EXPECT_EQ(map->entries(), (Entries{{3, b}, {1000, a}}));
   // The live map stands beside it, untouched.
   EXPECT_EQ(sm_->lifIndexToEntry(), live);
   EXPECT_EQ(live->size(), 0u);
}

// The EEDB block records of a Jericho2-family chip, added in the order given;
// what reaches the start-up out-AC status, block by block, and the notices.
struct WalkCase {
   const char* what;
   struct Record {
      std::uint8_t fap;
      std::uint32_t block;
      // Blocks in eedbPhase7 and eedbPhase8 are recovered, one in eedbPhase3 is skipped. The
      // notice prints the phase as a number, which differs from the digit in the name: eedbPhase3
      // appears as 2.
      EedbPhase phase;
      std::uint32_t firstEntry;
      std::uint32_t entries;
   };
   std::vector<Record> records;
   // FAP id, first entry and number of entries. The block number is not carried over: the record
   // {1, 5, eedbPhase8, 500, 10} becomes {1, 500, 10}.
   std::vector<OutAcBlock> blocks;
   // The exact level 0 lines in walk order; an empty list demands that the recovery gives no
   // notice.
   std::vector<std::string> notices;
};

// Key order goes by FAP id first and block number second, so keys {1, 5}, {0, 9}, {1, 2} are
// handled as {0, 9}, {1, 2}, {1, 5}. The range cases sit on the limit: 0x7f and 0x80 are accepted,
// 0x81 and 0xff are skipped with a notice, and the walk goes on after each skip.
const WalkCase walkCases[] = {
    {"no records", {}, {}, {}},
    {"added out of order, handed on in key order",
     {{1, 5, EedbPhase::eedbPhase8, 500, 10},
      {0, 9, EedbPhase::eedbPhase7, 90, 10},
      {1, 2, EedbPhase::eedbPhase7, 200, 10}},
     {{0, 90, 10}, {1, 200, 10}, {1, 500, 10}},
     {}},
    {"FAP id 0x80 is the null FAP id",
     {{0x80, 1, EedbPhase::eedbPhase8, 10, 4}},
     {{0x80, 10, 4}},
     {}},
    {"a FAP id out of range is skipped, the others recovered",
     {{0x81, 1, EedbPhase::eedbPhase8, 10, 4},
      {0x00, 1, EedbPhase::eedbPhase8, 20, 4},
      {0xff, 0, EedbPhase::eedbPhase7, 30, 4},
      {0x7f, 3, EedbPhase::eedbPhase7, 40, 4}},
     {{0x00, 20, 4}, {0x7f, 40, 4}},
     {"AgentSm::doSyncFromShadows: EEDB block 1 of FAP id 0x81 skipped, FAP id out of "
      "range",
      "AgentSm::doSyncFromShadows: EEDB block 0 of FAP id 0xff skipped, FAP id out of "
      "range"}},
    {"a block still being allocated is skipped",
     {{2, 1, EedbPhase::eedbPhase3, 10, 4}, {2, 2, EedbPhase::eedbPhase7, 20, 4}},
     {{2, 20, 4}},
     {"AgentSm::doSyncFromShadows: EEDB block 1 of FAP id 0x2 skipped, in allocation "
      "phase 2"}},
};

TEST_F(Recovery, EedbBlockRecordsAreWalkedInKeyOrderIntoTheStartupOutAcStatus) {
   for (const auto& c : walkCases) {
      SCOPED_TRACE(c.what);
      // A new agent for each case, so no block record of the case before is walked again.
      build(jericho2);
      for (const auto& r : c.records) {
         blocks().recordIs(EedbBlockReqKey(r.fap, r.block),
                           EedbBlockRecord{r.phase, r.firstEntry, r.entries});
      }
      // Opened after the records are in place, so it holds only what the recovery itself traces.
      Orv::TraceCapture capture;
      sm_->doSyncFromShadows();
      ASSERT_TRUE(sm_->startupOutAcStatus());
      EXPECT_EQ(sm_->startupOutAcStatus()->name(), "startupOutAcStatus");
      EXPECT_EQ(sm_->startupOutAcStatus()->blocks(), c.blocks);
      EXPECT_EQ(smNotices(capture), c.notices);
      // What follows the walk still runs.
      EXPECT_TRUE(sm_->tcamRestartHelper());
   }
}

TEST_F(Recovery, TheOutAcsOfEachBlockComeFromThePoolZeroShadow) {
   build(jericho2);
   const auto table = Fixtures::outAcTable(*sm_, 0);
   // The first block covers 90 to 99 (90 + 10 - 1), so 90 and 95 belong to it and 100 does not.
   // The second would cover 4090 to 4189, of which only 4095 holds an entry. Each fill value is
   // different, so an entry read from a wrong index shows.
   table->entryIs(90, filled(24, 0x90));
   table->entryIs(95, filled(24, 0x95));
   table->entryIs(100, filled(24, 0xaa)); // just past the block
   table->entryIs(4095, filled(24, 0xff));
   blocks().recordIs(EedbBlockReqKey(3, 9),
                     EedbBlockRecord{EedbPhase::eedbPhase7, 90, 10});
   // A block running past the table holds what lies inside it.
   blocks().recordIs(EedbBlockReqKey(4, 1),
                     EedbBlockRecord{EedbPhase::eedbPhase8, 4090, 100});

   sm_->doSyncFromShadows();
   using Entries = Hardware::ZelkTunnel::OutAcEntries::Entries;
   // The key is the FAP id with the table index, not the block number: index 95, in block 9 of FAP
   // 3, becomes {3, 95}. Indexes without a valid entry, such as 91, add nothing.
   EXPECT_EQ(sm_->startupOutAcStatus()->outAcs(),
             (Entries{{OutAcKey{3, 90}, filled(24, 0x90)},
                      {OutAcKey{3, 95}, filled(24, 0x95)},
                      {OutAcKey{4, 4095}, filled(24, 0xff)}}));
}

// Whoever follows the start-up out-AC status may change the block records
// while a block is handled; the walk goes on after the key it handled.
TEST_F(Recovery, TheWalkGoesOnAfterTheKeyItHandledWhenTheRecordsChange) {
   build(jericho2);
   // Block number and first entry are the same number here, so the 20 that the subscriber waits
   // for means the same block whichever of the two its key carries.
   for (std::uint32_t b : {10u, 20u, 30u, 40u}) {
      blocks().recordIs(EedbBlockReqKey(1, b),
                        EedbBlockRecord{EedbPhase::eedbPhase7, b, 1});
   }
   struct Changer : Velto::Subscriber {
      ZelkMdb::EedbBlockAllocStatus* records;
      void onAttribute(Velto::AttrId, const Velto::AttrKey& key) override {
         // Limits the changes to the moment block 20 is handed on; otherwise they would be made
         // again for other blocks.
         if (key.num != 20) {
            return;
         }
         // Behind the walk, at the walk, and ahead of it.
         records->recordIs(EedbBlockReqKey(1, 5),
                           EedbBlockRecord{EedbPhase::eedbPhase7, 5, 1});
         records->recordDel(EedbBlockReqKey(1, 20));
         records->recordDel(EedbBlockReqKey(1, 30));
         records->recordIs(EedbBlockReqKey(1, 35),
                           EedbBlockRecord{EedbPhase::eedbPhase7, 35, 1});
      }
   } changer;
   changer.records = &blocks();
   // Created ahead of the recovery so that the subscriber can be attached in time. The recovery
   // must fill this same object, as checked below, or the subscriber would hear nothing.
   const auto status = sm_->startupOutAcStatusIs("startupOutAcStatus");
   status->notifieeList()->subscriberAdd(&changer);

   sm_->doSyncFromShadows();
   // The subscriber is a local object registered by address, so it is taken off the list before it
   // goes out of scope.
   status->notifieeList()->subscriberRemove(&changer);
   EXPECT_EQ(sm_->startupOutAcStatus(), status);
   // Block 5 was added behind the walk and is missed, 20 had already been handed on and stays, 30
   // was deleted before its turn, and 35 was added ahead and is picked up.
   EXPECT_EQ(status->blocks(),
             (std::vector<OutAcBlock>{{1, 10, 1}, {1, 20, 1}, {1, 35, 1}, {1, 40, 1}}));
}

TEST_F(Recovery, AJerichoFamilyChipWalksNothingAndBuildsNoTcamRestartHelper) {
   build(jericho);
   // On a Jericho2-family chip this record and the entry at index 0 would be recovered. They are
   // here so that the empty status below comes from the chip family and not from a lack of data.
   blocks().recordIs(EedbBlockReqKey(1, 1), EedbBlockRecord{EedbPhase::eedbPhase7, 0, 4});
   Fixtures::outAcTable(*sm_, 0)->entryIs(0, filled(16, 1));

   sm_->doSyncFromShadows();
   ASSERT_TRUE(sm_->startupOutAcStatus());
   EXPECT_TRUE(sm_->startupOutAcStatus()->blocks().empty());
   EXPECT_TRUE(sm_->startupOutAcStatus()->outAcs().empty());
   EXPECT_FALSE(sm_->tcamRestartHelper());
   // These entities exist even though there is no helper to take them. Holding them as Orv::Entity
   // lets one loop check four different types.
   for (const auto& [what, entity] :
        std::vector<std::pair<const char*, Velto::Ptr<Orv::Entity>>>{
            {"indexMgrConfig", sm_->indexMgrConfig()},
            {"indexMgrStatus", sm_->indexMgrStatus()},
            {"indexMgrTcam", sm_->indexMgrTcam()},
            {"vrfSelRestartData", sm_->vrfSelRestartData()}}) {
      SCOPED_TRACE(what);
      ASSERT_TRUE(entity);
      EXPECT_EQ(entity->name(), "");
   }
}

TEST_F(Recovery, TheTcamRestartHelperTakesTheTunnelTerminationShadowsAndTheTcamEntities) {
   build(jericho2);
   // The entities have to exist before the recovery, which finds them by their path.
   const auto request = in_->em->createEntity(
       "hardware/zelk/tcam/request/ip6ZelkDecapGroup", "ZelkTcam::TcamRequestDir");
   // Of another type at the grant's path: handed on as none.
   in_->em->createEntity("hardware/zelk/tcam/grantStatus", "ZelkTcam::TcamRequestDir");

   sm_->doSyncFromShadows();
   const auto helper = sm_->tcamRestartHelper();
   ASSERT_TRUE(helper);
   EXPECT_EQ(helper->zelkStatus(), in_->zelkStatus);
   // Converted to the common base type so that the two pointers can be compared as the same
   // object.
   EXPECT_EQ(Velto::Ptr<Orv::Entity>(helper->tcamRequestDir()), request);
   EXPECT_FALSE(helper->grantStatus());
   EXPECT_EQ(helper->tunnelTerminationTcamShadow(), sm_->tunnelTerminationTcamShadow());
   EXPECT_EQ(helper->tunnelTerminationTcamActionShadow(),
             sm_->tunnelTerminationTcamActionShadow());
   EXPECT_EQ(helper->vrfSelRestartData(), sm_->vrfSelRestartData());
   EXPECT_EQ(helper->indexMgrConfig(), sm_->indexMgrConfig());
   EXPECT_EQ(helper->indexMgrStatus(), sm_->indexMgrStatus());
   EXPECT_TRUE(helper->hasNotificationActive());
}

TEST_F(Recovery, TheSubInterfaceOutLifStatusIsTakenOnlyOfItsType) {
   build(jericho2);
   const char* path = "hardware/zelk/tunnel/subIntfOutLifStatus";
   const auto status = in_->em->createEntity(path, "Hardware::Zelk::SubIntfOutLifStatus");
   ASSERT_TRUE(status);
   sm_->doSyncFromShadows();
   EXPECT_EQ(Velto::Ptr<Orv::Entity>(sm_->subIntfOutLifStatus()), status);

   in_->em->entityDel(path);
   in_->em->createEntity(path, "ZelkTcam::GrantStatus");
   // The recovery runs a second time on the same agent. With an entity of another type at the path
   // it must also drop the status it took the first time.
   sm_->doSyncFromShadows();
   EXPECT_FALSE(sm_->subIntfOutLifStatus());
}

// Which shadows the clearing empties, by chip and out-AC pools; every other
// shadow and what the recovery rebuilt keep their contents.
struct ClearCase {
   const char* what;
   Hardware::Zelk::FapType fapType;
   bool sviEgressPool;
   bool tunnelTerminationKept;
};

const ClearCase clearCases[] = {
    {"Jericho2 family: the TCAM restart helper keeps the tunnel termination", jericho2,
     true, true},
    {"Jericho family", jericho, true, false},
    {"no SVI-egress pool", jericho, false, false},
};

TEST_F(Recovery, ClearingEmptiesTheShadowsToBeRewrittenAndKeepsWhatWasRecovered) {
   for (const auto& c : clearCases) {
      SCOPED_TRACE(c.what);
      build(c.fapType, {.sviEgressPool = c.sviEgressPool});
      // Each table gets one valid entry, so a count of zero later can only come from the clearing.
      // Index 1 also lies in the block recorded below, which gives the recovery one LIF and, on
      // Jericho2, one out-AC to rebuild.
      for (const auto& t : sm_->hwShadow()->tables()) {
         t->entryIs(1, filled(1, 1));
      }
      blocks().recordIs(EedbBlockReqKey(0, 1),
                        EedbBlockRecord{EedbPhase::eedbPhase7, 1, 1});
      sm_->doSyncFromShadows();
      // Filled after the recovery and just before the clearing, which must leave its one entry in
      // place.
      const auto semShadow = sm_->semShadowIs("SemShadow");
      semShadow->entryIs(1, filled(1, 1));

      sm_->doClearShadows();
      std::vector<std::string> emptied;
      for (const auto& t : sm_->hwShadow()->tables()) {
         if (t->validCount() == 0) {
            emptied.push_back(t->name().str());
         }
      }
      // The names follow the order of tables(), since the lists are compared element by element.
      // That is why the optional names are inserted in the middle and not added at the end.
      std::vector<std::string> expected = {
          "arad-epni-isid", c.fapType == jericho2 ? "j2-eedb-ac" : "arad-eedb-ac"};
      if (c.sviEgressPool) {
         expected.push_back("arad-eedb-ac-sviegress");
      }
      expected.insert(expected.end(), {"arad-evec", "arad-lif", "default-port-lif"});
      if (!c.tunnelTerminationKept) {
         expected.insert(expected.end(),
                         {"arad-tunnel-term-2-tcam", "arad-tunnel-term-1-action"});
      }
      expected.insert(expected.end(), {"ip-vrf-select-tcam", "ip-vrf-select-action"});
      EXPECT_EQ(emptied, expected);
      EXPECT_EQ(semShadow->validCount(), 1u);

      EXPECT_EQ(sm_->startupLifIndexToEntry()->size(), 1u);
      // A Jericho-family chip walks no block records, so it has no out-ACs to check here.
      if (c.fapType == jericho2) {
         EXPECT_EQ(sm_->startupOutAcStatus()->outAcs().size(), 1u);
      }
   }
}

TEST_F(Recovery, WithItsLevelOffTheClearingTracesNothing) {
   build(jericho);
   Orv::traceLevelIs("ZelkTunnelAgentSm", 7);
   // Opened after build() and the level change, so it sees the clearing alone. No recovery ran
   // before, so the clearing also has to work on an agent that rebuilt nothing.
   Orv::TraceCapture capture;
   sm_->doClearShadows();
   // The level is set for the handle and not for this test, so it is put back for the tests that
   // run after it.
   Orv::traceLevelIs("ZelkTunnelAgentSm", Orv::traceLevelMax);
   EXPECT_TRUE(capture.lines().empty());
}

} // namespace

// The figure of each table, table part and out-AC pool on one FAP, with the
// worked numbers of both chip generations, and the assertions that stop the
// process when an input breaks what the figures rely on.
#include "fixtures/CapacityInputs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace CapacityFixture;
using Hardware::Zelk::fapTypeJericho2_;
using Hardware::Zelk::fapTypeJericho_;

// An ISEM-2 key type of entry type 1 and an ISEM-1 key type of entry type 0.
constexpr std::uint8_t isem2Key = 4;
constexpr std::uint8_t isem1Key = 9;
// Checked at compile time, so that a smaller key type count breaks the build here instead of
// giving puzzling figures in the tests below.
static_assert(isem2Key < semKeyTypeCount && isem1Key < semKeyTypeCount);

// The worked figures: ISEM A of 32768 entries, 16384 of them divergent, with
// 100 in use on FAP 3 and 20 shared (FAP 127); an ESEM that counts nothing on
// FAP 3; FAP 3's out-AC manager with 4096 entries, 512 of them sub-interface
// indices, and 3000, 500 and 4000 free in pools 0, 1 and 2; a pointer pool of
// 8192. On the Jericho2 family: MDB tables of 16384 rows, ten ISEM-2 entries
// of entry type 1 and three ISEM-1 entries of entry type 0 on FAP 3.
void workedFigures(System& sys) {
   // FAP 127 holds the shared entries, which are added to a FAP's own in the whole-table figure
   // but not in the divergent one: 100 + 20 = 120 for ISEM A on FAP 3, and 100 for its divergent
   // part.
   sys.iSemA = Velto::make<Gen3SemTracker>(32768u, 16384u, SemTableType::iSemA);
   sys.iSemA->usedCountIs(SchanAccel::FapId(3), 100);
   sys.iSemA->usedCountIs(SchanAccel::FapId(127), 20);
   // The 5 entries under the null id must stay out of FAP 3's 120. Asking for FAP 128 itself gives
   // 5 + 20 = 25.
   sys.iSemA->usedCountIs(SchanAccel::FapId(128), 5);
   sys.eSem = Velto::make<Gen3SemTracker>(65536u, 0u, SemTableType::eSem);
   // The one ESEM entry sits on another FAP, so a figure that summed over FAPs would show 1
   // instead of 0 for FAP 3.
   sys.eSem->usedCountIs(SchanAccel::FapId(4), 1);
   // Registers the sub-interface pool by hand so that all three pools have figures. Tests that
   // need it absent replace the pools with jerichoPools() afterwards.
   sys.poolIs(outAcL3SubinterfacePool, 1);
   Velto::Ptr<FapOutAcManager> mgr(new FapOutAcManager(4096));
   // The 512 sub-interface indices, 1000 to 1511, are the max of pool 1 and are taken off the max
   // of pool 0: 4096 - 512 = 3584. Pool 2 keeps the full 4096.
   for (std::uint32_t i = 0; i < 512; ++i) {
      mgr->outAcIndexSet()->acIndexIs(1000 + i);
   }
   // The bitmaps hold free counts, and used is max less free: 3584 - 3000 = 584, 512 - 500 = 12
   // and 4096 - 4000 = 96. Together the pools give 692 used of 8192.
   mgr->bitmapIs(outAcCommonPool, Velto::make<OutAcFreeBmp>(3000u));
   mgr->bitmapIs(outAcL3SubinterfacePool, Velto::make<OutAcFreeBmp>(500u));
   mgr->bitmapIs(outAcSviEgressPool, Velto::make<OutAcFreeBmp>(4000u));
   sys.managers->managerIs(3, mgr);
   // The MDB figures expect a max of 32768, twice the 16384 rows given here.
   sys.mdbProfileIs(2, 16384, {3});
   // FAP 3 sees its own 7 entries and the 3 written without a FAP, 10 in all; the 4 on FAP 5 must
   // not count. The three ISEM-1 entries take two units each and give 6.
   sys.semEntriesIs(isem2Key, 7, 3);
   sys.semEntriesIs(isem2Key, 3);
   sys.semEntriesIs(isem2Key, 4, 5);
   sys.semEntriesIs(isem1Key, 3, 3);
   // The Jericho2 out-AC figure adds both counts, 700 + 20 = 720, and uses neither the managers
   // nor the pools.
   sys.eedbAlloc->numUsedEntriesIs(3, 700, 20);
}

TEST(CapacityUsage, WorkedFigures) {
   // The optional change runs after workedFigures() and before the state machine is built, so it
   // can override any worked input. An empty function means the inputs stay as they are.
   struct Case {
      const char* what;
      Hardware::Zelk::FapType family;
      CapacityKey key;
      CapacityUsageStats expected;
      std::function<void(System&)> change = {};
   };
   // The pointer pool figures leave one pointer out of both used and max: 100 in use of 8192 shows
   // as 99 of 8191. Both stop at zero, so a pool with none in use or of size 0 does not wrap
   // round. The FAP in the key makes no difference to them. The out-AC case on FAP 9, which has no
   // manager, must return zeros before the manager is looked up, since a missing manager stops the
   // process.
   const Case cases[] = {
       {"ISEM A: FAP 3 and the shared entries",
        fapTypeJericho_,
        {tableISemA, featureNone, 3},
        {120, 32768}},
       {"ISEM A divergent: FAP 3 alone",
        fapTypeJericho_,
        {tableISemADivergent, featureNone, 3},
        {100, 16384}},
       {"ESEM counting nothing on FAP 3",
        fapTypeJericho_,
        {tableESem, featureNone, 3},
        {0, 65536}},
       {"ISEM A on FAP 128, the null id",
        fapTypeJericho_,
        {tableISemA, featureNone, 128},
        {25, 32768}},
       {"ISEM B without a tracker entry",
        fapTypeJericho_,
        {tableISemB, featureNone, 3},
        {0, 0}},
       {"out-AC pool 0",
        fapTypeJericho_,
        {tableOutAc, featureOutAcCommon, 3},
        {584, 3584}},
       {"out-AC pool 1",
        fapTypeJericho_,
        {tableOutAc, featureOutAcL3Subinterface, 3},
        {12, 512}},
       {"out-AC pool 2",
        fapTypeJericho_,
        {tableOutAc, featureOutAcSviEgress, 3},
        {96, 4096}},
       {"out-AC, all pools", fapTypeJericho_, {tableOutAc, featureNone, 3}, {692, 8192}},
       // On the Jericho family pool 1 is never registered: it counts nothing
       // instead of reading a pool entry that is not there.
       {"out-AC pool 1 never registered",
        fapTypeJericho_,
        {tableOutAc, featureOutAcL3Subinterface, 3},
        {0, 0},
        [](System& s) { s.pools = s.jerichoPools(); }},
       {"out-AC, all pools, pool 1 never registered",
        fapTypeJericho_,
        {tableOutAc, featureNone, 3},
        {680, 7680},
        [](System& s) { s.pools = s.jerichoPools(); }},
       {"out-AC pool whose table has no bank, FAP without manager",
        fapTypeJericho_,
        {tableOutAc, featureOutAcSviEgress, 9},
        {0, 0},
        [](System& s) { s.poolIs(outAcSviEgressPool, 0xFFFFFFFFu); }},
       // Differences that would go below zero stop at zero.
       {"out-AC pool 0 with more indices than entries",
        fapTypeJericho_,
        {tableOutAc, featureOutAcCommon, 3},
        {0, 0},
        [](System& s) {
           // With 200 indices in a manager of 100 entries, 100 - 200 would wrap to a huge unsigned
           // max. The expected max is 0, and with nothing free used is 0 too.
           auto mgr = Velto::make<FapOutAcManager>(100u);
           for (std::uint32_t i = 0; i < 200; ++i) {
              mgr->outAcIndexSet()->acIndexIs(i);
           }
           mgr->bitmapIs(outAcCommonPool, Velto::make<OutAcFreeBmp>(0u));
           // Replaces the manager that workedFigures() set for FAP 3.
           s.managers->managerIs(3, mgr);
        }},
       {"out-AC pool with more free than max",
        fapTypeJericho_,
        {tableOutAc, featureOutAcSviEgress, 3},
        {0, 4096},
        [](System& s) {
           // Here 4096 - 5000 would wrap in used, while max is still the full 4096.
           auto mgr = Velto::make<FapOutAcManager>(4096u);
           mgr->bitmapIs(outAcSviEgressPool, Velto::make<OutAcFreeBmp>(5000u));
           s.managers->managerIs(3, mgr);
        }},
       {"pointer pool, none in use",
        fapTypeJericho_,
        {tableSubIntfCount, featureNone, 3},
        {0, 8191}},
       {"pointer pool, the first in use",
        fapTypeJericho_,
        {tableSubIntfCount, featureNone, 77},
        {0, 8191},
        [](System& s) { s.pointers->pointerPool()->inUseIs(1); }},
       {"pointer pool, 100 in use",
        fapTypeJericho_,
        {tableSubIntfCount, featureNone, 3},
        {99, 8191},
        [](System& s) { s.pointers->pointerPool()->inUseIs(100); }},
       {"empty pointer pool",
        fapTypeJericho_,
        {tableSubIntfCount, featureNone, 3},
        {0, 0},
        [](System& s) { s.pointers->pointerPool()->sizeIs(0); }},
       {"table 11",
        fapTypeJericho_,
        {static_cast<CapacityTable>(11), featureNone, 3},
        {0, 0}},
       {"MDB ISEM-1: three entries of type 0",
        fapTypeJericho2_,
        {tableMdbISem1, featureNone, 3},
        {6, 32768}},
       {"MDB ISEM-2: ten entries of type 1",
        fapTypeJericho2_,
        {tableMdbISem2, featureNone, 3},
        {10, 32768}},
       {"MDB ISEM-3 counts the ISEM-2 key types",
        fapTypeJericho2_,
        {tableMdbISem3, featureNone, 3},
        {10, 32768}},
       {"MDB ESEM", fapTypeJericho2_, {tableMdbESem, featureNone, 3}, {0, 32768}},
       {"Jericho2 out-AC", fapTypeJericho2_, {tableOutAc, featureNone, 3}, {720, 8192}},
       {"Jericho2 out-AC, any feature",
        fapTypeJericho2_,
        {tableOutAc, featureOutAcSviEgress, 3},
        {720, 8192}},
       // A FAP of type 10 anywhere in the system narrows every FAP's table.
       {"Jericho2 out-AC with FAPs of type 10",
        fapTypeJericho2_,
        {tableOutAc, featureNone, 3},
        {720, 4096},
        [](System& s) { s.status->fapTypeIs(4, Hardware::Zelk::FapType{10}); }},
   };
   // Every case builds its own System, so a change made for one cannot leak into the next.
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      System sys(c.family, {{"Fap3", 3}});
      workedFigures(sys);
      if (c.change) {
         c.change(sys);
      }
      // Built last because the state machine reads its inputs when it starts; pools or managers
      // swapped in later would not be covered by that start.
      auto sm = sys.sm();
      const CapacityUsageStats got = sm->capacityTableUsage(c.key);
      EXPECT_TRUE(got.isEq(c.expected)) << got << " for " << c.key;
   }
}

TEST(CapacityUsage, PoolFiguresAndMdbParts) {
   System sys(fapTypeJericho_, {{"Fap3", 3}});
   workedFigures(sys);
   auto sm = sys.sm();
   EXPECT_EQ(sm->capacityOutAcForPool(outAcCommonPool, 3), CapacityUsageStats(584, 3584));
   EXPECT_EQ(sm->capacityOutAcTableUsage({tableOutAc, featureNone, 3}),
             CapacityUsageStats(692, 8192));
   // The published entry of a FAP with more used than max shows nothing
   // free rather than four thousand million.
   const auto e = sys.table->entry({"OutAc", "", "Fap3"});
   ASSERT_TRUE(e);
   EXPECT_EQ(std::tie(e->used, e->free, e->max),
             std::make_tuple(692u, 8192u - 692u, 8192u));

   System j2(fapTypeJericho2_, {{"Fap3", 3}});
   workedFigures(j2);
   auto mdb = j2.sm();
   // These calls take a table id instead of a capacity key. The results match the keyed figures
   // above: 7 + 3 = 10 units in 0x42 and 3 x 2 = 6 in 0x40.
   EXPECT_EQ(mdb->calculateMdbEmMax(0x41, 3), 32768u);
   EXPECT_EQ(mdb->calculateMdbEmUsed(0x42, 3), 10u);
   EXPECT_EQ(mdb->calculateMdbEmUsed(0x40, 3), 6u);
}

// Two id types with different limits are involved. The SEM trackers take a one-byte id whose null
// is 128, so 129 is already too large; the out-AC path takes the chip family's id, which refuses
// 2049. The full 32-bit id has to be checked before it is narrowed.
TEST(CapacityUsage, FapIdsOutOfRange) {
   System sys(fapTypeJericho_, {});
   workedFigures(sys);
   auto sm = sys.sm();
   const char* oneByte = "SchanAccel::FapId::value < SchanAccel::FapId::min or > "
                         "SchanAccel::FapId::null not allowed";
   const char* chipFamily =
       "Hardware::Zelk::FapId::value < Hardware::Zelk::FapId::min or "
       "> Hardware::Zelk::FapId::null not allowed";
   struct Case {
      CapacityKey key;
      const char* text;
   };
   // 256 and 65539 would pass for FAPs 0 and 3 if only their low bits
   // were looked at.
   const Case cases[] = {
       {{tableISemA, featureNone, 129}, oneByte},
       {{tableESem, featureNone, 256}, oneByte},
       {{tableISemBDivergent, featureNone, 65539}, oneByte},
       {{tableOutAc, featureOutAcCommon, 2049}, chipFamily},
       {{tableOutAc, featureOutAcCommon, 65539}, chipFamily},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.key.valueToStrep());
      try {
         (void)sm->capacityTableUsage(c.key);
         ADD_FAILURE() << "computed";
      } catch (const Orv::RangeException& e) {
         // The text shows which of the two id types refused the value, so a check made against the
         // wrong limit is noticed even though it throws the same exception type.
         EXPECT_STREQ(e.what(), c.text);
      }
   }
   System j2(fapTypeJericho2_, {});
   workedFigures(j2);
   auto mdb = j2.sm();
   EXPECT_THROW(mdb->calculateMdbEmMax(0x40, 2049), Orv::RangeException);
   // 67539 is 65536 + 2003, and 2003 is below the limit, so a check on the low 16 bits alone would
   // let it through.
   EXPECT_THROW(mdb->capacityTableUsage({tableOutAc, featureNone, 67539}),
                Orv::RangeException);
   // No key type counts in table 0x30, so no FAP id is checked.
   EXPECT_EQ(mdb->calculateMdbEmUsed(0x30, 70000), 0u);
}

// EXPECT_DEATH matches a regular expression, while the assertion texts hold parentheses, dots and
// asterisks that must match literally. Each such character gets a backslash in front; the others
// are copied as they are.
std::string quoted(const std::string& text) {
   std::string out;
   for (char ch : text) {
      if (std::string_view("()[]{}.*+?^$|\\").find(ch) != std::string_view::npos) {
         out += '\\';
      }
      out += ch;
   }
   return out;
}

TEST(CapacityUsageDeathTest, BrokenInputsStopTheProcess) {
   // In this style the child process runs the test binary again up to the failing statement
   // instead of carrying on from a bare fork, which matters if other threads are running.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   struct Case {
      const char* what;
      Hardware::Zelk::FapType family;
      std::function<void(System&, ZelkTunnelCapacitySm&)> call;
      std::string message;
   };
   // Already a pattern, so it must not go through quoted(). It accepts any line number, which
   // keeps the test independent of edits to the source file.
   const std::string path = " \\(/src/ZelkTunnel/ZelkTunnelCapacity:[0-9]+\\)";
   // The first four cases follow the checks in calculateMdbEmMax(): a profile for the FAP,
   // capabilities for that profile, the table among them, and its row width. Each input passes the
   // checks before the one it is meant to break.
   const Case cases[] = {
       {"no MDB profile", fapTypeJericho2_,
        [](System&, ZelkTunnelCapacitySm& sm) { (void)sm.calculateMdbEmMax(0x40, 8); },
        quoted("mdbLocalStatus()->profileIdHas( fapId )") + path},
       {"no capabilities for the profile", fapTypeJericho2_,
        [](System& s, ZelkTunnelCapacitySm& sm) {
           // FAP 8 now has a profile, so the first check passes, but no capabilities exist under
           // id 77 and the second one fails.
           s.mdbLocal->profileIdIs(8, 77);
           (void)sm.calculateMdbEmMax(0x40, 8);
        },
        quoted("profileCapabilities") + path},
       {"no such table", fapTypeJericho2_,
        [](System&, ZelkTunnelCapacitySm& sm) { (void)sm.calculateMdbEmMax(0x44, 3); },
        quoted("profileCapabilities->tableHas( tableId )") + path},
       {"another row width", fapTypeJericho2_,
        [](System& s, ZelkTunnelCapacitySm& sm) {
           // The row count stays at 16384 and only the width changes, so nothing but the width
           // check can fail.
           s.capabilities->profileCapabilitiesIs(2)->tableIs(0x40, {60, 16384});
           (void)sm.calculateMdbEmMax(0x40, 3);
        },
        quoted("profileCapabilities->table( tableId )->rowWidth() == mdbEmTableWidth()") +
            path},
       {"out-AC feature without pool", fapTypeJericho_,
        [](System&, ZelkTunnelCapacitySm& sm) {
           (void)sm.outAcPoolMapDel(featureOutAcCommon);
           (void)sm.capacityTableUsage({tableOutAc, featureOutAcCommon, 3});
        },
        quoted("outAcPoolMapHas( capacityKey.feature() )") + path + ": " +
            quoted("Unexpected feature Value('Hardware::ZelkTunnel::CapacityKey', ** "
                   "{'table': tableOutAc, 'feature': featureOutAcCommon, 'fapId': 3})")},
       {"out-AC pool on the Jericho2 family", fapTypeJericho2_,
        [](System&, ZelkTunnelCapacitySm& sm) {
           (void)sm.capacityOutAcForPool(outAcSviEgressPool, 3);
        },
        quoted("zelkSystemStatus()->oldestFapInSystem() == "
               "Hardware::Zelk::fapTypeJericho_") +
            path + ": " +
            quoted(
                "capacityOutAcForPool=2 fapId=3 this function only qualified for gen3")},
       {"FAP without out-AC manager", fapTypeJericho_,
        [](System&, ZelkTunnelCapacitySm& sm) {
           (void)sm.capacityOutAcForPool(outAcCommonPool, 9);
        },
        "mgr" + path + ": " + quoted("fapOutAcManagerSet not valid for pool=0 fapId=9")},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      System sys(c.family, {});
      workedFigures(sys);
      // Built outside the death statement, so the worked inputs must be good enough for a normal
      // start; only the call itself may stop the process.
      auto sm = sys.sm();
      // The call runs in the child process, so what it changes in sys is never seen by the parent.
      // The message has to appear somewhere in the child's error output, not make up the whole of
      // it.
      EXPECT_DEATH(c.call(sys, *sm), "assertion failed: " + c.message);
   }
}

} // namespace

// Read from the pool registry itself: the Jericho family registers pools 0
// and 2 only, so the sub-interface pool counts nothing and the whole out-AC
// table is the sum of the other two.
TEST(CapacityUsage, OutAcPoolsFromThePoolRegistry) {
   System sys(fapTypeJericho_, {{"Fap3", 3}});
   workedFigures(sys);
   // Drops the sub-interface pool that workedFigures() registered, and must come before sm() so
   // that the published rows are computed from these pools. Pool 0 still loses the 512 indices
   // from its max, which makes the sum 3584 + 4096 = 7680 with 584 + 96 = 680 used.
   sys.pools = sys.jerichoPools();
   auto sm = sys.sm();
   const struct {
      CapacityFeature feature;
      CapacityUsageStats expected;
   } cases[] = {
       {featureOutAcCommon, {584, 3584}},
       {featureOutAcL3Subinterface, {0, 0}},
       {featureOutAcSviEgress, {96, 4096}},
       {featureNone, {680, 7680}},
   };
   for (const auto& c : cases) {
      EXPECT_EQ(sm->capacityTableUsage({tableOutAc, c.feature, 3}), c.expected)
          << valueToStrep(c.feature);
      // The direct result and the published row are checked against the same numbers. The row is
      // found by the feature's published name, taken from the state machine's own map rather than
      // spelled out here.
      const auto e = sys.table->entry({"OutAc", sm->featureMap().at(c.feature), "Fap3"});
      ASSERT_TRUE(e);
      EXPECT_EQ(std::make_pair(e->used, e->max),
                std::make_pair(c.expected.used(), c.expected.max()));
   }
}

// Read from the trackers themselves: their table and divergent sizes.
TEST(CapacityUsage, TableSizesFromTheTrackers) {
   // workedFigures() is left out on purpose: with no counts set, used is 0 everywhere and the
   // sizes can come only from the trackers' constructor arguments.
   System sys(fapTypeJericho_, {{"Fap3", 3}});
   sys.iSemA = Velto::make<Gen3SemTracker>(32768u, 16384u, SemTableType::iSemA);
   sys.iSemB = Velto::make<Gen3SemTracker>(16384u, 4096u, SemTableType::iSemB);
   sys.eSem = Velto::make<Gen3SemTracker>(65536u, 0u, SemTableType::eSem);
   auto sm = sys.sm();
   const struct {
      const char* table;
      std::uint32_t max;
   } cases[] = {
       {"ISEMA", 32768},         {"ISEMADivergent", 16384}, {"ISEMB", 16384},
       {"ISEMBDivergent", 4096}, {"ESEM", 65536},
   };
   for (const auto& c : cases) {
      // The divergent part is published as a table of its own, not as a feature, so its max is the
      // tracker's second size: 16384 for ISEM A and 4096 for ISEM B.
      const auto e = sys.table->entry({c.table, "", "Fap3"});
      ASSERT_TRUE(e) << c.table;
      EXPECT_EQ(std::make_pair(e->used, e->max), std::make_pair(0u, c.max)) << c.table;
   }
}

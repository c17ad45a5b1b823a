// The capacity state machines as the capacity table shows them: which
// entries each chip generation publishes, a FAP leaving, the refreshes on the
// clock, the in-LIF banks and the two AgentSm slots.
#include "fixtures/AgentSmInputs.h"
#include "fixtures/CapacityInputs.h"

#include "Cordb/EntityManager.h"
#include "Orv/Activity.h"
#include "Orv/Trace.h"
#include "StartReport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace CapacityFixture;
using Key = std::tuple<std::string, std::string, std::string>;

// Builds the entries expected for one FAP: one per table with no feature, then one OutAc entry per
// feature. Four tables and the single feature {""} give 5 keys, five tables and four OutAc
// features give 9.
std::vector<Key> fapKeys(const std::vector<std::string>& tables,
                         const std::vector<std::string>& outAcFeatures,
                         const std::string& fap) {
   std::vector<Key> out;
   for (const auto& t : tables) {
      out.emplace_back(t, "", fap);
   }
   for (const auto& f : outAcFeatures) {
      out.emplace_back("OutAc", f, fap);
   }
   return out;
}

TEST(Capacity, EachChipGenerationPublishesItsTables) {
   const std::vector<std::string> j2Tables{"ESEM", "ISEM1", "ISEM2", "ISEM3"};
   const std::vector<std::string> jTables{"ESEM", "ISEMA", "ISEMADivergent", "ISEMB",
                                          "ISEMBDivergent"};
   const std::vector<std::string> jOutAc{"", "Common", "L3Subinterface", "SviEgress"};
   struct Case {
      const char* what;
      Hardware::Zelk::FapType family;
      std::vector<std::pair<std::string, Hardware::Zelk::FapId>> faps;
      // Despite its name this holds the expected entries of all FAPs of the case together, ten for
      // the two Jericho2 FAPs. The count for one FAP is worked out by division further down.
      std::vector<Key> perFap;
   };
   std::vector<Key> j2Two = fapKeys(j2Tables, {""}, "Jericho2/0");
   for (const auto& k : fapKeys(j2Tables, {""}, "Jericho2/1")) {
      j2Two.push_back(k);
   }
   const Case cases[] = {
       {"Jericho2 family, two FAPs",
        Hardware::Zelk::fapTypeJericho2_,
        {{"Jericho2/0", 0}, {"Jericho2/1", 1}},
        j2Two},
       {"Jericho family, one FAP",
        Hardware::Zelk::fapTypeJericho_,
        {{"Jericho0", 0}},
        fapKeys(jTables, jOutAc, "Jericho0")},
       {"no FAPs", Hardware::Zelk::fapTypeJericho2_, {}, {}},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      System sys(c.family, c.faps);
      sys.mdbProfileIs(1, 1024, {0, 1});
      auto sm = sys.sm();
      // A multiset keeps duplicates, so an entry published twice makes the comparison fail, and
      // the order of publication does not matter.
      std::multiset<Key> expected(c.perFap.begin(), c.perFap.end());
      // The sub-interface figure belongs to the whole system: it appears once, without a FAP name,
      // even when there are no FAPs.
      expected.emplace("SubInterfaces", "", "");
      const auto got = sys.keys();
      EXPECT_EQ(std::multiset<Key>(got.begin(), got.end()), expected);
      // Ten entries over two FAPs give 5, nine over one give 9. The empty case is taken out first
      // because it would divide by zero.
      const std::size_t perFap = c.faps.empty() ? 0 : c.perFap.size() / c.faps.size();
      EXPECT_EQ(perFap, c.faps.empty()                                 ? 0u
                        : c.family == Hardware::Zelk::fapTypeJericho2_ ? 5u
                                                                       : 9u);
      for (const auto& f : sys.table->features()) {
         EXPECT_EQ(f.owner, "ZelkTunnelCapacity") << f.table.str();
      }
      // Registrations follow the chip family and not the FAPs: two FAPs do not double the 5, and
      // the case without FAPs still has them.
      EXPECT_EQ(sys.table->features().size(),
                c.family == Hardware::Zelk::fapTypeJericho2_ ? 5u : 9u);
   }
}

TEST(Capacity, OwnerIsFixedWhateverTheName) {
   System sys(Hardware::Zelk::fapTypeJericho_, {});
   // The name given in the inputs changes name() but not owner(), which is what the registrations
   // in the capacity table are filed under.
   auto sm = ZelkTunnelCapacitySm::ZelkTunnelCapacitySmIs(sys.inputs("other"));
   EXPECT_EQ(sm->owner(), "ZelkTunnelCapacity");
   EXPECT_EQ(sm->name(), "other");
   EXPECT_TRUE(sm->hasNotificationActive());
}

TEST(Capacity, RunningTheRegistrationAgainAddsNothing) {
   System sys(Hardware::Zelk::fapTypeJericho_, {{"Jericho0", 0}});
   auto sm = sys.sm();
   // The three maps are taken before the second pass, to be compared with what the object holds
   // after it.
   const auto tables = sm->tableMap();
   const auto features = sm->featureMap();
   const auto pools = sm->outAcPoolMap();
   // Runs the whole initialization a second time on a live object. It has to find its entries
   // already there and leave the maps as they were.
   sm->handleInitialized();
   EXPECT_EQ(sm->tableMap(), tables);
   EXPECT_EQ(sm->featureMap(), features);
   EXPECT_EQ(sm->outAcPoolMap(), pools);
   Orv::TraceCapture capture;
   sm->initCapacityTableFeatureMaps();
   // Adds up the features under each table. The sum has to equal the number of registrations in
   // the capacity table, so neither side holds a pair the other lacks in number.
   std::size_t pairs = 0;
   for (const auto& [t, m] : sm->capacityMap()) {
      pairs += m->feature().size();
   }
   EXPECT_EQ(pairs, 9u);
   EXPECT_EQ(sys.table->features().size(), 9u);
   EXPECT_TRUE(capture.contains("initCapacityTableFeatureMaps"));
   // Every pair is registered again, under the owner now set.
   sm->ownerIs("other");
   sm->initCapacityTableFeatureMaps();
   EXPECT_EQ(sys.table->features().size(), 9u);
   for (const auto& f : sys.table->features()) {
      EXPECT_EQ(f.owner, "other") << f.table.str() << " " << f.feature.str();
   }
}

TEST(Capacity, AFapLeavingTakesOnlyItsEntries) {
   System sys(Hardware::Zelk::fapTypeJericho2_, {{"Jericho2/0", 0}, {"Jericho2/1", 1}});
   sys.mdbProfileIs(1, 1024, {0, 1});
   auto sm = sys.sm();
   Orv::TraceCapture capture;
   sys.status->fapIdDel("Jericho2/1");
   // The FAP name follows the handler name without a space in this trace.
   EXPECT_TRUE(capture.contains("handleFapRemovedJericho2/1"));
   std::multiset<Key> expected;
   for (const auto& k :
        fapKeys({"ESEM", "ISEM1", "ISEM2", "ISEM3"}, {""}, "Jericho2/0")) {
      expected.insert(k);
   }
   // The sub-interface entry is not tied to a FAP and has to survive the removal, which leaves six
   // entries: five of Jericho2/0 and this one.
   expected.emplace("SubInterfaces", "", "");
   auto got = sys.keys();
   EXPECT_EQ(std::multiset<Key>(got.begin(), got.end()), expected);

   // Switched off, it no longer follows the status.
   sm->hasNotificationActiveIs(false);
   sys.status->fapIdDel("Jericho2/0");
   got = sys.keys();
   // With notifications off, the second removal goes unnoticed and the six entries stay, including
   // those of the FAP that has now left.
   EXPECT_EQ(got.size(), expected.size());
}

// The Jericho family counts the SEM tables per one-byte FAP id: a FAP whose
// id does not fit is left out, and the pass goes on with the other FAPs and
// the sub-interface figure instead of ending at the first one that fails.
TEST(Capacity, AFapWhoseIdDoesNotFitIsLeftOut) {
   // The id that does not fit is placed between two good ones, so that C shows whether the pass
   // went on after the failure.
   System sys(Hardware::Zelk::fapTypeJericho_, {{"A", 3}, {"B", 129}, {"C", 5}});
   sys.iSemA = Velto::make<Gen3SemTracker>(100u, 50u, SemTableType::iSemA);
   // Usage is counted by FAP id, not by name. The two counts differ, so the 9 found under C below
   // shows that id 5 was looked up for it and not id 3.
   sys.iSemA->usedCountIs(SchanAccel::FapId(3), 7);
   sys.iSemA->usedCountIs(SchanAccel::FapId(5), 9);
   Orv::TraceCapture capture;
   auto sm = sys.sm();
   std::set<std::string> faps;
   for (const auto& [table, feature, fap] : sys.keys()) {
      faps.insert(fap);
   }
   // The empty name comes from the sub-interface entry, which has no FAP.
   EXPECT_EQ(faps, (std::set<std::string>{"", "A", "C"}));
   EXPECT_EQ(sys.table->entry({"ISEMADivergent", "", "C"})->used, 9u);
   EXPECT_TRUE(sys.table->entry({"SubInterfaces", "", ""}));
   EXPECT_TRUE(capture.contains(
       "updateCapacityTable: FAP B id 129 skipped: SchanAccel::FapId::value < "
       "SchanAccel::FapId::min or > SchanAccel::FapId::null not allowed"));
}

// More in use than the table offers (a tracker that counts past a shrunken
// table) shows nothing free rather than four thousand million.
TEST(Capacity, NothingFreeWhenMoreIsUsedThanOffered) {
   System sys(Hardware::Zelk::fapTypeJericho_, {{"Jericho0", 0}});
   sys.iSemA = Velto::make<Gen3SemTracker>(32768u, 16384u, SemTableType::iSemA);
   // 40000 is above both sizes given to the tracker. A plain unsigned subtraction such as 32768 -
   // 40000 would wrap to 4294960064, so the free figure has to stop at 0.
   sys.iSemA->usedCountIs(SchanAccel::FapId(0), 40000);
   auto sm = sys.sm();
   // Both tables take their usage from the same tracker, so the limit has to hold for each of
   // them.
   for (const char* table : {"ISEMA", "ISEMADivergent"}) {
      const auto e = sys.table->entry({table, "", "Jericho0"});
      ASSERT_TRUE(e) << table;
      EXPECT_EQ(e->used, 40000u) << table;
      EXPECT_EQ(e->free, 0u) << table;
   }
}

TEST(Capacity, FiguresAtOnceThenEveryRefreshPeriod) {
   auto& loop = *Orv::activityManager();
   System sys(Hardware::Zelk::fapTypeJericho_, {});
   // The loop has to run on the test's clock before the state machine is made, so that its
   // refreshes fall due when the clock is advanced and not in real time.
   loop.clockIs(sys.clock);
   sys.pointers->pointerPool()->inUseIs(11);
   auto sm = sys.sm();
   auto figure = [&] { return sys.table->entry({"SubInterfaces", "", ""})->used; };
   // The figure is one less than the pool's use, 10 for 11 in use, and it is there without the
   // loop having run, so the first refresh happens during construction.
   EXPECT_EQ(figure(), 10u);
   EXPECT_EQ(sm->nextRefresh(), Hardware::Capacity::CapacityHelper::defaultRefreshPeriod);

   sm->refreshPeriodIs(5);
   sys.pointers->pointerPool()->inUseIs(21);
   // At 4.9 the new period of 5 is not over and the old figure stays, although the pool has
   // changed. Another 0.1 makes the refresh due.
   sys.clock->advance(4.9);
   loop.runOnce(0);
   EXPECT_EQ(figure(), 10u);
   sys.clock->advance(0.1);
   loop.runOnce(0);
   EXPECT_EQ(figure(), 20u);
   // A second full period shows that the refresh arms itself again and is not a single shot.
   sys.pointers->pointerPool()->inUseIs(31);
   sys.clock->advance(5);
   loop.runOnce(0);
   EXPECT_EQ(figure(), 30u);

   // Switched off, it stops refreshing.
   sm->hasNotificationActiveIs(false);
   sys.pointers->pointerPool()->inUseIs(41);
   sys.clock->advance(5);
   loop.runOnce(0);
   EXPECT_EQ(figure(), 30u);
   // A period of zero is refused with an exception and not taken as "no refresh".
   EXPECT_THROW(sm->refreshPeriodIs(0), std::invalid_argument);
   sm = nullptr;
   // The event loop is shared by the whole process, so it gets a real clock back for the tests
   // that follow. The state machine is released first, while the clock it was built with is still
   // in place.
   loop.clockIs(Velto::Ptr<Orv::Clock>(new Orv::MonotonicClock));
}

// Adds the four in-LIF banks to the base system. Its inputs() and sm() hide those of System, so
// the tunnel capacity state machine has to be asked for as sys.System::sm().
struct InLifSystem : System {
   // The initializer uses status, a member of the base class, which is fully built before the
   // members of this struct.
   Velto::Ptr<InLifCapacity> banks{new InLifCapacity(status, nullptr, false, 0)};
   InLifSystem()
       : System(Hardware::Zelk::fapTypeJericho_, {{"Jericho0", 0}}) {}
   InLifCapacitySmInputs inputs(Velto::String name = "InLifCapacity") const {
      return {.capacityStatus = table,
              .clock = clock,
              .name = std::move(name),
              .zelkSystemStatus = status,
              .inLifCapacity = banks};
   }
   Velto::Ptr<InLifCapacitySm> sm() const {
      return InLifCapacitySm::InLifCapacitySmIs(inputs());
   }
};

TEST(InLifCapacity, FourBanksRegisteredInOrder) {
   InLifSystem sys;
   auto sm = sys.sm();
   std::vector<std::string> features;
   for (const auto& f : sys.table->features()) {
      EXPECT_EQ(f.table, "InLIF");
      EXPECT_EQ(f.owner, "ZelkTunnelCapacity");
      features.push_back(f.feature.str());
   }
   // The order of registration is the order of the bank numbers, from PortDefault for bank 0 to
   // ManagedTt for bank 3.
   EXPECT_EQ(features, (std::vector<std::string>{"PortDefault", "TunnelTermination",
                                                 "ManagedVsi", "ManagedTt"}));
   EXPECT_EQ(sm->owner(), "ZelkTunnelCapacity");
}

TEST(InLifCapacity, BankFigures) {
   struct Case {
      const char* what;
      std::uint32_t size;
      // An optional left empty means the setter is not called, which tests the default and not an
      // explicit zero.
      std::optional<std::uint32_t> unusable;
      std::optional<std::uint32_t> inUse;
      IxoCapacity::TableEntry expected; // used, free, reserved, max
   };
   // max is the size less the unusable entries, and free is max less those in use: 1000 - 10 gives
   // 990, and 990 - 90 gives 900. Both stop at zero, while used is shown as counted, 95 even where
   // max is 90.
   const Case cases[] = {
       {"nothing counted", 4096, {}, {}, {{}, 0, 4096, 0, 4096}},
       {"full once the unusable are taken out", 1000, 10, 990, {{}, 990, 0, 0, 990}},
       {"some in use", 1000, 10, 90, {{}, 90, 900, 0, 990}},
       // More unusable than the bank, or more in use than can be used,
       // leave nothing free rather than wrapping around.
       {"more unusable than the bank", 10, 20, {}, {{}, 0, 0, 0, 0}},
       {"more in use than max", 100, 10, 95, {{}, 95, 0, 0, 90}},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      InLifSystem sys;
      // The four banks get the same numbers, so one expected entry serves for the whole table.
      for (std::uint8_t bank = 0; bank < 4; ++bank) {
         sys.banks->logicalBankSizeIs(bank, c.size);
         if (c.unusable) {
            sys.banks->numUnusableEntryIs(bank, *c.unusable);
         }
         if (c.inUse) {
            sys.banks->numEntriesInUseIs(bank, *c.inUse);
         }
      }
      auto sm = sys.sm();
      ASSERT_EQ(sys.table->entries().size(), 4u);
      for (const auto& [key, e] : sys.table->entries()) {
         EXPECT_EQ(key.table, "InLIF");
         // The banks belong to the system and not to a FAP, so the FAP name is empty. For the same
         // reason a FAP leaving does not remove their entries.
         EXPECT_EQ(key.fapName, "");
         EXPECT_EQ(std::tie(e.used, e.free, e.reserved, e.max),
                   std::tie(c.expected.used, c.expected.free, c.expected.reserved,
                            c.expected.max))
             << key.feature.str();
      }
   }
}

TEST(InLifCapacity, AFapLeavingChangesNothingAndABankAboveThreeHasNoName) {
   InLifSystem sys;
   // Bank 7 has a size of its own, yet the regular pass leaves it out: the table holds four
   // entries until that bank is updated by a direct call.
   sys.banks->logicalBankSizeIs(7, 64);
   auto sm = sys.sm();
   sys.status->fapIdDel("Jericho0");
   EXPECT_EQ(sys.table->entries().size(), 4u);
   sm->updateCapacityTableForInLifBank(7);
   // A bank above 3 has no feature name, so its entry is found under an empty one. The size of 64
   // shows that it is bank 7's.
   const auto e = sys.table->entry({"InLIF", "", ""});
   ASSERT_TRUE(e);
   EXPECT_EQ(e->max, 64u);
}

// Unless told otherwise, the banks are a quarter of the chip's LIF table each,
// and a bank above the last holds nothing.
TEST(InLifCapacity, BankSizesFromTheChip) {
   InLifSystem sys;
   auto sm = sys.sm();
   for (const char* feature :
        {"PortDefault", "TunnelTermination", "ManagedVsi", "ManagedTt"}) {
      const auto e = sys.table->entry({"InLIF", feature, ""});
      ASSERT_TRUE(e) << feature;
      // Four banks of 16384 make up a LIF table of 65536 entries.
      EXPECT_EQ(e->max, 16384u) << feature;
   }
   EXPECT_EQ(sys.banks->logicalBankSize(4), 0u);
}

// A capacity state machine whose every refresh fails while `failure` is set.
class FailingCapacity final : public Hardware::Capacity::CapacityHelper {
public:
   // failure is taken by reference, so the test can switch the error on and off after
   // construction. The optional has to outlive this object.
   FailingCapacity(const System& sys, const std::optional<std::string>& failure)
       : Hardware::Capacity::CapacityHelper(sys.table, sys.clock, "Failing", sys.status)
       , failure_(failure) {
      // Called from this constructor's body, where the overrides below are in effect and the
      // members are set. During the base class's constructor a virtual call would not reach them.
      handleInitialized();
   }
   void initCapacityTableFeatureMaps() override {}
   void updateCapacityTable() override {
      if (failure_) {
         // Thrown before the counter is raised, so refreshes counts completed passes and stands
         // still during a failure.
         throw Orv::RangeException(*failure_);
      }
      ++refreshes;
   }
   int refreshes = 0;

private:
   const std::optional<std::string>& failure_;
};

// A refresh runs from the event loop: one whose figures cannot be computed
// is traced, and the next period tries again.
TEST(CapacityRefresh, AFailedRefreshIsTriedAgainNextPeriod) {
   auto& loop = *Orv::activityManager();
   System sys(Hardware::Zelk::fapTypeJericho_, {});
   loop.clockIs(sys.clock);
   // Declared before the state machine, which keeps a reference to it.
   std::optional<std::string> failure;
   Velto::Ptr<FailingCapacity> sm(new FailingCapacity(sys, failure));
   sm->hasNotificationActiveIs(true);
   // Construction and activation may already have refreshed, so later counts are compared with
   // this value and not with zero.
   const int first = sm->refreshes;
   failure = "bank size unknown";
   Orv::TraceCapture capture;
   sys.clock->advance(Hardware::Capacity::CapacityHelper::defaultRefreshPeriod);
   // The exception has to be caught within the refresh: if it left runOnce, it would end the event
   // loop.
   EXPECT_NO_THROW(loop.runOnce(0));
   EXPECT_TRUE(capture.contains("Failing: capacity refresh failed: bank size unknown"));
   EXPECT_EQ(sm->refreshes, first);
   failure.reset();
   sys.clock->advance(Hardware::Capacity::CapacityHelper::defaultRefreshPeriod);
   loop.runOnce(0);
   // Exactly one more: the failed period is not made up for, and the failure has not stopped the
   // timer.
   EXPECT_EQ(sm->refreshes, first + 1);
   sm->hasNotificationActiveIs(false);
   sm = nullptr;
   loop.clockIs(Velto::Ptr<Orv::Clock>(new Orv::MonotonicClock));
}

// A refresh whose input is not there leaves out the figures that need it,
// with a trace, and publishes the others: the FAP out-AC manager set on the
// Jericho family, the protection-pointer manager on every chip, the bank
// usage object of the in-LIF banks.
TEST(CapacityRefresh, AMissingInputLeavesItsFiguresOut) {
   struct Case {
      const char* what;
      Hardware::Zelk::FapType family;
      // A plain function pointer is enough, because the lambdas below capture nothing and act on
      // the System passed in.
      void (*remove)(System&);
      std::vector<std::string> leftOut;
      std::string trace;
   };
   const Case cases[] = {
       {"no out-AC manager set, Jericho family",
        Hardware::Zelk::fapTypeJericho_,
        [](System& s) { s.managers = nullptr; },
        {"OutAc"},
        "updateCapacityTable: OutAc left out: no fapOutAcManagerSet"},
       {"no protection-pointer manager, Jericho family",
        Hardware::Zelk::fapTypeJericho_,
        [](System& s) { s.pointers = nullptr; },
        {"SubInterfaces"},
        "updateCapacityTable: SubInterfaces left out: no protectionPointerMgr"},
       {"no protection-pointer manager, Jericho2 family",
        Hardware::Zelk::fapTypeJericho2_,
        [](System& s) { s.pointers = nullptr; },
        {"SubInterfaces"},
        "updateCapacityTable: SubInterfaces left out: no protectionPointerMgr"},
       // The Jericho2 family counts its out-AC entries without the set.
       {"no out-AC manager set, Jericho2 family",
        Hardware::Zelk::fapTypeJericho2_,
        [](System& s) { s.managers = nullptr; },
        {},
        ""},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      System sys(c.family, {{"Fap0", 0}});
      sys.mdbProfileIs(1, 1024, {0});
      // The input is taken away before sm() collects the inputs, so the state machine starts
      // without it and its first pass has to cope.
      c.remove(sys);
      Orv::TraceCapture capture;
      auto sm = sys.sm();
      // Table names are enough here, since a missing input removes every entry of its table.
      std::set<std::string> tables;
      for (const auto& [table, feature, fap] : sys.keys()) {
         tables.insert(table);
      }
      for (const auto& t : c.leftOut) {
         EXPECT_EQ(tables.count(t), 0u) << t;
      }
      // ESEM needs neither of the two inputs, so its presence shows that the pass was not cut
      // short.
      EXPECT_EQ(tables.count("ESEM"), 1u);
      // Each count in a set is 0 or 1. With nothing left out both tables are there and the sum is
      // 2, with one left out it is 1, so the other table must have been published.
      EXPECT_EQ(tables.count("OutAc") + tables.count("SubInterfaces"),
                2u - c.leftOut.size());
      if (!c.trace.empty()) {
         EXPECT_TRUE(capture.contains(c.trace));
      }
      // Asked for directly, the figure is empty rather than the end of the
      // process.
      if (!c.leftOut.empty()) {
         // The two tables that can be left out are mapped to their ids, and a direct query for the
         // figure has to return empty statistics.
         const auto table = c.leftOut[0] == "OutAc" ? tableOutAc : tableSubIntfCount;
         EXPECT_EQ(sm->capacityTableUsage({table, featureNone, 0}), CapacityUsageStats());
      }
   }

   InLifSystem sys;
   // The in-LIF state machine has no figures other than those of the banks, so without them its
   // table stays empty.
   sys.banks = nullptr;
   Orv::TraceCapture capture;
   auto sm = sys.sm();
   EXPECT_TRUE(sys.table->entries().empty());
   EXPECT_TRUE(capture.contains("updateCapacityTable: InLIF left out: no inLifCapacity"));
}

TEST(CapacitySlots, SameInputsKeepTheHeldObjectAnotherNameReplacesIt) {
   // The slots are tested on an AgentSm whose chunk is not ready, so filling them does not depend
   // on its start having run.
   AgentSmFixture::AgentSmInputs in{AgentSmFixture::InputOptions{.chunkReady = false}};
   auto agentSm = in.agentSmIs();
   System sys(Hardware::Zelk::fapTypeJericho_, {});
   const auto inputs = sys.inputs();
   // The slot decides by comparing inputs: equal inputs return the held object, a different name
   // builds a new one in its place.
   const auto first = agentSm->capacitySmIs(inputs);
   ASSERT_TRUE(first);
   EXPECT_TRUE(first->hasNotificationActive());
   EXPECT_EQ(agentSm->capacitySmIs(inputs), first);
   auto renamed = inputs;
   renamed.name = "ZelkTunnelCapacity2";
   const auto second = agentSm->capacitySmIs(renamed);
   EXPECT_NE(second, first);
   // Deleting hands back the object removed. The local pointer still holds it, so its
   // notifications can be seen to be off.
   EXPECT_EQ(agentSm->capacitySmDel(), second);
   EXPECT_FALSE(second->hasNotificationActive());

   // The temporary system is gone after this statement, and the inputs keep what they need through
   // their own pointers.
   const InLifCapacitySmInputs inLif = InLifSystem().inputs();
   const auto bank = agentSm->inLifCapacitySmIs(inLif);
   EXPECT_EQ(agentSm->inLifCapacitySmIs(inLif), bank);
   auto other = inLif;
   other.name = "InLifCapacity2";
   EXPECT_NE(agentSm->inLifCapacitySmIs(other), bank);
}

} // namespace

namespace {

// Collects what the runner prints to a stream as a string, so that the report can be compared
// without a file.
std::string printed(const Cordb::EntityManager& em) {
   char* buf = nullptr;
   std::size_t len = 0;
   std::FILE* out = ::open_memstream(&buf, &len);
   Runner::printCapacity(out, em);
   // Closing the stream comes first: buf and len are valid only after a flush or close. The memory
   // then belongs to the caller, hence the free() after the copy.
   std::fclose(out);
   std::string text(buf, len);
   std::free(buf);
   return text;
}

// What the runner prints after start-up: the figures of both capacity state
// machines from the capacity table they share, or a line saying there is
// none yet.
TEST(CapacityReport, TheRunnerPrintsBothStateMachinesFigures) {
   InLifSystem sys;
   sys.iSemA = Velto::make<Gen3SemTracker>(32768u, 16384u, SemTableType::iSemA);
   sys.iSemA->usedCountIs(SchanAccel::FapId(0), 120);
   sys.banks->numEntriesInUseIs(1, 33);
   auto em = Velto::make<Cordb::EntityManager>();
   em->entityIs("hardware/capacity/status/tunnel", sys.table);
   // The capacity table is already in the entity manager but still empty, and the report has to
   // say so instead of printing a heading with nothing under it.
   EXPECT_EQ(printed(*em), "table capacity: no capacity state machines yet\n");

   // The qualified call reaches the tunnel state machine, which sm() of the derived struct hides.
   // Both objects write into sys.table and are held until the end of the test.
   auto tunnel = sys.System::sm();
   auto inLif = sys.sm();
   const std::string text = printed(*em);
   EXPECT_EQ(text.rfind("table capacity (hardware/capacity/status/tunnel):\n", 0), 0u)
       << text;
   for (const char* row : {"ISEMA", "ISEMADivergent", "ISEMB", "ISEMBDivergent", "ESEM",
                           "OutAc", "SubInterfaces", "PortDefault", "TunnelTermination",
                           "ManagedVsi", "ManagedTt"}) {
      EXPECT_NE(text.find(row), std::string::npos) << row << " in\n" << text;
   }
   // Beyond the rows looked for above, the whole output has to be the heading followed by the
   // table's own text, with nothing added by the runner.
   EXPECT_EQ(text, IxoCapacity::capacityTableText(*sys.table)
                       .insert(0, "table capacity (hardware/capacity/status/tunnel):\n"));
   EXPECT_EQ(sys.table->entry({"ISEMA", "", "Jericho0"})->used, 120u);
   // Bank 1 is TunnelTermination, the second in the order of registration, so the 33 set above has
   // to turn up here.
   EXPECT_EQ(sys.table->entry({"InLIF", "TunnelTermination", ""})->used, 33u);
}

} // namespace

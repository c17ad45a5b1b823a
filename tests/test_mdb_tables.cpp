// The MDB objects of the start sequence: the two capability sets with the
// physical tables each asks for, the local-status state machine that the
// real set follows, the managed in-LIF and slave EEDB tables that reach the
// shadow container, and the in-LIF capacity and shadow table manager slots.
#include "Siblings/EedbAc.h"
#include "Siblings/Journal.h"
#include "Siblings/Mdb.h"
#include "Siblings/ProbeTables.h"
#include "fixtures/AgentSmInputs.h"
#include "generated/Capacity.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Hardware::ZelkTunnel::AradLifBank;
using Siblings::Journal;
using Ids = std::vector<ZelkMdb::PhysicalTableId>;

// The journal is one process-wide log, so a lookup returns whatever was recorded about this
// address since the last clear. Callers pass Journal::id of the object, which keeps two objects of
// the same type apart.
std::vector<std::string> linesAbout(const void* object) {
   return Journal::instance().linesAbout(object);
}

// Holds an agent with its MDB inputs set but the capability objects not yet started, so each test
// decides when startMdbCapabilitiesMockSm runs and can compare the slots before and after.
class MdbCapabilities : public ::testing::Test {
protected:
   // gtest calls this after the fixture's members are constructed, so the lines written while the
   // agent was being built are dropped and a test sees just what it causes itself.
   void SetUp() override { Journal::instance().clear(); }

   // An MDB status under a profile other than the default, so that the mock
   // set shows which profile it was generated for.
   static Velto::Ptr<Hardware::Zelk::MdbStatus> l3XlMdbStatus(AgentSmInputs& inputs) {
      // Runs inside the initialiser of mdbStatus_, so it may touch inputs_, which is declared
      // earlier, but nothing declared after it. The profile is set before the status is stored in
      // the inputs.
      auto status = Velto::make<Hardware::Zelk::MdbStatus>("mdbStatus");
      status->systemProfileIs(Hardware::Zelk::MdbSystemProfile::l3Xl);
      inputs.mdbStatus = status;
      return status;
   }

   // The chunk is not ready, so the start sequence builds none of the MDB
   // objects itself.
   AgentSmInputs inputs_{InputOptions{.chunkReady = false}};
   Velto::Ptr<Hardware::Zelk::MdbStatus> mdbStatus_ = l3XlMdbStatus(inputs_);
   // Members are initialised in declaration order, and this one must stay last: agentSmIs builds
   // the agent from inputs_, and by then l3XlMdbStatus has put the l3Xl status in place. Declared
   // earlier, the agent would be built without that profile.
   Velto::Ptr<AgentSm> sm_ = inputs_.agentSmIs();
};

TEST_F(MdbCapabilities, EachSetAsksForItsOwnTablesInOrder) {
   // Despite its name this one call fills the slots of both sets, the mock and the real one, as
   // the two assertions below require.
   sm_->startMdbCapabilitiesMockSm();

   ASSERT_TRUE(sm_->mdbCapabilitiesMockConfig());
   ASSERT_TRUE(sm_->mdbCapabilitiesConfig());
   EXPECT_EQ(sm_->mdbCapabilitiesMockConfig()->registrations(),
             (Ids{0x3b, 0x3c, 0x3d, 0x44}));
   // The comparison is on vectors, so order counts. 0x25 comes after 0x42 here, which means a
   // config that sorted its registrations by id would fail.
   EXPECT_EQ(sm_->mdbCapabilitiesConfig()->registrations(),
             (Ids{0x40, 0x41, 0x42, 0x25}));
}

TEST_F(MdbCapabilities, RealSetFollowsTheLocalStatusMockSetTheSystemProfile) {
   sm_->startMdbCapabilitiesMockSm();

   const auto real = sm_->mdbCapabilitiesSm();
   ASSERT_TRUE(real);
   // The real state machine must share the agent's own objects, not equal copies, because
   // MdbLocalStatusSm writes into that same local status and the readers of the agent's slots have
   // to see the result.
   EXPECT_EQ(real->localStatus(), sm_->mdbLocalStatus());
   EXPECT_EQ(real->config(), sm_->mdbCapabilitiesConfig());
   EXPECT_EQ(real->status(), sm_->mdbCapabilitiesStatus());
   EXPECT_TRUE(real->hasNotificationActive());

   const auto mock = sm_->mdbCapabilitiesMockSm();
   ASSERT_TRUE(mock);
   ASSERT_TRUE(mock->localStatus());
   // The mock set has a local status of its own, already holding a profile and a FAP type. If it
   // shared the agent's, the two sets could not describe different chips at the same time.
   EXPECT_NE(mock->localStatus(), sm_->mdbLocalStatus());
   EXPECT_EQ(mock->localStatus()->systemProfile(),
             Hardware::Zelk::MdbSystemProfile::l3Xl);
   EXPECT_EQ(mock->localStatus()->fapType(), Hardware::Zelk::fapTypeJericho2_);
   EXPECT_EQ(mock->config(), sm_->mdbCapabilitiesMockConfig());
   EXPECT_EQ(mock->status(), sm_->mdbCapabilitiesMockStatus());
   EXPECT_TRUE(mock->hasNotificationActive());
   // The mock status is filled from the profile: the LEM is one of its tables.
   EXPECT_EQ(sm_->mdbCapabilitiesMockStatus()->capacity(ZelkMdb::lemPhysicalTableId),
             1024u * 1024u);

   const auto local = sm_->mdbLocalStatusSm();
   ASSERT_TRUE(local);
   EXPECT_EQ(local->status(), inputs_.zelkStatus);
   EXPECT_EQ(local->mdbStatus(), inputs_.mdbStatus);
   EXPECT_EQ(local->localStatus(), sm_->mdbLocalStatus());
   EXPECT_FALSE(local->statusHelper());
   // The whole list is compared, so the state machine must be created first, switched on second,
   // and leave no other line. The creation line also records the null statusHelper checked above.
   EXPECT_EQ(
       linesAbout(Journal::id(local)),
       (std::vector<std::string>{
           "create ZelkMdb::MdbLocalStatusSm(status=Hardware::Zelk::Status, "
           "mdbStatus=Hardware::Zelk::MdbStatus, localStatus=ZelkMdb::MdbLocalStatus, "
           "statusHelper=null)",
           "ZelkMdb::MdbLocalStatusSm.hasNotificationActiveIs(true)"}));
}

// What the capacity figures read: every FAP runs the MDB status's profile,
// and the real set holds that profile's SEM exact-match tables, 120-bit rows
// each.
TEST_F(MdbCapabilities, EveryFapRunsTheSystemProfileWithItsSemTables) {
   sm_->startMdbCapabilitiesMockSm();
   const auto local = sm_->mdbLocalStatus();
   // With an empty map the loop below would pass without checking anything, so this has to be
   // fatal.
   ASSERT_FALSE(inputs_.zelkStatus->fapIdToType().empty());
   for (const auto& [fap, type] : inputs_.zelkStatus->fapIdToType()) {
      // A profile id is the numeric value of the system profile, hence the cast. The local status
      // gives it per FAP, and with one MDB status for the whole system the FAPs all get the same
      // one.
      EXPECT_EQ(local->profileId(fap), static_cast<ZelkMdb::MdbProfileId>(
                                           Hardware::Zelk::MdbSystemProfile::l3Xl))
          << fap;
   }
   const auto caps = sm_->mdbCapabilitiesStatus()->profileCapabilities(
       static_cast<ZelkMdb::MdbProfileId>(Hardware::Zelk::MdbSystemProfile::l3Xl));
   ASSERT_TRUE(caps);
   // These are the four ids the real set registers. The tableHas check is fatal because the next
   // lines dereference the table it vouches for.
   for (ZelkMdb::PhysicalTableId id : {0x40u, 0x41u, 0x42u, 0x25u}) {
      ASSERT_TRUE(caps->tableHas(id)) << id;
      EXPECT_EQ(caps->table(id)->rowWidth, 120u) << id;
      EXPECT_GT(caps->table(id)->capacity, 0u) << id;
   }
   // The LEM belongs to the mock status, where it has a capacity, and must not leak into the
   // profile the real set describes. The two sets stay separate even though one call starts them
   // both.
   EXPECT_FALSE(caps->tableHas(ZelkMdb::lemPhysicalTableId));
}

TEST_F(MdbCapabilities, SecondStartRebuildsOnlyTheMockStateMachine) {
   sm_->startMdbCapabilitiesMockSm();
   // These pointers also keep the first objects alive through the second start. A replaced state
   // machine therefore can't have its address reused by its successor, which would make the
   // inequality check below meaningless.
   const auto mockConfig = sm_->mdbCapabilitiesMockConfig();
   const auto mockStatus = sm_->mdbCapabilitiesMockStatus();
   const auto config = sm_->mdbCapabilitiesConfig();
   const auto status = sm_->mdbCapabilitiesStatus();
   const auto localStatus = sm_->mdbLocalStatus();
   const auto localStatusSm = sm_->mdbLocalStatusSm();
   const auto real = sm_->mdbCapabilitiesSm();
   const auto mock = sm_->mdbCapabilitiesMockSm();
   // Clearing between the two starts limits the journal checks below to the second one; otherwise
   // the first creation of the local-status state machine would be counted.
   Journal::instance().clear();

   sm_->startMdbCapabilitiesMockSm();

   EXPECT_EQ(sm_->mdbCapabilitiesMockConfig(), mockConfig);
   EXPECT_EQ(sm_->mdbCapabilitiesMockStatus(), mockStatus);
   EXPECT_EQ(sm_->mdbCapabilitiesConfig(), config);
   EXPECT_EQ(sm_->mdbCapabilitiesStatus(), status);
   EXPECT_EQ(sm_->mdbLocalStatus(), localStatus);
   EXPECT_EQ(sm_->mdbLocalStatusSm(), localStatusSm);
   EXPECT_EQ(sm_->mdbCapabilitiesSm(), real);
   EXPECT_NE(sm_->mdbCapabilitiesMockSm(), mock);
   EXPECT_TRUE(sm_->mdbCapabilitiesMockSm()->hasNotificationActive());
   // The held local-status state machine is neither built nor switched again.
   EXPECT_EQ(Journal::instance().creations("ZelkMdb::MdbLocalStatusSm"), 0u);
   EXPECT_TRUE(linesAbout(Journal::id(localStatusSm)).empty());
   // The config is kept and the registrations are repeated on it, so four ids become eight.
   // Registering does not drop duplicates, and code that reads this list has to expect them after
   // a restart.
   EXPECT_EQ(mockConfig->registrations(),
             (Ids{0x3b, 0x3c, 0x3d, 0x44, 0x3b, 0x3c, 0x3d, 0x44}));
   EXPECT_EQ(config->registrations(),
             (Ids{0x40, 0x41, 0x42, 0x25, 0x40, 0x41, 0x42, 0x25}));
}

TEST_F(MdbCapabilities, DeletersHandBackWhatTheSlotHeld) {
   // On empty slots the deleters return null and do not fail, so a caller may delete without
   // checking first.
   EXPECT_FALSE(sm_->mdbLocalStatusSmDel());
   EXPECT_FALSE(sm_->mdbCapabilitiesMockSmDel());
   EXPECT_FALSE(sm_->mdbCapabilitiesMockConfigDel());

   sm_->startMdbCapabilitiesMockSm();
   // The local pointers keep both objects alive once their slots are emptied, so their
   // notification state can still be read afterwards.
   const auto local = sm_->mdbLocalStatusSm();
   const auto status = sm_->mdbCapabilitiesStatus();

   EXPECT_EQ(sm_->mdbLocalStatusSmDel(), local);
   EXPECT_FALSE(sm_->mdbLocalStatusSm());
   // Deleters differ in what they do to the object. Removing the local-status state machine also
   // switches it off, while the capabilities status further down comes back still switched on.
   EXPECT_FALSE(local->hasNotificationActive());
   EXPECT_EQ(sm_->mdbCapabilitiesStatusDel(), status);
   EXPECT_FALSE(sm_->mdbCapabilitiesStatus());
   EXPECT_TRUE(status->hasNotificationActive());
}

// What the ring and shadow construction has built by the time it adds the
// MDB tables, on the chip generation of the FAPs, and its MDB steps in their
// order.
class MdbTables : public ::testing::Test {
protected:
   void SetUp() override { Journal::instance().clear(); }

   // May be called several times in one test: the inputs, the agent and the shadow are all
   // replaced, so nothing carries over from an earlier case except a table the caller made itself.
   void build(Hardware::Zelk::FapType fapType,
              const Velto::Ptr<Hardware::ZelkTunnel::ZelkEedbAcTable>& pool0Table) {
      in_.emplace(InputOptions{.chunkReady = false, .fapType = fapType});
      sm_ = in_->agentSmIs();
      shadow_ = sm_->hwShadowIs("ZelkTunnelShadow");
      // addMdbTables aborts unless the shadow, this manager and the out-AC info are in their
      // slots, so they are filled first.
      sm_->mdbTableManagerIs(
          ZelkMdb::tableManagerFactory(4, in_->zelkStatus, in_->mdbStatus, nullptr));
      // Pool 0 with bank 1 is the entry that the slave EEDB filler takes its table from. The table
      // may be null, and the entry then still exists.
      sm_->eedbAcInfoIs()->acInfoIs(0, 1, pool0Table);
      sm_->lifIndexToEntryIs("lifIndexToEntry");
      sm_->wellKnownLifIndexToEntryIs("wellKnownLifIndexToEntry");
      sm_->outAcStatusIs("outAcStatus");
      sm_->mdbEedbGlobalBlockAllocRecordsIs(
          Velto::make<ZelkMdb::EedbGlobalBlockAllocRecords>("eedbBlockAllocRecord"));
      sm_->mdbEedbBlockAllocConfigIs(
          Velto::make<ZelkMdb::EedbBlockAllocConfig>("tunnel"));
      sm_->mdbEedbBlockAllocStatusIs(
          Velto::make<ZelkMdb::EedbBlockAllocStatus>("ZelkTunnel"));
      // Must come before the capacity is built, since its argument below is the mock status this
      // call creates. On fapTypeJericho_ the sets are not started and the capacity receives null.
      if (fapType == Hardware::Zelk::fapTypeJericho2_) {
         sm_->startMdbCapabilitiesMockSm();
      }
      sm_->inLifCapacityIs(in_->zelkStatus, sm_->mdbCapabilitiesMockStatus(), false, 0);
      sm_->addMdbTables();
   }

   // Callers pass the result as an argument to build, so it is evaluated before build fills in_.
   // On the first call in_ is still empty and the table gets a null status; later calls use the
   // status of the previous build.
   Velto::Ptr<Hardware::ZelkTunnel::JerichoEedbAcTable> jerichoTable() const {
      return Hardware::ZelkTunnel::jerichoEedbAcTableFactory(
          "arad-eedb-ac", in_ ? in_->zelkStatus : nullptr, nullptr, 1024);
   }

   // Null when the slave EEDB tables have no out-AC filler.
   Velto::Ptr<Hardware::ZelkTunnel::OutAcTableCacheFiller> outAcFiller() const {
      // A missing table and a filler of some other type both end as null, so tests assert the
      // result before using it.
      const auto eedb = sm_->mdbEedbTable();
      return eedb ? Velto::ptr_dynamic_cast<Hardware::ZelkTunnel::OutAcTableCacheFiller>(
                        eedb->filler())
                  : nullptr;
   }

   // Optional because the inputs need the chip type at construction, and a test knows that no
   // earlier than its call to build.
   std::optional<AgentSmInputs> in_;
   Velto::Ptr<AgentSm> sm_;
   Velto::Ptr<SchanAccel::HwShadow> shadow_;
};

TEST_F(MdbTables, ManagedInLifTablesSpanTheirBankPairsWellKnownMapFirst) {
   build(Hardware::Zelk::fapTypeJericho2_, jerichoTable());
   const auto manager = sm_->mdbTableManager();

   struct Case {
      ZelkMdb::ManagedTableId id;
      AradLifBank first;
      AradLifBank second;
   };
   // Each row gives a table id and the two banks its filler covers. The tables 0x18 and 0x19 share
   // one pair, so the bank pair alone does not identify a table.
   for (const auto& c :
        {Case{0x17, AradLifBank::portDefault, AradLifBank::managedVsi},
         Case{0x18, AradLifBank::tunnelTermination, AradLifBank::managedTt},
         Case{0x19, AradLifBank::tunnelTermination, AradLifBank::managedTt}}) {
      SCOPED_TRACE(c.id);
      const auto table = manager->managedTable(c.id);
      ASSERT_TRUE(table);
      EXPECT_EQ(table->cacheMode(), 0u);
      const auto filler =
          Velto::ptr_dynamic_cast<Hardware::ZelkTunnel::LifTableCacheFiller>(
              table->filler());
      ASSERT_TRUE(filler);
      // Which map goes in which position matters: A takes the well-known LIF map and B the
      // ordinary one. Swapping them would still build a filler, which is why both are checked by
      // identity.
      EXPECT_EQ(filler->lifIndexToEntryA(), sm_->wellKnownLifIndexToEntry());
      EXPECT_EQ(filler->lifIndexToEntryB(), sm_->lifIndexToEntry());
      EXPECT_EQ(filler->bankA(), c.first);
      EXPECT_EQ(filler->bankB(), c.second);
      EXPECT_EQ(filler->status(), in_->zelkStatus);
      EXPECT_EQ(filler->fapRevProperties(), sm_->fapRevProperties());
      EXPECT_TRUE(filler->hasNotificationActive());
   }
   // The parity repair finds nothing under an id the agent does not manage.
   EXPECT_FALSE(manager->managedTable(0x1a));
   // The lookups above can't reveal an additional table under an id nobody asked for; the count
   // does.
   EXPECT_EQ(manager->managedTables().size(), 3u);
}

TEST_F(MdbTables, EveryGenerationRegistersTheManagedTablesThenTheEedbTable) {
   for (const auto fapType :
        {Hardware::Zelk::fapTypeJericho_, Hardware::Zelk::fapTypeJericho2_}) {
      SCOPED_TRACE(static_cast<int>(fapType));
      build(fapType, jerichoTable());
      const auto manager = sm_->mdbTableManager();

      ASSERT_TRUE(sm_->mdbEedbTable());
      // The EEDB table is filed in the manager's slave list, apart from the managed tables, so a
      // walk of managedTables does not reach it.
      EXPECT_EQ(manager->slaveEedbTables(),
                (std::vector<Velto::Ptr<ZelkMdb::EedbTable>>{sm_->mdbEedbTable()}));
      // The shadow container lists its tables in the order they were added: the three managed ones
      // by id, then the EEDB table. The vector uses the common base type because the two kinds
      // differ.
      EXPECT_EQ(shadow_->tables(),
                (std::vector<Velto::Ptr<SchanAccel::HwTableBase>>{
                    manager->managedTable(0x17), manager->managedTable(0x18),
                    manager->managedTable(0x19), sm_->mdbEedbTable()}));

      // Capability objects exist just on the Jericho2 build, because build starts them there
      // alone. The table registrations checked above are the same on both chips.
      const bool mdbChip = fapType == Hardware::Zelk::fapTypeJericho2_;
      EXPECT_EQ(static_cast<bool>(sm_->mdbCapabilitiesMockStatus()), mdbChip);
      EXPECT_EQ(static_cast<bool>(sm_->mdbCapabilitiesSm()), mdbChip);
      const auto capacity = sm_->inLifCapacity();
      ASSERT_TRUE(capacity);
      EXPECT_EQ(capacity->status(), in_->zelkStatus);
      // On the Jericho build both sides are null. A capacity without capabilities is valid and is
      // still switched on.
      EXPECT_EQ(capacity->capabilitiesStatus(), sm_->mdbCapabilitiesMockStatus());
      EXPECT_TRUE(capacity->hasNotificationActive());
   }
}

TEST_F(MdbTables, SlaveEedbTablesTakeTheBlockAllocationAndAnUnswitchedInitialiser) {
   build(Hardware::Zelk::fapTypeJericho_, jerichoTable());
   const auto eedb = sm_->mdbEedbTable();
   ASSERT_TRUE(eedb);
   // The table, the initialiser and the agent must refer to the same allocation objects. Were one
   // of them given its own copy, blocks allocated through one would not show up in the others.
   EXPECT_EQ(eedb->blockAllocConfig(), sm_->mdbEedbBlockAllocConfig());
   EXPECT_EQ(eedb->blockAllocStatus(), sm_->mdbEedbBlockAllocStatus());
   EXPECT_EQ(eedb->globalBlockAllocRecords(), sm_->mdbEedbGlobalBlockAllocRecords());
   EXPECT_EQ(eedb->hwInitializerSm(), sm_->mdbHwInitializerSm());

   const auto filler = outAcFiller();
   ASSERT_TRUE(filler);
   EXPECT_EQ(filler->status(), in_->zelkStatus);
   EXPECT_EQ(filler->outAcStatus(), sm_->outAcStatus());
   EXPECT_TRUE(filler->hasNotificationActive());

   const auto initializer = sm_->mdbHwInitializerSm();
   ASSERT_TRUE(initializer);
   ASSERT_TRUE(sm_->mdbEedbHwShadowCreateConfig());
   ASSERT_TRUE(sm_->mdbEedbProgramMdbRegistersConfig());
   EXPECT_EQ(initializer->hwShadowCreateConfig(), sm_->mdbEedbHwShadowCreateConfig());
   EXPECT_EQ(initializer->programMdbRegistersConfig(),
             sm_->mdbEedbProgramMdbRegistersConfig());
   EXPECT_EQ(initializer->blockAllocStatus(), sm_->mdbEedbBlockAllocStatus());
   // The two configs are switched on by the agent, unlike the initialiser that reads them, so the
   // three must not be treated alike when this code changes.
   EXPECT_TRUE(sm_->mdbEedbHwShadowCreateConfig()->hasNotificationActive());
   EXPECT_TRUE(sm_->mdbEedbProgramMdbRegistersConfig()->hasNotificationActive());
   // The table manager runs the initialiser; the agent never switches it.
   EXPECT_EQ(linesAbout(Journal::id(initializer)).size(), 1u);
   EXPECT_FALSE(initializer->hasNotificationActive());
}

TEST_F(MdbTables, OnlyAJerichoPoolZeroTableFeedsTheOutAcFiller) {
   struct Case {
      const char* what;
      bool jericho;
      bool j2;
   };
   for (const auto& c :
        {Case{"no table", false, false}, Case{"a Jericho2 table", false, true},
         Case{"a Jericho table", true, false}}) {
      SCOPED_TRACE(c.what);
      // Stays null for the first case, which stands for a pool registered without a table.
      Velto::Ptr<Hardware::ZelkTunnel::ZelkEedbAcTable> table;
      if (c.jericho) {
         table = jerichoTable();
      } else if (c.j2) {
         table = Hardware::ZelkTunnel::j2EedbAcTableFactory("j2-eedb-ac", nullptr,
                                                            nullptr, 1024);
      }
      build(Hardware::Zelk::fapTypeJericho2_, table);
      const auto filler = outAcFiller();
      ASSERT_TRUE(filler);
      if (c.jericho) {
         EXPECT_EQ(filler->table(), table);
      } else {
         // A Jericho2 table is not passed on as a wrong type or treated as an error. The filler is
         // still built and its table is null, just as when the pool has none.
         EXPECT_FALSE(filler->table());
      }
      // Three managed tables plus the EEDB table, so the missing out-AC table does not keep the
      // EEDB table out of the shadow.
      EXPECT_EQ(shadow_->tables().size(), 4u);
   }
}

TEST_F(MdbTables, OutAcPoolsAreWalkedInOrderAndAnUnregisteredPoolHasNone) {
   const auto info = Velto::make<Hardware::ZelkTunnel::EedbAcInfo>();
   const auto svi = jerichoTable();
   // Pool 2 is added before pool 0, so the walk below giving 0 and then 2 shows ordering by pool
   // number and not by insertion. The bank uses all 32 bits, which a narrower or signed field
   // would change.
   info->acInfoIs(2, 0xFFFFFFFF, svi);
   info->acInfoIs(0, 1, nullptr);

   // An unregistered pool has no entry at all, which differs from pool 0, whose entry exists with
   // a null table.
   EXPECT_FALSE(info->acInfo(1));
   ASSERT_TRUE(info->acInfo(2));
   EXPECT_EQ(info->acInfo(2)->table(), svi);
   EXPECT_EQ(info->acInfo(2)->bank(), 0xFFFFFFFFu);
   std::vector<Hardware::ZelkTunnel::OutAcPool> pools;
   for (const auto& [pool, entry] : info->acInfos()) {
      EXPECT_EQ(entry->pool(), pool);
      pools.push_back(pool);
   }
   EXPECT_EQ(pools, (std::vector<Hardware::ZelkTunnel::OutAcPool>{0, 2}));
}

// Adds nothing to its base; it gives the slot tests a suite name of their own while they start
// from the same agent with empty slots.
class MdbSlots : public MdbCapabilities {};

TEST_F(MdbSlots, InLifCapacityIsKeptOnlyForTheSameFourInputs) {
   const auto status = inputs_.zelkStatus;
   const auto caps = Velto::make<ZelkMdb::CapabilitiesStatus>();
   // The setter is also the factory: it builds and switches on a capacity, or returns the held one
   // when all four arguments match.
   const auto held = sm_->inLifCapacityIs(status, caps, false, 0);
   ASSERT_TRUE(held);
   EXPECT_TRUE(held->hasNotificationActive());
   EXPECT_EQ(sm_->inLifCapacityIs(status, caps, false, 0), held);

   struct Case {
      const char* what;
      std::function<Velto::Ptr<Hardware::ZelkTunnel::InLifCapacity>()> create;
   };
   // Each case changes one argument of the base call (status, caps, false, 0), so a comparison
   // that skipped one of the four would fail under that case's name. The lambdas capture locals by
   // reference and must not outlive the test.
   const std::vector<Case> cases = {
       {"flag", [&] { return sm_->inLifCapacityIs(status, caps, true, 0); }},
       {"count", [&] { return sm_->inLifCapacityIs(status, caps, false, 1); }},
       {"capabilities", [&] { return sm_->inLifCapacityIs(status, nullptr, false, 0); }},
       {"status", [&] {
           return sm_->inLifCapacityIs(Velto::make<Hardware::Zelk::Status>("other"), caps,
                                       false, 0);
        }}};
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // The previous case left its own variant in the slot, so the base one is put back first.
      // Without this, a case could differ from the held object in two arguments and prove less.
      sm_->inLifCapacityIs(status, caps, false, 0);
      const auto before = sm_->inLifCapacity();
      const auto rebuilt = c.create();
      EXPECT_NE(rebuilt, before);
      EXPECT_EQ(sm_->inLifCapacity(), rebuilt);
      EXPECT_TRUE(rebuilt->hasNotificationActive());
   }
}

TEST_F(MdbSlots, TableManagerIsKeptForEqualInputsAndSwitchedOffByItsDeleter) {
   const auto held = sm_->tableManagerIs("ZelkTunnel", nullptr, 0, 0);
   ASSERT_TRUE(held);
   EXPECT_TRUE(held->hasNotificationActive());
   Journal::instance().clear();

   // The name is joined at run time so that it does not share storage with the literal. The held
   // manager must be found by the text of the name, not by its address.
   EXPECT_EQ(
       sm_->tableManagerIs(Velto::String(std::string("Zelk") + "Tunnel"), nullptr, 0, 0),
       held);
   EXPECT_TRUE(linesAbout(Journal::id(held)).empty());

   EXPECT_NE(sm_->tableManagerIs("ZelkTunnel", nullptr, 0, 1), held);
   // The two arguments may be evaluated in either order. Both orders give different objects, since
   // the chunk differs from one call to the next, but which manager ends up in the slot is open,
   // so the slot is read afterwards.
   EXPECT_NE(sm_->tableManagerIs("ZelkTunnel", inputs_.mirvaneChunk, 0, 1),
             sm_->tableManagerIs("ZelkTunnel", nullptr, 0, 1));
   const auto last = sm_->tableManager();
   EXPECT_EQ(sm_->tableManagerDel(), last);
   EXPECT_FALSE(last->hasNotificationActive());
}

TEST_F(MdbSlots, EveryDeleterOnAnEmptySlotHandsBackNull) {
   // The double negation turns each returned pointer into a bool, which lets deleters with
   // different return types share one list.
   const std::vector<std::pair<const char*, std::function<bool()>>> deleters = {
       {"mdbCapabilitiesMockConfig",
        [&] { return !!sm_->mdbCapabilitiesMockConfigDel(); }},
       {"mdbCapabilitiesMockStatus",
        [&] { return !!sm_->mdbCapabilitiesMockStatusDel(); }},
       {"mdbCapabilitiesMockSm", [&] { return !!sm_->mdbCapabilitiesMockSmDel(); }},
       {"mdbCapabilitiesSm", [&] { return !!sm_->mdbCapabilitiesSmDel(); }},
       {"mdbCapabilitiesConfig", [&] { return !!sm_->mdbCapabilitiesConfigDel(); }},
       {"mdbCapabilitiesStatus", [&] { return !!sm_->mdbCapabilitiesStatusDel(); }},
       {"mdbLocalStatus", [&] { return !!sm_->mdbLocalStatusDel(); }},
       {"mdbLocalStatusSm", [&] { return !!sm_->mdbLocalStatusSmDel(); }},
       {"tableManager", [&] { return !!sm_->tableManagerDel(); }},
       {"inLifCapacity", [&] { return !!sm_->inLifCapacityDel(); }},
   };
   for (const auto& [slot, del] : deleters) {
      EXPECT_FALSE(del()) << slot;
   }
}

TEST_F(MdbSlots, AddingTheMdbTablesBeforeTheirContainerAndManagerAborts) {
   // EXPECT_DEATH runs the call in a child process, so the abort leaves this agent as it was and
   // the test can fill one more slot and try again. The three messages show the order of the
   // checks: shadow, manager, out-AC info. The parentheses are escaped because the text is a
   // regular expression.
   EXPECT_DEATH(sm_->addMdbTables(),
                "assertion failed: hwShadow\\(\\) \\(/src/ZelkTunnel/ZelkTunnelAgentSm:");
   sm_->hwShadowIs("ZelkTunnelShadow");
   EXPECT_DEATH(sm_->addMdbTables(), "assertion failed: mdbTableManager\\(\\)");
   sm_->mdbTableManagerIs(
       ZelkMdb::tableManagerFactory(4, inputs_.zelkStatus, inputs_.mdbStatus, nullptr));
   EXPECT_DEATH(sm_->addMdbTables(), "assertion failed: eedbAcInfo\\(\\)");
}

TEST_F(MdbSlots, InLifCapacityDeleterLeavesTheEntitySwitchedOn) {
   const auto held = sm_->inLifCapacityIs(inputs_.zelkStatus, nullptr, false, 0);
   EXPECT_EQ(sm_->inLifCapacityDel(), held);
   EXPECT_FALSE(sm_->inLifCapacity());
   // Unlike the table manager, which its deleter switches off, a removed capacity stays active for
   // as long as someone holds it.
   EXPECT_TRUE(held->hasNotificationActive());
}

} // namespace

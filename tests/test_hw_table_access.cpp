// The hardware-access object at the boot stages: the start of its state
// machines with the end of the start-up modes, and the drain of its rings
// into the simulated hardware of each FAP once access is on.
#include "Orv/Activity.h"
#include "SchanAccel/HwTable.h"
#include "Siblings/Journal.h"
#include "Siblings/Startup.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/TempDir.h"
#include "generated/Capacity.gen.h"
#include "generated/Evpn.gen.h"
#include "generated/HwTableAccess.gen.h"
#include "generated/Lif.gen.h"
#include "generated/VlanTrans.gen.h"
#include "generated/Vxlan.gen.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;

// Builds a whole AgentSm from fixture inputs, then follows commands from a shadow table to the
// simulated hardware. Downloading a shadow gives a batch, the batch is queued on a ring, and turns
// of the activity manager move it into per-FAP maps, provided that hardware access is on. The
// start tests instead read the order of events from the journal's notes. The journal and the
// activity manager are shared singletons, so a test clears the journal after its setup and just
// before the call it observes.
std::vector<std::string> notes() {
   std::vector<std::string> n;
   for (const auto& e : Journal::instance().entries()) {
      if (e.event == Journal::Event::note) {
         n.push_back(e.text());
      }
   }
   return n;
}

// The machines are built in the order LIF, GLEM, out-AC, domain manager, but the domain manager is
// expected to leave start-up mode before the out-AC allocator. The list therefore pins the order
// of the start sequence itself, not the order of creation.
TEST(HwTableAccessStart, StartsThenClearsTheFlagThenEndsTheStartupModesInOrder) {
   AgentSmInputs in;
   auto sm = in.agentSmIs();
   auto vt = sm->vlanTransIs("vlanTrans");
   vt->lifSmIs({});
   vt->glemSmIs({})->globalOutlifAllocSmIs(
       Zt::GlobalOutlifAllocSm::GlobalOutlifAllocSmIs());
   vt->outAcSmIs({})->outAcAllocSmIs(Zt::OutAcAllocSm::OutAcAllocSmIs(nullptr));
   sm->vlanDomainMgrSmIs({});
   // The comparison below is exact, so a note left over from building the machines would make it
   // fail.
   Journal::instance().clear();

   sm->startHwTableAccessSms();

   EXPECT_EQ(notes(),
             (std::vector<std::string>{
                 "Hardware::ZelkTunnel::HwTableAccess: startSms",
                 "Hardware::ZelkTunnel::AradLifSm: startupDownloadPendingIs(false)",
                 "Hardware::ZelkTunnel::GlobalOutlifAllocSm: startupModeIs(false)",
                 "Hardware::ZelkTunnel::VlanDomainMgrSm: startupModeIs(false)",
                 "Hardware::ZelkTunnel::OutAcAllocSm: startupModeIs(false)"}));
   // The wrapper exists once the rings run; its absence is the precondition that
   // startHwTableAccessSms asserts.
   EXPECT_TRUE(sm->hwTableAccess()->cmdRingSmWrapper());
   EXPECT_FALSE(vt->lifSm()->pendingStartupDownload());
   EXPECT_FALSE(vt->glemSm()->globalOutlifAllocSm()->inStartupMode());
   EXPECT_FALSE(sm->vlanDomainMgrSm()->inStartupMode());
   EXPECT_FALSE(vt->outAcSm()->outAcAllocSm()->inStartupMode());
}

// Each member the start sequence has not built is passed over, the others
// still leave start-up mode.
TEST(HwTableAccessStart, MissingMembersArePassedOver) {
   struct Case {
      const char* what;
      void (*build)(AgentSm&);
      // Counts the startSms note too, so 1 means that no machine left start-up mode. The
      // container-built GLEM and out-AC give 3: startSms plus one note for each allocator.
      std::size_t notes;
   };
   const Case cases[] = {
       {"no VLAN translation", [](AgentSm&) {}, 1},
       {"empty VLAN translation", [](AgentSm& sm) { sm.vlanTransIs("vlanTrans"); }, 1},
       // The container gives each its allocator; one taken away again is
       // passed over.
       {"GLEM without allocator",
        [](AgentSm& sm) {
           sm.vlanTransIs("vlanTrans")->glemSmIs({})->globalOutlifAllocSmIs(nullptr);
        },
        1},
       {"out-AC without allocator",
        [](AgentSm& sm) {
           sm.vlanTransIs("vlanTrans")->outAcSmIs({})->outAcAllocSmIs(nullptr);
        },
        1},
       {"GLEM and out-AC as the container builds them",
        [](AgentSm& sm) {
           auto vt = sm.vlanTransIs("vlanTrans");
           vt->glemSmIs({});
           vt->outAcSmIs({});
        },
        3},
       {"only the domain manager", [](AgentSm& sm) { sm.vlanDomainMgrSmIs({}); }, 2},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      AgentSmInputs in;
      auto sm = in.agentSmIs();
      // The start's creation pass builds them; each case builds its own.
      sm->vlanTransDel();
      sm->vlanDomainMgrSmDel();
      c.build(*sm);
      // Cleared after the case has built its machines, so that only notes from the start are
      // counted.
      Journal::instance().clear();
      sm->startHwTableAccessSms();
      EXPECT_EQ(notes().size(), c.notes);
   }
}

TEST(HwTableAccessStartDeathTest, AbortsWhenTheRingsRunAlready) {
   // In this style the child process runs the test again from its beginning, so the setup below is
   // repeated there before the statement that must die.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   AgentSmInputs in;
   auto sm = in.agentSmIs();
   // Starting the access object directly creates the ring wrapper, which makes the later start
   // through the agent violate its precondition.
   sm->hwTableAccess()->startSms();
   Journal::instance().clear();
   EXPECT_DEATH(
       {
          sm->startHwTableAccessSms();
          // Never reached: the assertion comes before startSms.
          if (notes().empty()) {
             // Dying here would print no assertion text, so the pattern would not match and the
             // test would still fail.
             std::abort();
          }
       },
       "assertion failed: !hwTableAccess\\(\\)->cmdRingSmWrapper\\(\\) "
       "\\(/src/ZelkTunnel/ZelkTunnelAgentSm:[0-9]+\\) "
       "in void Hardware::ZelkTunnel::AgentSm::startHwTableAccessSms\\(\\)");
}

// A shadow with entries at the given indexes, downloaded to FAPs 0 and 1.
Velto::Ptr<SchanAccel::SchanCmds>
downloadOf(SchanAccel::HwTableBase& table, std::initializer_list<std::uint32_t> indexes) {
   for (auto i : indexes) {
      // The second byte repeats the index, so entries of one table differ: index 3 holds a0 03. An
      // entry written to the wrong index then shows up in the comparison.
      const std::byte bytes[] = {std::byte{0xa0}, static_cast<std::byte>(i)};
      table.entryIs(i, bytes);
   }
   // Each valid entry becomes one command per FAP in the mask, so indexes 1 and 3 for two FAPs
   // make four commands.
   SchanAccel::Fapmask mask;
   mask.fapIs(SchanAccel::FapId(0), true);
   mask.fapIs(SchanAccel::FapId(1), true);
   return table.download("Fap0", mask);
}

bool runUntilDrained(const Zt::HwTableAccess& access) {
   // Draining takes turns of the activity manager, so the hardware maps may be compared only after
   // this has returned true.
   return Orv::ActivityManager::instance().runUntil([&] { return access.drained(); },
                                                    5.0);
}

TEST(HwTableAccessDrain, EachFapHoldsWhatTheRingsCarriedOnceAccessIsOn) {
   AgentSmInputs in;
   auto sm = in.agentSmIs();
   const auto access = sm->hwTableAccess();
   SchanAccel::HwTableBase& tpid = *sm->tpidShadow();
   SchanAccel::HwTableBase& ivd = *sm->iVlanDomainShadow();

   // Queued while access is off, the batch waits.
   sm->cmdBatchEnqAndInc(downloadOf(tpid, {1, 3}));
   // A turn is run on purpose: it shows that the batch is held back by the access switch and not
   // merely by the lack of a turn.
   Orv::ActivityManager::instance().runOnce(0);
   EXPECT_TRUE(access->hardwareByFap().empty());
   EXPECT_EQ(sm->vxlanCmdRingStatus()->completedCmds(), 0u);

   // What the start queued on the VLAN-translation ring (the SEM tables'
   // programming) goes first and changes no table.
   const auto programmed = sm->vtCmdRingConfig()->queuedCmds().size();
   access->accessHardwareIs(true);
   sm->vtCmdRingConfig()->cmdBatchEnq(downloadOf(ivd, {7}));
   // Queuing straight on the ring leaves the version to the caller, unlike cmdBatchEnqAndInc. One
   // entry for two FAPs is two commands, hence 2.
   sm->vtCmdRingConfig()->enqueueVersionInc(2);
   ASSERT_TRUE(runUntilDrained(*access));

   for (std::uint32_t fap : {0u, 1u}) {
      SCOPED_TRACE(fap);
      const auto& hw = access->hardware(SchanAccel::FapId(fap));
      // Indexes 1 and 3 of the first table and 7 of the second; the key pairs the table id with
      // the index, so tables cannot overwrite each other.
      ASSERT_EQ(hw.size(), 3u);
      for (const SchanAccel::HwTableBase* table : {&tpid, &ivd}) {
         for (auto index : table->validIndices()) {
            const auto entry = table->entry(index);
            EXPECT_EQ(hw.at(std::pair{table->tableId(), index}),
                      std::vector<std::byte>(entry.begin(), entry.end()));
         }
      }
   }
   EXPECT_TRUE(access->hardware(SchanAccel::FapId(2)).empty());
   // Four commands were queued, yet the version reads 5: it runs one ahead of the completed count
   // when the ring is empty.
   EXPECT_EQ(sm->vxlanCmdRingConfig()->enqueueVersion(), 5u);
   EXPECT_EQ(sm->vxlanCmdRingStatus()->completedCmds(), 4u);
   EXPECT_EQ(sm->vtCmdRingStatus()->completedCmds(), programmed + 2u);
   EXPECT_EQ(sm->greCmdRingStatus()->completedCmds(), 0u);

   // Switched off, later batches stay on the ring.
   access->accessHardwareIs(false);
   sm->cmdBatchEnqAndInc(downloadOf(tpid, {5}));
   Orv::ActivityManager::instance().runOnce(0);
   EXPECT_FALSE(access->drained());
   // The new entry 5 is in the shadow but not on the hardware, so the count stays at 3.
   EXPECT_EQ(access->hardware(SchanAccel::FapId(0)).size(), 3u);
}

TEST(HwTableAccessDrain, OneTurnAppliesABoundedShareInOrder) {
   AgentSmInputs in;
   auto sm = in.agentSmIs();
   const auto access = sm->hwTableAccess();
   auto& lif = *sm->lifShadow();
   // One entry rewritten: the later batch wins on the hardware.
   const std::uint32_t entries = Zt::HwTableAccessBase::cmdsPerTurn;
   for (std::uint32_t i = 0; i < entries; ++i) {
      const std::byte b[] = {std::byte{1}};
      lif.entryIs(i, b);
   }
   sm->cmdBatchEnqAndInc(lif.download("Fap0", SchanAccel::Fapmask(SchanAccel::FapId(0))));
   const std::byte later[] = {std::byte{2}};
   // Only index 0 changes, but the next download carries the whole table again, which is why the
   // total is twice the number of entries.
   lif.entryIs(0, later);
   sm->cmdBatchEnqAndInc(lif.download("Fap0", SchanAccel::Fapmask(SchanAccel::FapId(0))));
   access->accessHardwareIs(true);

   Orv::ActivityManager::instance().runOnce(0);
   EXPECT_FALSE(access->drained());
   EXPECT_EQ(sm->vxlanCmdRingStatus()->completedCmds(), entries);
   ASSERT_TRUE(runUntilDrained(*access));
   EXPECT_EQ(sm->vxlanCmdRingStatus()->completedCmds(), 2 * std::uint64_t{entries});
   // Both batches write index 0, first 1 and then 2; reading 2 shows that the order on the ring
   // was kept across turns.
   EXPECT_EQ(
       access->hardware(SchanAccel::FapId(0)).at(std::pair{lif.tableId(), 0u}).front(),
       std::byte{2});
}

TEST(HwTableAccessDrain, ACommandNamingNoFapCompletesWithoutAWrite) {
   const std::byte bytes[8] = {};
   struct Case {
      const char* what;
      std::uint32_t fapByte;
      bool write;
   };
   // The cases sit on both sides of the boundary: 0x7f is the last value that names a FAP, and
   // 0x80 and above decode to null.
   for (const auto& c :
        {Case{"FAP 0x7f", 0x7f, true}, Case{"null FAP", 0x80, false},
         Case{"beyond the null FAP", 0x81, false}, Case{"0xff", 0xff, false}}) {
      SCOPED_TRACE(c.what);
      const SchanAccel::SchanCmd cmd{
          .opcode = SchanAccel::TableWriteCmd::opcode | c.fapByte << 8 | 8u << 16,
          .address = 0x105u << SchanAccel::TableWriteCmd::indexBits | 4,
          .data = 0};
      const auto w = SchanAccel::TableWriteCmd::decoded(bytes, cmd);
      EXPECT_EQ(!w.fap.isNull(), c.write);
      if (c.write) {
         EXPECT_EQ(w.entry.size(), 8u);
      }
   }
}

} // namespace

namespace {

// Switched on, the object gives the container's shadows their home in the
// chunk, before the start reads them back; without a chunk they stay where
// they are.
TEST(HwTableAccessShadows, FirstSwitchOnMovesTheShadowsIntoTheChunk) {
   Fixtures::TempDir dir("hwaccess");
   Fixtures::ScopedEnv env;
   // Set before the manager and its chunk are made, so that the chunk can be placed in the
   // temporary directory.
   env.set("ZELK_CHUNK_DIR", dir.path());
   auto manager = Velto::make<Mirvane::MirvaneManager>("ZelkTunnel", std::uint16_t{1});
   auto chunk = manager->createChunk(
       "ZelkTunnel", 1u << 20, Mirvane::ChunkMode::fixedSize, Mirvane::DmamemMode::none);
   for (const bool withChunk : {true, false}) {
      SCOPED_TRACE(withChunk ? "with a chunk" : "without a chunk");
      auto shadow = Velto::make<SchanAccel::HwShadow>("ZelkTunnelShadow");
      auto table = Velto::make<SchanAccel::HwTableBase>("t", 0x42u, 64u, 8u);
      shadow->tableIs(table);
      Velto::Ptr<Zt::HwTableAccess> access(new Zt::HwTableAccess(Zt::HwTableAccessInputs{
          .hwShadow = shadow, .mirvaneChunk = withChunk ? chunk : nullptr}));
      // Constructing the access object with a chunk moves nothing yet; the switch-on below does.
      EXPECT_FALSE(table->chunk());
      access->hasNotificationActiveIs(true);
      EXPECT_EQ(table->chunk(), withChunk ? chunk : nullptr);
      EXPECT_EQ(shadow->chunk(), withChunk ? chunk : nullptr);
      // Switched off again before the next table is added, so it is the container that passes its
      // chunk on, not another switch-on.
      access->hasNotificationActiveIs(false);
      // A later table follows the container into the chunk.
      auto later = Velto::make<SchanAccel::HwTableBase>("later", 0x43u, 64u, 8u);
      shadow->tableIs(later);
      EXPECT_EQ(later->chunk(), withChunk ? chunk : nullptr);
      if (withChunk) {
         break; // one chunk takes one container
      }
   }
}

} // namespace

// AgentSm's command-ring slots and its two writers: a creator keeps the ring
// it holds under the same name and replaces it under another, a deleter hands
// the ring back and switches nothing, and every batch the agent writes lands
// on the VXLAN ring alone with its enqueue version raised by the batch's
// command count.
#include "Orv/Trace.h"
#include "SchanAccel/CmdRing.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/NamedSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using SchanAccel::CmdRingConfig;
using SchanAccel::CmdRingStatus;

using Fixtures::NamedSlot;

// The tests loop over this table, so a ring is covered only if it has a row here. Each row ties a
// slot to its ring type and a name; the vt pair alone uses names that differ from the slot's,
// vlanTransConfig and vlanTransStatus.
const NamedSlot ringSlots[] = {
    ZELK_NAMED_SLOT(vxlanCmdRingConfig, CmdRingConfig, "vxlanCmdRingConfig"),
    ZELK_NAMED_SLOT(vxlanCmdRingStatus, CmdRingStatus, "vxlanCmdRingStatus"),
    ZELK_NAMED_SLOT(decapGroupCmdRingConfig, CmdRingConfig, "decapGroupCmdRingConfig"),
    ZELK_NAMED_SLOT(decapGroupCmdRingStatus, CmdRingStatus, "decapGroupCmdRingStatus"),
    ZELK_NAMED_SLOT(greCmdRingConfig, CmdRingConfig, "greCmdRingConfig"),
    ZELK_NAMED_SLOT(greCmdRingStatus, CmdRingStatus, "greCmdRingStatus"),
    ZELK_NAMED_SLOT(ipsecCmdRingConfig, CmdRingConfig, "ipsecCmdRingConfig"),
    ZELK_NAMED_SLOT(ipsecCmdRingStatus, CmdRingStatus, "ipsecCmdRingStatus"),
    ZELK_NAMED_SLOT(ipv4TtCmdRingConfig, CmdRingConfig, "ipv4TtCmdRingConfig"),
    ZELK_NAMED_SLOT(ipv4TtCmdRingStatus, CmdRingStatus, "ipv4TtCmdRingStatus"),
    ZELK_NAMED_SLOT(vtCmdRingConfig, CmdRingConfig, "vlanTransConfig"),
    ZELK_NAMED_SLOT(vtCmdRingStatus, CmdRingStatus, "vlanTransStatus"),
    ZELK_NAMED_SLOT(vlanTagToVsiCmdRingConfig, CmdRingConfig,
                    "vlanTagToVsiCmdRingConfig"),
    ZELK_NAMED_SLOT(vlanTagToVsiCmdRingStatus, CmdRingStatus,
                    "vlanTagToVsiCmdRingStatus"),
};

class CmdRings : public ::testing::Test {
protected:
   // The chunk is not ready: nothing beyond the start gate fills a slot.
   AgentSmInputs inputs_{InputOptions{.chunkReady = false}};
   // Built from inputs_, so inputs_ must stay declared above it: members are initialised in
   // declaration order.
   Velto::Ptr<AgentSm> sm_ = inputs_.agentSmIs();
};

TEST_F(CmdRings, CreatorKeepsTheRingUnderItsNameAndReplacesItUnderAnother) {
   for (const auto& r : ringSlots) {
      SCOPED_TRACE(r.slot);
      Fixtures::expectKeptByNameReplacedByAnother(*sm_, r);
   }
}

TEST_F(CmdRings, DeleterHandsTheRingBackAndSwitchesNothing) {
   for (const auto& r : ringSlots) {
      SCOPED_TRACE(r.slot);
      EXPECT_FALSE(r.del(*sm_));
      const auto made = r.create(*sm_, r.givenName);
      const auto gone = r.del(*sm_);
      EXPECT_EQ(gone, made);
      EXPECT_FALSE(r.held(*sm_));
      // The ring is read through the pointer the deleter returned, since the slot no longer holds
      // it; notification still being active shows that the deleter left the ring's switches alone.
      EXPECT_TRUE(gone->hasNotificationActive());
      EXPECT_FALSE(r.del(*sm_));
   }
}

TEST_F(CmdRings, ReflectedCreatorTakesTheNameAndTheVlanTransDeleterEmptiesItsSlot) {
   const auto* rec = AgentSm::orvAttrNamed("greCmdRingConfig");
   ASSERT_NE(rec, nullptr);
   const auto made = sm_->orvAttrCreate(
       rec->id, Orv::AttrArg{.name = "greCmdRingConfig", .object = nullptr});
   ASSERT_TRUE(sm_->greCmdRingConfig());
   // The object reflection returns must be the one the slot holds, not a second ring of the same
   // name.
   EXPECT_EQ(Orv::attrObject(made), sm_->greCmdRingConfig().ptr());
   EXPECT_EQ(sm_->greCmdRingConfig()->name(), "greCmdRingConfig");

   const auto trans = sm_->vlanTransIs("vlanTrans");
   EXPECT_EQ(sm_->vlanTransDel(), trans);
   EXPECT_FALSE(sm_->vlanTrans());
   EXPECT_FALSE(sm_->vlanTransDel());
}

// Addresses run from 0 to n - 1 and data carries n, so batchOf(3) differs from the start of a
// longer batch. With n = 0 the result is a real batch without commands, a different case from an
// empty pointer.
Velto::Ptr<SchanAccel::SchanCmds> batchOf(std::uint32_t n) {
   auto b = Velto::make<SchanAccel::SchanCmds>();
   for (std::uint32_t i = 0; i < n; ++i) {
      b->cmdAppend({.opcode = 2, .address = i, .data = n});
   }
   return b;
}

// What a ring shows its reader: (command count, version on arrival) per
// batch, and the version now.
struct RingView {
   std::vector<std::pair<std::uint32_t, std::uint64_t>> batches;
   std::uint64_t version = 0;
   friend bool operator==(const RingView&, const RingView&) = default;
};

RingView viewOf(const CmdRingConfig& ring) {
   RingView v{.batches = {}, .version = ring.enqueueVersion()};
   for (const auto& b : ring.queuedBatches()) {
      v.batches.emplace_back(b.count, b.enqueueVersion);
   }
   return v;
}

class CmdRingWriters : public CmdRings {
protected:
   // The writer test calls this again for each case. A creator keeps a ring already held under its
   // name, so a repeat only puts the versions back to 1; commands still queued on a ring stay
   // there and must be cleared separately.
   void SetUp() override {
      for (const auto& r : ringSlots) {
         r.create(*sm_, r.givenName);
      }
      for (auto* ring : configs()) {
         ring->enqueueVersionIs(1);
      }
   }
   std::vector<CmdRingConfig*> configs() const {
      // The VXLAN ring must stay first, because expectOthersUntouched skips index 0. The pointers
      // are borrowed from the slots, and the status rings are left out.
      return {sm_->vxlanCmdRingConfig().ptr(),       sm_->decapGroupCmdRingConfig().ptr(),
              sm_->greCmdRingConfig().ptr(),         sm_->ipsecCmdRingConfig().ptr(),
              sm_->ipv4TtCmdRingConfig().ptr(),      sm_->vtCmdRingConfig().ptr(),
              sm_->vlanTagToVsiCmdRingConfig().ptr()};
   }
   void expectOthersUntouched() const {
      const auto all = configs();
      for (std::size_t i = 1; i < all.size(); ++i) {
         SCOPED_TRACE(all[i]->name().str());
         EXPECT_EQ(viewOf(*all[i]), (RingView{.batches = {}, .version = 1}));
      }
   }
};

TEST_F(CmdRingWriters, EveryBatchGoesOnTheVxlanRingAloneAndRaisesItsVersionByItsCount) {
   struct Case {
      const char* what;
      std::vector<int> batches; // command counts; -1 is an empty pointer
      bool asCollection;
      RingView want;
   };
   // Versions count from the 1 set in SetUp. For batches of 3, 0 and 2, the first arrives at 1 and
   // raises it to 4, the empty one leaves no entry, and the last arrives at 4 and raises it to 6.
   const Case cases[] = {
       {"one batch of 5", {5}, false, {{{5, 1}}, 6}},
       {"an empty pointer", {-1}, false, {{}, 1}},
       {"a batch of no commands", {0}, false, {{}, 1}},
       {"batches of 3, 0 and 2", {3, 0, 2}, true, {{{3, 1}, {2, 4}}, 6}},
       {"an empty pointer among batches", {1, -1, 4}, true, {{{1, 1}, {4, 2}}, 6}},
       {"an empty collection", {}, true, {{}, 1}},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      SetUp();
      sm_->vxlanCmdRingConfig()->queuedCmdsDel();
      std::vector<Velto::Ptr<SchanAccel::SchanCmds>> made;
      for (const int n : c.batches) {
         // The sign is tested before the cast, which would turn -1 into a count of 4294967295.
         made.push_back(n < 0 ? nullptr : batchOf(static_cast<std::uint32_t>(n)));
      }
      if (c.asCollection) {
         auto all = Velto::make<SchanAccel::SchanCmdBatches>();
         for (const auto& b : made) {
            all->batchAppend(b);
         }
         sm_->cmdBatchesEnqAndInc(all);
      } else {
         for (const auto& b : made) {
            sm_->cmdBatchEnqAndInc(b);
         }
      }
      EXPECT_EQ(viewOf(*sm_->vxlanCmdRingConfig()), c.want);
      expectOthersUntouched();
   }
}

TEST_F(CmdRingWriters, CommandsReachTheRingAsTheBatchHeldThem) {
   const auto b = batchOf(3);
   sm_->cmdBatchEnqAndInc(b);
   // The read goes through downloadCmdRingConfig while the other tests read vxlanCmdRingConfig, so
   // this also ties that accessor to the ring the batch writer fills.
   EXPECT_EQ(sm_->downloadCmdRingConfig()->queuedCmds(), b->cmds());
}

TEST_F(CmdRingWriters, AnEmptyCollectionPointerDoesNothing) {
   sm_->cmdBatchesEnqAndInc(nullptr);
   EXPECT_EQ(viewOf(*sm_->vxlanCmdRingConfig()), (RingView{.batches = {}, .version = 1}));
   expectOthersUntouched();
}

TEST_F(CmdRingWriters, WithoutAVxlanRingTheBatchIsDroppedWithATrace) {
   // Holding the returned pointer keeps the detached ring alive, so the test can see that the
   // batch did not land on it either.
   const auto vxlan = sm_->vxlanCmdRingConfigDel();
   Orv::TraceCapture capture;
   sm_->cmdBatchEnqAndInc(batchOf(2));
   EXPECT_EQ(viewOf(*vxlan), (RingView{.batches = {}, .version = 1}));
   EXPECT_TRUE(
       capture.contains("cmdBatchEnqAndInc: no vxlanCmdRingConfig, batch dropped"));
   sm_->vxlanCmdRingConfigIs(vxlan->name());
   sm_->vxlanCmdRingConfig()->enqueueVersionIs(1);
   expectOthersUntouched();
}

} // namespace

namespace {

// The reader hands back the storage it took: the ring writes into it again,
// and only when nothing is queued, so a batch queued meanwhile stays whole.
TEST(CmdRingStorage, StorageGivenBackIsWrittenAgainAndNothingQueuedIsTouched) {
   // Hides the batchOf above: here addresses begin at first, so each batch has its own commands,
   // and a two-byte payload is added. The values used, 0, 100 and 200, all fit in the payload's
   // first byte.
   const auto batchOf = [](std::uint32_t first, std::uint32_t count) {
      auto b = Velto::make<SchanAccel::SchanCmds>();
      for (std::uint32_t i = first; i < first + count; ++i) {
         b->cmdAppend({.opcode = 1, .address = i, .data = i});
      }
      const std::byte entry[] = {static_cast<std::byte>(first), std::byte{0xee}};
      b->payloadAppend(entry);
      return b;
   };
   SchanAccel::CmdRingConfig ring("ring");
   ring.cmdBatchEnq(batchOf(0, 64));
   auto first = ring.queuedTake();
   const auto second = batchOf(100, 2);
   ring.cmdBatchEnq(second);
   // The second batch is queued by now, so the storage returned here must not replace or clear it.
   ring.queuedGiveBack(std::move(first));
   ASSERT_EQ(ring.queuedCmds(), second->cmds());
   ASSERT_EQ(ring.queuedBatches().size(), 1u);
   EXPECT_EQ(ring.queuedBatches()[0].count, 2u);
   EXPECT_TRUE(std::ranges::equal(ring.queuedPayload(), second->payload()));

   auto taken = ring.queuedTake();
   // Noted before the move gives taken up. The buffer has held two commands, so the third batch of
   // one fits and the ring has no need to allocate; the same address then proves reuse.
   const SchanAccel::SchanCmd* storage = taken.cmds.data();
   ring.queuedGiveBack(std::move(taken));
   const auto third = batchOf(200, 1);
   ring.cmdBatchEnq(third);
   EXPECT_EQ(ring.queuedCmds().data(), storage);
   EXPECT_EQ(ring.queuedCmds(), third->cmds());
   // Offsets of 0 show that the old contents were cleared before reuse: had the second batch's two
   // commands stayed, the third would start at 2.
   EXPECT_EQ(ring.queuedBatches()[0].firstCmd, 0u);
   EXPECT_EQ(ring.queuedBatches()[0].payloadFirst, 0u);
   EXPECT_TRUE(std::ranges::equal(ring.queuedPayload(), third->payload()));
}

} // namespace

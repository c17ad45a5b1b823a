// The platform's command rings as their writers and readers see them: what a
// ring holds after a batch, how its enqueue version moves, and the FAP ids
// and masks that downloads are addressed with.
#include "Orv/Errors.h"
#include "SchanAccel/CmdRing.h"
#include "Velto/Publisher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using SchanAccel::CmdRingConfig;
using SchanAccel::FapId;
using SchanAccel::Fapmask;
using SchanAccel::SchanCmd;
using SchanAccel::SchanCmds;

// Addresses count up from first while data restarts at 0 in each batch, so batchOf(2, 20) holds
// addresses 20 and 21 with data 0 and 1. With n of 0 the result is an empty batch, not a null
// pointer, which lets a test enqueue both kinds.
Velto::Ptr<SchanCmds> batchOf(std::uint32_t n, std::uint32_t first = 0) {
   auto b = Velto::make<SchanCmds>();
   for (std::uint32_t i = 0; i < n; ++i) {
      b->cmdAppend({.opcode = 1, .address = first + i, .data = i});
   }
   return b;
}

class Recorder : public Velto::Subscriber {
public:
   void onAttribute(Orv::AttrId id, const Velto::AttrKey&) override { ids.push_back(id); }
   void onZeroReferences() override {}
   std::vector<Orv::AttrId> ids;
};

TEST(CmdRingConfig, QueuesBatchesInOrderWithTheVersionTheyArrivedAt) {
   auto ring = Velto::make<CmdRingConfig>("ring");
   ring->enqueueVersionIs(1);
   ring->cmdBatchEnq(batchOf(3, 10));
   ring->enqueueVersionInc(3);
   ring->cmdBatchEnq(batchOf(0));
   // Neither the empty batch before this nor the null one leaves a record, so the batch from
   // address 20 becomes the second record, with firstCmd 3.
   ring->cmdBatchEnq(nullptr);
   ring->cmdBatchEnq(batchOf(2, 20));
   // Each increment follows its batch, so a record carries the version from before its own
   // commands were counted: 1 for the first, 1 + 3 = 4 for the second. The call returns the raised
   // value, 4 + 2 = 6.
   EXPECT_EQ(ring->enqueueVersionInc(2), 6u);

   const std::vector<CmdRingConfig::QueuedBatch> want = {
       {.firstCmd = 0, .count = 3, .enqueueVersion = 1},
       {.firstCmd = 3, .count = 2, .enqueueVersion = 4},
   };
   EXPECT_EQ(ring->queuedBatches(), want);
   ASSERT_EQ(ring->queuedCmds().size(), 5u);
   EXPECT_EQ(ring->queuedCmds()[2], (SchanCmd{.opcode = 1, .address = 12, .data = 2}));
   EXPECT_EQ(ring->queuedCmds()[3].address, 20u);

   // The reader takes what was written; the version keeps counting it.
   ring->queuedCmdsDel();
   EXPECT_TRUE(ring->queuedCmds().empty());
   EXPECT_TRUE(ring->queuedBatches().empty());
   EXPECT_EQ(ring->enqueueVersion(), 6u);
}

// Entry bytes that commands refer to by offset reach the ring with them,
// each batch's where its record says.
TEST(CmdRingConfig, KeepsEachBatchsPayloadWithItsCommands) {
   auto ring = Velto::make<CmdRingConfig>("ring");
   auto withBytes = [](std::initializer_list<unsigned char> bytes) {
      auto b = Velto::make<SchanCmds>();
      std::vector<std::byte> raw;
      for (const unsigned char c : bytes) {
         raw.push_back(std::byte{c});
      }
      // The command's data is the offset that payloadAppend returns, counted within the batch's
      // own bytes. It is 0 here, the batch having no earlier bytes.
      b->cmdAppend({.opcode = 1, .address = 7, .data = b->payloadAppend(raw)});
      return Velto::Ptr<const SchanCmds>(b);
   };
   ring->cmdBatchEnq(withBytes({1, 2, 3}));
   ring->cmdBatchEnq(batchOf(1));
   ring->cmdBatchEnq(withBytes({9, 8}));

   const auto& batches = ring->queuedBatches();
   ASSERT_EQ(batches.size(), 3u);
   EXPECT_EQ(batches[0].payloadFirst, 0u);
   EXPECT_EQ(batches[0].payloadBytes, 3u);
   EXPECT_EQ(batches[1].payloadBytes, 0u);
   // The middle batch brings a command but no bytes, so the third batch's bytes start right after
   // the first batch's three.
   EXPECT_EQ(batches[2].payloadFirst, 3u);
   EXPECT_EQ(batches[2].payloadBytes, 2u);
   const auto payload = ring->queuedPayload();
   ASSERT_EQ(payload.size(), 5u);
   // A reader adds the batch's start to the command's own offset: 3 + 0 = 3, where the 9 lies.
   EXPECT_EQ(payload[batches[2].payloadFirst + ring->queuedCmds()[2].data], std::byte{9});

   ring->queuedCmdsDel();
   EXPECT_TRUE(ring->queuedPayload().empty());
}

TEST(CmdRingConfig, TellsSubscribersOfChangesOnly) {
   auto ring = Velto::make<CmdRingConfig>("ring");
   Recorder r;
   // The ring is given the address of a local that is destroyed before the ring is, so the
   // recorder has to be removed again before the test ends.
   ring->notifieeList()->subscriberAdd(&r);
   ring->enqueueVersionIs(1);
   ring->enqueueVersionIs(1);
   // An increment of zero leaves the version at 1 and counts as no change, like the repeated
   // assignments around it.
   ring->enqueueVersionInc(0);
   ring->ignoreCompletedCmdsIs(true);
   ring->ignoreCompletedCmdsIs(true);
   ring->enqueueVersionInc(4);
   ring->notifieeList()->subscriberRemove(&r);
   const std::vector<Orv::AttrId> want = {CmdRingConfig::enqueueVersionAttrId,
                                          CmdRingConfig::ignoreCompletedCmdsAttrId,
                                          CmdRingConfig::enqueueVersionAttrId};
   EXPECT_EQ(r.ids, want);
   EXPECT_EQ(ring->enqueueVersion(), 5u);
   EXPECT_TRUE(ring->ignoreCompletedCmds());
}

TEST(CmdRingConfig, EnqueueVersionWrapsAsAnUnsigned64BitCounter) {
   auto ring = Velto::make<CmdRingConfig>("ring");
   ring->enqueueVersionIs(UINT64_MAX);
   // Unsigned addition is modulo 2^64: the maximum plus 1 is 0, plus 2 is 1.
   EXPECT_EQ(ring->enqueueVersionInc(2), 1u);
}

TEST(FapId, TakesZeroToTheNullIdAndRaisesTheRangeExceptionAbove) {
   struct Case {
      std::uint32_t value;
      bool valid;
      bool null;
   };
   // 0x80 is both valid and null, so the accepted range includes the null id and ends there. 0x800
   // has a low byte of 0, so it would pass if the value were cut to eight bits before the range
   // check.
   const Case cases[] = {
       {0, true, false},     {0x7f, true, false},  {0x80, true, true},
       {0x81, false, false}, {0xff, false, false}, {0x800, false, false},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.value);
      if (!c.valid) {
         try {
            (void)FapId(c.value);
            ADD_FAILURE() << "no range exception";
         } catch (const Orv::RangeException& e) {
            EXPECT_STREQ(e.what(),
                         "SchanAccel::FapId::value < SchanAccel::FapId::min or > "
                         "SchanAccel::FapId::null not allowed");
         }
         continue;
      }
      const FapId id(c.value);
      EXPECT_EQ(id.value(), c.value);
      EXPECT_EQ(id.isNull(), c.null);
   }
   EXPECT_TRUE(FapId().isNull());
   EXPECT_EQ(FapId(), FapId(0x80));
}

TEST(Fapmask, HoldsTheFapsItWasGivenAndNeverTheNullId) {
   const Fapmask one(FapId(5));
   EXPECT_TRUE(one.fap(FapId(5)));
   EXPECT_FALSE(one.fap(FapId(4)));
   EXPECT_EQ(one.count(), 1u);

   Fapmask m;
   m.fapIs(FapId(0x7f), true);
   // Setting the null id is accepted without an error but changes nothing, so the count stays at
   // the one FAP set before.
   m.fapIs(FapId(), true);
   EXPECT_EQ(m.count(), 1u);
   EXPECT_FALSE(m.fap(FapId()));
   m.fapIs(FapId(0x7f), false);
   // Masks compare by content: one whose last FAP was cleared equals one that never held any.
   EXPECT_EQ(m, Fapmask());
   EXPECT_FALSE(Fapmask(FapId()).count());
}

} // namespace

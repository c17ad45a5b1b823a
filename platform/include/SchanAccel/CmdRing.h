#pragma once
// The command rings that carry table writes to the chips: the batches of
// commands, the writing side of a ring (its config) and the status beside it,
// and the FAP identifiers and masks that downloads are addressed with.
#include "Orv/AllocTrack.h"
#include "Orv/Entity.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace SchanAccel {

// One hardware command as the ring's reader writes it to the chip.
struct SchanCmd {
   std::uint32_t opcode = 0;
   std::uint32_t address = 0;
   std::uint64_t data = 0;

   friend bool operator==(const SchanCmd&, const SchanCmd&) = default;
};

// One batch of commands, enqueued whole.
class SchanCmds : public Orv::PtrInterface {
public:
   SchanCmds() = default;
   explicit SchanCmds(std::vector<SchanCmd> cmds)
       : cmds_(std::move(cmds)) {}

   // The agent reads nothing of a batch but this.
   std::uint32_t count() const noexcept {
      return static_cast<std::uint32_t>(cmds_.size());
   }
   const std::vector<SchanCmd>& cmds() const noexcept { return cmds_; }
   void cmdAppend(const SchanCmd& cmd) { cmds_.push_back(cmd); }
   // Room for `count` more commands at the end, for a writer that fills
   // them in place.
   SchanCmd* cmdsExtend(std::size_t count) {
      const std::size_t first = cmds_.size();
      cmds_.resize(first + count);
      return cmds_.data() + first;
   }

   // Bytes too wide for a command's data, such as table entries, which the
   // commands refer to by their offset here.
   std::span<const std::byte> payload() const noexcept { return payload_; }
   std::size_t payloadAppend(std::span<const std::byte> bytes) {
      const std::size_t offset = payload_.size();
      payload_.insert(payload_.end(), bytes.begin(), bytes.end());
      return offset;
   }
   // Room for `bytes` more at the end, for a writer that fills it in place.
   std::byte* payloadExtend(std::size_t bytes) {
      const std::size_t offset = payload_.size();
      payload_.resize(offset + bytes);
      return payload_.data() + offset;
   }
   void reserve(std::size_t cmds, std::size_t payloadBytes) {
      cmds_.reserve(cmds);
      payload_.reserve(payloadBytes);
   }

private:
   std::vector<SchanCmd> cmds_;
   std::vector<std::byte> payload_;
};

// Batches in the order they are to reach the ring.
class SchanCmdBatches : public Orv::PtrInterface {
public:
   std::size_t size() const noexcept { return batches_.size(); }
   const std::vector<Velto::Ptr<SchanCmds>>& batches() const noexcept { return batches_; }
   // An empty pointer is kept: the writers skip it, as they skip a batch of
   // no commands.
   void batchAppend(const Velto::Ptr<SchanCmds>& batch) { batches_.push_back(batch); }

private:
   std::vector<Velto::Ptr<SchanCmds>> batches_;
};

// The writing side of a ring. Its enqueue version tells the ring's reader how
// far the writers have got; the writers raise it by a batch's command count
// once the batch is on the ring.
class CmdRingConfig : public Orv::Entity, public Orv::AllocTracked<CmdRingConfig> {
public:
   static constexpr Orv::AttrId enqueueVersionAttrId = 130;
   static constexpr Orv::AttrId ignoreCompletedCmdsAttrId = 131;

   // Where one enqueued batch lies among the queued commands, the enqueue
   // version the ring had when it arrived, and where its payload lies in the
   // queued payload (its commands' offsets count from payloadFirst).
   struct QueuedBatch {
      std::size_t firstCmd = 0;
      std::uint32_t count = 0;
      std::uint64_t enqueueVersion = 0;
      std::size_t payloadFirst = 0;
      std::size_t payloadBytes = 0;

      friend bool operator==(const QueuedBatch&, const QueuedBatch&) = default;
   };

   using Orv::AllocTracked<CmdRingConfig>::operator new;
   using Orv::AllocTracked<CmdRingConfig>::operator delete;
   explicit CmdRingConfig(Velto::String name = {})
       : Orv::Entity(std::move(name)) {}

   std::uint64_t enqueueVersion() const noexcept { return enqueueVersion_; }
   void enqueueVersionIs(std::uint64_t v);
   // Wraps as an unsigned 64-bit counter does; returns the new version.
   std::uint64_t enqueueVersionInc(std::uint64_t by);

   bool ignoreCompletedCmds() const noexcept { return ignoreCompletedCmds_; }
   void ignoreCompletedCmdsIs(bool ignore);

   // Copies the batch's commands onto the ring; an empty pointer or a batch
   // of no commands leaves it as it is.
   void cmdBatchEnq(const Velto::Ptr<const SchanCmds>& batch);

   const std::vector<SchanCmd>& queuedCmds() const noexcept { return cmds_; }
   const std::vector<QueuedBatch>& queuedBatches() const noexcept { return batches_; }
   // The payloads of the queued batches, one after another: the entry bytes
   // that table writes refer to travel with their commands.
   std::span<const std::byte> queuedPayload() const noexcept { return payload_; }
   // The reader's side: everything queued so far is taken; the version
   // stays, since it counts what was ever written.
   void queuedCmdsDel() noexcept;

   // What a reader takes off the ring at once, in the form it was queued.
   struct Queued {
      std::vector<SchanCmd> cmds;
      std::vector<QueuedBatch> batches;
      std::vector<std::byte> payload;
   };
   // Moves everything queued so far to the reader without copying it; the
   // ring is then empty, as after queuedCmdsDel.
   Queued queuedTake() noexcept;
   // The reader hands back what it took once it has applied it all: a ring
   // with nothing queued writes into that storage again instead of growing
   // new storage for every collection of batches. Nothing queued is touched.
   void queuedGiveBack(Queued&& spent) noexcept;

private:
   std::uint64_t enqueueVersion_ = 0;
   bool ignoreCompletedCmds_ = false;
   std::vector<SchanCmd> cmds_;
   std::vector<QueuedBatch> batches_;
   std::vector<std::byte> payload_;
};

// The reading side's report beside a config; the agent only passes it on.
// It counts the commands the reader has completed, so a ring whose reader
// keeps up completes as many commands as its version grew by since start.
class CmdRingStatus : public Orv::Entity, public Orv::AllocTracked<CmdRingStatus> {
public:
   static constexpr Orv::AttrId completedCmdsAttrId = 130;

   using Orv::AllocTracked<CmdRingStatus>::operator new;
   using Orv::AllocTracked<CmdRingStatus>::operator delete;
   explicit CmdRingStatus(Velto::String name = {})
       : Orv::Entity(std::move(name)) {}

   std::uint64_t completedCmds() const noexcept { return completedCmds_; }
   // Returns the new count; a step of 0 does not notify.
   std::uint64_t completedCmdsInc(std::uint64_t by);

private:
   std::uint64_t completedCmds_ = 0;
};

// The command-ring library's FAP id: one byte, 0 to 0x80, where 0x80 is the
// null id.
class FapId {
public:
   static constexpr std::uint8_t min = 0;
   static constexpr std::uint8_t null = 0x80;

   constexpr FapId() noexcept = default;
   // Raises the platform's range exception above the null id.
   explicit FapId(std::uint32_t value);

   constexpr std::uint8_t value() const noexcept { return value_; }
   constexpr bool isNull() const noexcept { return value_ == null; }

   friend constexpr bool operator==(FapId, FapId) noexcept = default;

private:
   std::uint8_t value_ = null;
};

// A set of FAPs a download is addressed to; the null id is never a member.
class Fapmask {
public:
   Fapmask() = default;
   explicit Fapmask(FapId fap) { fapIs(fap, true); }
   // Every FAP id below the null id.
   static Fapmask allFaps() noexcept {
      Fapmask m;
      m.bits_.set();
      return m;
   }

   bool fap(FapId f) const noexcept { return !f.isNull() && bits_.test(f.value()); }
   void fapIs(FapId f, bool member) noexcept {
      if (!f.isNull()) {
         bits_.set(f.value(), member);
      }
   }
   std::size_t count() const noexcept { return bits_.count(); }
   const std::bitset<FapId::null>& bits() const noexcept { return bits_; }

   friend bool operator==(const Fapmask&, const Fapmask&) = default;

private:
   std::bitset<FapId::null> bits_;
};

} // namespace SchanAccel

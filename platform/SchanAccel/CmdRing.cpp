/*
 * Gathers command batches into three flat arrays (commands, batch records, payload bytes) that
 * queuedTake hands over together. The taker can return the spent buffers through queuedGiveBack,
 * which saves later allocations. The setters and counters here notify only when a value changes.
 */
#include "SchanAccel/CmdRing.h"

#include "Orv/Errors.h"

namespace SchanAccel {

void CmdRingConfig::enqueueVersionIs(std::uint64_t v) {
   if (v != enqueueVersion_) {
      enqueueVersion_ = v;
      notify(enqueueVersionAttrId);
   }
}

std::uint64_t CmdRingConfig::enqueueVersionInc(std::uint64_t by) {
   enqueueVersionIs(enqueueVersion_ + by);
   return enqueueVersion_;
}

void CmdRingConfig::ignoreCompletedCmdsIs(bool ignore) {
   if (ignore != ignoreCompletedCmds_) {
      ignoreCompletedCmds_ = ignore;
      notify(ignoreCompletedCmdsAttrId);
   }
}

void CmdRingConfig::cmdBatchEnq(const Velto::Ptr<const SchanCmds>& batch) {
   if (!batch || batch->count() == 0) {
      return;
   }
   const auto& cmds = batch->cmds();
   const auto payload = batch->payload();
   // The start positions are read before the inserts below: with 3 commands and 16 payload bytes
   // queued, the next batch gets firstCmd 3 and payloadFirst 16. Commands are copied unchanged, so
   // payload offsets in them stay relative to their own batch.
   batches_.push_back({.firstCmd = cmds_.size(),
                       .count = batch->count(),
                       .enqueueVersion = enqueueVersion_,
                       .payloadFirst = payload_.size(),
                       .payloadBytes = payload.size()});
   cmds_.insert(cmds_.end(), cmds.begin(), cmds.end());
   payload_.insert(payload_.end(), payload.begin(), payload.end());
}

void CmdRingConfig::queuedCmdsDel() noexcept {
   cmds_.clear();
   batches_.clear();
   payload_.clear();
}

CmdRingConfig::Queued CmdRingConfig::queuedTake() noexcept {
   Queued q{std::move(cmds_), std::move(batches_), std::move(payload_)};
   queuedCmdsDel();
   return q;
}

namespace {

template <typename T>
void storageTaken(std::vector<T>& ring, std::vector<T>& spent) noexcept {
   // Commands queued since the take must not be lost, so only an empty ring accepts the old
   // buffer, and only a larger one.
   if (ring.empty() && spent.capacity() > ring.capacity()) {
      spent.clear();
      ring.swap(spent);
   }
}

} // namespace

void CmdRingConfig::queuedGiveBack(Queued&& spent) noexcept {
   storageTaken(cmds_, spent.cmds);
   storageTaken(batches_, spent.batches);
   storageTaken(payload_, spent.payload);
}

std::uint64_t CmdRingStatus::completedCmdsInc(std::uint64_t by) {
   if (by != 0) {
      completedCmds_ += by;
      notify(completedCmdsAttrId);
   }
   return completedCmds_;
}

FapId::FapId(std::uint32_t value) {
   // Checked at full width before the narrowing, which would turn 256 into 0. The null id itself
   // is accepted.
   if (value > null) {
      Orv::throwRangeException("SchanAccel::FapId::value < SchanAccel::FapId::min or > "
                               "SchanAccel::FapId::null "
                               "not allowed");
   }
   value_ = static_cast<std::uint8_t>(value);
}

} // namespace SchanAccel

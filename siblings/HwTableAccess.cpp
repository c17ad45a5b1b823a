/*
 * Plays the hardware's side of the command rings: it takes the table writes that writers queue and
 * applies them to an in-memory copy of each FAP's tables. Turning access on subscribes to the
 * rings; a change of enqueueVersion, or the switch itself, schedules a turn, and drainTurn applies
 * a bounded number of commands before it schedules the next. Commands move from a ring's queue
 * into pending_, then into hardware_, so both the queue and pending_ must be looked at to tell
 * whether work is left.
 */
#include "Siblings/HwTableAccess.h"

#include "SchanAccel/HwTable.h"
#include "Siblings/Journal.h"
#include "generated/HwTableAccess.gen.h"
#include "generated/Startup.gen.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace Hardware::ZelkTunnel {

namespace {

constexpr std::string_view hwTableAccessType = "Hardware::ZelkTunnel::HwTableAccess";

// Every trap code sent to the CPU at the strength the platform starts with.
Velto::Ptr<const SchanAccel::HwTableBase> trapTableMade() {
   auto table = Velto::make<SchanAccel::HwTableBase>(
       "trap-table", HwTableAccessBase::trapTableId, HwTableAccessBase::trapCodes,
       HwTableAccessBase::trapEntryBytes);
   constexpr std::byte toCpu{0x1};
   constexpr std::byte strength{0x7};
   for (std::uint32_t code = 0; code < HwTableAccessBase::trapCodes; ++code) {
      // Entry 5, for instance, holds the bytes 5, 1 and 7.
      const std::byte entry[] = {static_cast<std::byte>(code), toCpu, strength};
      table->entryIs(code, entry);
   }
   return table;
}

// Built on first use, within the first constructor that registers, so it is there for objects made
// during static initialisation and outlives them at exit.
std::vector<HwTableAccessBase*>& liveObjects() {
   static std::vector<HwTableAccessBase*> objects;
   return objects;
}

} // namespace

HwTableAccessBase::HwTableAccessBase()
    : trapTable_(trapTableMade())
    , turn_([this] { drainTurn(); }) {
   liveObjects().push_back(this);
}

HwTableAccessBase::~HwTableAccessBase() {
   auto& objects = liveObjects();
   objects.erase(std::remove(objects.begin(), objects.end(), this), objects.end());
}

const std::vector<HwTableAccessBase*>& HwTableAccessBase::live() {
   return liveObjects();
}

void HwTableAccessBase::hasNotificationActiveIs(bool active) {
   // The shadows are homed once, at the first activation and before the base class hears of it.
   // The flag is set even if shadowsHomeIs finds nothing to do, so shadow and chunk must be in
   // place by then.
   if (active && !shadowsHomed_) {
      shadowsHomed_ = true;
      shadowsHomeIs();
   }
   Orv::PtrInterface::hasNotificationActiveIs(active);
}

void HwTableAccessBase::startSms() {
   Siblings::Journal::instance().noteIs(hwTableAccessType, Siblings::Journal::id(this),
                                        "startSms");
   // Repeated calls are journaled again but keep the wrapper made by the first.
   if (!cmdRingSmWrapper_) {
      cmdRingSmWrapper_ = CmdRingSmWrapper::CmdRingSmWrapperIs();
      cmdRingSmWrapper_->hasNotificationActiveIs(true);
   }
}

Velto::Ptr<const CmdRingSmWrapper> HwTableAccessBase::cmdRingSmWrapper() const {
   return cmdRingSmWrapper_;
}

Velto::Ptr<SchanAccel::SchanCmds>
HwTableAccessBase::downloadTrapTable(const SchanAccel::Fapmask& fapmask) const {
   return trapTable_->download(trapTable_->name(), fapmask);
}

const HwTableAccessBase::SimulatedTable&
HwTableAccessBase::hardware(SchanAccel::FapId fap) const {
   // A FAP that no command has written shares this empty table, so callers get a valid reference
   // either way.
   static const SimulatedTable none;
   const auto it = hardware_.find(fap.value());
   return it == hardware_.end() ? none : it->second;
}

bool HwTableAccessBase::drained() const {
   for (const auto& ring : rings()) {
      if (!ring.config) {
         continue;
      }
      if (!ring.config->queuedBatches().empty()) {
         return false;
      }
      // An empty queue is not enough: batches already taken from the ring may still wait here when
      // a turn ran out of budget.
      const auto it = pending_.find(ring.config.ptr());
      if (it != pending_.end() &&
          it->second.nextBatch < it->second.queued.batches.size()) {
         return false;
      }
   }
   return true;
}

HwTableAccessBase::RingProgress
HwTableAccessBase::progress(const SchanAccel::CmdRingConfig& ring) const {
   const auto it = pending_.find(&ring);
   if (it == pending_.end()) {
      return {ring.queuedCmds().size(), 0};
   }
   // The first figure is all that was ever queued, the second what was applied: with 300 commands
   // taken, 20 still in the ring and 250 applied, this gives 320 and 250.
   return {it->second.takenCmds + ring.queuedCmds().size(), it->second.appliedCmds};
}

void HwTableAccessBase::drainingIs(bool on) {
   if (on == draining_) {
      return;
   }
   draining_ = on;
   // pending_ is left alone, so a batch cut short when access goes off resumes at its next command
   // when access returns, and the running totals carry on.
   subscriptions_.clear();
   drainedRings_.clear();
   if (!on) {
      turn_.cancel();
      return;
   }
   for (const auto& ring : rings()) {
      if (!ring.config) {
         continue;
      }
      auto s = std::make_unique<RingSubscription>(this, &HwTableAccessBase::ringDispatch);
      s->subscribe(ring.config.ptr());
      drainedRings_.push_back(ring.config);
      subscriptions_.push_back(std::move(s));
   }
   // What the writers queued while access was off goes first.
   turnIs();
}

void HwTableAccessBase::ringDispatch(Orv::AttrId id, const Velto::AttrKey&) noexcept {
   if (id == SchanAccel::CmdRingConfig::enqueueVersionAttrId) {
      turnIs();
   }
}

void HwTableAccessBase::turnIs() {
   // One pending turn serves all enqueues that arrive before it runs.
   if (draining_ && !turn_.pending()) {
      turn_.timeIs(Orv::activityManager()->clock()->now());
   }
}

void HwTableAccessBase::drainTurn() {
   if (!draining_) {
      return;
   }
   // The budget is shared in the order of rings(): of 100 commands, a first ring that uses 70
   // leaves 30 for the next, and a ring that finds none left waits for a later turn.
   std::size_t budget = cmdsPerTurn;
   for (const auto& ring : rings()) {
      if (!ring.config || budget == 0) {
         continue;
      }
      budget -= drainRing(ring, pending_[ring.config.ptr()], budget);
   }
   if (!drained()) {
      turnIs();
   }
}

// Applies up to budget commands and returns how many. With a budget of 10 and batches of 6 and 8
// commands, it applies 6, then 4 of the second, and leaves nextCmdInBatch at 4 for the next turn.
// The position lives in pending, so no command is applied twice or skipped.
std::size_t HwTableAccessBase::drainRing(const HwTableAccessRing& ring, Pending& pending,
                                         std::size_t budget) {
   std::size_t done = 0;
   while (done < budget) {
      if (pending.nextBatch >= pending.queued.batches.size()) {
         if (ring.config->queuedBatches().empty()) {
            break;
         }
         pending.queued = ring.config->queuedTake();
         pending.nextBatch = 0;
         pending.nextCmdInBatch = 0;
         pending.takenCmds += pending.queued.cmds.size();
      }
      const auto& batch = pending.queued.batches[pending.nextBatch];
      const auto payload = std::span<const std::byte>(pending.queued.payload)
                               .subspan(batch.payloadFirst, batch.payloadBytes);
      std::size_t n = 0;
      while (pending.nextCmdInBatch < batch.count && done + n < budget) {
         apply(payload, pending.queued.cmds[batch.firstCmd + pending.nextCmdInBatch]);
         ++pending.nextCmdInBatch;
         ++n;
      }
      done += n;
      pending.appliedCmds += n;
      if (ring.status) {
         ring.status->completedCmdsInc(n);
      }
      if (pending.nextCmdInBatch == batch.count) {
         ++pending.nextBatch;
         pending.nextCmdInBatch = 0;
         if (pending.nextBatch == pending.queued.batches.size()) {
            // batch and payload point into queued, so nothing may use them after this move. The
            // reset below leaves an empty list, which drained() reads as no work left.
            ring.config->queuedGiveBack(std::move(pending.queued));
            pending.queued = {};
            pending.nextBatch = 0;
         }
      }
   }
   return done;
}

void HwTableAccessBase::apply(std::span<const std::byte> payload,
                              const SchanAccel::SchanCmd& cmd) {
   const auto write = SchanAccel::TableWriteCmd::decoded(payload, cmd);
   // Commands that write no table entry complete without changing a table.
   if (write.fap.isNull()) {
      return;
   }
   // The bytes are copied, since the payload's storage goes back to the ring. A later write to the
   // same table and index replaces the whole entry.
   hardware_[write.fap.value()][{write.tableId, write.index}].assign(write.entry.begin(),
                                                                     write.entry.end());
}

void HwTableAccess::accessHardwareIs(bool access) {
   Siblings::Journal::instance().noteIs(hwTableAccessType, Siblings::Journal::id(this),
                                        fmt::format("accessHardwareIs({})", access));
   accessHardware_ = access;
   drainingIs(access);
}

void HwTableAccess::shadowsHomeIs() {
   if (hwShadow_ && mirvaneChunk_) {
      hwShadow_->chunkIs(mirvaneChunk_);
   }
}

std::vector<HwTableAccessRing> HwTableAccess::rings() const {
   std::vector<HwTableAccessRing> all;
   cmdRings([&all](const auto& config, const auto& status) {
      all.push_back({config, status});
   });
   return all;
}

} // namespace Hardware::ZelkTunnel

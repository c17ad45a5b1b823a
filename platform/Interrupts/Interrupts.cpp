/*
 * Turns raised interrupts into agent reports, limited by a quiet period for each distinct
 * interrupt data. ZelkInterruptStatus stores the raise time and notifies; an active ZelkHandlerSm
 * takes the key from that notification and checks that AgentInterruptData watches the id. It then
 * records the raise time there unless the last recorded one is too recent. Recording a changed
 * time notifies the subscribers of the agent data in turn.
 */
#include "Interrupts/Interrupts.h"

#include <algorithm>
#include <iterator>

namespace Zelk::Interrupts {

namespace {

// The state database creates both entities by their type names.
[[maybe_unused]] const bool registered = [] {
   static Orv::TypeModule* module = new Orv::TypeModule("Interrupts");
   module->typeIs(Orv::TypeDescriptor::of<ZelkInterruptStatus>(
       "Zelk::Interrupts::ZelkInterruptStatus"));
   module->typeIs(Orv::TypeDescriptor::of<AgentInterruptData>(
       "Zelk::Interrupts::AgentInterruptData"));
   return true;
}();

} // namespace

std::optional<Orv::Seconds>
ZelkInterruptStatus::interruptRaised(const ZelkInterruptData& report) const {
   const auto it = raised_.find(report);
   return it == raised_.end() ? std::nullopt : std::optional<Orv::Seconds>(it->second);
}

void ZelkInterruptStatus::interruptRaisedIs(const ZelkInterruptData& report,
                                            Orv::Seconds at) {
   const auto it = raised_.insert_or_assign(report, at).first;
   // Sent even when the time is unchanged, unlike in AgentInterruptData, so every raise reaches
   // the handler.
   notify(interruptRaisedAttrId, it->first.key());
}

bool AgentInterruptData::interrupt(ZelkInterruptId id) const {
   // Relies on interrupts_ being sorted, which interruptIs() keeps true by inserting at the lower
   // bound.
   return std::binary_search(interrupts_.begin(), interrupts_.end(), id);
}

void AgentInterruptData::interruptIs(ZelkInterruptId id, bool watched) {
   // One search serves both as lookup and as insertion point: with 3 and 7 watched, 5 lands on 7,
   // is not known, and is inserted before it to give 3, 5, 7.
   const auto at = std::lower_bound(interrupts_.begin(), interrupts_.end(), id);
   const bool known = at != interrupts_.end() && *at == id;
   if (watched) {
      // Every request to watch is logged, even for an id already watched, and ending the watch
      // removes nothing from this log.
      registrations_.push_back(id);
      if (!known) {
         interrupts_.insert(at, id);
         notify(interruptAttrId, Velto::AttrKey::of(std::uint64_t{id.value()}));
      }
      return;
   }
   if (!known) {
      return;
   }
   // The id goes before its report times, so interruptLastReportedTimeIs() already refuses it
   // while subscribers hear of the removals below.
   interrupts_.erase(at);
   notify(interruptAttrId, Velto::AttrKey::of(std::uint64_t{id.value()}));
   for (auto it = lastReported_.begin(); it != lastReported_.end();) {
      if (it->first.interruptId == id) {
         // The subscribers are told after the entry is gone, with a key of
         // their own.
         const ZelkInterruptData gone = it->first;
         // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
         it = lastReported_.erase(it);
         notify(interruptLastReportedTimeAttrId, gone.key());
      } else {
         ++it;
      }
   }
}

std::optional<Orv::Seconds>
AgentInterruptData::interruptLastReportedTime(const ZelkInterruptData& e) const {
   const auto it = lastReported_.find(e);
   return it == lastReported_.end() ? std::nullopt
                                    : std::optional<Orv::Seconds>(it->second);
}

void AgentInterruptData::interruptLastReportedTimeIs(const ZelkInterruptData& e,
                                                     Orv::Seconds at) {
   // Times are kept only for watched ids; together with the cleanup in interruptIs() this leaves
   // no entry behind for an unwatched one.
   if (!interrupt(e.interruptId)) {
      return;
   }
   // An existing entry is left untouched here, so its old time can be compared and an equal one
   // ends without a notification.
   const auto [it, added] = lastReported_.try_emplace(e, at);
   if (!added) {
      if (it->second == at) {
         return;
      }
      it->second = at;
   }
   notify(interruptLastReportedTimeAttrId, it->first.key());
}

void AgentInterruptData::interruptLastReportedTimeDel(const ZelkInterruptData& e) {
   if (lastReported_.erase(e) != 0) {
      notify(interruptLastReportedTimeAttrId, e.key());
   }
}

Velto::Ptr<ZelkHandlerSm> ZelkHandlerSm::ZelkHandlerSmIs(
    const Velto::Ptr<const ZelkInterruptStatus>& interruptStatus,
    const Velto::Ptr<AgentInterruptData>& interruptData, Orv::Seconds quietPeriod) {
   return Velto::Ptr<ZelkHandlerSm>(
       new ZelkHandlerSm(interruptStatus, interruptData, quietPeriod));
}

ZelkHandlerSm::ZelkHandlerSm(const Velto::Ptr<const ZelkInterruptStatus>& interruptStatus,
                             const Velto::Ptr<AgentInterruptData>& interruptData,
                             Orv::Seconds quietPeriod)
    : status_(interruptStatus)
    , data_(interruptData)
    , quietPeriod_(quietPeriod) {}

ZelkHandlerSm::~ZelkHandlerSm() {
   statusSubscription_.unsubscribe();
}

void ZelkHandlerSm::hasNotificationActiveIs(bool active) {
   PtrInterface::hasNotificationActiveIs(active);
   statusSubscription_.activeIs(active, status_.ptr());
}

void ZelkHandlerSm::statusDispatch(Orv::AttrId id, const Velto::AttrKey& key) noexcept {
   if (id != ZelkInterruptStatus::interruptRaisedAttrId || !data_ ||
       markedForDeletion()) {
      return;
   }
   // The key carries the whole identity of the report but not its time, which is read back from
   // the status below.
   const ZelkInterruptData report(key);
   if (!data_->interrupt(report.interruptId)) {
      return;
   }
   const auto raised = status_->interruptRaised(report);
   if (!raised) {
      return;
   }
   // The quiet period runs from the last recorded raise, and dropped raises do not extend it. With
   // a period of 10 and a last time of 100, a raise at 109 is dropped and one at 110 is recorded.
   // A first raise has no last time and always passes.
   if (const auto last = data_->interruptLastReportedTime(report);
       last && *raised - *last < quietPeriod_) {
      return;
   }
   data_->interruptLastReportedTimeIs(report, *raised);
}

} // namespace Zelk::Interrupts

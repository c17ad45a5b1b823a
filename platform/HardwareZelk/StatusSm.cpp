#include "HardwareZelk/StatusSm.h"

#include <limits>

namespace Hardware::Zelk {

bool statusReady(const Status* status) noexcept {
   return status && status->oldestFapInSystem() != fapTypeUnknown_;
}

namespace {

// The status's attributes of one value each, with how each is copied; the
// whole copy and the copy of one change both walk this one list. The oldest
// FAP type comes last: whoever waits for readiness then sees a complete copy.
struct ScalarAttr {
   Orv::AttrId id;
   void (*copy)(const Status& from, Status& to);
};
constexpr ScalarAttr scalarAttrs[] = {
    {Status::numCoresAttrId,
     [](const Status& f, Status& t) { t.numCoresIs(f.numCores()); }},
    {Status::isemASizeAttrId,
     [](const Status& f, Status& t) { t.isemASizeIs(f.isemASize()); }},
    {Status::isemDivergentSizeAttrId,
     [](const Status& f, Status& t) { t.isemDivergentSizeIs(f.isemDivergentSize()); }},
    {Status::esemSizeAttrId,
     [](const Status& f, Status& t) { t.esemSizeIs(f.esemSize()); }},
    {Status::tcamProfileNameAttrId,
     [](const Status& f, Status& t) { t.tcamProfileNameIs(f.tcamProfileName()); }},
    {Status::tcamKeyVersionAttrId,
     [](const Status& f, Status& t) { t.tcamKeyVersionIs(f.tcamKeyVersion()); }},
    {Status::ipsecSupportModeAttrId,
     [](const Status& f, Status& t) { t.ipsecSupportModeIs(f.ipsecSupportMode()); }},
    {Status::oldestFapInSystemAttrId,
     [](const Status& f, Status& t) { t.oldestFapInSystemIs(f.oldestFapInSystem()); }},
};

} // namespace

void statusCopy(const Status& from, Status& to) {
   for (auto it = to.fapNameToId().begin(); it != to.fapNameToId().end();) {
      auto name = (it++)->first;
      if (!from.fapId(name)) {
         to.fapIdDel(name);
      }
   }
   for (const auto& [name, id] : from.fapNameToId()) {
      to.fapIdIs(name, id);
   }
   for (auto it = to.fapIdToType().begin(); it != to.fapIdToType().end();) {
      const FapId id = (*it++).first;
      if (!from.fapType(id)) {
         to.fapTypeDel(id);
      }
   }
   for (const auto& [id, type] : from.fapIdToType()) {
      to.fapTypeIs(id, type);
   }
   for (const auto& a : scalarAttrs) {
      a.copy(from, to);
   }
}

ConsistentZelkStatusSm::ConsistentZelkStatusSm(const Velto::Ptr<const Status>& raw,
                                               const Velto::Ptr<Status>& copy)
    : raw_(raw)
    , copy_(copy) {}

Velto::Ptr<ConsistentZelkStatusSm> ConsistentZelkStatusSm::ConsistentZelkStatusSmIs(
    const Velto::Ptr<const Status>& rawStatus,
    const Velto::Ptr<Status>& consistentStatus) {
   return Velto::Ptr<ConsistentZelkStatusSm>(
       new ConsistentZelkStatusSm(rawStatus, consistentStatus));
}

void ConsistentZelkStatusSm::hasNotificationActiveIs(bool active) {
   PtrInterface::hasNotificationActiveIs(active);
   rawSubscription_.activeIs(active, raw_.ptr());
   if (active) {
      sync();
   }
}

void ConsistentZelkStatusSm::sync() {
   // Only a ready raw status is copied: a half-published one would make the
   // copy look ready with fields still missing.
   inStep_ = false;
   if (copy_ && statusReady(raw_.ptr())) {
      statusCopy(*raw_, *copy_);
      inStep_ = true;
   }
}

void ConsistentZelkStatusSm::syncChange(Orv::AttrId id, const Velto::AttrKey& key) {
   if (!copy_ || !inStep_ || !statusReady(raw_.ptr())) {
      sync();
      return;
   }
   // The copy is in step: only the attribute (and key) that changed moves.
   const Status& from = *raw_;
   Status& to = *copy_;
   for (const auto& a : scalarAttrs) {
      if (a.id == id) {
         a.copy(from, to);
         return;
      }
   }
   switch (id) {
   case Status::fapNameToIdAttrId:
      if (key.hasStr) {
         const Velto::String name(key.str);
         if (auto fid = from.fapId(name)) {
            to.fapIdIs(name, *fid);
         } else {
            to.fapIdDel(name);
         }
         return;
      }
      break;
   case Status::fapIdToTypeAttrId:
      if (key.hasNum && key.num <= std::numeric_limits<FapId>::max()) {
         const auto fid = static_cast<FapId>(key.num);
         if (auto type = from.fapType(fid)) {
            to.fapTypeIs(fid, *type);
         } else {
            to.fapTypeDel(fid);
         }
         return;
      }
      break;
   default:
      break;
   }
   // A change this copy cannot place (no key, or one it does not know): all
   // of it, as on activation.
   sync();
}

ZelkStatusWaitSm::ZelkStatusWaitSm(const Velto::Ptr<const Status>& status,
                                   Callback callback)
    : status_(status)
    , callback_(std::move(callback)) {}

void ZelkStatusWaitSm::hasNotificationActiveIs(bool active) {
   PtrInterface::hasNotificationActiveIs(active);
   statusSubscription_.activeIs(active && !fired_, status_.ptr());
   if (active) {
      check();
   }
}

void ZelkStatusWaitSm::check() {
   if (fired_ || !statusReady(status_.ptr())) {
      return;
   }
   fired_ = true;
   statusSubscription_.unsubscribe();
   // The callback may drop the last reference to this object; an object no
   // pointer holds yet must not be disposed of by this guard.
   Velto::Ptr<ZelkStatusWaitSm> keep(references() ? this : nullptr);
   Callback cb = callback_;
   if (cb) {
      cb();
   }
}

} // namespace Hardware::Zelk

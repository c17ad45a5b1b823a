#include "Orv/PtrInterface.h"

#include <atomic>

namespace Orv {

bool PtrInterface::threadSafePointers_ = false;

PtrInterface::~PtrInterface() = default;

void PtrInterface::refInc() const noexcept {
   if (threadSafePointers_) {
      std::atomic_ref<std::uint32_t>(refs_).fetch_add(1, std::memory_order_relaxed);
   } else {
      ++refs_;
   }
}

void PtrInterface::refDec() const noexcept {
   std::uint32_t left;
   if (threadSafePointers_) {
      left =
          std::atomic_ref<std::uint32_t>(refs_).fetch_sub(1, std::memory_order_acq_rel) -
          1;
   } else {
      left = --refs_;
   }
   if (left == 0) {
      const_cast<PtrInterface*>(this)->zeroReferencesIs();
   }
}

std::uint32_t PtrInterface::references() const noexcept {
   return refs_;
}

void PtrInterface::zeroReferencesIs() {
   notifiees_.notifyZeroReferences();
   delete this;
}

PtrInterface::NotifieeConst::~NotifieeConst() {
   unsubscribe();
}

void PtrInterface::NotifieeConst::notifierIs(const Velto::Ptr<const PtrInterface>& n) {
   if (n == notifier_) {
      return;
   }
   unsubscribe();
   notifier_ = n;
   if (hasNotificationActive()) {
      subscribe();
   }
}

void PtrInterface::NotifieeConst::hasNotificationActiveIs(bool active) {
   PtrInterface::hasNotificationActiveIs(active);
   if (active) {
      subscribe();
   } else {
      unsubscribe();
   }
}

void PtrInterface::NotifieeConst::subscribe() {
   if (notifier_ && !subscribed_) {
      notifier_->notifieeList()->subscriberAdd(this);
      subscribed_ = true;
   }
}

void PtrInterface::NotifieeConst::unsubscribe() noexcept {
   if (notifier_ && subscribed_) {
      notifier_->notifieeList()->subscriberRemove(this);
   }
   subscribed_ = false;
}

} // namespace Orv

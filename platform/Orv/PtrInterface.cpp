/*
 * Deletes an object when its last reference goes, and keeps an active notifiee on its notifier's
 * subscriber list.
 */
#include "Orv/PtrInterface.h"

namespace Orv {

PtrInterface::~PtrInterface() = default;

void PtrInterface::lastReferenceGone() const noexcept {
   const_cast<PtrInterface*>(this)->zeroReferencesIs();
}

void PtrInterface::zeroReferencesIs() {
   // Notifiees hear of it while the object is still whole. It then deletes itself, so it must come
   // from new.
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
   // Must come before notifier_ changes, because unsubscribe() finds the old list through it.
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
   // The flag keeps a repeated activation from adding this notifiee twice.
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

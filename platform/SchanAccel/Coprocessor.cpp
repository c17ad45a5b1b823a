/*
 * Carries the ready flag from a status log over to a status object. The adapter's log subscription
 * follows whether its own notifications are active.
 */
#include "SchanAccel/Coprocessor.h"

namespace SchanAccel {

void CoprocessorReadiness::readyIs(bool r) {
   if (r != ready_) {
      ready_ = r;
      notify(readyAttrId);
   }
}

Velto::Ptr<CoprocessorStatusAttrLogAdapterSm>
CoprocessorStatusAttrLogAdapterSm::CoprocessorStatusAttrLogAdapterSmIs(
    const Velto::Ptr<const CoprocessorStatusAttrLog>& attrLog,
    const Velto::Ptr<CoprocessorStatus>& status) {
   return Velto::Ptr<CoprocessorStatusAttrLogAdapterSm>(
       new CoprocessorStatusAttrLogAdapterSm(attrLog, status));
}

void CoprocessorStatusAttrLogAdapterSm::hasNotificationActiveIs(bool active) {
   PtrInterface::hasNotificationActiveIs(active);
   logSubscription_.activeIs(active, log_.ptr());
   // Subscribing alone would miss what the log already held, so the current value is copied once
   // on activation.
   if (active) {
      sync();
   }
}

void CoprocessorStatusAttrLogAdapterSm::sync() {
   if (status_ && log_) {
      status_->readyIs(log_->ready());
   }
}

} // namespace SchanAccel

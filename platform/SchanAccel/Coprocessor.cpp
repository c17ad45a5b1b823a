#include "SchanAccel/Coprocessor.h"

namespace SchanAccel {

void CoprocessorStatus::readyIs(bool r) {
   if (r != ready_) {
      ready_ = r;
      notify(readyAttrId);
   }
}

void CoprocessorStatusAttrLog::readyIs(bool r) {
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

CoprocessorStatusAttrLogAdapterSm::~CoprocessorStatusAttrLogAdapterSm() {
   if (subscribed_ && log_) {
      log_->notifieeList()->subscriberRemove(this);
   }
}

void CoprocessorStatusAttrLogAdapterSm::hasNotificationActiveIs(bool active) {
   PtrInterface::hasNotificationActiveIs(active);
   if (!log_) {
      return;
   }
   if (active && !subscribed_) {
      log_->notifieeList()->subscriberAdd(this);
      subscribed_ = true;
      sync();
   } else if (!active && subscribed_) {
      log_->notifieeList()->subscriberRemove(this);
      subscribed_ = false;
   }
}

void CoprocessorStatusAttrLogAdapterSm::sync() {
   if (status_ && log_) {
      status_->readyIs(log_->ready());
   }
}

} // namespace SchanAccel

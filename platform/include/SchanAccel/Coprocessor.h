#pragma once
// The coprocessor status handed to the hardware-access object, and the
// adapter that feeds it from the platform's coprocessor attribute log.
#include "Orv/Entity.h"
#include "Orv/Slot.h"

namespace SchanAccel {

// Whether the coprocessor is ready, as both the platform's log and the
// agent's local status carry it.
class CoprocessorReadiness : public Orv::Entity {
public:
   static constexpr Orv::AttrId readyAttrId = 130;
   using Orv::Entity::Entity;
   bool ready() const noexcept { return ready_; }
   void readyIs(bool r);

private:
   bool ready_ = false;
};

class CoprocessorStatus : public CoprocessorReadiness {
public:
   using CoprocessorReadiness::CoprocessorReadiness;
};

// The platform's log of coprocessor attribute changes.
class CoprocessorStatusAttrLog : public CoprocessorReadiness {
public:
   using CoprocessorReadiness::CoprocessorReadiness;
};

class CoprocessorStatusAttrLogAdapterSm : public Orv::PtrInterface {
public:
   static Velto::Ptr<CoprocessorStatusAttrLogAdapterSm>
   CoprocessorStatusAttrLogAdapterSmIs(
       const Velto::Ptr<const CoprocessorStatusAttrLog>& attrLog,
       const Velto::Ptr<CoprocessorStatus>& status);

   const Velto::Ptr<const CoprocessorStatusAttrLog>& attrLog() const noexcept {
      return log_;
   }
   const Velto::Ptr<CoprocessorStatus>& coprocessorStatus() const noexcept {
      return status_;
   }

   void hasNotificationActiveIs(bool active) override;

private:
   CoprocessorStatusAttrLogAdapterSm(
       const Velto::Ptr<const CoprocessorStatusAttrLog>& log,
       const Velto::Ptr<CoprocessorStatus>& status)
       : log_(log)
       , status_(status) {}
   void logDispatch(Orv::AttrId, const Velto::AttrKey&) noexcept { sync(); }
   void sync();

   Velto::Ptr<const CoprocessorStatusAttrLog> log_;
   Velto::Ptr<CoprocessorStatus> status_;
   Orv::Slot::Subscription<CoprocessorStatusAttrLogAdapterSm> logSubscription_{
       this, &CoprocessorStatusAttrLogAdapterSm::logDispatch};
};

} // namespace SchanAccel

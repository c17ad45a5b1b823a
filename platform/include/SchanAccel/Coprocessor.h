#pragma once
// The coprocessor status handed to the hardware-access object, and the
// adapter that feeds it from the platform's coprocessor attribute log.
#include "Orv/Entity.h"

namespace SchanAccel {

class CoprocessorStatus : public Orv::Entity {
public:
   static constexpr Orv::AttrId readyAttrId = 130;
   using Orv::Entity::Entity;
   bool ready() const noexcept { return ready_; }
   void readyIs(bool r);

private:
   bool ready_ = false;
};

// The platform's log of coprocessor attribute changes.
class CoprocessorStatusAttrLog : public Orv::Entity {
public:
   static constexpr Orv::AttrId readyAttrId = 130;
   using Orv::Entity::Entity;
   bool ready() const noexcept { return ready_; }
   void readyIs(bool r);

private:
   bool ready_ = false;
};

class CoprocessorStatusAttrLogAdapterSm : public Orv::PtrInterface, private Velto::Subscriber {
public:
   static Velto::Ptr<CoprocessorStatusAttrLogAdapterSm>
   CoprocessorStatusAttrLogAdapterSmIs(const Velto::Ptr<const CoprocessorStatusAttrLog>& attrLog,
                                       const Velto::Ptr<CoprocessorStatus>& status);
   ~CoprocessorStatusAttrLogAdapterSm() override;

   const Velto::Ptr<const CoprocessorStatusAttrLog>& attrLog() const noexcept { return log_; }
   const Velto::Ptr<CoprocessorStatus>& coprocessorStatus() const noexcept { return status_; }

   void hasNotificationActiveIs(bool active) override;

private:
   CoprocessorStatusAttrLogAdapterSm(const Velto::Ptr<const CoprocessorStatusAttrLog>& log,
                                     const Velto::Ptr<CoprocessorStatus>& status)
      : log_(log), status_(status) {}
   void onAttribute(Orv::AttrId, const Velto::AttrKey&) override { sync(); }
   void sync();

   Velto::Ptr<const CoprocessorStatusAttrLog> log_;
   Velto::Ptr<CoprocessorStatus> status_;
   bool subscribed_ = false;
};

} // namespace SchanAccel

#pragma once
// The state machines that keep a consistent local copy of the chip-family
// status and wait until that copy is ready. A status is ready once its oldest
// FAP type is known: before that nothing can size tables for the chips.
#include "HardwareZelk/Status.h"
#include "Orv/Slot.h"

#include <functional>

namespace Hardware::Zelk {

bool statusReady(const Status* status) noexcept;

// Copies every field of `from` into `to`, notifying only what changed.
void statusCopy(const Status& from, Status& to);

class ConsistentZelkStatusSm : public Orv::PtrInterface {
public:
   static Velto::Ptr<ConsistentZelkStatusSm>
   ConsistentZelkStatusSmIs(const Velto::Ptr<const Status>& rawStatus,
                            const Velto::Ptr<Status>& consistentStatus);

   const Velto::Ptr<const Status>& rawStatus() const noexcept { return raw_; }
   // The copy it keeps in step with the raw status.
   const Velto::Ptr<Status>& consistentStatus() const noexcept { return copy_; }

   void hasNotificationActiveIs(bool active) override;

private:
   ConsistentZelkStatusSm(const Velto::Ptr<const Status>& raw,
                          const Velto::Ptr<Status>& copy);
   void rawDispatch(Orv::AttrId id, const Velto::AttrKey& key) noexcept {
      syncChange(id, key);
   }
   void sync();
   void syncChange(Orv::AttrId id, const Velto::AttrKey& key);

   Velto::Ptr<const Status> raw_;
   Velto::Ptr<Status> copy_;
   // The copy matches the raw status as of its last change; until then (not
   // yet ready, or it was unready for a while) the next change copies it all.
   bool inStep_ = false;
   Orv::Slot::Subscription<ConsistentZelkStatusSm> rawSubscription_{
       this, &ConsistentZelkStatusSm::rawDispatch};
};

class ZelkStatusWaitSm : public Orv::PtrInterface {
public:
   using Callback = std::function<void()>;
   ZelkStatusWaitSm(const Velto::Ptr<const Status>& status, Callback callback);

   const Velto::Ptr<const Status>& status() const noexcept { return status_; }
   bool fired() const noexcept { return fired_; }

   // Switching on calls the callback at once when the status is already ready.
   void hasNotificationActiveIs(bool active) override;

private:
   void statusDispatch(Orv::AttrId, const Velto::AttrKey&) noexcept { check(); }
   void check();

   Velto::Ptr<const Status> status_;
   Callback callback_;
   bool fired_ = false;
   Orv::Slot::Subscription<ZelkStatusWaitSm> statusSubscription_{
       this, &ZelkStatusWaitSm::statusDispatch};
};

} // namespace Hardware::Zelk

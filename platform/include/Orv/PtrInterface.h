#pragma once
// The base of every reactive object and entity: the reference count, the
// deletion mark, the notification-active flag and the list of notifiees.
#include "Velto/Ptr.h"
#include "Velto/Publisher.h"
#include "Velto/String.h"

#include <cstdint>

namespace Orv {

using AttrId = Velto::AttrId;
class TypeDescriptor;

class PtrInterface {
public:
   class NotifieeConst;

   PtrInterface() = default;
   PtrInterface(const PtrInterface&) = delete;
   PtrInterface& operator=(const PtrInterface&) = delete;
   virtual ~PtrInterface();

   // The subscribers of this object's attribute changes.
   virtual Velto::Publisher* notifieeList() const noexcept { return &notifiees_; }
   // Called once when the last reference goes; the default disposes of the
   // object after telling its notifiees.
   virtual void zeroReferencesIs();
   virtual const TypeDescriptor* fwkType() const noexcept { return nullptr; }

   // Plain counts: every holder lives on the one event loop, and this
   // platform never turns thread-safe pointers on. Inline, so that a pointer
   // copied in another library is not a call into this one; the last
   // release calls out of line, where the object's own virtual disposes of
   // it, so that no holder's code carries that call inline.
   void refInc() const noexcept { ++refs_; }
   void refDec() const noexcept {
      if (--refs_ == 0) {
         lastReferenceGone();
      }
   }
   std::uint32_t references() const noexcept { return refs_; }

   bool markedForDeletion() const noexcept { return markedForDeletion_; }
   void markedForDeletionIs(bool m) noexcept { markedForDeletion_ = m; }

   bool hasNotificationActive() const noexcept { return notificationActive_; }
   virtual void hasNotificationActiveIs(bool active) { notificationActive_ = active; }

   // Tells every subscriber that attribute `id` changed.
   void notify(AttrId id, const Velto::AttrKey& key = {}) const {
      notifiees_.notify(id, key);
   }

private:
   void lastReferenceGone() const noexcept;
   mutable std::uint32_t refs_ = 0;
   mutable Velto::Publisher notifiees_;
   bool markedForDeletion_ = false;
   bool notificationActive_ = false;
};

// A reactor watching one notifier. It is itself reference-counted and
// unsubscribes when it is given another notifier or destroyed.
class PtrInterface::NotifieeConst : public PtrInterface, public Velto::Subscriber {
public:
   NotifieeConst() = default;
   ~NotifieeConst() override;

   const Velto::Ptr<const PtrInterface>& notifier() const noexcept { return notifier_; }
   virtual void notifierIs(const Velto::Ptr<const PtrInterface>& n);

   void onAttribute(AttrId, const Velto::AttrKey&) override {}
   void onZeroReferences() override {}

   // Subscriptions follow the notification-active flag.
   void hasNotificationActiveIs(bool active) override;

private:
   void subscribe();
   void unsubscribe() noexcept;
   Velto::Ptr<const PtrInterface> notifier_;
   bool subscribed_ = false;
};

} // namespace Orv

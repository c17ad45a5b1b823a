#include "Orv/PtrInterface.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Recorder : Velto::Subscriber {
   std::vector<Velto::AttrId> seen;
   std::function<void()> onCall;
   void onAttribute(Velto::AttrId id, const Velto::AttrKey&) override {
      seen.push_back(id);
      if (onCall) {
         onCall();
      }
   }
};

struct Source : Orv::PtrInterface {};

TEST(Publisher, SubscriberSeesEachChangeInOrder) {
   Velto::Ptr<Source> src(new Source);
   Recorder r;
   src->notifieeList()->subscriberAdd(&r);
   for (Velto::AttrId id : {138u, 258u, 259u, 138u}) {
      src->notify(id);
   }
   EXPECT_EQ(r.seen, (std::vector<Velto::AttrId>{138, 258, 259, 138}));
   src->notifieeList()->subscriberRemove(&r);
}

TEST(Publisher, RemovedDuringNotificationIsNotCalledAfter) {
   Velto::Ptr<Source> src(new Source);
   Recorder first, second;
   first.onCall = [&] { src->notifieeList()->subscriberRemove(&second); };
   src->notifieeList()->subscriberAdd(&first);
   src->notifieeList()->subscriberAdd(&second);
   src->notify(1);
   src->notify(2);
   EXPECT_EQ(first.seen, (std::vector<Velto::AttrId>{1, 2}));
   EXPECT_TRUE(second.seen.empty());
   EXPECT_EQ(src->notifieeList()->subscribers(), 1u);
   src->notifieeList()->subscriberRemove(&first);
}

TEST(Publisher, SelfRemovalDuringNotification) {
   Velto::Ptr<Source> src(new Source);
   Recorder r;
   r.onCall = [&] { src->notifieeList()->subscriberRemove(&r); };
   src->notifieeList()->subscriberAdd(&r);
   src->notify(7);
   src->notify(8);
   EXPECT_EQ(r.seen, (std::vector<Velto::AttrId>{7}));
}

struct Owner : Orv::PtrInterface {
   int handled = 0;
   void handleChange() { ++handled; }
};

TEST(Reactor, ServesOneAttributeAndSkipsOwnerMarkedForDeletion) {
   Velto::Ptr<Source> src(new Source);
   Velto::Ptr<Owner> owner(new Owner);
   Orv::Reactor<Owner> reactor(owner.ptr(), 138, &Owner::handleChange);
   src->notifieeList()->subscriberAdd(&reactor);
   src->notify(137);
   src->notify(138);
   EXPECT_EQ(owner->handled, 1);
   owner->markedForDeletionIs(true);
   src->notify(138);
   EXPECT_EQ(owner->handled, 1);
   src->notifieeList()->subscriberRemove(&reactor);
}

} // namespace

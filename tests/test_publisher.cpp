/*
 * Checks in what order a publisher calls its subscribers, and what happens when the list changes
 * while a notification is under way. Subscribers record what reaches them, and a hook run inside
 * the callback lets a test add or remove others at that moment. The parameterised tests repeat
 * this for several list lengths on a fixture that fills the list before each test and empties it
 * afterwards. The last two tests go through a Subscription held by an owner, which filters by
 * attribute and leaves the list when the owner is destroyed.
 */
#include "Orv/PtrInterface.h"
#include "Orv/Slot.h"

#include <gtest/gtest.h>

#include <functional>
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
   // 138 comes twice, so a repeated id must be delivered again and not merged.
   for (Velto::AttrId id : {138u, 258u, 259u, 138u}) {
      src->notify(id);
   }
   EXPECT_EQ(r.seen, (std::vector<Velto::AttrId>{138, 258, 259, 138}));
   src->notifieeList()->subscriberRemove(&r);
}

TEST(Publisher, RemovedDuringNotificationIsNotCalledAfter) {
   Velto::Ptr<Source> src(new Source);
   Recorder first, second;
   // first is added ahead of second, so this removal happens before second's turn in the same
   // notification.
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

// Subscribers that write their position into one shared call log, so a test
// reads the order in which a notification reached them.
class PublisherOrder : public ::testing::TestWithParam<int> {
protected:
   struct Member : Velto::Subscriber {
      PublisherOrder* t = nullptr;
      int pos = 0;
      std::function<void()> onCall;
      void onAttribute(Velto::AttrId, const Velto::AttrKey&) override {
         t->calls.push_back(pos);
         if (onCall) {
            onCall();
         }
      }
   };

   void SetUp() override {
      // Sized once before any address is handed out: growing the vector later could move the
      // members and leave the publisher with stale pointers.
      members.resize(static_cast<std::size_t>(GetParam()));
      for (std::size_t i = 0; i < members.size(); ++i) {
         members[i].t = this;
         members[i].pos = static_cast<int>(i);
         pub().subscriberAdd(&members[i]);
      }
   }
   // Also goes over members that a test has already removed, so removing an absent subscriber must
   // do nothing.
   void TearDown() override {
      for (auto& m : members) {
         pub().subscriberRemove(&m);
      }
   }

   Velto::Publisher& pub() { return *src->notifieeList(); }
   std::vector<int> notifyOnce() {
      calls.clear();
      src->notify(1);
      return calls;
   }
   static std::vector<int> range(int from, int to) {
      std::vector<int> v;
      for (int i = from; i < to; ++i) {
         v.push_back(i);
      }
      return v;
   }

   Velto::Ptr<Source> src{new Source};
   std::vector<Member> members;
   std::vector<int> calls;
};

TEST_P(PublisherOrder, CalledInTheOrderOfAddingAndOnceEach) {
   const int n = GetParam();
   for (auto& m : members) {
      // SetUp has already added each member; a second add must change neither the count nor its
      // place.
      pub().subscriberAdd(&m);
   }
   EXPECT_EQ(pub().subscribers(), static_cast<std::size_t>(n));
   EXPECT_EQ(notifyOnce(), range(0, n));
}

TEST_P(PublisherOrder, RemovalKeepsTheOrderOfTheRestAndReAddingGoesLast) {
   const int n = GetParam();
   // Every other one, and all of the first three quarters: what is left
   // keeps its order, however the list is squeezed meanwhile.
   std::vector<int> kept;
   for (int i = 0; i < n; ++i) {
      auto& m = members[static_cast<std::size_t>(i)];
      // For n = 9 the bound is 6, so 0 to 5 go, then 6 and 8 as even, and only 7 stays. For n = 1
      // and n = 3 nothing stays.
      if (i % 2 == 0 || i < n * 3 / 4) {
         pub().subscriberRemove(&m);
         EXPECT_FALSE(pub().subscriberHas(&m));
      } else {
         kept.push_back(i);
      }
   }
   EXPECT_EQ(pub().subscribers(), kept.size());
   EXPECT_EQ(notifyOnce(), kept);

   if (!kept.empty()) {
      pub().subscriberRemove(&members[static_cast<std::size_t>(kept.front())]);
      kept.erase(kept.begin());
      EXPECT_EQ(notifyOnce(), kept);
   }
   // Member 0 is even and so always gone by now; for n = 9 the list goes from 7 to empty to 0.
   pub().subscriberAdd(&members[0]);
   kept.push_back(0);
   EXPECT_EQ(notifyOnce(), kept);
   EXPECT_TRUE(pub().subscriberHas(&members[0]));
   EXPECT_EQ(pub().subscribers(), kept.size());
}

TEST_P(PublisherOrder, RemovedDuringNotificationIsSkippedThenAndAfter) {
   const int n = GetParam();
   // The first one removes itself and the last one; the middle is untouched.
   members[0].onCall = [&] {
      pub().subscriberRemove(&members[0]);
      pub().subscriberRemove(&members.back());
   };
   // A member logs its position before its hook runs, so with n = 1 the only one still appears
   // although it removes itself; range(0, 0) would be empty.
   std::vector<int> expected = n == 1 ? std::vector<int>{0} : range(0, n - 1);
   EXPECT_EQ(notifyOnce(), expected);
   expected.erase(expected.begin());
   EXPECT_EQ(notifyOnce(), expected);
   EXPECT_EQ(pub().subscribers(), expected.size());
}

TEST_P(PublisherOrder, AddedDuringNotificationIsCalledFromTheNextOne) {
   const int n = GetParam();
   Member late;
   late.t = this;
   late.pos = n;
   // Removed and added again in one call: it moves behind the newcomer.
   members.back().onCall = [&] {
      pub().subscriberAdd(&late);
      pub().subscriberRemove(&members[0]);
      pub().subscriberAdd(&members[0]);
      // Without this the second round would move member 0 again, and it would miss that round.
      members.back().onCall = nullptr;
   };
   EXPECT_EQ(notifyOnce(), range(0, n));
   // For n = 3 the first round is 0, 1, 2 and the second 1, 2, 3, 0, where 3 is the newcomer.
   std::vector<int> expected = range(1, n + 1);
   expected.push_back(0);
   EXPECT_EQ(notifyOnce(), expected);
   // TearDown goes over members only, so this local has to leave the list before it goes out of
   // scope.
   pub().subscriberRemove(&late);
}

INSTANTIATE_TEST_SUITE_P(Counts, PublisherOrder, ::testing::Values(1, 3, 9, 200));

// What the generated code does: a subscription into a dispatcher that serves
// one attribute and leaves an owner marked for deletion alone.
struct Owner : Orv::PtrInterface {
   int handled = 0;
   void handleChange() { ++handled; }
   void changeDispatch(Orv::AttrId id, const Velto::AttrKey&) noexcept {
      if (id != 138 || markedForDeletion()) {
         return;
      }
      handleChange();
   }
   Orv::Slot::Subscription<Owner> changeSubscription_{this, &Owner::changeDispatch};
};

TEST(Subscription, ServesOneAttributeAndSkipsOwnerMarkedForDeletion) {
   Velto::Ptr<Source> src(new Source);
   Velto::Ptr<Owner> owner(new Owner);
   owner->changeSubscription_.subscribe(src.ptr());
   src->notify(137);
   src->notify(138);
   EXPECT_EQ(owner->handled, 1);
   owner->markedForDeletionIs(true);
   src->notify(138);
   EXPECT_EQ(owner->handled, 1);
}

TEST(Subscription, AnOwnerThatGoesLeavesThePublisher) {
   Velto::Ptr<Source> src(new Source);
   Velto::Ptr<Owner> owner(new Owner);
   owner->changeSubscription_.subscribe(src.ptr());
   EXPECT_EQ(src->notifieeList()->subscribers(), 1u);
   owner = nullptr;
   EXPECT_EQ(src->notifieeList()->subscribers(), 0u);
   // A subscription left behind would make this call into a destroyed owner.
   src->notify(138);
}

} // namespace

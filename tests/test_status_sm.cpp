// The consistent copy of the chip status: what its subscribers see as the raw
// status is published, changed, and taken back.
#include "HardwareZelk/StatusSm.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Hardware::Zelk;

// One notification as a subscriber sees it: the attribute and its key.
struct Seen {
   Orv::AttrId id;
   // Text keys are kept as they are and numeric ones become decimal text, so a change to FAP id 2
   // reads "2". An attribute without a key leaves this empty.
   std::string key;
   // Memberwise equality lets whole vectors be compared, so a missing, extra or reordered
   // notification fails a test.
   friend bool operator==(const Seen&, const Seen&) = default;
   // GoogleTest finds this through argument-dependent lookup and uses it to print mismatches, for
   // example an attribute id followed by [Fap9].
   friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
      return os << s.id << "[" << s.key << "]";
   }
};

// Appends notifications in arrival order and filters nothing, so an unexpected attribute shows up
// as well.
struct Recorder : Velto::Subscriber {
   std::vector<Seen> seen;
   void onAttribute(Orv::AttrId id, const Velto::AttrKey& key) override {
      // A text key is preferred over a number. It is copied into a std::string, so the record does
      // not depend on storage that belongs to the notification.
      seen.push_back({id, key.hasStr   ? std::string(key.str)
                          : key.hasNum ? std::to_string(key.num)
                                       : std::string()});
   }
};

// Tests write to raw, the state machine carries the values over, and the watcher subscribes to
// copy alone, so whatever it records came through the state machine. No state machine exists until
// activate() is called, which lets a test publish before or after that point.
class ConsistentStatus : public ::testing::Test {
protected:
   void SetUp() override { copy->notifieeList()->subscriberAdd(&watcher); }
   // Uses whichever status copy points to at the end, since one test replaces it. The watcher is
   // destroyed before copy and therefore has to be unsubscribed first.
   void TearDown() override { copy->notifieeList()->subscriberRemove(&watcher); }

   // Making the state machine and switching it on are separate steps; a test can later switch the
   // same one off and on again.
   void activate() {
      sm = ConsistentZelkStatusSm::ConsistentZelkStatusSmIs(raw, copy);
      sm->hasNotificationActiveIs(true);
   }
   // A chip of `faps` FAPs, ready.
   void publish(int faps) {
      for (int i = 0; i < faps; ++i) {
         raw->fapIdIs("Fap" + std::to_string(i), static_cast<FapId>(i));
         raw->fapTypeIs(static_cast<FapId>(i), fapTypeJericho2_);
      }
      raw->numCoresIs(2);
      raw->isemASizeIs(1024);
      raw->tcamProfileNameIs("default");
      // Set last on purpose: a known oldest FAP type is what marks the raw status as ready. If it
      // came first, an active state machine would begin copying a status that is still being
      // filled in.
      raw->oldestFapInSystemIs(fapTypeJericho2_);
   }
   // Compares attribute by attribute, and the maps as a whole, so an entry left over in the copy
   // fails as surely as a missing one. An attribute that is not listed here goes unchecked.
   void expectSameAsRaw() const {
      EXPECT_EQ(copy->oldestFapInSystem(), raw->oldestFapInSystem());
      EXPECT_EQ(copy->fapNameToId(), raw->fapNameToId());
      EXPECT_EQ(copy->fapIdToType(), raw->fapIdToType());
      EXPECT_EQ(copy->numCores(), raw->numCores());
      EXPECT_EQ(copy->isemASize(), raw->isemASize());
      EXPECT_EQ(copy->isemDivergentSize(), raw->isemDivergentSize());
      EXPECT_EQ(copy->esemSize(), raw->esemSize());
      EXPECT_EQ(copy->tcamProfileName(), raw->tcamProfileName());
      EXPECT_EQ(copy->tcamKeyVersion(), raw->tcamKeyVersion());
   }

   Velto::Ptr<Status> raw = Velto::make<Status>("raw");
   Velto::Ptr<Status> copy = Velto::make<Status>("consistent");
   Velto::Ptr<ConsistentZelkStatusSm> sm;
   Recorder watcher;
};

TEST_F(ConsistentStatus, NothingIsCopiedUntilTheRawStatusIsReadyThenAllOfItReadyLast) {
   activate();
   // Three writes while the oldest FAP type is still unset: none of them may reach the copy or its
   // subscriber.
   raw->fapIdIs("Fap0", 0);
   raw->fapTypeIs(0, fapTypeQax_);
   raw->esemSizeIs(64);
   EXPECT_TRUE(watcher.seen.empty());
   EXPECT_TRUE(copy->fapNameToId().empty());

   raw->oldestFapInSystemIs(fapTypeQax_);
   expectSameAsRaw();
   ASSERT_FALSE(watcher.seen.empty());
   // The readiness attribute has to be the final notification, so a subscriber that waits for it
   // finds everything else already in place.
   EXPECT_EQ(watcher.seen.back(), (Seen{Status::oldestFapInSystemAttrId, ""}));
}

TEST_F(ConsistentStatus, SwitchedOnOverAReadyStatusCopiesAll) {
   publish(4);
   // Nothing changes in raw after this call, so the copying has to come from the switching on
   // itself.
   activate();
   expectSameAsRaw();
   EXPECT_EQ(watcher.seen.back(), (Seen{Status::oldestFapInSystemAttrId, ""}));
}

// Once in step, each change of the raw status reaches the copy's subscribers
// as that one change, with its key.
TEST_F(ConsistentStatus, EachChangeReachesTheCopyAsItself) {
   struct Case {
      const char* what;
      std::function<void(Status&)> change;
      std::vector<Seen> seen;
   };
   // Each case starts from publish(4): FAPs 0 to 3 of one type, 2 cores and the "default" profile.
   // The expected list is exact and follows the order of the writes, so adding a FAP gives name
   // then type, and removing one gives type then name. Moving Fap3 from id 3 to 7 touches the name
   // map alone and gives a single entry. Setting the core count to its present value gives none.
   const std::vector<Case> cases = {
       {"a FAP changes type",
        [](Status& s) { s.fapTypeIs(2, fapTypeQux_); },
        {{Status::fapIdToTypeAttrId, "2"}}},
       {"a FAP is added",
        [](Status& s) {
           s.fapIdIs("Fap9", 9);
           s.fapTypeIs(9, fapTypeJericho_);
        },
        {{Status::fapNameToIdAttrId, "Fap9"}, {Status::fapIdToTypeAttrId, "9"}}},
       {"a FAP is removed",
        [](Status& s) {
           s.fapTypeDel(1);
           s.fapIdDel("Fap1");
        },
        {{Status::fapIdToTypeAttrId, "1"}, {Status::fapNameToIdAttrId, "Fap1"}}},
       {"a FAP name moves to another id",
        [](Status& s) { s.fapIdIs("Fap3", 7); },
        {{Status::fapNameToIdAttrId, "Fap3"}}},
       {"sizes and profile",
        [](Status& s) {
           s.numCoresIs(4);
           s.isemASizeIs(2048);
           s.isemDivergentSizeIs(512);
           s.esemSizeIs(256);
           s.tcamProfileNameIs("l3");
        },
        {{Status::numCoresAttrId, ""},
         {Status::isemASizeAttrId, ""},
         {Status::isemDivergentSizeAttrId, ""},
         {Status::esemSizeAttrId, ""},
         {Status::tcamProfileNameAttrId, ""}}},
       {"the TCAM key version",
        [](Status& s) { s.tcamKeyVersionIs(3); },
        {{Status::tcamKeyVersionAttrId, ""}}},
       {"the oldest FAP type",
        [](Status& s) { s.oldestFapInSystemIs(fapTypeArad_); },
        {{Status::oldestFapInSystemAttrId, ""}}},
       {"a value set to what it is", [](Status& s) { s.numCoresIs(s.numCores()); }, {}},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // A fresh pair of statuses for each case keeps one case's changes out of the next.
      raw = Velto::make<Status>("raw");
      // The watcher leaves the old copy before the pointer is reassigned, as that may release the
      // object it is subscribed to.
      copy->notifieeList()->subscriberRemove(&watcher);
      copy = Velto::make<Status>("consistent");
      copy->notifieeList()->subscriberAdd(&watcher);
      publish(4);
      activate();
      // Drops the notifications of the initial full copy, leaving only those caused by the change
      // under test.
      watcher.seen.clear();
      c.change(*raw);
      EXPECT_EQ(watcher.seen, c.seen);
      expectSameAsRaw();
   }
}

TEST_F(ConsistentStatus, AStatusUnreadyForAWhileIsCopiedWholeWhenReadyAgain) {
   publish(4);
   activate();
   // Going back to the unknown type makes the raw status unready. That value is not passed on.
   raw->oldestFapInSystemIs(fapTypeUnknown_);
   // Unready: the copy keeps what it had.
   EXPECT_EQ(copy->oldestFapInSystem(), fapTypeJericho2_);
   raw->fapTypeDel(0);
   raw->fapIdDel("Fap0");
   raw->fapTypeIs(3, fapTypeQax_);
   raw->esemSizeIs(99);
   // Raw is down to three FAPs by now, while the copy still holds the four from before.
   EXPECT_EQ(copy->fapIdToType().size(), 4u);

   // Becoming ready again must bring over removals as well as new values: Fap0 has to vanish from
   // both maps of the copy.
   raw->oldestFapInSystemIs(fapTypeQax_);
   expectSameAsRaw();
}

TEST_F(ConsistentStatus, SwitchedOffItCopiesNothingAndCatchesUpWhenOnAgain) {
   publish(4);
   activate();
   // The state machine stays in existence while off, so the change to FAP 1 goes unseen. Switching
   // it on again compares against the present raw status and needs no record of what was missed.
   sm->hasNotificationActiveIs(false);
   raw->fapTypeIs(1, fapTypeQux_);
   EXPECT_EQ(copy->fapType(1), fapTypeJericho2_);
   sm->hasNotificationActiveIs(true);
   expectSameAsRaw();
}

} // namespace

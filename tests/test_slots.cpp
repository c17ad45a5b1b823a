// The slot kit with a fake hosted type: creators, setters and deleters of
// every kind, their identity rules and their exception paths.
#include "Orv/Slot.h"
#include "Qox/SmControl.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Orv::Slot::Kind;

// Drives slot holders of three kinds with a hosted object that writes its switching and its end to
// one shared log, then compares that log with the order each rule requires. The Creator template
// hands a slot two callables, one that compares the held object with the new inputs and one that
// builds a replacement; tests feed it changed inputs and forced exceptions. The log, the id
// counter, the failure switches and the probe are static, so the fixture resets them before each
// of its tests.
std::vector<std::string>& events() {
   static std::vector<std::string> e;
   return e;
}

class Input : public Orv::PtrInterface {};

// A hosted object that reports the inputs it was built from, logs its
// switching and its end, and fails on request.
class Fake : public Orv::PtrInterface, public Orv::AllocTracked<Fake> {
public:
   // Source of the ids in the log. An id is taken in the first member initializer, before the
   // constructor body can throw, so a failed construction uses one up as well.
   static inline int serial = 0;
   static inline bool failCreator = false;
   static inline bool failConstructor = false;
   static inline bool failSwitch = false;
   // While set, a switch records whether this slot held the object then.
   static inline const Velto::Ptr<Fake>* probe = nullptr;

   Fake(const Velto::Ptr<Input>& in, const Velto::String& name, std::uint32_t n,
        const Qox::SmControl& c)
       : id_(++serial)
       , in_(in)
       , name_(name)
       , n_(n)
       , control_(c) {
      // By now the members are built, so they are destroyed again, but the destructor body of a
      // half-made object does not run. Hence a throwing constructor leaves no "gone" entry.
      if (failConstructor) {
         throw std::runtime_error("constructor");
      }
   }
   // The two short forms delegate to the full constructor, so they also take an id and obey
   // failConstructor.
   explicit Fake(const Velto::String& name)
       : Fake(nullptr, name, 0, {}) {}
   Fake()
       : Fake(nullptr, "", 0, {}) {}
   ~Fake() override { events().push_back("gone " + std::to_string(id_)); }

   static Velto::Ptr<Fake> FakeIs(const Velto::Ptr<Input>& in, const Velto::String& name,
                                  std::uint32_t n, const Qox::SmControl& c) {
      // Thrown before the allocation, so this failure uses up no id and leaves nothing to release.
      if (failCreator) {
         throw std::runtime_error("creator");
      }
      return Velto::Ptr<Fake>(new Fake(in, name, n, c));
   }

   void hasNotificationActiveIs(bool on) override {
      std::string e = std::string(on ? "on " : "off ") + std::to_string(id_);
      // The probe points at the slot's own pointer, so this reads what the slot holds at the
      // moment of the switch, not when the probe was set.
      if (probe) {
         e += probe->ptr() == this ? " stored" : " unstored";
      }
      events().push_back(e);
      // The entry is logged before the throw and the base is told only after it, so a failed
      // switch shows in the log but never reaches the base class.
      if (failSwitch) {
         throw std::runtime_error("switch");
      }
      Orv::PtrInterface::hasNotificationActiveIs(on);
   }

   int id() const { return id_; }
   Velto::Ptr<Input> in() const { return in_; }
   const Velto::String& name() const { return name_; }
   std::uint32_t n() const { return n_; }
   const Qox::SmControl& control() const { return control_; }
   void controlIs(const Qox::SmControl& c) { control_ = c; }

private:
   int id_;
   Velto::Ptr<Input> in_;
   Velto::String name_;
   std::uint32_t n_;
   Qox::SmControl control_;
};

// Tests compare this with an earlier reading instead of with zero, so a difference of 1 means one
// more object is alive.
long live() {
   return Fake::memAllocationTracker_.live.load();
}

// A creator as the generator writes it: three identity inputs compared in
// order, the control value refreshed.
template <Kind K>
struct Creator {
   Orv::Slot::Holder<Fake, K> slot;

   Velto::Ptr<Fake> is(const Velto::Ptr<Input>& in, const Velto::String& name,
                       std::uint32_t n, const Qox::SmControl& c) {
      return slot.is(
          [&](Fake& h) {
             // A mismatch only clears the flag; returning early would skip the control refresh
             // below. With name "a" held and "b" asked for together with control 7, the old object
             // must still end up with 7, which runCreatorCases checks.
             bool same = true;
             if (!Orv::Slot::samePtr<const Input>(h.in(), in.ptr())) {
                same = false;
             }
             if (!Orv::Slot::sameValue(h.name(), name)) {
                same = false;
             }
             if (!Orv::Slot::sameValue(h.n(), n)) {
                same = false;
             }
             h.controlIs(c);
             return same;
          },
          [&] {
             // Only this branch goes through the static creator, so failCreator affects the sm
             // kind alone, while failConstructor reaches both. The branch not chosen is discarded,
             // so the two may return different types.
             if constexpr (K == Kind::sm) {
                return Fake::FakeIs(in, name, n, c);
             } else {
                return Orv::Slot::construct<Fake>(in, name, n, c);
             }
          });
   }
};

class SlotTest : public ::testing::Test {
protected:
   // Restarting the ids at 1 lets tests write entries such as "gone 1" literally.
   void SetUp() override {
      events().clear();
      Fake::serial = 0;
      Fake::failCreator = Fake::failConstructor = Fake::failSwitch = false;
      Fake::probe = nullptr;
      liveBefore_ = live();
   }
   // A fatal assertion leaves a test body before its own cleanup. Without this a switch could stay
   // set, or the probe could point into a slot that is already destroyed.
   void TearDown() override {
      Fake::failCreator = Fake::failConstructor = Fake::failSwitch = false;
      Fake::probe = nullptr;
   }
   long liveBefore_ = 0;
};

// Only byte0 varies, and the tests read it back to see which control an object received last.
Qox::SmControl control(std::uint8_t b) {
   return Qox::SmControl{nullptr, 0, "", b, 0};
}

// The creator rules that both creating kinds share, one row per case:
// a first call, a second call with some inputs changed, what must follow.
struct CreatorCase {
   const char* what;
   bool nullInputFirst;
   // Takes precedence over otherInput: the second call then passes null whatever in2 is.
   bool nullInputSecond;
   bool otherInput;   // the second call passes another Input object
   const char* name2; // the second call's name
   std::uint32_t n2;  // the second call's number
   std::uint8_t ctl2; // the second call's control (the first passes 3)
   // The expected outcome: true if the second call must put a new object into the slot.
   bool rebuilt;
};

// The first call passes name "a", number 1 and control 3, so a row ending in "b", 1, 3 changes the
// name alone, and "a", 1, 7 changes the control alone.
const CreatorCase creatorCases[] = {
    {"identical inputs keep the object", false, false, false, "a", 1, 3, false},
    {"another object rebuilds", false, false, true, "a", 1, 3, true},
    {"another name rebuilds", false, false, false, "b", 1, 3, true},
    {"another number rebuilds", false, false, false, "a", 2, 3, true},
    {"a changed control alone keeps the object", false, false, false, "a", 1, 7, false},
    {"control and an identity input change together", false, false, false, "b", 1, 7,
     true},
    {"null equals null", true, true, false, "a", 1, 3, false},
    {"null against an object rebuilds", true, false, false, "a", 1, 3, true},
    {"an object against null rebuilds", false, true, false, "a", 1, 3, true},
};

template <Kind K>
void runCreatorCases() {
   for (const auto& c : creatorCases) {
      SCOPED_TRACE(c.what);
      events().clear();
      Creator<K> cr;
      auto in1 = Velto::make<Input>();
      auto in2 = c.otherInput ? Velto::make<Input>() : in1;
      // Holding the first object keeps it alive past its replacement, so the comparison below is
      // between two live objects and no "gone" entry gets into the log.
      auto first = cr.is(c.nullInputFirst ? nullptr : in1, "a", 1, control(3));
      ASSERT_TRUE(first);
      // The counter is not reset between rows, so the expected entries are built from ids read
      // back here and not from fixed numbers.
      const int firstId = first->id();
      auto second =
          cr.is(c.nullInputSecond ? nullptr : in2, c.name2, c.n2, control(c.ctl2));
      ASSERT_TRUE(second);
      EXPECT_EQ(cr.slot.get(), second);
      // The held object always receives the new control value, also when
      // it is then replaced.
      EXPECT_EQ(first->control().byte0, c.ctl2);
      // A kept object must not be switched on a second time, so the log holds just the entry of
      // the first call.
      if (!c.rebuilt) {
         EXPECT_EQ(first, second);
         EXPECT_EQ(events(), (std::vector<std::string>{"on " + std::to_string(firstId)}));
      } else {
         EXPECT_NE(first, second);
         EXPECT_EQ(second->control().byte0, c.ctl2);
         // The replaced object is never switched off; `first` still holds it.
         EXPECT_TRUE(first->hasNotificationActive());
         EXPECT_EQ(events(),
                   (std::vector<std::string>{"on " + std::to_string(firstId),
                                             "on " + std::to_string(second->id())}));
      }
   }
}

TEST_F(SlotTest, StateMachineCreatorIdentity) {
   runCreatorCases<Kind::sm>();
}
TEST_F(SlotTest, ConstructedObjectCreatorIdentity) {
   runCreatorCases<Kind::object>();
}

TEST_F(SlotTest, ReplacedObjectHeldByNobodyElseGoesBeforeTheNewOneIsSwitchedOn) {
   Creator<Kind::sm> cr;
   // The returned reference is dropped at once, which leaves the slot as the sole owner. Storing
   // the second object therefore destroys the first.
   cr.is(nullptr, "a", 1, {});
   events().clear();
   cr.is(nullptr, "b", 1, {});
   EXPECT_EQ(events(), (std::vector<std::string>{"gone 1", "on 2"}));
}

TEST_F(SlotTest, StateMachineIsStoredBeforeItIsSwitchedOnAndAnObjectAfter) {
   {
      Creator<Kind::sm> cr;
      // This relies on get() returning a reference to the slot's own pointer. The slot is still
      // empty here, and the probe has to see it filled later.
      Fake::probe = &cr.slot.get();
      cr.is(nullptr, "a", 1, {});
      Fake::probe = nullptr;
      EXPECT_EQ(events(), (std::vector<std::string>{"on 1 stored"}));
   }
   // Leaving the block destroyed object 1 and logged its end, so that entry is dropped. The ids
   // run on, which makes the next object number 2.
   events().clear();
   Creator<Kind::object> cr;
   Fake::probe = &cr.slot.get();
   cr.is(nullptr, "a", 1, {});
   Fake::probe = nullptr;
   EXPECT_EQ(events(), (std::vector<std::string>{"on 2 unstored"}));
}

TEST_F(SlotTest, EntitySetterWithoutArgumentNeverReplaces) {
   Orv::Slot::Holder<Fake, Kind::object> slot;
   auto make = [] { return Orv::Slot::construct<Fake>(); };
   auto any = [](Fake&) { return true; };
   auto e = slot.is(any, make);
   e->markedForDeletionIs(true); // whatever state the entity is in
   EXPECT_EQ(slot.is(any, make), e);
   // The counter still at 1 shows that the second call did not even build a candidate.
   EXPECT_EQ(Fake::serial, 1);
   EXPECT_EQ(events(), (std::vector<std::string>{"on 1"}));
}

TEST_F(SlotTest, NamedSetterReplacesOnlyOnAnotherName) {
   Orv::Slot::Holder<Fake, Kind::object> slot;
   // Each call makes its own string, so a name is matched by its value and not by its address.
   auto named = [&](const char* n) {
      Velto::String name(n);
      return slot.is([&](Fake& h) { return Orv::Slot::sameValue(h.name(), name); },
                     [&] { return Orv::Slot::construct<Fake>(name); });
   };
   auto a = named("a");
   EXPECT_EQ(named("a"), a);
   auto b = named("b");
   EXPECT_NE(a, b);
   EXPECT_EQ(b->name(), "b");
   EXPECT_EQ(slot.get(), b);
   // The old entity was not switched off; the new one was switched on while
   // the old one was still held.
   EXPECT_TRUE(a->hasNotificationActive());
   EXPECT_EQ(events(), (std::vector<std::string>{"on 1", "on 2"}));
}

TEST_F(SlotTest, Deleters) {
   Orv::Slot::Holder<Fake, Kind::sm> sm;
   Orv::Slot::Holder<Fake, Kind::object> obj;
   Orv::Slot::Holder<Fake, Kind::ref> ref;
   // Deleting from an empty slot yields null and switches nothing, whatever the kind.
   EXPECT_FALSE(sm.del());
   EXPECT_FALSE(obj.del());
   EXPECT_FALSE(ref.del());
   EXPECT_TRUE(events().empty());

   auto any = [](Fake&) { return true; };
   // The three objects are made in this order, so sm holds 1, obj holds 2 and ref holds 3.
   sm.is(any, [] { return Fake::FakeIs(nullptr, "", 0, {}); });
   obj.is(any, [] { return Orv::Slot::construct<Fake>(); });
   ref.set(Velto::make<Fake>());
   events().clear();

   auto s = sm.del();
   auto o = obj.del();
   auto r = ref.del();
   EXPECT_FALSE(sm.get());
   EXPECT_FALSE(obj.get());
   EXPECT_FALSE(ref.get());
   // Only the state-machine deleter switches off; the caller now holds all.
   EXPECT_EQ(events(), (std::vector<std::string>{"off 1"}));
   // A count of one means that the slot and the deleter have both let go.
   EXPECT_EQ(s->references(), 1u);
   EXPECT_TRUE(o->hasNotificationActive());
   events().clear();
   // Dropping the references one by one fixes the order of the "gone" entries.
   s = nullptr;
   o = nullptr;
   r = nullptr;
   EXPECT_EQ(events(), (std::vector<std::string>{"gone 1", "gone 2", "gone 3"}));
}

TEST_F(SlotTest, DeleterHookRunsAfterEmptyingAndBeforeSwitchingOff) {
   Orv::Slot::Holder<Fake, Kind::sm> sm;
   // The third callable runs once the object is stored and before it is switched on, hence
   // "stored" ahead of "on 1".
   sm.is([](Fake&) { return true; }, [] { return Fake::FakeIs(nullptr, "", 0, {}); },
         [&] { events().push_back(sm.get() ? "stored" : "empty"); });
   sm.del([&] { events().push_back(sm.get() ? "held" : "emptied"); });
   // The caller dropped the returned reference at once.
   EXPECT_EQ(events(),
             (std::vector<std::string>{"stored", "on 1", "emptied", "off 1", "gone 1"}));
}

TEST_F(SlotTest, ReferenceSetterTakesTheNewReferenceFirst) {
   Orv::Slot::Holder<Fake, Kind::ref> ref;
   // Checked without running the call. It holds only if making the argument and setting it both
   // cannot throw.
   static_assert(noexcept(ref.set(Velto::Ptr<Fake>())));
   ref.set(Velto::make<Fake>());
   // Setting the slot to the object it alone holds must not free it.
   ref.set(ref.get());
   ASSERT_TRUE(ref.get());
   EXPECT_EQ(ref.get()->references(), 1u);
   // Null empties the slot. The log ends with the destruction alone, because this kind switches
   // its object neither on nor off.
   ref.set(nullptr);
   EXPECT_EQ(events(), (std::vector<std::string>{"gone 1"}));
}

// The exception paths: each leaves the slot as it was and the allocation
// tracker balanced.
struct FailureCase {
   const char* what;
   // Picks which of the two creators the row uses; a kind other than sm takes the object path.
   Kind kind;
   // The static switch to set, which is on only around the call that must fail.
   bool* fail;
   const char* message;
   // What the failing call alone may log, since the log is cleared just before it.
   std::vector<std::string> events;
};

TEST_F(SlotTest, ExceptionPathsLeaveSlotAndTrackerBalanced) {
   // The held object has id 1 and the failed replacement id 2. A throwing activation comes after
   // construction, so the replacement logs its switch and is then destroyed: "on 2", "gone 2".
   const FailureCase cases[] = {
       {"throwing static creator", Kind::sm, &Fake::failCreator, "creator", {}},
       {"throwing constructor", Kind::object, &Fake::failConstructor, "constructor", {}},
       {"throwing activation",
        Kind::object,
        &Fake::failSwitch,
        "switch",
        {"on 2", "gone 2"}},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Fake::serial = 0;
      // Read before the row makes its object, so exactly one more may be alive after the failure.
      const long before = live();
      Creator<Kind::sm> sm;
      Creator<Kind::object> obj;
      auto held =
          c.kind == Kind::sm ? sm.is(nullptr, "a", 1, {}) : obj.is(nullptr, "a", 1, {});
      // An unchanged count later shows that the failed call neither dropped the slot's reference
      // nor left an extra one behind.
      const auto refsBefore = held->references();
      events().clear();
      *c.fail = true;
      try {
         if (c.kind == Kind::sm) {
            sm.is(nullptr, "b", 1, {});
         } else {
            obj.is(nullptr, "b", 1, {});
         }
         ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
         EXPECT_STREQ(e.what(), c.message);
      }
      *c.fail = false;
      EXPECT_EQ(c.kind == Kind::sm ? sm.slot.get() : obj.slot.get(), held);
      EXPECT_EQ(held->references(), refsBefore);
      EXPECT_EQ(events(), c.events);
      EXPECT_EQ(live(), before + 1); // only `held`
   }
   // The slots and `held` end with each row, so nothing may remain alive here.
   EXPECT_EQ(live(), liveBefore_);
}

TEST_F(SlotTest, StateMachineDeleterWhoseSwitchOffThrowsReleasesTheObject) {
   Creator<Kind::sm> sm;
   sm.is(nullptr, "a", 1, {});
   Fake::failSwitch = true;
   // The slot is emptied before the switch-off, and the exception keeps the reference from
   // reaching the caller. Unwinding therefore drops the last one, which logs "gone 1" after "off
   // 1".
   EXPECT_THROW(sm.slot.del(), std::runtime_error);
   Fake::failSwitch = false;
   EXPECT_FALSE(sm.slot.get());
   EXPECT_EQ(events(), (std::vector<std::string>{"on 1", "off 1", "gone 1"}));
   EXPECT_EQ(live(), liveBefore_);
}

TEST_F(SlotTest, PointerIdentityAfterConversionToTheDeclaredType) {
   struct Pad {
      virtual ~Pad() = default;
      long pad = 0;
   };
   struct Both : Pad, Input {};
   Velto::Ptr<Both> both(new Both);
   Velto::Ptr<Input> asInput(both.ptr());
   // Input is the second base, so its address differs from the object's.
   ASSERT_NE(static_cast<const void*>(asInput.ptr()),
             static_cast<const void*>(both.ptr()));
   // The first argument has to be converted to Input before the comparison; the raw addresses
   // differ although the object is the same.
   EXPECT_TRUE(Orv::Slot::samePtr<const Input>(both, asInput.ptr()));
   // Converting a null pointer to its second base gives null again, not null plus the offset of
   // that base.
   EXPECT_TRUE(Orv::Slot::samePtr<const Input>(static_cast<Both*>(nullptr), nullptr));
   EXPECT_FALSE(Orv::Slot::samePtr<const Input>(both, nullptr));
}

TEST_F(SlotTest, SubscriptionFollowsThePublisher) {
   struct Owner {
      std::vector<Orv::AttrId> seen;
      void dispatch(Orv::AttrId id, const Velto::AttrKey&) noexcept {
         seen.push_back(id);
      }
   } owner;
   Orv::Slot::Subscription<Owner> sub(&owner, &Owner::dispatch);
   auto a = Velto::make<Input>();
   auto b = Velto::make<Input>();
   sub.follow(a.ptr());
   a->notify(1);
   // Following b also ends the subscription to a, so the 2 sent by a is missed and the 3 sent by b
   // arrives.
   sub.follow(b.ptr());
   a->notify(2);
   b->notify(3);
   sub.activeIs(false, b.ptr());
   b->notify(4);
   EXPECT_FALSE(sub.subscribed());
   sub.activeIs(true, b.ptr());
   // A repeated activation must not subscribe twice; otherwise 5 would be seen twice and the list
   // would count two subscribers.
   sub.activeIs(true, b.ptr());
   b->notify(5);
   EXPECT_EQ(owner.seen, (std::vector<Orv::AttrId>{1, 3, 5}));
   EXPECT_EQ(b->notifieeList()->subscribers(), 1u);
   sub.follow(nullptr);
   EXPECT_EQ(b->notifieeList()->subscribers(), 0u);
}

// An allocation record is found by the type's qualified name, spelt alike
// in every library of a build, templates and types of no namespace included.
TEST(AllocationRecord, IsNamedForTheQualifiedType) {
   static_assert(Orv::allocTrackTypeName<Orv::PtrInterface>() == "Orv::PtrInterface");
   static_assert(Orv::allocTrackTypeName<Velto::Ptr<Orv::PtrInterface>>() ==
                 "Velto::Ptr<Orv::PtrInterface>");
   static_assert(Orv::allocTrackTypeName<int>() == "int");
   // The compilers spell the anonymous namespace differently.
   const std::string_view fake = Fake::memAllocationTracker_.typeName;
   EXPECT_TRUE(fake.ends_with("anonymous}::Fake") ||
               fake.ends_with("anonymous namespace)::Fake"))
       << fake;
   EXPECT_EQ(fake, Orv::allocTrackTypeName<Fake>());
   // Comparing addresses shows that the lookup by name finds the type's own record and not a
   // second one of the same name.
   EXPECT_EQ(&Orv::AllocTrackTypeInfo::forType(fake), &Fake::memAllocationTracker_);
}

} // namespace

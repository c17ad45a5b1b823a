// A class generated from the sample table: its member names, reflection by
// identifier, its subscriptions, its input structs, and the activation and
// teardown walks.
#include "Cordb/EntityManager.h"
#include "Siblings/Journal.h"
#include "fixtures/SampleInner.h"
#include "fixtures/SampleOwner.h"
#include "generated/Sample.byname.h"
#include "generated/SampleRelay.gen.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

using Sample::Owner;
using Siblings::Journal;

// The accessor names of the conventions, with their types.
static_assert(std::is_same_v<decltype(&Owner::orvengineConst),
                             Velto::Ptr<const Sample::Engine> (Owner::*)() const>);
static_assert(std::is_same_v<decltype(&Owner::orvconfigConst),
                             Velto::Ptr<const Sample::Config> (Owner::*)() const>);
// The deleter's return type is part of the check: it hands the removed object back to the caller
// instead of returning nothing.
static_assert(std::is_same_v<decltype(&Owner::localStatusDel),
                             Velto::Ptr<Sample::Status> (Owner::*)()>);
static_assert(
    std::is_same_v<decltype(&Owner::namedStatusIs),
                   Velto::Ptr<Sample::Status> (Owner::*)(const Velto::String&)>);
static_assert(
    std::is_same_v<decltype(&Owner::orvcounterConst), std::uint64_t (Owner::*)() const>);
// The call is an unevaluated operand, so nothing runs here. The whole expression must be noexcept,
// which covers the conversion of nullptr to the parameter as well as the setter itself.
static_assert(noexcept(std::declval<Owner&>().configIs(nullptr)));
// A bare slot is its holder alone: no accessor, setter or deleter.
static_assert(
    std::is_same_v<decltype(Owner::direct),
                   Orv::Slot::Holder<const Sample::Config, Orv::Slot::Kind::ref>>);
// The three forms are joined by "or", so one surviving member is enough to satisfy the concept.
// Its negation below therefore proves that accessor, setter and deleter are all absent; joined by
// "and", it would pass with just one of them gone.
template <typename O>
concept HasDirectMembers = requires(O& o) {
   o.direct();
}
|| requires(O& o) {
   o.directIs(nullptr);
}
|| requires(O& o) {
   o.directDel();
};
static_assert(!HasDirectMembers<Owner>);
// With 27 members starting at 200, the valid identifiers are 200 to 226. The range tests below
// rely on this: 199 and 227 are the nearest values outside.
static_assert(Owner::orvAttrFirst == 200 && Owner::orvAttrCount == 27);

// Each test gets a fresh fixture, but the journal is one shared instance, so creation counts and
// line lists are meaningful only relative to the last clear.
class DeclgenTest : public ::testing::Test {
protected:
   void SetUp() override { Journal::instance().clear(); }
   // Title and mode are fixed at "title" and warm, and later expectations depend on those values.
   // Without an argument the owner has no feed, so any "feed" entry in handled must then come from
   // another slot.
   Velto::Ptr<Owner> owner(const Velto::Ptr<Sample::Feed>& feed = nullptr) {
      return Owner::OwnerIs(&backer_, feed, "title", Sample::Mode::warm);
   }
   std::vector<std::string> lines() const { return Journal::instance().lines(); }
   // Owners keep the address of this object, as back() shows. Being a fixture member, it outlives
   // the owners that tests hold in local variables.
   Sample::Backer backer_;
};

// Looks the identifier up by name, so tests don't hard-code numbers. A missing name is reported
// with EXPECT, because ASSERT can't be used in a function that returns a value; the 0 returned
// then lies below the first identifier, 200, and can't pass for another member.
Orv::AttrId idOf(const char* name) {
   const auto* r = Owner::orvAttrNamed(name);
   EXPECT_NE(r, nullptr) << name;
   return r ? r->id : 0;
}

TEST_F(DeclgenTest, InputsAndValuesAfterConstruction) {
   auto feed = Velto::make<Sample::Feed>("feed");
   auto o = owner(feed);
   EXPECT_EQ(o->back(), &backer_);
   EXPECT_EQ(o->feed(), feed);
   EXPECT_EQ(o->title(), "title");
   EXPECT_EQ(o->mode(), Sample::Mode::warm);
   EXPECT_EQ(o->counter(), 0u);
   EXPECT_FALSE(o->ready());
   EXPECT_EQ(o->period(), 900.0);
   // The increment returns the value after adding: 0 + 0 gives 0, then 0 + 3 gives 3. An increment
   // of zero is accepted and leaves the counter as it was.
   EXPECT_EQ(o->counterInc(0), 0u);
   EXPECT_EQ(o->counterInc(3), 3u);
   EXPECT_EQ(o->compute(4), 8);
   EXPECT_TRUE(o->hasNotificationActive()); // the static creator switched it on
}

TEST_F(DeclgenTest, IdentifiersFollowDeclarationOrder) {
   // An identifier is the first one plus the member's position, so back at position 0 gets 200 and
   // engine at position 8 gets 208. Adding or moving a table entry shifts the numbers after it and
   // these expectations with them.
   EXPECT_EQ(idOf("back"), 200u);
   EXPECT_EQ(idOf("engine"), 208u);
   EXPECT_EQ(idOf("handleHook"), 222u);
   EXPECT_EQ(idOf("made"), 224u);
   EXPECT_EQ(Owner::orvAttr(213).name, std::string("config"));
   EXPECT_EQ(Owner::orvAttr(213).kind, Orv::AttrKind::ref);
   // Lookup by name reports an unknown member with null, while lookup by identifier throws.
   EXPECT_EQ(Owner::orvAttrNamed("nothing"), nullptr);
   // Tries both edges, 199 and 227 (200 + 27), and two values far outside, so an error of one in
   // either bound shows up.
   for (Orv::AttrId bad : {0u, 199u, 227u, 100000u}) {
      EXPECT_THROW(Owner::orvAttr(bad), Orv::RangeException) << bad;
   }
   auto o = owner();
   // The instance operations check the range too, each at one edge: create just below it, read and
   // delete just past it.
   EXPECT_THROW(o->orvAttrRead(227), Orv::RangeException);
   EXPECT_THROW(o->orvAttrCreate(199), Orv::RangeException);
   EXPECT_THROW(o->orvAttrDel(227), Orv::RangeException);
}

TEST_F(DeclgenTest, ReflectionReadsCreatesAndDeletes) {
   auto o = owner();
   // An sm slot created with empty inputs, then read and deleted.
   const auto engine = idOf("engine");
   // An empty slot reads as a null object; it is not an error.
   EXPECT_EQ(Orv::attrObject(o->orvAttrRead(engine)), nullptr);
   auto made = o->orvAttrCreate(engine);
   ASSERT_NE(Orv::attrObject(made), nullptr);
   EXPECT_EQ(Orv::attrObject(made), o->engine().ptr());
   EXPECT_EQ(Orv::attrObject(o->orvAttrRead(engine)), o->engine().ptr());
   EXPECT_EQ(o->engine()->label(), "");
   auto gone = o->orvAttrDel(engine);
   // Deleting returns the object that was held, here the one created above, and leaves the slot
   // empty. A second delete returns null.
   EXPECT_EQ(Orv::attrObject(gone), Orv::attrObject(made));
   EXPECT_FALSE(o->engine());
   EXPECT_EQ(Orv::attrObject(o->orvAttrDel(engine)), nullptr);

   // A named entity takes the argument's name.
   auto named = o->orvAttrCreate(idOf("namedStatus"), Orv::AttrArg{"n1", nullptr});
   // ASSERT rather than EXPECT, since the next line dereferences the slot.
   ASSERT_TRUE(o->namedStatus());
   EXPECT_EQ(o->namedStatus()->name(), "n1");
   EXPECT_EQ(Orv::attrObject(named), o->namedStatus().ptr());

   // A reference slot takes the argument's object when it has the type.
   auto config = Velto::make<Sample::Config>();
   o->orvAttrCreate(idOf("config"), Orv::AttrArg{{}, config});
   EXPECT_EQ(o->config(), config);
   // An object of the wrong type doesn't leave the old value in place: the slot held config and is
   // empty afterwards.
   o->orvAttrCreate(idOf("config"), Orv::AttrArg{{}, Velto::make<Sample::Status>()});
   EXPECT_FALSE(o->config());

   // A bare one is reached through its holder, by its owner and by reflection.
   const auto direct = idOf("direct");
   EXPECT_EQ(Owner::orvAttr(direct).kind, Orv::AttrKind::ref);
   o->direct.set(config);
   EXPECT_EQ(Orv::attrObject(o->orvAttrRead(direct)), config.ptr());
   // Same rule as for config: the Status object doesn't fit, so the holder set two lines up is
   // emptied, and it has to be filled again before the delete below can return something.
   o->orvAttrCreate(direct, Orv::AttrArg{{}, Velto::make<Sample::Status>()});
   EXPECT_FALSE(o->direct);
   o->orvAttrCreate(direct, Orv::AttrArg{{}, config});
   EXPECT_EQ(o->direct.get(), config);
   EXPECT_EQ(Orv::attrObject(o->orvAttrDel(direct)), config.ptr());
   EXPECT_FALSE(o->direct);

   // The alias has no storage: it reads, creates and empties its target.
   const auto alias = idOf("engineAlias");
   EXPECT_EQ(Owner::orvAttr(alias).kind, Orv::AttrKind::alias);
   // Engine was deleted earlier in this test, so finding it filled afterwards shows that creating
   // through the alias filled the target.
   o->orvAttrCreate(alias);
   ASSERT_TRUE(o->engine());
   EXPECT_EQ(Orv::attrObject(o->orvAttrRead(alias)), o->engine().ptr());
   o->orvAttrDel(alias);
   EXPECT_FALSE(o->engine());

   // Values and inputs read; what cannot be created or deleted stays as it is.
   EXPECT_EQ(std::get<std::uint64_t>(o->orvAttrRead(idOf("counter"))), 0u);
   // std::get throws if the variant holds another alternative, so these lines check the type each
   // member is read as along with its value.
   EXPECT_EQ(std::get<double>(o->orvAttrRead(idOf("period"))), 900.0);
   EXPECT_EQ(std::get<Velto::String>(o->orvAttrRead(idOf("title"))), "title");
   EXPECT_EQ(std::get<const void*>(o->orvAttrRead(idOf("back"))), &backer_);
   // An enumeration is read as a signed 64-bit integer; warm comes out as 1.
   EXPECT_EQ(std::get<std::int64_t>(o->orvAttrRead(idOf("mode"))), 1);
   // A create or delete that doesn't apply returns monostate, which differs from the null object
   // returned for an empty slot.
   EXPECT_TRUE(std::holds_alternative<std::monostate>(o->orvAttrCreate(idOf("counter"))));
   EXPECT_TRUE(std::holds_alternative<std::monostate>(o->orvAttrDel(idOf("title"))));
   // An operation without arguments is invoked.
   o->lastEngineIs();
   // Filling lastEngine has already run the hook once. Clearing here leaves just the entry from
   // the explicit call below, which says "held" because the slot is still filled.
   o->handled.clear();
   o->orvAttrCreate(idOf("handleHook"));
   EXPECT_EQ(o->handled, (std::vector<std::string>{"hook held"}));
}

TEST_F(DeclgenTest, GeneratedCreatorComparesEveryInputAndRefreshesControl) {
   auto o = owner();
   auto status = Velto::make<Sample::Status>();
   auto config = Velto::make<Sample::Config>();
   auto clock = Velto::make<Sample::Clock>();
   // The control values c3 and c7 are kept apart from the other inputs because the creator treats
   // them differently: they are stored but don't decide whether the held object is kept.
   Qox::SmControl c3{nullptr, 0, "", 3, 0};
   auto e1 = o->engineIs(status, config, "x", 1, true, clock, c3);
   EXPECT_EQ(o->engineIs(status, config, "x", 1, true, clock, c3), e1);
   // Two calls with equal inputs made one object, so the second returned the one already held.
   EXPECT_EQ(Journal::instance().creations("Sample::Engine"), 1u);

   Qox::SmControl c7{nullptr, 5, "c", 7, 1};
   // Just the control differs from the previous call. The same engine comes back, and its control
   // has changed from c3 to c7.
   EXPECT_EQ(o->engineIs(status, config, "x", 1, true, clock, c7), e1);
   EXPECT_EQ(e1->control(), c7);

   // The clock is compared through the reactor that watches it.
   ASSERT_TRUE(e1->clockReactor());
   EXPECT_EQ(e1->clockReactor()->notifier(), clock);
   // A new clock is a different input and forces a new engine. The control is written to the held
   // engine before the comparison, so e1, which had c7, ends with c3 although it is then replaced.
   auto e2 = o->engineIs(status, config, "x", 1, true, Velto::make<Sample::Clock>(), c3);
   EXPECT_NE(e2, e1);
   EXPECT_EQ(e1->control(), c3); // written before it was replaced
   // With no clock there is no reactor to compare through. A null clock still differs from e2's
   // clock, and it equals the null of the repeated call below, which keeps e3.
   auto e3 = o->engineIs(status, config, "x", 1, true, nullptr, c3);
   EXPECT_NE(e3, e2);
   EXPECT_FALSE(e3->clockReactor());
   EXPECT_EQ(o->engineIs(status, config, "x", 1, true, nullptr, c3), e3);
   EXPECT_NE(o->engineIs(status, config, "x", 1, false, nullptr, c3), e3);
   // Replacing an engine doesn't switch it off: e1 has left the slot and is still active while the
   // test holds it. The deleter behaves differently, as the teardown test shows.
   EXPECT_TRUE(e1->hasNotificationActive());
}

// Each input struct holds the inputs in their stored form; the designated
// initializers below compile only in the table's order.
static_assert(std::is_same_v<decltype(Sample::OwnerInputs::back), Sample::Backer*>);
static_assert(std::is_same_v<decltype(Owner::EngineInputs::config),
                             Velto::Ptr<const Sample::Config>>);
static_assert(std::is_same_v<decltype(Owner::EngineInputs::label), Velto::String>);
static_assert(std::is_same_v<decltype(Owner::EngineInputs::count), std::uint32_t>);
// The control travels in the struct with the other inputs, although it takes no part in the
// comparison that decides on a new object.
static_assert(std::is_same_v<decltype(Owner::EngineInputs::control), Qox::SmControl>);
static_assert(std::is_same_v<decltype(Sample::InnerInputs::mode), Sample::Mode>);
static_assert(
    std::is_same_v<decltype(Sample::EngineInputs::clock), Velto::Ptr<Sample::Clock>>);

TEST_F(DeclgenTest, InputStructsStartEmpty) {
   // A const object declared without an initializer needs a default for each scalar member, so
   // this line also guards the defaults of count and enabled at compile time.
   const Owner::EngineInputs in;
   EXPECT_FALSE(in.status);
   EXPECT_FALSE(in.config);
   EXPECT_EQ(in.label, "");
   EXPECT_EQ(in.count, 0u);
   EXPECT_FALSE(in.enabled);
   EXPECT_FALSE(in.clock);
   EXPECT_EQ(in.control, Qox::SmControl{});
   const Sample::OwnerInputs owner;
   EXPECT_EQ(owner.back, nullptr);
   // Cold is the mode of an untouched struct. Tests that need to see a mode arrive therefore pass
   // warm, or start from an owner that is warm.
   EXPECT_EQ(owner.mode, Sample::Mode::cold);
}

TEST_F(DeclgenTest, SlotStructCreatorsKeepWhatThePositionalOnesBuilt) {
   auto o = owner();
   auto status = Velto::make<Sample::Status>();
   auto config = Velto::make<Sample::Config>();
   auto clock = Velto::make<Sample::Clock>();
   auto feed = Velto::make<Sample::Feed>("f");
   const Qox::SmControl c3{nullptr, 0, "", 3, 0};
   const Owner::EngineInputs engineIn{.status = status,
                                      .config = config,
                                      .label = "x",
                                      .count = 1,
                                      .enabled = true,
                                      .clock = clock,
                                      .control = c3};

   auto engine = o->engineIs(status, config, "x", 1, true, clock, c3);
   // The slot already holds an engine built positionally from equal values. Getting the same
   // object back shows that both forms feed the same comparison, and the alias reaches the same
   // slot.
   EXPECT_EQ(o->engineIs(engineIn), engine);
   EXPECT_EQ(o->engineAliasIs(engineIn), engine);
   auto helper = o->helperIs(status, "h");
   EXPECT_EQ(o->helperIs({.status = status, .label = "h"}), helper);
   auto made = o->madeIs(status, "m");
   EXPECT_EQ(o->madeIs({.status = status, .label = "m"}), made);
   // A slot that takes another table's inputs takes its class's struct.
   auto inner = o->innerIs("i", feed, Sample::Mode::warm, nullptr, nullptr, nullptr);
   // The three inputs left out stand for the three trailing nulls of the positional call, so the
   // two calls are equal and inner is kept.
   EXPECT_EQ(o->innerIs({.name = "i", .feed = feed, .mode = Sample::Mode::warm}), inner);
   EXPECT_EQ(Journal::instance().creations("Sample::Engine"), 1u);
   // Two helpers and not one: helperIs and madeIs each built their own for a separate slot. The
   // struct calls added none.
   EXPECT_EQ(Journal::instance().creations("Sample::Helper"), 2u);

   // One input that differs is another object, as it is positionally.
   auto other = engineIn;
   // The copy differs from engineIn in count alone, 2 instead of 1, so the new engine can't be due
   // to another input.
   other.count = 2;
   EXPECT_NE(o->engineIs(other), engine);
   EXPECT_EQ(o->engine()->count(), 2u);
   EXPECT_NE(o->innerIs({.name = "i", .feed = feed, .mode = Sample::Mode::cold}), inner);
   EXPECT_EQ(o->inner()->mode(), Sample::Mode::cold);
   // The replacement is switched on as it is stored, because its owner is active.
   EXPECT_TRUE(o->inner()->hasNotificationActive());
}

TEST_F(DeclgenTest, ClassAndStandInStructCreatorsBuildAsThePositionalOnes) {
   auto feed = Velto::make<Sample::Feed>("f");
   // This creator takes the owner's own inputs as a struct; the positional form of the same call
   // is the one the fixture's owner() uses.
   auto built = Owner::OwnerIs(
       {.back = &backer_, .feed = feed, .title = "t", .mode = Sample::Mode::warm});
   EXPECT_EQ(built->back(), &backer_);
   EXPECT_EQ(built->feed(), feed);
   EXPECT_EQ(built->title(), "t");
   EXPECT_EQ(built->mode(), Sample::Mode::warm);
   EXPECT_TRUE(built->hasNotificationActive());

   // A stand-in records the same creation either way.
   auto status = Velto::make<Sample::Status>("st");
   const Qox::SmControl c{nullptr, 0, "", 3, 0};
   // Clears the journal, builds one object and returns the lines this produced. The object stays
   // alive until the lines have been copied, so its destruction isn't among them. Each call clears
   // first, so it doesn't matter which argument of EXPECT_EQ is evaluated first.
   auto record = [&](auto&& build) {
      Journal::instance().clear();
      auto made = build();
      return Journal::instance().lines();
   };
   // Config, enabled and clock are left out of the struct and appear as null, false and null in
   // the positional call; the recorded lines must match exactly.
   EXPECT_EQ(record([&] {
                return Sample::Engine::EngineIs(
                    {.status = status, .label = "l", .count = 4, .control = c});
             }),
             record([&] {
                return Sample::Engine::EngineIs(status, nullptr, "l", 4, false, nullptr,
                                                c);
             }));
   EXPECT_EQ(
       record([&] { return Sample::helperFactory({.status = status, .label = "h"}); }),
       record([&] { return Sample::helperFactory(status, "h"); }));
   EXPECT_EQ(record([&] {
                return Velto::make<Sample::Helper>(Sample::HelperInputs{status, "h"});
             }),
             record([&] { return Velto::make<Sample::Helper>(status, "h"); }));
   EXPECT_EQ(record([&] { return Velto::make<Sample::Tool>(Sample::ToolInputs{"t"}); }),
             record([&] { return Velto::make<Sample::Tool>("t"); }));
}

TEST_F(DeclgenTest, DispatchersServeTheirIdentifiersUnlessMarked) {
   auto feed = Velto::make<Sample::Feed>("feed");
   auto o = owner(feed);
   // The two notifications leave a single "feed" entry in handled, so one of the identifiers isn't
   // served by that dispatcher and is dropped silently.
   feed->notify(6);
   feed->notify(7);
   auto watched = Velto::make<Sample::Feed>("w");
   o->watchedFeedIs(watched);
   // The key sent with the notification reaches the handler: 42 and 43 appear in the entries. The
   // 7 sent between them without a key leaves no trace.
   watched->notify(8, Velto::AttrKey::of(std::uint64_t{42}));
   watched->notify(7);
   watched->notify(9, Velto::AttrKey::of(std::uint64_t{43}));
   auto keyed = o->keyedFeedIs("k");
   keyed->notify(5, Velto::AttrKey::of("slice1"));
   EXPECT_EQ(o->handled, (std::vector<std::string>{"feed", "watched 42", "watched 43",
                                                   "keyed 5 slice1"}));

   // Emptied first, so that the check below covers just the notifications sent while the owner is
   // marked. The mark suppresses handling and doesn't need the subscriptions to be removed.
   o->handled.clear();
   o->markedForDeletionIs(true);
   feed->notify(7);
   watched->notify(8);
   EXPECT_TRUE(o->handled.empty());
   // The mark is reversible and is taken back before the subscription checks that follow.
   o->markedForDeletionIs(false);

   // The subscription follows the reference; the deleter removes it.
   auto other = Velto::make<Sample::Feed>("o");
   o->watchedFeedIs(other);
   EXPECT_EQ(watched->notifieeList()->subscribers(), 0u);
   EXPECT_EQ(other->notifieeList()->subscribers(), 1u);
   // The deleter returns the feed, and the subscriber count going from 1 to 0 shows that the
   // subscription went with it.
   EXPECT_EQ(o->watchedFeedDel(), other);
   EXPECT_EQ(other->notifieeList()->subscribers(), 0u);
   // A replaced keyed entity loses the subscription to the new one.
   auto keyed2 = o->keyedFeedIs("k2");
   EXPECT_EQ(keyed->notifieeList()->subscribers(), 0u);
   EXPECT_EQ(keyed2->notifieeList()->subscribers(), 1u);
}

TEST_F(DeclgenTest, HandWrittenSetterBuildsOnTheGeneratedOne) {
   auto o = owner();
   auto feed = Velto::make<Sample::Feed>("f");
   o->handFeedIs(feed);
   // Setting the feed already held changes nothing: "hand set" is expected once, and the
   // notification arrives once, not twice.
   o->handFeedIs(feed);
   feed->notify(3);
   o->handFeedIs(nullptr);
   // Sent after the feed was cleared, so it must leave no second "feed" entry.
   feed->notify(3);
   EXPECT_EQ(o->handled, (std::vector<std::string>{"hand set", "feed", "hand cleared"}));
}

TEST_F(DeclgenTest, ObjectSlotBuildsThroughItsFactory) {
   auto o = owner();
   auto status = Velto::make<Sample::Status>();
   auto m = o->madeIs(status, "m");
   EXPECT_EQ(o->madeIs(status, "m"), m);
   EXPECT_NE(o->madeIs(status, "n"), m);
   // The slot was asked three times but built two helpers, for "m" and for "n"; the repeated "m"
   // returned the first.
   EXPECT_EQ(Journal::instance().creations("Sample::Helper"), 2u);
   auto tool = Velto::make<Sample::Tool>("t");
   EXPECT_EQ(tool->label(), "t");
}

TEST_F(DeclgenTest, HookRunsAfterStoreAndAfterEmptying) {
   auto o = owner();
   o->lastEngineIs();
   // The second call finds the slot filled and keeps the object, so the hook doesn't run again.
   // Three calls therefore give two entries.
   o->lastEngineIs();
   o->lastEngineDel();
   EXPECT_EQ(o->handled, (std::vector<std::string>{"hook held", "hook empty"}));
}

TEST_F(DeclgenTest, ActivationWalkFollowsDeclarationOrderAndSkipsEmptySlots) {
   auto feed = Velto::make<Sample::Feed>("feed");
   // The slots are filled in a different order from the one expected below, with lastEngine before
   // watchedFeed, so the walk can't simply be following the order of creation.
   auto o = owner(feed);
   o->watcherIs("w1");
   auto engine = o->engineIs(nullptr, nullptr, "", 0, false, nullptr, {});
   auto last = o->lastEngineIs();
   o->watchedFeedIs(Velto::make<Sample::Feed>("w"));
   o->localStatusIs();
   Journal::instance().clear();

   o->hasNotificationActiveIs(true); // already on: nothing at all
   EXPECT_TRUE(lines().empty());

   o->hasNotificationActiveIs(false);
   // The comparison is of the whole list, so an extra line, such as one for the empty idle slot or
   // for localStatus, fails it as surely as a missing or misplaced one.
   EXPECT_EQ(lines(), (std::vector<std::string>{
                          "Sample::Feed: notifieeList", // feed's subscription
                          "Sample::Owner::Watcher.hasNotificationActiveIs(false)",
                          "Sample::Engine.hasNotificationActiveIs(false)",
                          // idle is empty; localStatus is not switched
                          "Sample::Feed: notifieeList", // watchedFeed's subscription
                          "Sample::Idle.hasNotificationActiveIs(false)", // lastEngine
                      }));
   EXPECT_EQ(feed->notifieeList()->subscribers(), 0u);
   // The list below is compared in full, so the lines of the first walk have to be gone before the
   // second starts.
   Journal::instance().clear();
   // Switching on visits the slots in the same order as switching off, not in reverse.
   o->hasNotificationActiveIs(true);
   EXPECT_EQ(lines(), (std::vector<std::string>{
                          "Sample::Feed: notifieeList",
                          "Sample::Owner::Watcher.hasNotificationActiveIs(true)",
                          "Sample::Engine.hasNotificationActiveIs(true)",
                          "Sample::Feed: notifieeList",
                          "Sample::Idle.hasNotificationActiveIs(true)",
                      }));
   EXPECT_EQ(feed->notifieeList()->subscribers(), 1u);
   EXPECT_TRUE(o->localStatus()->hasNotificationActive());
}

TEST_F(DeclgenTest, TeardownSwitchesOffAndReleasesInDeclarationOrder) {
   auto o = owner();
   o->watcherIs("w1");
   // This second reference keeps the watcher alive past its owner, which is why the list below has
   // no destroy line for it. The same holds for the helper.
   auto watcher = o->watchers("w1");
   o->engineIs(nullptr, nullptr, "", 0, false, nullptr, {});
   o->idleIs();
   o->localStatusIs();
   o->helperIs(nullptr, "h");
   auto keptHelper = o->helper();
   o->lastEngineIs();
   Journal::instance().clear();
   // Drops the last reference to the owner, so its whole teardown runs inside this statement and
   // the journal is complete on the next line.
   o = nullptr;
   // The engine and both Idle objects are switched off twice: once by the walk over the whole
   // owner, then again by the deleter of their slot. The repeated call is recorded although the
   // object is already off. The two Idle objects are those of idle and lastEngine, and Status is
   // destroyed without being switched.
   EXPECT_EQ(lines(), (std::vector<std::string>{
                          // switched off first, in declaration order
                          "Sample::Owner::Watcher.hasNotificationActiveIs(false)",
                          "Sample::Engine.hasNotificationActiveIs(false)",
                          "Sample::Idle.hasNotificationActiveIs(false)",
                          "Sample::Idle.hasNotificationActiveIs(false)",
                          // then every slot through its deleter
                          "Sample::Engine.hasNotificationActiveIs(false)",
                          "destroy Sample::Engine",
                          "Sample::Idle.hasNotificationActiveIs(false)",
                          "destroy Sample::Idle",
                          "destroy Sample::Status",
                          "Sample::Idle.hasNotificationActiveIs(false)",
                          "destroy Sample::Idle",
                      }));
   // The watcher held here lost its owner; the helper held here survives as
   // it was, still switched on.
   EXPECT_EQ(watcher->owner(), nullptr);
   // The owner's teardown marks the watcher, so a holder of a surviving reference can tell that it
   // is no longer in use.
   EXPECT_TRUE(watcher->markedForDeletion());
   EXPECT_TRUE(keptHelper->hasNotificationActive());
}

// What a call gives of an input struct: a misspelt input or one of another
// type does not compile.
template <typename G, typename F>
concept givesFeed = requires(F f) {
   // Inside a template an initializer that doesn't fit makes the concept false instead of stopping
   // the build, which is what allows the negated assertions below.
   G{.feed = f};
};
template <typename G>
concept givesFed = requires {
   G{.fed = nullptr};
};
static_assert(givesFeed<Sample::InnerGiven, Velto::Ptr<Sample::Feed>>);
// Null is accepted as a given input in its own right. The tests below depend on it to tell "null
// given" from "nothing given".
static_assert(givesFeed<Sample::InnerGiven, std::nullptr_t>);
static_assert(!givesFeed<Sample::InnerGiven, Velto::Ptr<Sample::Status>>);
static_assert(!givesFed<Sample::InnerGiven>);

// Creators filled by name: an input the call gives wins, a null too; every
// other one is the owner's accessor of its name, the entity at its path, or
// empty when there is neither.
class DeclgenByName : public DeclgenTest {
protected:
   // Members are initialized in the order they are declared, so em_ and shelf_ must come before
   // paths_, and ownFeed_ before o_. Moving one of them would use it before it exists.
   const Velto::Ptr<Sample::Feed> ownFeed_ = Velto::make<Sample::Feed>("own");
   const Velto::Ptr<Sample::Feed> otherFeed_ = Velto::make<Sample::Feed>("other");
   const Velto::Ptr<Cordb::EntityManager> em_ = Velto::make<Cordb::EntityManager>();
   const Velto::Ptr<Sample::Status> status_ = Velto::make<Sample::Status>("status");
   const Velto::Ptr<Sample::Status> link_ = Velto::make<Sample::Status>("link");
   const Velto::Ptr<Sample::Status> shelf_[1] = {Velto::make<Sample::Status>("shelf")};
   const Owner::InnerPaths paths_{.em = em_, .root = "agent", .sharedTables = shelf_};
   Velto::Ptr<Owner> o_ = owner(ownFeed_);

   void SetUp() override {
      // The override replaces the base version, so it must be called for the journal to be
      // cleared. By then the members are built, owner included.
      DeclgenTest::SetUp();
      em_->entityIs("sample/status", status_);
      // Link is stored under the root "agent" and status without it, so the two entries cover a
      // rooted and an unrooted path.
      em_->entityIs("agent/sample/link", link_);
   }
};

TEST_F(DeclgenByName, GivenInputsWinElseTheOwnersAccessorOrThePath) {
   // The description and the given inputs come first; the remaining fields are the values expected
   // on the inner object.
   struct Case {
      const char* what;
      Sample::InnerGiven given;
      const char* name;
      const Sample::Feed* feed;
      Sample::Mode mode;
      const Sample::Status* status;
   };
   // The three rows separate absent from null. With nothing given, feed and mode come from the
   // owner and status from its path; the name falls back to empty. In the last row feed and status
   // are given as null and stay null although fallbacks exist, while mode, not given, is still the
   // owner's warm.
   const Case cases[] = {
       {"nothing given", {}, "", ownFeed_.ptr(), Sample::Mode::warm, status_.ptr()},
       {"values given",
        {.name = "given",
         .feed = otherFeed_,
         .mode = Sample::Mode::cold,
         .status = link_},
        "given",
        otherFeed_.ptr(),
        Sample::Mode::cold,
        link_.ptr()},
       {"nulls given",
        {.feed = nullptr, .status = nullptr},
        "",
        nullptr,
        Sample::Mode::warm,
        nullptr},
   };
   // The rows share one owner, so each call works on a slot the previous row has filled.
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const auto inner = Sample::ByName::innerIs(*o_, paths_, c.given);
      ASSERT_EQ(o_->inner(), inner);
      EXPECT_EQ(inner->name(), c.name);
      EXPECT_EQ(inner->feed().ptr(), c.feed);
      EXPECT_EQ(inner->mode(), c.mode);
      EXPECT_EQ(inner->status().ptr(), c.status);
      // The rooted path lies under the root; the shared table is the one
      // made for its row.
      EXPECT_EQ(inner->link(), link_);
      EXPECT_EQ(inner->shelf(), shelf_[0]);
   }

   // An entity absent at its path is a null input.
   const auto empty = Velto::make<Cordb::EntityManager>();
   // The owner and the root are as before and just the entity manager is empty, so the two nulls
   // are due to the missing entities. The call doesn't throw.
   const auto bare = Sample::ByName::innerIs(
       *o_, {.em = empty, .root = "agent", .sharedTables = shelf_});
   EXPECT_FALSE(bare->status());
   EXPECT_FALSE(bare->link());
}

TEST_F(DeclgenByName, HeldObjectsCreatorsTakeItsAccessorsBeforeTheOwners) {
   // Feed and mode are chosen to differ from the owner's own feed and warm. Otherwise the relay
   // would show the same values whichever object was asked first.
   const auto inner = Sample::ByName::innerIs(
       *o_, paths_, {.feed = otherFeed_, .mode = Sample::Mode::cold});
   // The status must be present here, or the empty status of the relay below would prove nothing.
   ASSERT_TRUE(inner->status());

   const auto relay = Sample::ByName::relayIs(*inner, *o_);
   EXPECT_EQ(inner->relay(), relay);
   EXPECT_EQ(relay->feed(), otherFeed_) << "the held object's feed, not the owner's";
   EXPECT_EQ(relay->mode(), Sample::Mode::cold);
   EXPECT_EQ(relay->title(), "title") << "the owner's, the held object having none";
   // Marked nofill: the held object's status is never taken.
   EXPECT_FALSE(relay->status());

   const auto given =
       Sample::ByName::relayIs(*inner, *o_, {.title = "given", .status = status_});
   EXPECT_EQ(given->title(), "given");
   // Nofill stops the automatic filling, not the caller: a status given explicitly is still used.
   EXPECT_EQ(given->status(), status_);
   EXPECT_EQ(given->feed(), otherFeed_);
}

TEST_F(DeclgenByName, BuiltObjectsInputsComeFromTheOwnerAndItsAccessorLines) {
   // Moves the counter off zero, so that 5 in the filled struct can be told from an input left at
   // its default.
   o_->counterInc(5);
   // The result is the filled input struct itself; no gauge is built.
   const Sample::GaugeInputs filled = Sample::ByName::gauge(*o_);
   EXPECT_EQ(filled.feed, ownFeed_);
   EXPECT_EQ(filled.counter, 5u);
   EXPECT_EQ(filled.caption, "owner's caption");

   // Presence decides, not the value: the given 0 wins over the owner's counter of 5, and the
   // given null over its feed.
   const Sample::GaugeInputs given =
       Sample::ByName::gauge(*o_, {.feed = nullptr, .counter = 0, .caption = "given"});
   EXPECT_FALSE(given.feed);
   EXPECT_EQ(given.counter, 0u);
   EXPECT_EQ(given.caption, "given");
}

} // namespace

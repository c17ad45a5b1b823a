#pragma once
// Attribute slots: the one implementation of the members that the
// declaration tables generate for every slot of a reactive class. A slot
// holds one counted reference to its object, or nothing.
//
// Two creation orders exist and are kept apart on purpose: a hosted state
// machine is stored first and switched on afterwards, while a constructed
// object (wrapper, helper, local entity) is switched on before it reaches the
// slot, so a throwing activation never leaves a half-made object behind.
// A replaced object only loses the slot's reference; nothing switches it off.
#include "Orv/AllocTrack.h"
#include "Orv/PtrInterface.h"
#include "Velto/Ptr.h"
#include "Velto/Publisher.h"
#include "Velto/String.h"

#include <cstddef>
#include <map>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Orv {

namespace Slot {

// ---- identity of inputs -------------------------------------------------

// Pointer inputs compare by the identity of the object after conversion to
// the declared input type, never by contents; null equals only null.
template <typename In, typename U>
bool samePtr(const Velto::Ptr<U>& held, const In* in) noexcept {
   const In* h = held.ptr();
   return h == in;
}
template <typename In, typename U>
bool samePtr(U* held, const In* in) noexcept {
   const In* h = held;
   return h == in;
}

// The object that a nested reactor watches, or null without a reactor.
template <typename R>
const PtrInterface* watchedBy(const Velto::Ptr<R>& reactor) noexcept {
   return reactor ? reactor->notifier().ptr() : nullptr;
}
template <typename In>
bool sameWatched(const PtrInterface* watched, const In* in) noexcept {
   const PtrInterface* i = in;
   return watched == i;
}

// Strings, numbers, flags and value types compare by value.
template <typename H, typename In>
bool sameValue(const H& held, const In& in) {
   return held == in;
}

// ---- slots --------------------------------------------------------------

enum class Kind {
   sm,     // built by a static creator; stored, then switched on
   object, // constructed; switched on, then stored
   ref,    // set from outside; never switched
};

namespace detail {
// Switches a new object's notifications on (nothing for null): the same call
// in every creator, so written once.
void switchOn(PtrInterface* made);
} // namespace detail

// A slot of kind K holding a T. `match(held)` compares the identity inputs
// with what the held object reports and writes the refreshed inputs into it;
// it must visit every input, so refreshed inputs reach an object that is
// about to be replaced too. `make()` builds the new object.
template <typename T, Kind K>
class Holder {
public:
   Holder() = default;
   Holder(const Holder&) = delete;
   Holder& operator=(const Holder&) = delete;

   const Velto::Ptr<T>& get() const noexcept { return p_; }
   T* ptr() const noexcept { return p_.ptr(); }
   explicit operator bool() const noexcept { return static_cast<bool>(p_); }

   // The creator. `stored()` runs after a new object is in the slot and,
   // for a state machine, before it is switched on.
   template <typename Match, typename Make, typename Stored>
   Velto::Ptr<T> is(Match&& match, Make&& make, Stored&& stored) {
      static_assert(K != Kind::ref, "a reference slot is set, not created");
      // `held` keeps the held object alive while its inputs are compared
      // and refreshed; a throwing build leaves the slot as it was and lets
      // go of it on the way out.
      Velto::Ptr<T> held = p_;
      if (held && match(*held)) {
         return held;
      }
      Velto::Ptr<T> made = make();
      if constexpr (K == Kind::object) {
         // A throwing activation releases the new object before it is stored.
         detail::switchOn(made.ptr());
      }
      held.reset();
      p_ = made;
      stored();
      if constexpr (K == Kind::sm) {
         detail::switchOn(made.ptr());
      }
      return made;
   }
   template <typename Match, typename Make>
   Velto::Ptr<T> is(Match&& match, Make&& make) {
      return is(std::forward<Match>(match), std::forward<Make>(make), [] {});
   }

   // The reference setter: takes the new reference before it lets go of
   // the old one, and never throws.
   void set(const Velto::Ptr<T>& p) noexcept { p_ = p; }

   // The deleter. `emptied()` runs after the slot is empty and, for a state
   // machine, before it is switched off. When switching off throws, the
   // object is released and the slot stays empty.
   template <typename Emptied>
   Velto::Ptr<T> del(Emptied&& emptied) {
      Velto::Ptr<T> p = std::move(p_);
      if (!p) {
         return p;
      }
      emptied();
      if constexpr (K == Kind::sm) {
         p->hasNotificationActiveIs(false);
      }
      return p;
   }
   Velto::Ptr<T> del() {
      return del([] {});
   }

private:
   Velto::Ptr<T> p_;
};

// A new object of a constructed slot. A type deriving from AllocTracked has
// its allocation recorded before its constructor runs and withdrawn when the
// constructor throws.
template <typename T, typename... A>
Velto::Ptr<T> construct(A&&... a) {
   return Velto::Ptr<T>(new T(std::forward<A>(a)...));
}

// ---- subscriptions ------------------------------------------------------

// One subscription of an owner to a publisher, carrying the owner's
// dispatcher while it is subscribed. It never holds a reference: the slot
// beside it keeps the publisher alive and unsubscribes before letting go.
template <typename Owner>
class Subscription final : public Velto::Subscriber {
public:
   using Dispatch = void (Owner::*)(AttrId, const Velto::AttrKey&) noexcept;

   Subscription(Owner* owner, Dispatch dispatch) noexcept
       : owner_(owner)
       , dispatch_(dispatch) {}
   Subscription(const Subscription&) = delete;
   Subscription& operator=(const Subscription&) = delete;
   ~Subscription() override { unsubscribe(); }

   bool subscribed() const noexcept { return publisher_ != nullptr; }
   const PtrInterface* publisher() const noexcept { return publisher_; }

   void subscribe(const PtrInterface* p) {
      if (!p || publisher_) {
         return;
      }
      p->notifieeList()->subscriberAdd(this);
      publisher_ = p;
   }
   void unsubscribe() noexcept {
      if (publisher_) {
         publisher_->notifieeList()->subscriberRemove(this);
         publisher_ = nullptr;
      }
   }
   // Moves the subscription to the publisher now held (none for null).
   void follow(const PtrInterface* p) {
      if (p == publisher_) {
         return;
      }
      unsubscribe();
      subscribe(p);
   }
   // The activation walk: on subscribes to a present publisher, off removes.
   void activeIs(bool on, const PtrInterface* p) {
      if (on) {
         subscribe(p);
      } else {
         unsubscribe();
      }
   }

   void onAttribute(AttrId id, const Velto::AttrKey& key) override {
      (owner_->*dispatch_)(id, key);
   }

private:
   Owner* owner_;
   Dispatch dispatch_;
   const PtrInterface* publisher_ = nullptr;
};

// ---- per-key watchers ---------------------------------------------------

// The watchers of a keyed collection, one per key. The owner's walks switch,
// mark and disown them; adding and removing is the owner's own logic.
template <typename Key, typename W>
class WatcherMap {
public:
   using Map = std::map<Key, Velto::Ptr<W>>;

   Velto::Ptr<W> find(const Key& k) const {
      auto it = map_.find(k);
      return it == map_.end() ? nullptr : it->second;
   }
   void insert(const Key& k, const Velto::Ptr<W>& w) { map_[k] = w; }
   Velto::Ptr<W> erase(const Key& k) {
      auto it = map_.find(k);
      if (it == map_.end()) {
         return nullptr;
      }
      Velto::Ptr<W> w = std::move(it->second);
      map_.erase(it);
      return w;
   }
   void clear() noexcept { map_.clear(); }
   std::size_t size() const noexcept { return map_.size(); }
   bool empty() const noexcept { return map_.empty(); }
   typename Map::const_iterator begin() const noexcept { return map_.begin(); }
   typename Map::const_iterator end() const noexcept { return map_.end(); }

   void activeIs(bool on) {
      for (auto& [k, w] : map_) {
         if (w) {
            w->hasNotificationActiveIs(on);
         }
      }
   }
   void zombieIs(bool mark) {
      for (auto& [k, w] : map_) {
         if (w) {
            w->orvDoZombieReactors(mark);
         }
      }
   }
   template <typename Owner>
   void ownerIs(Owner* o) noexcept {
      for (auto& [k, w] : map_) {
         if (w) {
            w->ownerIs(o);
         }
      }
   }

private:
   Map map_;
};

// ---- inputs filled by name ------------------------------------------------

// One member of the twin of an input struct: unset, or given at the call (a
// null too, written `nullptr`; `{}` leaves it unset). It holds an empty value
// while unset.
template <typename T>
class Given {
public:
   Given() { new (&held_.value) T(); }
   // Numbers convert where the call writes them, so a literal stays exact.
   Given(const T& value)
       : given_(true) {
      new (&held_.value) T(value);
   }
   template <typename U,
             typename = std::enable_if_t<!std::is_arithmetic_v<std::remove_cvref_t<U>> &&
                                         !std::is_same_v<std::remove_cvref_t<U>, T> &&
                                         std::is_convertible_v<U&&, T>>>
   Given(U&& value)
       : given_(true) {
      new (&held_.value) T(std::forward<U>(value));
   }
   Given(const Given& o)
       : given_(o.given_) {
      new (&held_.value) T(o.held_.value);
   }
   Given& operator=(const Given&) = delete;
   ~Given() { held_.value.~T(); }

   bool given() const noexcept { return given_; }
   const T& value() const noexcept { return held_.value; }

private:
   // A union, so that building a twin needs no destructor of the value: the
   // class behind a pointer may be only declared where a table's header is
   // read.
   union Held {
      Held() noexcept {}
      ~Held() {}
      T value;
   } held_;
   bool given_ = false;
};

// Sets an input as the call gave it, else from `otherwise`: the owner's
// accessor of the input's name, or the entity at its path. The line of the
// generated creator that fails names the input and the accessor.
template <typename T, typename Otherwise>
void fill(T& input, const Given<T>& given, Otherwise&& otherwise) {
   constexpr bool fits =
       std::is_convertible_v<Otherwise&&, T> &&
       (!std::is_arithmetic_v<T> || requires(std::remove_cvref_t<Otherwise> o) { T{o}; });
   static_assert(fits, "an input filled by name takes the owner's accessor of its name, "
                       "which must convert to the input without loss: give the input at "
                       "the call, or mark it nofill in the table");
   if constexpr (fits) {
      if (given.given()) {
         input = given.value();
      } else {
         input = std::forward<Otherwise>(otherwise);
      }
   } else {
      input = given.value();
   }
}

// An input nothing fills: as the call gave it, else empty.
template <typename T>
void fill(T& input, const Given<T>& given) {
   input = given.value();
}

} // namespace Slot
} // namespace Orv

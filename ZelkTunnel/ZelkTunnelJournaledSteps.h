#pragma once
// The steps the agent's own objects take on the state database while they
// build what they host: a lookup by path narrowed to a type, and a mount of a
// shared-memory table fetched back by its path. Each is journaled with what
// came back, so the creation journal shows every step; and the span of a part
// of the start, kept beside the journal. Private to the agent.
#include "Cordb/EntityManager.h"
#include "Orv/Clock.h"
#include "Orv/Slot.h"
#include "OrvSharedMem/EntityManager.h"
#include "QoToggles/QoToggles.h"
#include "Qox/SmControl.h"
#include "Siblings/Journal.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace Hardware::ZelkTunnel::Steps {

// The entity when it is a T, else null; journaled with what came back.
template <typename T>
Velto::Ptr<T> journaledAs(const Velto::String& path, Siblings::Journal::Name via,
                          const Velto::Ptr<Orv::Entity>& found) {
   Velto::Ptr<T> typed(dynamic_cast<T*>(found.ptr()));
   Siblings::Journal::instance().lookupIs(path.view(), via, typeid(T),
                                          typed   ? Siblings::Journal::Found::present
                                          : found ? Siblings::Journal::Found::otherType
                                                  : Siblings::Journal::Found::missing,
                                          Siblings::Journal::id(found.ptr()));
   return typed;
}

// A lookup of the state database of `owner` (its `em()`) by path.
template <typename T, typename Owner>
Velto::Ptr<T> lookup(const Owner& owner, const Velto::String& path) {
   const auto em = owner.em();
   return journaledAs<T>(path, "em", em ? em->getEntity(path) : nullptr);
}

// How the journal describes a mount: its kind and each collection.
std::string mountDescription(std::uint8_t kind,
                             std::initializer_list<OrvKresh::CollectionInfo> collections);

// A shared-memory table mounted through `mounter` (the shared-memory side of
// an entity manager, or a mounter bound to one) with a description of the
// given kind holding the given collections. A missing mounter mounts nothing.
template <typename Mounter>
void journaledMountOnly(const Velto::Ptr<Mounter>& mounter, const Velto::String& path,
                        const Velto::String& typeName, std::uint8_t kind,
                        std::initializer_list<OrvKresh::CollectionInfo> collections) {
   OrvKresh::MountInfo info{OrvKresh::OrvKreshType{kind}};
   for (const auto& collection : collections) {
      info.collectionInfoIs(collection);
   }
   if (mounter) {
      mounter->doMount(path, typeName, info);
   }
   const auto table = mounter ? mounter->getEntity(path) : nullptr;
   Siblings::Journal::instance().mountIs(path.view(), typeName.view(),
                                         mountDescription(kind, collections),
                                         Siblings::Journal::id(table.ptr()));
}

// A mounted table fetched back by its path, narrowed to T.
template <typename T, typename Mounter>
Velto::Ptr<T> journaledFetch(const Velto::Ptr<Mounter>& mounter, std::string_view via,
                             const Velto::String& path) {
   return journaledAs<T>(path, via, mounter ? mounter->getEntity(path) : nullptr);
}

// A mount followed at once by its fetch.
template <typename T, typename Mounter>
Velto::Ptr<T>
journaledMount(const Velto::Ptr<Mounter>& mounter, std::string_view via,
               const Velto::String& path, const Velto::String& typeName,
               std::uint8_t kind,
               std::initializer_list<OrvKresh::CollectionInfo> collections) {
   journaledMountOnly(mounter, path, typeName, kind, collections);
   return journaledFetch<T>(mounter, via, path);
}

// An object made here rather than by a slot: allocated (with allocation
// tracking where its type has it), constructed, and switched on before anyone
// is given it.
template <typename T, typename... A>
Velto::Ptr<T> constructedOn(A&&... a) {
   auto made = Orv::Slot::construct<T>(std::forward<A>(a)...);
   made->hasNotificationActiveIs(true);
   return made;
}

// The control value every hosted type of the agent that takes one is given.
inline Qox::SmControl controlValue() {
   return Qox::SmControl{
       .object = nullptr, .value = 0, .name = {}, .byte0 = 3, .byte1 = 0};
}

// One read of the toggle file per process; every ask is journaled, so a test
// sees that a later change of the file changed nothing (the journal marks a
// pass's later asks of a toggle as kept).
bool journaledToggle(const char* name, const char* file, bool on);

// Runs `part` of the start and records how long it took on the platform's
// steady clock, whatever clock the event loop runs on.
template <typename Part>
void journaledSpan(std::string_view what, Part&& part) {
   const Orv::MonotonicClock clock;
   const double from = clock.now();
   std::forward<Part>(part)();
   Siblings::Journal::instance().spanIs(what, clock.now() - from);
}

} // namespace Hardware::ZelkTunnel::Steps

// A toggle read once per process and kept: toggleNAMEEnabled().
#define ZELK_CACHED_TOGGLE(NAME, FILE)                                                   \
   bool toggle##NAME##Enabled() {                                                        \
      static const bool on = QoToggles::getToggleState(#NAME, FILE, true);               \
      return ::Hardware::ZelkTunnel::Steps::journaledToggle(#NAME, FILE, on);            \
   }

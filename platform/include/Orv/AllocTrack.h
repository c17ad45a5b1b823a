#pragma once
// Per-type allocation records: an object is on record from its allocation,
// before its constructor runs, and off record when its memory goes back,
// which also happens when the constructor throws.
#include <array>
#include <atomic>
#include <cstddef>
#include <new>
#include <string_view>

namespace Orv {

struct AllocTrackTypeInfo {
   const char* typeName;
   std::atomic<long> live{0};

   explicit AllocTrackTypeInfo(const char* name)
       : typeName(name) {}

   // The process's one record for the type named `name` (as
   // allocTrackTypeName gives it), made on first use.
   static AllocTrackTypeInfo& forType(std::string_view name);

   static void _trackAllocation(AllocTrackTypeInfo& info, std::size_t size,
                                std::size_t align) noexcept;
   static void trackDeallocation(AllocTrackTypeInfo& info, std::size_t size,
                                 std::size_t align) noexcept;
};

} // namespace Orv

// In a namespace of its own, which declares no type: the compiler spells a
// type relative to the function's namespace, and only here is that spelling
// the fully qualified name.
namespace OrvAllocTrackName {

// The compiler's own spelling of this function, "... [with T = Name; ...]"
// or "... [T = Name]", read at compile time only.
template <typename T>
constexpr std::string_view spelling() noexcept {
   return __PRETTY_FUNCTION__;
}

// Where the type's name starts in a spelling, or npos.
constexpr std::size_t nameStart(std::string_view f) noexcept {
   for (const std::string_view marker : {"[with T = ", "[T = "}) {
      if (const std::size_t at = f.find(marker); at != std::string_view::npos) {
         return at + marker.size();
      }
   }
   return std::string_view::npos;
}

constexpr std::string_view nameIn(std::string_view f) noexcept {
   const std::size_t from = nameStart(f);
   return from == std::string_view::npos
              ? std::string_view()
              : f.substr(from, f.find_first_of(";]", from) - from);
}

// The qualified name of T alone, kept apart from the rest of the spelling so
// that a library holds only the names of the types it makes. Every library
// spells a type alike, so the name finds the one record wherever the type
// is made; and, unlike typeid, it refers to nothing in the library that
// defines the type, which a library making another's types would otherwise
// look up when it is loaded, one lookup per type.
template <typename T>
struct Name {
   static constexpr std::string_view found = nameIn(spelling<T>());
   static_assert(!found.empty(), "the compiler's function name does not name the type");
   static constexpr auto text = [] {
      std::array<char, found.size() + 1> a{};
      for (std::size_t i = 0; i < found.size(); ++i) {
         a[i] = found[i];
      }
      return a;
   }();
};

} // namespace OrvAllocTrackName

namespace Orv {

template <typename T>
constexpr std::string_view allocTrackTypeName() noexcept {
   using Name = OrvAllocTrackName::Name<T>;
   return {Name::text.data(), Name::found.size()};
}

// Objects of a type deriving from AllocTracked<Self> are recorded in
// Self::memAllocationTracker_ for as long as they live. The record is taken
// in operator new, before the constructor runs, and withdrawn in operator
// delete, which a new-expression also calls when the constructor throws.
// The record itself belongs to the platform, one per type for the process:
// each library holds its own copy of this reference, and the object may be
// made in one library and released in another, but both count on the same
// record, found by the type's name. The reference is hidden so that no
// library's loading looks up a reference and its guard per tracked type.
template <typename Self>
class AllocTracked {
public:
   [[gnu::visibility("hidden")]] static inline AllocTrackTypeInfo& memAllocationTracker_ =
       AllocTrackTypeInfo::forType(allocTrackTypeName<Self>());

   // Both kept out of line: inlined, the compiler pairs the global allocation
   // and release inside them with this class's and warns of a mismatch that
   // is none.
   [[gnu::noinline]] static void* operator new(std::size_t size) {
      void* p = ::operator new(size);
      AllocTrackTypeInfo::_trackAllocation(tracker(), size, alignof(Self));
      return p;
   }
   [[gnu::noinline]] static void operator delete(void* p, std::size_t size) noexcept {
      AllocTrackTypeInfo::trackDeallocation(tracker(), size, alignof(Self));
      ::operator delete(p);
   }

private:
   // The same record, looked up at the type's first allocation. Reached
   // through memAllocationTracker_, it would be looked up when each library
   // is loaded, in every one of its files that makes an object of the type,
   // for every type that one allocates: code and lookups a start would run
   // for types it never makes.
   [[gnu::visibility("hidden")]] static AllocTrackTypeInfo& tracker() noexcept {
      static AllocTrackTypeInfo& record =
          AllocTrackTypeInfo::forType(allocTrackTypeName<Self>());
      return record;
   }
};

} // namespace Orv

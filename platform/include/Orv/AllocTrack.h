#pragma once
// Per-type allocation records: an object is on record from its allocation,
// before its constructor runs, and off record when its memory goes back,
// which also happens when the constructor throws.
#include <atomic>
#include <cstddef>
#include <new>
#include <typeinfo>

namespace Orv {

struct AllocTrackTypeInfo {
   const char* typeName;
   std::atomic<long> live{0};

   explicit AllocTrackTypeInfo(const char* name)
       : typeName(name) {}

   // The process's one record for `type`, made on first use.
   static AllocTrackTypeInfo& forType(const std::type_info& type);

   static void _trackAllocation(AllocTrackTypeInfo& info, const std::type_info& type,
                                std::size_t size, std::size_t align) noexcept;
   static void trackDeallocation(AllocTrackTypeInfo& info, const std::type_info& type,
                                 std::size_t size, std::size_t align) noexcept;
};

// Objects of a type deriving from AllocTracked<Self> are recorded in
// Self::memAllocationTracker_ for as long as they live. The record is taken
// in operator new, before the constructor runs, and withdrawn in operator
// delete, which a new-expression also calls when the constructor throws.
// The record itself belongs to the platform, one per type for the process:
// each library holds its own copy of this reference, and the object may be
// made in one library and released in another, but both count on the same
// record. The reference is hidden so that no library's loading looks up a
// reference and its guard per tracked type.
template <typename Self>
class AllocTracked {
public:
   [[gnu::visibility("hidden")]] static inline AllocTrackTypeInfo& memAllocationTracker_ =
       AllocTrackTypeInfo::forType(typeid(Self));

   // Both kept out of line: inlined, the compiler pairs the global allocation
   // and release inside them with this class's and warns of a mismatch that
   // is none.
   [[gnu::noinline]] static void* operator new(std::size_t size) {
      void* p = ::operator new(size);
      AllocTrackTypeInfo::_trackAllocation(tracker(), typeid(Self), size, alignof(Self));
      return p;
   }
   [[gnu::noinline]] static void operator delete(void* p, std::size_t size) noexcept {
      AllocTrackTypeInfo::trackDeallocation(tracker(), typeid(Self), size, alignof(Self));
      ::operator delete(p);
   }

private:
   // The same record, looked up at the type's first allocation. Reached
   // through memAllocationTracker_, it would be looked up when each library
   // is loaded, in every one of its files that makes an object of the type,
   // for every type that one allocates: code and lookups a start would run
   // for types it never makes.
   [[gnu::visibility("hidden")]] static AllocTrackTypeInfo& tracker() noexcept {
      static AllocTrackTypeInfo& record = AllocTrackTypeInfo::forType(typeid(Self));
      return record;
   }
};

} // namespace Orv

#pragma once
// Per-type allocation records: slots that construct objects register the
// allocation before the constructor runs and withdraw it when it throws.
#include <atomic>
#include <cstddef>
#include <typeinfo>

namespace Orv {

struct AllocTrackTypeInfo {
   const char* typeName;
   std::atomic<long> live{0};
   std::atomic<long> total{0};

   explicit AllocTrackTypeInfo(const char* name)
       : typeName(name) {}

   // The process's one record for `type`, made on first use.
   static AllocTrackTypeInfo& forType(const std::type_info& type);

   static void _trackAllocation(AllocTrackTypeInfo& info, const std::type_info& type,
                                std::size_t size, std::size_t align) noexcept;
   static void trackDeallocation(AllocTrackTypeInfo& info, const std::type_info& type,
                                 std::size_t size, std::size_t align) noexcept;
};

} // namespace Orv

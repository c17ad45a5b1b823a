#include "Orv/AllocTrack.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Orv {

AllocTrackTypeInfo& AllocTrackTypeInfo::forType(const std::type_info& type) {
   // By name: each library may hold its own type_info object for a type.
   static std::mutex mutex;
   static std::map<std::string, std::unique_ptr<AllocTrackTypeInfo>, std::less<>> records;
   std::lock_guard lock(mutex);
   auto it = records.find(std::string_view(type.name()));
   if (it == records.end()) {
      it = records.emplace(type.name(), std::make_unique<AllocTrackTypeInfo>(type.name()))
               .first;
   }
   return *it->second;
}

void AllocTrackTypeInfo::_trackAllocation(AllocTrackTypeInfo& info, const std::type_info&,
                                          std::size_t, std::size_t) noexcept {
   info.live.fetch_add(1, std::memory_order_relaxed);
   info.total.fetch_add(1, std::memory_order_relaxed);
}

void AllocTrackTypeInfo::trackDeallocation(AllocTrackTypeInfo& info,
                                           const std::type_info&, std::size_t,
                                           std::size_t) noexcept {
   info.live.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace Orv

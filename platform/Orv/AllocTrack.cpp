#include "Orv/AllocTrack.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Orv {

AllocTrackTypeInfo& AllocTrackTypeInfo::forType(const std::type_info& type) {
   // By name: each library may hold its own type_info object for a type.
   // Never destroyed, so an object released late in the process's exit
   // still finds its record.
   static std::mutex mutex;
   static auto* records =
       new std::unordered_map<std::string, std::unique_ptr<AllocTrackTypeInfo>>();
   std::lock_guard lock(mutex);
   auto it = records->try_emplace(type.name()).first;
   if (!it->second) {
      // The name it keeps is the record's own, not the asking library's.
      it->second = std::make_unique<AllocTrackTypeInfo>(it->first.c_str());
   }
   return *it->second;
}

void AllocTrackTypeInfo::_trackAllocation(AllocTrackTypeInfo& info, const std::type_info&,
                                          std::size_t, std::size_t) noexcept {
   info.live.fetch_add(1, std::memory_order_relaxed);
}

void AllocTrackTypeInfo::trackDeallocation(AllocTrackTypeInfo& info,
                                           const std::type_info&, std::size_t,
                                           std::size_t) noexcept {
   info.live.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace Orv

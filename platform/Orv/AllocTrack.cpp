#include "Orv/AllocTrack.h"

namespace Orv {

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

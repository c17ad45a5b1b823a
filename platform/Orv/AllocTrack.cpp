#include "Orv/AllocTrack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace Orv {

namespace {

// The records of the process, never destroyed, so that an object released
// late in the process's exit still finds its record. A record and its copy
// of the type's name are carved together out of a few large blocks, and
// found by that name: the first allocation of every type of a start comes
// here, some thousand of them.
class Records {
public:
   Records() { byName_.reserve(1024); }

   AllocTrackTypeInfo& forName(std::string_view name) {
      if (const auto it = byName_.find(name); it != byName_.end()) {
         return *it->second;
      }
      // Keyed by the record's own copy of the name, not the asking
      // library's, which may be unloaded first.
      AllocTrackTypeInfo* record = made(name);
      byName_.emplace(record->typeName, record);
      return *record;
   }

private:
   static constexpr std::size_t blockSize = 16 * 1024;

   AllocTrackTypeInfo* made(std::string_view name) {
      constexpr std::size_t align = alignof(AllocTrackTypeInfo);
      const std::size_t need =
          (sizeof(AllocTrackTypeInfo) + name.size() + 1 + align - 1) & ~(align - 1);
      if (need > room_) {
         room_ = std::max(blockSize, need);
         block_ = static_cast<char*>(::operator new(room_));
      }
      char* text = block_ + sizeof(AllocTrackTypeInfo);
      std::memcpy(text, name.data(), name.size());
      text[name.size()] = '\0';
      auto* record = new (block_) AllocTrackTypeInfo(text);
      block_ += need;
      room_ -= need;
      return record;
   }

   std::unordered_map<std::string_view, AllocTrackTypeInfo*> byName_;
   char* block_ = nullptr;
   std::size_t room_ = 0;
};

} // namespace

AllocTrackTypeInfo& AllocTrackTypeInfo::forType(std::string_view name) {
   static std::mutex mutex;
   static auto* records = new Records();
   std::lock_guard lock(mutex);
   return records->forName(name);
}

void AllocTrackTypeInfo::_trackAllocation(AllocTrackTypeInfo& info, std::size_t,
                                          std::size_t) noexcept {
   info.live.fetch_add(1, std::memory_order_relaxed);
}

void AllocTrackTypeInfo::trackDeallocation(AllocTrackTypeInfo& info, std::size_t,
                                           std::size_t) noexcept {
   info.live.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace Orv

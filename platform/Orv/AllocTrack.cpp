#include "Orv/AllocTrack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>

namespace Orv {

namespace {

// The records of the process, never destroyed, so that an object released
// late in the process's exit still finds its record. A record and its copy
// of the type's name are carved together out of a few large blocks, and
// found through an open-addressing table of the records by name: the first
// allocation of every type of a start comes here, some thousand of them.
class Records {
public:
   AllocTrackTypeInfo& forName(std::string_view name) {
      const std::size_t hash = std::hash<std::string_view>{}(name);
      if (2 * (used_ + 1) > size_) {
         grow();
      }
      std::size_t i = hash & (size_ - 1);
      for (; slots_[i].record; i = (i + 1) & (size_ - 1)) {
         if (slots_[i].hash == hash && slots_[i].record->typeName == name) {
            return *slots_[i].record;
         }
      }
      slots_[i] = {hash, made(name)};
      ++used_;
      return *slots_[i].record;
   }

private:
   struct Slot {
      std::size_t hash = 0;
      AllocTrackTypeInfo* record = nullptr;
   };
   static constexpr std::size_t blockSize = 16 * 1024;

   // The name it keeps is the record's own, not the asking library's.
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

   void grow() {
      const std::size_t size = size_ ? 2 * size_ : 512;
      Slot* slots = new Slot[size];
      for (std::size_t k = 0; k < size_; ++k) {
         if (slots_[k].record) {
            std::size_t i = slots_[k].hash & (size - 1);
            while (slots[i].record) {
               i = (i + 1) & (size - 1);
            }
            slots[i] = slots_[k];
         }
      }
      delete[] slots_;
      slots_ = slots;
      size_ = size;
   }

   Slot* slots_ = nullptr;
   std::size_t size_ = 0;
   std::size_t used_ = 0;
   char* block_ = nullptr;
   std::size_t room_ = 0;
};

} // namespace

AllocTrackTypeInfo& AllocTrackTypeInfo::forType(const std::type_info& type) {
   // By name: each library may hold its own type_info object for a type.
   static std::mutex mutex;
   static auto* records = new Records();
   std::lock_guard lock(mutex);
   return records->forName(type.name());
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

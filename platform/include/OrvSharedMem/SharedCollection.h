#pragma once
// A shared-memory collection whose entries outlive the process: once the
// shared-memory side homes it in a file, its entries (a 32-bit key and a
// 32-bit value each) live in a shared mapping of that file, so the next
// process that mounts the same path finds what its predecessor left. Until
// then, or when the file cannot be used, they live in process memory.
#include "Orv/Entity.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace OrvKresh {

// How a collection's file came to be when it was homed.
enum class HomeOrigin : std::uint8_t { none, created, reopened, recreated };

class SharedCollection : public Orv::Entity {
public:
   explicit SharedCollection(Velto::String name = {});
   ~SharedCollection() override;
   SharedCollection(const SharedCollection&) = delete;
   SharedCollection& operator=(const SharedCollection&) = delete;

   // Maps `file` with room for `capacity` entries: a file whose header gives
   // this layout and capacity is reopened with its entries, any other is
   // made anew. What the collection held in memory before is dropped. A file
   // that cannot be used leaves the collection in memory, with the reason.
   void homeIs(const std::string& file, std::uint32_t capacity);
   HomeOrigin homeOrigin() const noexcept { return origin_; }
   const std::string& homeFile() const noexcept { return file_; }
   const std::string& homeError() const noexcept { return error_; }
   // The entries the file held when it was homed.
   std::uint32_t entriesFoundAtHome() const noexcept { return foundAtHome_; }

   // False when a homed collection has no room left for a new key.
   bool entryIs(std::uint32_t key, std::uint32_t value);
   std::optional<std::uint32_t> entry(std::uint32_t key) const;
   std::uint32_t entryCount() const;
   void entryDelAll();

private:
   struct Slot;
   Slot* slots() const noexcept;
   void unmap() noexcept;

   HomeOrigin origin_ = HomeOrigin::none;
   std::string file_;
   std::string error_;
   std::uint32_t foundAtHome_ = 0;
   std::uint32_t capacity_ = 0;
   std::byte* map_ = nullptr;
   std::size_t mapBytes_ = 0;
   std::map<std::uint32_t, std::uint32_t> inMemory_;
};

} // namespace OrvKresh

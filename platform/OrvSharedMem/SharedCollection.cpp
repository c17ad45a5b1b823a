/*
 * Keeps a table of 32-bit keys and values, either in a map in memory or in a file mapped into
 * memory, so that its entries can outlast the process. homeIs() picks the file and must succeed
 * for the table to be mapped; otherwise map_ stays null and the entry methods use inMemory_. The
 * file is a header followed by a fixed number of slots, searched from first to last.
 */
#include "OrvSharedMem/SharedCollection.h"

#include "Orv/Fd.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace OrvKresh {

namespace {

constexpr std::uint64_t magic = 0x4b72657368436f6cULL; // "KreshCol"
constexpr std::uint32_t layoutVersion = 1;

struct Header {
   std::uint64_t magic;
   std::uint32_t version;
   std::uint32_t capacity;
};

} // namespace

// An entry is written while its valid word is 0 and made valid after, so a
// process that ends in the middle leaves it whole or absent.
struct SharedCollection::Slot {
   std::uint32_t valid;
   std::uint32_t key;
   std::uint32_t value;
};

namespace {

// An entry's slot is three 32-bit words: valid, key, value.
std::size_t bytesFor(std::uint32_t capacity) {
   // Widened before the multiplication, so a large capacity does not wrap at 32 bits. A capacity
   // of 100 takes 16 + 100 * 12 = 1216 bytes. The three words must match Slot.
   return sizeof(Header) + std::size_t{capacity} * 3 * sizeof(std::uint32_t);
}

} // namespace

SharedCollection::SharedCollection(Velto::String name)
    : Orv::Entity(std::move(name)) {}

SharedCollection::~SharedCollection() {
   unmap();
}

void SharedCollection::unmap() noexcept {
   if (map_) {
      ::munmap(map_, mapBytes_);
      map_ = nullptr;
      mapBytes_ = 0;
   }
}

SharedCollection::Slot* SharedCollection::slots() const noexcept {
   // Only meaningful while map_ is set.
   return reinterpret_cast<Slot*>(map_ + sizeof(Header));
}

void SharedCollection::homeIs(const std::string& file, std::uint32_t capacity) {
   // Starts afresh: the earlier mapping and the entries held in memory are dropped, not carried
   // over. On failure error_ says why and the table goes on in memory.
   unmap();
   inMemory_.clear();
   file_ = file;
   error_.clear();
   foundAtHome_ = 0;
   origin_ = HomeOrigin::none;
   const std::size_t bytes = bytesFor(capacity);
   Orv::Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
   struct stat st {};
   if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
      error_ = fmt::format("cannot open {}: {}", file, std::strerror(errno));
      return;
   }
   Header found{};
   // The size must match exactly, because touching mapped pages beyond the end of a file raises
   // SIGBUS.
   const bool kept =
       static_cast<std::size_t>(st.st_size) == bytes &&
       ::pread(fd.get(), &found, sizeof found, 0) == static_cast<ssize_t>(sizeof found) &&
       found.magic == magic && found.version == layoutVersion &&
       found.capacity == capacity;
   // Cutting the file to nothing and growing it again fills it with zeros, so every slot starts
   // out not valid.
   if (!kept) {
      // A file of another layout or size is made anew, never read.
      if (::ftruncate(fd.get(), 0) != 0 ||
          ::ftruncate(fd.get(), static_cast<off_t>(bytes)) != 0) {
         error_ = fmt::format("cannot size {}: {}", file, std::strerror(errno));
         return;
      }
   }
   // The mapping stays after the descriptor is closed, so fd is not needed beyond this function.
   void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
   if (p == MAP_FAILED) {
      error_ = fmt::format("cannot map {}: {}", file, std::strerror(errno));
      return;
   }
   map_ = static_cast<std::byte*>(p);
   mapBytes_ = bytes;
   capacity_ = capacity;
   if (kept) {
      origin_ = HomeOrigin::reopened;
      // entryCount() reads map_ and capacity_, so both must be set by now.
      foundAtHome_ = entryCount();
   } else {
      const Header header{magic, layoutVersion, capacity};
      std::memcpy(map_, &header, sizeof header);
      // st was read before the file was resized, so a size of 0 means it was new or empty.
      origin_ = st.st_size == 0 ? HomeOrigin::created : HomeOrigin::recreated;
   }
}

bool SharedCollection::entryIs(std::uint32_t key, std::uint32_t value) {
   if (!map_) {
      inMemory_[key] = value;
      return true;
   }
   // A free slot is only remembered until the whole table has been searched, since the key may sit
   // further on and would otherwise be stored twice.
   Slot* free = nullptr;
   for (std::uint32_t i = 0; i < capacity_; ++i) {
      Slot& s = slots()[i];
      if (s.valid && s.key == key) {
         s.value = value;
         return true;
      }
      if (!s.valid && !free) {
         free = &s;
      }
   }
   // The table is full and never grows, so a new key is refused; existing keys can still be
   // updated.
   if (!free) {
      return false;
   }
   free->key = key;
   free->value = value;
   free->valid = 1;
   return true;
}

std::optional<std::uint32_t> SharedCollection::entry(std::uint32_t key) const {
   if (!map_) {
      const auto it = inMemory_.find(key);
      return it == inMemory_.end() ? std::nullopt : std::optional(it->second);
   }
   for (std::uint32_t i = 0; i < capacity_; ++i) {
      const Slot& s = slots()[i];
      if (s.valid && s.key == key) {
         return s.value;
      }
   }
   return std::nullopt;
}

std::uint32_t SharedCollection::entryCount() const {
   if (!map_) {
      return static_cast<std::uint32_t>(inMemory_.size());
   }
   std::uint32_t n = 0;
   for (std::uint32_t i = 0; i < capacity_; ++i) {
      n += slots()[i].valid != 0;
   }
   return n;
}

void SharedCollection::entryDelAll() {
   inMemory_.clear();
   // Only a valid slot is written: a read of a page of the file maps it
   // without making it dirty, and an empty table stays clean.
   for (std::uint32_t i = 0; map_ && i < capacity_; ++i) {
      // Key and value stay behind in the slot, but readers check valid first, and entryIs()
      // overwrites them on reuse.
      if (Slot& s = slots()[i]; s.valid) {
         s.valid = 0;
      }
   }
}

} // namespace OrvKresh

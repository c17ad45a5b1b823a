#include "SchanAccel/HwTable.h"

#include "Orv/Errors.h"
#include "Orv/Trace.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace SchanAccel {

namespace {

Orv::TraceHandle& trace() {
   return Orv::TraceHandle::named("HwShadow");
}

constexpr std::uint64_t tableMagic = 0x5a484b5754424c31;  // "ZHKWTBL1"
constexpr std::uint64_t shadowMagic = 0x5a484b5753484431; // "ZHKWSHD1"
// 2: the tables' headers lie together in the container's directory, not each
// before its own region.
constexpr std::uint32_t layoutVersion = 2;
constexpr std::uint32_t maxEntryBytes = 0xffff;

constexpr std::uint64_t aligned(std::uint64_t bytes) noexcept {
   return (bytes + HwTableBase::alignmentBytes - 1) / HwTableBase::alignmentBytes *
          HwTableBase::alignmentBytes;
}

constexpr std::uint64_t bitmapBytesFor(std::uint32_t capacity) noexcept {
   return (std::uint64_t{capacity} + 63) / 64 * 8;
}

// Stable across processes and builds, unlike std::hash.
std::uint64_t nameHash(std::string_view name) noexcept {
   std::uint64_t h = 0xcbf29ce484222325;
   for (char c : name) {
      h ^= static_cast<unsigned char>(c);
      h *= 0x100000001b3;
   }
   return h;
}

struct ShadowHeader {
   std::uint64_t magic;
   std::uint32_t layoutVersion;
   // How many of the directory's headers, from the first, are trusted: those
   // behind may describe regions that a later layout has written over.
   std::uint32_t tableCount;
   std::uint64_t nameHash;
};
static_assert(sizeof(ShadowHeader) <= HwShadow::headerBytes);
// Headers and regions stay aligned as their fields and the bitmaps' words
// need.
static_assert(HwShadow::headerBytes % HwTableBase::alignmentBytes == 0);
static_assert(HwShadow::directoryBytes % HwTableBase::alignmentBytes == 0);
static_assert(HwTableBase::headerBytes % HwTableBase::alignmentBytes == 0);
static_assert(HwShadow::directoryTables > 0);

} // namespace

// Enough of the table to tell, in the next process, whether the region holds
// this very table's entries.
struct HwTableBase::Header {
   std::uint64_t magic; // first: formatting writes it last

   std::uint64_t nameHash;
   std::uint32_t layoutVersion;
   std::uint32_t tableId;
   std::uint32_t capacity;
   std::uint32_t entryBytes;
   std::uint64_t regionBytes;
   // A table whose predecessors in the list changed can find its header in
   // the same place of the directory while its region has moved.
   std::uint64_t regionOffset;
   std::uint32_t validCount;
   std::uint32_t reserved;
};

TableWriteCmd TableWriteCmd::decoded(const SchanCmds& batch, const SchanCmd& cmd) {
   return decoded(batch.payload(), cmd);
}

TableWriteCmd TableWriteCmd::decoded(std::span<const std::byte> payload,
                                     const SchanCmd& cmd) {
   TableWriteCmd w;
   if ((cmd.opcode & 0xff) != opcode) {
      return w;
   }
   const std::uint32_t width = cmd.opcode >> 16;
   if (cmd.data > payload.size() || payload.size() - cmd.data < width) {
      return w;
   }
   // A FAP byte beyond the null id names no FAP: no table write either.
   const std::uint32_t fap = (cmd.opcode >> 8) & 0xff;
   if (fap > FapId::null) {
      return w;
   }
   w.fap = FapId(fap);
   w.tableId = cmd.address >> indexBits;
   w.index = cmd.address & maxIndex;
   w.entry = payload.subspan(static_cast<std::size_t>(cmd.data), width);
   return w;
}

HwTableBase::HwTableBase(Velto::String name, std::uint32_t tableId,
                         std::uint32_t capacity, std::uint32_t entryBytes)
    : name_(std::move(name))
    , tableId_(tableId)
    , capacity_(capacity)
    , entryBytes_(entryBytes)
    , bitmapBytes_(bitmapBytesFor(capacity)) {
   static_assert(sizeof(Header) == headerBytes);
   checkGeometry(tableId, capacity, entryBytes);
}

void HwTableBase::checkGeometry(std::uint32_t tableId, std::uint32_t capacity,
                                std::uint32_t entryBytes) {
   if (tableId > TableWriteCmd::maxTableId) {
      Orv::throwRangeException(
          "HwTableBase: table id beyond what a write command addresses");
   }
   if (capacity > TableWriteCmd::maxIndex + 1) {
      Orv::throwRangeException(
          "HwTableBase: capacity beyond what a write command addresses");
   }
   if (entryBytes == 0 || entryBytes > maxEntryBytes) {
      Orv::throwRangeException("HwTableBase: entry width out of range");
   }
}

HwTableBase::Header HwTableBase::header(std::uint64_t regionOffset) const noexcept {
   return Header{.magic = tableMagic,
                 .nameHash = nameHash(name_),
                 .layoutVersion = layoutVersion,
                 .tableId = tableId_,
                 .capacity = capacity_,
                 .entryBytes = entryBytes_,
                 .regionBytes = regionBytes(),
                 .regionOffset = regionOffset,
                 .validCount = 0,
                 .reserved = 0};
}

void HwTableBase::localRegion() {
   if (header_) {
      return;
   }
   // Zeroed by the allocator, so the pages of entries nobody writes are never
   // touched.
   local_.reset(static_cast<std::uint64_t*>(std::calloc(
       static_cast<std::size_t>((headerBytes + regionBytes()) / sizeof(std::uint64_t)),
       sizeof(std::uint64_t))));
   if (!local_) {
      throw std::bad_alloc();
   }
   auto* at = reinterpret_cast<std::byte*>(local_.get());
   storageAt(reinterpret_cast<Header*>(at), at + headerBytes);
   *header_ = header(0);
}

HwTableBase::~HwTableBase() = default;

void HwTableBase::FreeRegion::operator()(std::uint64_t* p) const noexcept {
   std::free(p);
}

std::uint64_t HwTableBase::regionBytes(std::uint32_t capacity,
                                       std::uint32_t entryBytes) noexcept {
   return bitmapBytesFor(capacity) + aligned(std::uint64_t{capacity} * entryBytes);
}

void HwTableBase::storageAt(Header* header, std::byte* region) noexcept {
   header_ = header;
   validBits_ = reinterpret_cast<std::uint64_t*>(region);
   entries_ = region + bitmapBytes_;
}

HwTableBase::Found HwTableBase::found(const Velto::Ptr<Mirvane::MirvaneChunk>& chunk,
                                      std::uint64_t headerOffset,
                                      std::uint64_t offset) const noexcept {
   const auto* h = reinterpret_cast<const Header*>(chunk->base() + headerOffset);
   // A header a writer was killed formatting still tells its region: before
   // the marker's fields are written they are the former table's, after it
   // those of the table that was being formatted there.
   if (h->layoutVersion != layoutVersion || h->regionOffset != offset ||
       h->regionBytes != regionBytes()) {
      return Found::otherRegion;
   }
   return h->magic == tableMagic && h->nameHash == nameHash(name_) &&
                  h->tableId == tableId_ && h->capacity == capacity_ &&
                  h->entryBytes == entryBytes_
              ? Found::thisTable
              : Found::sameRegion;
}

void HwTableBase::storageIs(const Velto::Ptr<Mirvane::MirvaneChunk>& chunk,
                            std::uint64_t headerOffset, std::uint64_t offset, bool keep) {
   std::byte* region = chunk->base() + offset;
   auto* at = reinterpret_cast<Header*>(chunk->base() + headerOffset);
   Header wanted = header(offset);
   if (!keep) {
      // The marker goes last: a process killed while formatting leaves a
      // header the next one formats again, never a formatted-looking header
      // over a stale bitmap.
      at->magic = 0;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (local_) {
         std::memcpy(region, validBits_, static_cast<std::size_t>(regionBytes()));
         wanted.validCount = header_->validCount;
      } else {
         // Nothing held yet: an empty bitmap makes every entry invalid, and
         // the bytes of an invalid entry are never read.
         std::memset(region, 0, static_cast<std::size_t>(bitmapBytes_));
      }
      std::memcpy(reinterpret_cast<std::byte*>(at) + sizeof(std::uint64_t),
                  reinterpret_cast<const std::byte*>(&wanted) + sizeof(std::uint64_t),
                  sizeof(Header) - sizeof(std::uint64_t));
      std::atomic_signal_fence(std::memory_order_seq_cst);
      at->magic = tableMagic;
   }
   chunk_ = chunk;
   chunkOffset_ = offset;
   chunkHeaderOffset_ = headerOffset;
   storageAt(at, region);
   local_.reset();
   // The count never falls below the bits (validBitIs), so a count of 0 is
   // an empty bitmap that need not be read; above 0 the predecessor may have
   // ended between a count and its bit. Stored only when it changes, so an
   // unchanged header stays a clean page.
   if (keep && header_->validCount != 0) {
      const std::uint32_t counted = countValid();
      if (counted != header_->validCount) {
         header_->validCount = counted;
      }
   }
}

void HwTableBase::checkIndex(std::uint32_t index) const {
   if (index >= capacity_) {
      Orv::throwRangeException("HwTableBase: entry index beyond the capacity");
   }
}

bool HwTableBase::valid(std::uint32_t index) const {
   checkIndex(index);
   return validBits_ && (validBits_[index / 64] >> (index % 64) & 1) != 0;
}

std::span<const std::byte> HwTableBase::entry(std::uint32_t index) const {
   if (!valid(index)) {
      return {};
   }
   return {entries_ + std::size_t{index} * entryBytes_, entryBytes_};
}

std::uint32_t HwTableBase::validCount() const noexcept {
   return header_ ? header_->validCount : 0;
}

std::vector<std::uint32_t> HwTableBase::validIndices() const {
   std::vector<std::uint32_t> out;
   if (!validBits_ || header_->validCount == 0) {
      return out;
   }
   out.reserve(header_->validCount);
   const std::size_t words =
       static_cast<std::size_t>(bitmapBytes_ / sizeof(std::uint64_t));
   for (std::size_t w = 0; w < words; ++w) {
      for (std::uint64_t bits = validBits_[w]; bits != 0; bits &= bits - 1) {
         out.push_back(
             static_cast<std::uint32_t>(w * 64 + std::size_t(std::countr_zero(bits))));
      }
   }
   return out;
}

// The process may end between any two stores (a kill, a crash), and the next
// process reads the region as it was left. So an entry's bytes change only
// while its valid bit is clear, and the bit is stored on its own, after the
// bytes: the next process finds each entry whole or not at all. The count in
// the header is a cache of the bitmap that is raised before a bit is set and
// lowered after one is cleared, so it is never below the bits: a count of 0
// is an empty bitmap, and any other count is checked when the region is
// reopened.
void HwTableBase::validBitIs(std::uint32_t index, bool valid) noexcept {
   std::atomic_ref<std::uint64_t> word(validBits_[index / 64]);
   const std::uint64_t bit = std::uint64_t{1} << (index % 64);
   const std::uint64_t was = word.load(std::memory_order_relaxed);
   if (((was & bit) != 0) == valid) {
      return;
   }
   if (valid) {
      ++header_->validCount;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      word.store(was | bit, std::memory_order_release);
   } else {
      word.store(was & ~bit, std::memory_order_release);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      --header_->validCount;
   }
}

void HwTableBase::entryIs(std::uint32_t index, std::span<const std::byte> bytes) {
   checkIndex(index);
   if (bytes.size() > entryBytes_) {
      Orv::throwRangeException("HwTableBase: entry wider than the table's entries");
   }
   localRegion();
   validBitIs(index, false);
   std::byte* at = entries_ + std::size_t{index} * entryBytes_;
   std::memcpy(at, bytes.data(), bytes.size());
   std::memset(at + bytes.size(), 0, entryBytes_ - bytes.size());
   std::atomic_signal_fence(std::memory_order_seq_cst);
   validBitIs(index, true);
}

void HwTableBase::entryDel(std::uint32_t index) {
   checkIndex(index);
   if (!validBits_) {
      return;
   }
   validBitIs(index, false);
}

std::uint32_t HwTableBase::countValid() const noexcept {
   std::uint64_t n = 0;
   const std::size_t words =
       static_cast<std::size_t>(bitmapBytes_ / sizeof(std::uint64_t));
   // Without a population-count instruction in the target each count is a
   // library call; a reopened chunk's bitmaps are mostly empty words.
   for (std::size_t w = 0; w < words; ++w) {
      if (validBits_[w] != 0) {
         n += static_cast<std::uint64_t>(std::popcount(validBits_[w]));
      }
   }
   return static_cast<std::uint32_t>(n);
}

void HwTableBase::clearShadow() noexcept {
   // An empty table's bitmap is left as it is: clearing it again would only
   // write every page of it.
   if (!header_ || header_->validCount == 0) {
      return;
   }
   std::memset(validBits_, 0, static_cast<std::size_t>(bitmapBytes_));
   header_->validCount = 0;
}

Velto::Ptr<SchanCmds> HwTableBase::download(const Velto::String&,
                                            const Fapmask& mask) const {
   auto batch = Velto::Ptr<SchanCmds>(new SchanCmds);
   const std::uint32_t count = validCount();
   if (count == 0 || mask.count() == 0) {
      return batch;
   }
   const std::size_t width = entryBytes_;
   SchanCmd* cmd = batch->cmdsExtend(std::size_t{count} * mask.count());
   // Every FAP gets the same bytes, so the payload holds them once, in index
   // order, and the FAPs' commands share it; a run of valid entries is
   // copied whole.
   batch->reserve(0, std::size_t{count} * width);
   const std::uint32_t base = TableWriteCmd::opcode | entryBytes_ << 16;
   const std::uint32_t table = tableId_ << TableWriteCmd::indexBits;
   bool first = true;
   for (std::uint32_t f = FapId::min; f < FapId::null; ++f) {
      const FapId fap(f);
      if (!mask.fap(fap)) {
         continue;
      }
      const std::uint32_t opcode = base | std::uint32_t{fap.value()} << 8;
      std::uint64_t offset = 0;
      const std::size_t words =
          static_cast<std::size_t>(bitmapBytes_ / sizeof(std::uint64_t));
      for (std::size_t w = 0; w < words; ++w) {
         std::uint64_t bits = validBits_[w];
         while (bits != 0) {
            const auto lo = static_cast<std::uint32_t>(std::countr_zero(bits));
            const auto run = static_cast<std::uint32_t>(std::countr_one(bits >> lo));
            const auto index = static_cast<std::uint32_t>(w * 64) + lo;
            if (first) {
               batch->payloadAppend({entries_ + std::size_t{index} * width, run * width});
            }
            for (std::uint32_t i = 0; i < run; ++i) {
               *cmd++ = {
                   .opcode = opcode, .address = table | (index + i), .data = offset};
               offset += width;
            }
            bits = run + lo >= 64 ? 0 : bits & ~((std::uint64_t{1} << (lo + run)) - 1);
         }
      }
      first = false;
   }
   return batch;
}

Velto::Ptr<SchanCmdBatches> HwTableBase::downloadBatches(const Fapmask& mask) const {
   auto batches = Velto::Ptr<SchanCmdBatches>(new SchanCmdBatches);
   for (std::uint32_t f = FapId::min; f < FapId::null; ++f) {
      const FapId fap(f);
      if (mask.fap(fap)) {
         batches->batchAppend(download({}, Fapmask(fap)));
      }
   }
   return batches;
}

void HwShadow::tableIs(const Velto::Ptr<HwTableBase>& table) {
   if (!table || std::find(tables_.begin(), tables_.end(), table) != tables_.end()) {
      return;
   }
   tables_.push_back(table);
   place(table);
}

Velto::Ptr<HwTableBase> HwShadow::table(const Velto::String& name) const {
   for (const auto& t : tables_) {
      if (t->name() == name) {
         return t;
      }
   }
   return nullptr;
}

void HwShadow::chunkIs(const Velto::Ptr<Mirvane::MirvaneChunk>& chunk) {
   if (chunk_ == chunk || !chunk) {
      return;
   }
   if (chunk_) {
      Orv::throwRangeException("HwShadow: the tables already live in another chunk");
   }
   if (chunk->size() < directoryBytes) {
      trace().trace(1,
                    "{}: chunk {} of {} bytes has no room for the shadow directory; "
                    "the tables stay in the process",
                    name(), chunk->name(), chunk->size());
      return;
   }
   chunk_ = chunk;
   used_ = directoryBytes;
   placed_ = 0;
   // A predecessor's header of this container is kept with its count, which
   // tells how many of the directory's headers are trusted: rewriting it
   // would only dirty a shared page.
   auto* header = reinterpret_cast<ShadowHeader*>(chunk_->base());
   const std::uint64_t hash = nameHash(name());
   if (header->magic != shadowMagic || header->layoutVersion != layoutVersion ||
       header->nameHash != hash) {
      *header = ShadowHeader{.magic = shadowMagic,
                             .layoutVersion = layoutVersion,
                             .tableCount = 0,
                             .nameHash = hash};
   }
   for (const auto& t : tables_) {
      place(t);
   }
}

void HwShadow::place(const Velto::Ptr<HwTableBase>& table) {
   if (!chunk_) {
      return;
   }
   const std::uint64_t need = table->regionBytes();
   if (table->chunk()) {
      // Registered with a container before this one: it stays where it
      // lives, and nothing is laid out over it.
      if (table->chunk() == chunk_) {
         used_ = std::max(used_, table->chunkOffset() + need);
      }
      return;
   }
   if (placed_ == directoryTables) {
      trace().trace(1,
                    "{}: table {} finds no room among the {} headers of the directory "
                    "of chunk {}; it stays in the process and will not survive a "
                    "restart",
                    name(), table->name(), directoryTables, chunk_->name());
      return;
   }
   if (chunk_->size() - used_ < need) {
      trace().trace(
          1,
          "{}: table {} needs {} bytes at offset {} of chunk {} of {} bytes; it "
          "stays in the process and will not survive a restart",
          name(), table->name(), need, used_, chunk_->name(), chunk_->size());
      return;
   }
   const std::uint64_t headerAt =
       headerBytes + std::uint64_t{placed_} * HwTableBase::headerBytes;
   // Headers past the count are not trusted. A table laid out over another
   // region than the one its header's place described may write over the
   // regions of the headers behind it, which a later process must then not
   // trust: the count falls to this table before its region is written.
   // Stored only when it changes, so that an unchanged reopen, or one with
   // fewer tables behind those it keeps, leaves the directory a clean page,
   // whether the tables are registered before the chunk is given or after.
   auto& count = reinterpret_cast<ShadowHeader*>(chunk_->base())->tableCount;
   const auto found = placed_ < count ? table->found(chunk_, headerAt, used_)
                                      : HwTableBase::Found::otherRegion;
   if (found == HwTableBase::Found::otherRegion && count > placed_ + 1) {
      count = placed_ + 1;
      std::atomic_signal_fence(std::memory_order_seq_cst);
   }
   const bool keep = found == HwTableBase::Found::thisTable;
   table->storageIs(chunk_, headerAt, used_, keep);
   if (keep) {
      ++recovered_;
      trace().trace(5, "{}: table {} found {} entries in the chunk", name(),
                    table->name(), table->validCount());
   }
   used_ += need;
   if (count < ++placed_) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
      count = placed_;
   }
}

} // namespace SchanAccel

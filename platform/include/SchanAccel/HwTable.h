#pragma once
// Table shadows: software copies of the chips' tables, kept in the agent's
// shared-memory chunk so that a restarted agent process finds the entries its
// predecessor wrote, re-downloads them to the FAPs and rebuilds its
// bookkeeping from them. The container HwShadow registers the tables and
// hands each one its region of the chunk and its header in the container's
// directory.
#include "Mirvane/Mirvane.h"
#include "Orv/AllocTrack.h"
#include "Orv/Entity.h"
#include "SchanAccel/CmdRing.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace SchanAccel {

// How a table write travels as one command: the opcode carries the write
// code, the FAP and the entry width, the address the table and the index,
// the data where the entry's bytes lie in the batch's payload.
struct TableWriteCmd {
   static constexpr std::uint32_t opcode = 0x1;
   static constexpr std::uint32_t indexBits = 20;
   static constexpr std::uint32_t maxIndex = (1u << indexBits) - 1;
   static constexpr std::uint32_t maxTableId = (1u << (32 - indexBits)) - 1;

   FapId fap;
   std::uint32_t tableId = 0;
   std::uint32_t index = 0;
   std::span<const std::byte> entry;

   // Null fap and empty entry unless `cmd` is a table write of `batch`.
   static TableWriteCmd decoded(const SchanCmds& batch, const SchanCmd& cmd);
   // The same against the payload the command's batch carried, as a ring's
   // reader finds it beside the queued commands.
   static TableWriteCmd decoded(std::span<const std::byte> payload, const SchanCmd& cmd);
};

class HwShadow;

// The base of every table shadow. Entries have a fixed width and live at
// fixed indexes below the capacity; until the shadow container gives the
// table a region of the chunk they live in the process's own memory.
class HwTableBase : public Orv::PtrInterface {
public:
   // A table's header takes this size in the shadow container's directory.
   static constexpr std::uint64_t headerBytes = 56;
   static constexpr std::uint64_t alignmentBytes = 8;

   // Raises the range exception for a table id or a capacity that a write
   // command cannot address, and for entries of no bytes.
   HwTableBase(Velto::String name, std::uint32_t tableId, std::uint32_t capacity,
               std::uint32_t entryBytes);
   ~HwTableBase() override;

   const Velto::String& name() const noexcept { return name_; }
   std::uint32_t tableId() const noexcept { return tableId_; }
   std::uint32_t capacity() const noexcept { return capacity_; }
   std::uint32_t entryBytes() const noexcept { return entryBytes_; }

   // Raises the range exception for a geometry the constructor refuses.
   static void checkGeometry(std::uint32_t tableId, std::uint32_t capacity,
                             std::uint32_t entryBytes);

   // The bytes a table of this geometry takes in the chunk beside its header
   // in the directory: its valid bitmap and its entries.
   static std::uint64_t regionBytes(std::uint32_t capacity,
                                    std::uint32_t entryBytes) noexcept;
   std::uint64_t regionBytes() const noexcept {
      return regionBytes(capacity_, entryBytes_);
   }

   // The chunk the entries live in; null while they live in the process.
   const Velto::Ptr<Mirvane::MirvaneChunk>& chunk() const noexcept { return chunk_; }
   // Where the table's region (bitmap, then entries) begins in the chunk.
   std::uint64_t chunkOffset() const noexcept { return chunkOffset_; }
   // Where the table's header lies in the container's directory.
   std::uint64_t chunkHeaderOffset() const noexcept { return chunkHeaderOffset_; }

   // Recovery reads. An index at or above the capacity raises the range
   // exception; an invalid entry reads as no bytes.
   bool valid(std::uint32_t index) const;
   std::span<const std::byte> entry(std::uint32_t index) const;
   std::uint32_t validCount() const noexcept;
   // The valid indexes, ascending.
   std::vector<std::uint32_t> validIndices() const;
   // The bytes of every entry, valid or not, entry by entry in index order,
   // so that a recovery of many entries reads them in one pass; only those of
   // the valid indexes hold an entry.
   // Empty while the table has no region, and so no entry.
   std::span<const std::byte> entriesBytes() const noexcept {
      return {entries_, entries_ ? std::size_t{capacity_} * entryBytes_ : 0};
   }

   // Shorter bytes are padded with zeros; longer ones and an index at or
   // above the capacity raise the range exception. A process that ends in
   // the middle leaves the entry whole or invalid, never half-written.
   void entryIs(std::uint32_t index, std::span<const std::byte> bytes);
   void entryDel(std::uint32_t index);
   // Every entry becomes invalid.
   void clearShadow() noexcept;

   // One batch that rewrites every valid entry on every FAP of the mask,
   // FAP by FAP; empty when nothing is valid or the mask is empty. The FAP's
   // name is the caller's label for the batch, which the commands do not
   // carry.
   Velto::Ptr<SchanCmds> download(const Velto::String& fapName,
                                  const Fapmask& mask) const;
   // One batch per FAP of the mask, in FAP order.
   Velto::Ptr<SchanCmdBatches> downloadBatches(const Fapmask& mask) const;

private:
   friend class HwShadow;
   struct Header;

   // What the header at `headerOffset` describes: this very table in its
   // region at `offset`, another table in a region of the same place and
   // size, or anything else.
   enum class Found { thisTable, sameRegion, otherRegion };
   Found found(const Velto::Ptr<Mirvane::MirvaneChunk>& chunk, std::uint64_t headerOffset,
               std::uint64_t offset) const noexcept;
   // Moves the entries into the chunk region at `offset`, under the header
   // at `headerOffset`. With `keep`, the entries a predecessor left there
   // stay and win over those held so far; otherwise the region is formatted
   // and takes those held so far.
   void storageIs(const Velto::Ptr<Mirvane::MirvaneChunk>& chunk,
                  std::uint64_t headerOffset, std::uint64_t offset, bool keep);

   void storageAt(Header* header, std::byte* region) noexcept;
   // The region in the process, made at the first write of a table that
   // has none in a chunk.
   void localRegion();
   Header header(std::uint64_t regionOffset) const noexcept;
   void checkIndex(std::uint32_t index) const;
   void validBitIs(std::uint32_t index, bool valid) noexcept;
   std::uint32_t countValid() const noexcept;

   Velto::String name_;
   std::uint32_t tableId_;
   std::uint32_t capacity_;
   std::uint32_t entryBytes_;
   std::uint64_t bitmapBytes_;
   // The header and region in the process, from the first write until the
   // table moves into the chunk; a table placed in the chunk before anything
   // is written to it never has one. Until it has a region of either kind, header_,
   // validBits_ and entries_ are null and the table holds nothing.
   struct FreeRegion {
      void operator()(std::uint64_t* p) const noexcept;
   };
   std::unique_ptr<std::uint64_t[], FreeRegion> local_;
   Velto::Ptr<Mirvane::MirvaneChunk> chunk_;
   std::uint64_t chunkOffset_ = 0;
   std::uint64_t chunkHeaderOffset_ = 0;
   Header* header_ = nullptr;
   std::uint64_t* validBits_ = nullptr;
   std::byte* entries_ = nullptr;
};

// The container of the table shadows, in registration order. Given the
// agent's chunk, it keeps a directory at the chunk's start (its own header,
// then every table's header) and lays the tables' regions out one after the
// other behind it, in that order, so the next process that registers the
// same tables in the same order finds each at the same place. Everything a
// reopen of unchanged tables reads lies in the directory's page.
class HwShadow : public Orv::Entity, public Orv::AllocTracked<HwShadow> {
public:
   // The container's own header, at the start of the directory.
   static constexpr std::uint64_t headerBytes = 64;
   // The directory before the first table's region, as the chunk's sizing
   // reserves it: one page, and the table headers it has room for.
   static constexpr std::uint64_t directoryBytes = 4096;
   static constexpr std::uint32_t directoryTables = static_cast<std::uint32_t>(
       (directoryBytes - headerBytes) / HwTableBase::headerBytes);

   using Orv::AllocTracked<HwShadow>::operator new;
   using Orv::AllocTracked<HwShadow>::operator delete;
   explicit HwShadow(Velto::String name = {})
       : Orv::Entity(std::move(name)) {}

   // A table registered again stays where it is.
   void tableIs(const Velto::Ptr<HwTableBase>& table);
   const std::vector<Velto::Ptr<HwTableBase>>& tables() const noexcept { return tables_; }
   // Null without a table of that name.
   Velto::Ptr<HwTableBase> table(const Velto::String& name) const;

   // Moves the registered tables, and those registered later, into the
   // chunk. A chunk given again is kept as it is; another chunk raises the
   // range exception, since the tables already live in the first. A table
   // that no longer fits, in the chunk or in the directory, stays in the
   // process, which a trace reports.
   void chunkIs(const Velto::Ptr<Mirvane::MirvaneChunk>& chunk);
   const Velto::Ptr<Mirvane::MirvaneChunk>& chunk() const noexcept { return chunk_; }
   // Bytes of the chunk laid out so far, the directory included.
   std::uint64_t chunkBytesUsed() const noexcept { return used_; }
   // Tables whose entries a predecessor left in the chunk.
   std::uint32_t tablesRecovered() const noexcept { return recovered_; }

private:
   void place(const Velto::Ptr<HwTableBase>& table);

   std::vector<Velto::Ptr<HwTableBase>> tables_;
   Velto::Ptr<Mirvane::MirvaneChunk> chunk_;
   std::uint64_t used_ = 0;
   std::uint32_t placed_ = 0;
   std::uint32_t recovered_ = 0;
};

} // namespace SchanAccel

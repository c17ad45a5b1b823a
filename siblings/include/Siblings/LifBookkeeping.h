#pragma once
// What the VLAN-translation LIF and out-AC state machines keep about the LIFs
// and out-ACs they programmed, and the layout of one entry of the LIF table.
// A restarted agent rebuilds both from the table shadows its predecessor
// left in the chunk; the generated LifIndexToEntry and OutAcStatus hold them
// through these bases.
#include "Orv/Entity.h"
#include "SchanAccel/CmdRing.h"
#include "Siblings/Api.h"
#include "Siblings/EedbAc.h"
#include "Velto/Ptr.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Hardware::ZelkTunnel {

// One entry of the in-LIF table ("arad-lif"), 32 bytes, as the LIF state
// machine writes it into the table and its shadow. The LIF index is the
// entry's index in the table.
struct ZELK_SIBLINGS_API AradLifEntry {
   static constexpr std::size_t bytes = 32;

   std::uint32_t appId = 0;
   std::uint32_t vsi = 0;
   std::uint64_t key = 0;
   std::uint32_t outLif = 0;
   std::uint32_t profile = 0;
   std::uint32_t flags = 0;
   std::uint32_t reserved = 0;

   // The entry's bytes in the table, in host order.
   std::vector<std::byte> encoded() const;
   // Missing bytes read as zeros.
   static AradLifEntry decoded(std::span<const std::byte> in) noexcept {
      AradLifEntry e;
      std::memcpy(&e, in.data(), in.size() < bytes ? in.size() : bytes);
      return e;
   }

   friend bool operator==(const AradLifEntry&, const AradLifEntry&) = default;
};

// LIF index to entry, ascending by index.
class ZELK_SIBLINGS_API LifIndexEntries : public Orv::Entity {
public:
   using Entries = std::vector<std::pair<std::uint32_t, AradLifEntry>>;

   explicit LifIndexEntries(Velto::String name = {});
   ZELK_SIBLINGS_HIDDEN ~LifIndexEntries() override;
   LifIndexEntries(const LifIndexEntries&) = delete;
   LifIndexEntries& operator=(const LifIndexEntries&) = delete;
   // The live maps, oldest first, for the runner's report.
   static const std::vector<const LifIndexEntries*>& live();

   const Entries& entries() const noexcept { return entries_; }
   std::size_t size() const noexcept { return entries_.size(); }
   std::optional<AradLifEntry> entry(std::uint32_t lifIndex) const;
   void entryIs(std::uint32_t lifIndex, const AradLifEntry& entry) {
      // Recovery walks the shadow in index order: appending is the common
      // case.
      if (entries_.empty() || entries_.back().first < lifIndex) {
         entries_.emplace_back(lifIndex, entry);
      } else {
         entryPlace(lifIndex, entry);
      }
   }
   void entryDel(std::uint32_t lifIndex);
   void reserve(std::size_t n) { entries_.reserve(n); }

private:
   void entryPlace(std::uint32_t lifIndex, const AradLifEntry& entry);

   Entries entries_;
};

// An out-AC as one FAP's EEDB holds it: the FAP id (as the ring's FAP id
// value) and the out-AC's index in the EEDB out-AC table.
struct OutAcKey {
   std::uint8_t fap = 0;
   std::uint32_t outAc = 0;
   friend auto operator<=>(const OutAcKey&, const OutAcKey&) = default;
};

// One EEDB block whose out-ACs were recorded, as it was handed on.
struct OutAcBlock {
   std::uint8_t fap = 0;
   std::uint32_t firstEntry = 0;
   std::uint32_t entries = 0;
   friend bool operator==(const OutAcBlock&, const OutAcBlock&) = default;
};

// The content of one out-AC as the agent's status keys it: the FAPs it is
// on (it belongs to the first), its two entry words and its pool.
struct ZELK_SIBLINGS_API OutAcContentKey {
   SchanAccel::Fapmask fapmask;
   std::uint32_t word1 = 0;
   std::uint32_t word2 = 0;
   OutAcPool pool = 0;
   friend bool operator==(const OutAcContentKey&, const OutAcContentKey&) = default;
   std::size_t hash(std::size_t seed) const noexcept;
};

// An out-AC and its index in its pool's table.
struct OutAcEntry {
   OutAcContentKey key;
   std::uint32_t index = 0;
   friend bool operator==(const OutAcEntry&, const OutAcEntry&) = default;
};

// The out-ACs of the EEDB, by FAP and index, with their table entries, and
// the blocks they were recorded from, in the order recorded; and the agent's
// out-ACs by content ("acEntry"), which the out-AC report lists.
class ZELK_SIBLINGS_API OutAcEntries : public Orv::Entity {
public:
   // Notified after the out-ACs of one block are recorded.
   static constexpr Orv::AttrId blockAttrId = 258;

   using Entries = std::map<OutAcKey, std::vector<std::byte>>;

   explicit OutAcEntries(Velto::String name = {});
   ZELK_SIBLINGS_HIDDEN ~OutAcEntries() override;
   OutAcEntries(const OutAcEntries&) = delete;
   OutAcEntries& operator=(const OutAcEntries&) = delete;
   // The live statuses, oldest first, for the runner's report.
   static const std::vector<const OutAcEntries*>& live();

   const Entries& outAcs() const noexcept { return outAcs_; }
   const std::vector<OutAcBlock>& blocks() const noexcept { return blocks_; }
   void outAcIs(const OutAcKey& key, std::span<const std::byte> entry);
   void blockIs(const OutAcBlock& block);

   struct ContentHash {
      std::size_t operator()(const OutAcContentKey& k) const noexcept {
         return k.hash(0);
      }
   };
   using AcEntries = std::unordered_map<OutAcContentKey, OutAcEntry, ContentHash>;
   const AcEntries& acEntry() const noexcept { return acEntry_; }
   std::optional<OutAcEntry> acEntry(const OutAcContentKey& key) const;
   void acEntryIs(const OutAcEntry& entry) {
      acEntry_.insert_or_assign(entry.key, entry);
   }
   void acEntryDel(const OutAcContentKey& key) { acEntry_.erase(key); }

private:
   Entries outAcs_;
   AcEntries acEntry_;
   std::vector<OutAcBlock> blocks_;
};

} // namespace Hardware::ZelkTunnel

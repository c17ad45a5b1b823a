// The reads of their own entries that some table shadows offer: what a
// restarted agent rebuilds from the shadows, and the TCAM's banks.
#include "Siblings/LifBookkeeping.h"

#include "generated/Lif.gen.h"
#include "generated/ShadowTables.gen.h"

#include <algorithm>
#include <array>

namespace Hardware::ZelkTunnel {

// The recovery below cuts the shadow's bytes into pieces of AradLifEntry::bytes. If the two widths
// differed, each index after 0 would be decoded from the wrong offset.
static_assert(AradLifEntry::bytes == AradIhpLifTable::shadowEntryBytes);

namespace {
constexpr std::uint32_t tunnelTerminationTcamBanks = 16;
} // namespace

void AradIhpLifTable::recoverLifIndexToEntryFromShadow(
    const Velto::Ptr<LifIndexToEntry>& lifIndexToEntry) const {
   if (!lifIndexToEntry) {
      return;
   }
   const auto indices = validIndices();
   const auto bytes = entriesBytes();
   // Room is made for the entries already in the map as well as the recovered ones, since the map
   // need not be empty.
   lifIndexToEntry->reserve(lifIndexToEntry->size() + indices.size());
   // Only valid indices are decoded. The offset is worked out in size_t, so that a large index
   // times the entry width does not wrap at 32 bits.
   for (const auto index : indices) {
      lifIndexToEntry->entryIs(
          index, AradLifEntry::decoded(bytes.subspan(
                     std::size_t{index} * AradLifEntry::bytes, AradLifEntry::bytes)));
   }
}

namespace {

// A row's position in the table below is its key type, so rows must not be reordered.
struct SemKeyTypeRow {
   ZelkMdb::PhysicalTableId table;
   std::uint32_t entryType;
};

// The SEM key types in order of their index: the service and VLAN lookups in
// ISEM-1, the tunnel and label lookups in ISEM-2 and ISEM-3, the egress
// lookups in the ESEM, the last two in no exact-match table.
constexpr std::array<SemKeyTypeRow, semKeyTypeCount> semKeyTypes = {{
    {ZelkMdb::iSem1PhysicalTableId, 1}, {ZelkMdb::iSem1PhysicalTableId, 1},
    {ZelkMdb::iSem1PhysicalTableId, 0}, {ZelkMdb::iSem1PhysicalTableId, 1},
    {ZelkMdb::iSem2PhysicalTableId, 1}, {ZelkMdb::iSem2PhysicalTableId, 1},
    {ZelkMdb::iSem2PhysicalTableId, 0}, {ZelkMdb::iSem2PhysicalTableId, 1},
    {ZelkMdb::iSem1PhysicalTableId, 1}, {ZelkMdb::iSem1PhysicalTableId, 0},
    {ZelkMdb::iSem3PhysicalTableId, 1}, {ZelkMdb::iSem3PhysicalTableId, 0},
    {ZelkMdb::iSem3PhysicalTableId, 1}, {ZelkMdb::iSem3PhysicalTableId, 1},
    {ZelkMdb::iSem2PhysicalTableId, 1}, {ZelkMdb::iSem2PhysicalTableId, 0},
    {ZelkMdb::iSem3PhysicalTableId, 1}, {ZelkMdb::iSem3PhysicalTableId, 0},
    {ZelkMdb::eSemPhysicalTableId, 0},  {ZelkMdb::eSemPhysicalTableId, 1},
    {ZelkMdb::eSemPhysicalTableId, 1},  {ZelkMdb::eSemPhysicalTableId, 1},
    {ZelkMdb::eSemPhysicalTableId, 0},  {ZelkMdb::eSemPhysicalTableId, 1},
    {ZelkMdb::eSemPhysicalTableId, 1},  {ZelkMdb::eSemPhysicalTableId, 1},
    {ZelkMdb::lemPhysicalTableId, 1},   {ZelkMdb::lemPhysicalTableId, 1},
}};

} // namespace

ZelkMdb::PhysicalTableId
SemKey::physicalTableIdForKeyType(std::uint32_t keyType) noexcept {
   // A key type outside the table gives table id 0 instead of reading past the array.
   return keyType < semKeyTypeCount ? semKeyTypes[keyType].table : 0;
}

std::uint32_t SemKey::entryTypeForKeyType(std::uint32_t keyType) noexcept {
   // The fallback here is 1, not 0, for a key type outside the table.
   return keyType < semKeyTypeCount ? semKeyTypes[keyType].entryType : 1;
}

std::uint32_t
SemShadowTable::numUsedDivergentEntries(std::uint32_t fapId) const noexcept {
   // Looks the FAP up without inserting it, so asking about an unused FAP gives 0 and leaves the
   // map unchanged. Entries that apply to all FAPs are not part of this figure.
   auto it = divergent_.find(fapId);
   return it == divergent_.end() ? 0 : it->second;
}

// An entry for all FAPs is counted once as convergent, not once per FAP; any other goes to its own
// FAP's count, which starts at 0 when first touched.
void SemShadowTable::entryCounted(std::uint16_t fap) {
   if (fap == SemShadowEntry::allFaps) {
      ++convergent_;
   } else {
      ++divergent_[fap];
   }
}

const SemShadowTable& SemShadowTables::table(std::uint32_t keyType) const noexcept {
   // Key types out of range share one extra slot after the regular ones, so table_ needs
   // semKeyTypeCount + 1 elements.
   return table_[keyType < semKeyTypeCount ? keyType : semKeyTypeCount];
}

SemShadowTable& SemShadowTables::table(std::uint32_t keyType) {
   return table_[keyType < semKeyTypeCount ? keyType : semKeyTypeCount];
}

// Builds the counts afresh from the shadow on each call. The first three bytes of an entry are
// enough: the key type, then the FAP with its low byte first. Bytes 0x05, 0x34, 0x12 count under
// key type 5 for FAP 0x1234.
SemShadowTables SemShadow::semShadowTables() const {
   SemShadowTables tables;
   const auto bytes = entriesBytes();
   for (const auto index : validIndices()) {
      const auto e = bytes.subspan(std::size_t{index} * shadowEntryBytes, 3);
      const auto keyType = std::to_integer<std::uint32_t>(e[0]);
      // Unknown key types are skipped here, so they do not add to the extra slot.
      if (keyType >= semKeyTypeCount) {
         continue;
      }
      tables.table(keyType).entryCounted(static_cast<std::uint16_t>(
          std::to_integer<unsigned>(e[1]) | std::to_integer<unsigned>(e[2]) << 8));
   }
   return tables;
}

std::uint32_t TunnelTerminationTcamTable::entriesPerBank() const {
   // The division rounds down: a capacity of 1000 gives 62 per bank, and the 8 left over belong to
   // no bank.
   return capacity() / tunnelTerminationTcamBanks;
}

void J2EedbAcTable::recoverOutAcStatus(const Velto::Ptr<OutAcStatus>& outAcStatus,
                                       SchanAccel::FapId fap, std::uint32_t firstEntry,
                                       std::uint32_t entries) const {
   if (!outAcStatus) {
      return;
   }
   // A block reaching past the table holds nothing beyond it.
   const std::uint32_t end =
       firstEntry >= capacity() ? firstEntry
                                : firstEntry + std::min(entries, capacity() - firstEntry);
   // With a capacity of 100, a block of 20 from 90 is read up to 99, and a block starting at 120
   // is not read at all. Invalid entries inside the range are passed over.
   for (std::uint32_t index = firstEntry; index < end; ++index) {
      if (valid(index)) {
         outAcStatus->outAcIs(OutAcKey{.fap = fap.value(), .outAc = index}, entry(index));
      }
   }
   // The block is recorded with the size the caller gave, even if the range was cut or held no
   // valid entry, so it stays known as allocated.
   outAcStatus->blockIs(
       OutAcBlock{.fap = fap.value(), .firstEntry = firstEntry, .entries = entries});
}

} // namespace Hardware::ZelkTunnel

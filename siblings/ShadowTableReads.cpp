// The reads of their own entries that some table shadows offer: what a
// restarted agent rebuilds from the shadows, and the TCAM's banks.
#include "Siblings/LifBookkeeping.h"

#include "generated/Lif.gen.h"
#include "generated/ShadowTables.gen.h"

#include <algorithm>

namespace Hardware::ZelkTunnel {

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
   lifIndexToEntry->reserve(lifIndexToEntry->size() + indices.size());
   for (const auto index : indices) {
      lifIndexToEntry->entryIs(
          index, AradLifEntry::decoded(bytes.subspan(
                     std::size_t{index} * AradLifEntry::bytes, AradLifEntry::bytes)));
   }
}

std::uint32_t TunnelTerminationTcamTable::entriesPerBank() const {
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
   for (std::uint32_t index = firstEntry; index < end; ++index) {
      if (valid(index)) {
         outAcStatus->outAcIs(OutAcKey{.fap = fap.value(), .outAc = index}, entry(index));
      }
   }
   outAcStatus->blockIs(
       OutAcBlock{.fap = fap.value(), .firstEntry = firstEntry, .entries = entries});
}

} // namespace Hardware::ZelkTunnel

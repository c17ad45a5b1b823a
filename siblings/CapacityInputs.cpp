/*
 * Answers how much room the hardware tables have and how much is taken, from figures handed in
 * beforehand. FapOutAcManagerSet leads from a FAP id to a manager, which leads from a pool to its
 * bitmap. A key that was never set gives null, an empty optional or 0, depending on the return
 * type. The in-LIF bank size alone falls back on a computed default.
 */
#include "Siblings/CapacityInputs.h"

#include "Siblings/ProbeTables.h"
#include "generated/Capacity.gen.h"

namespace Hardware::ZelkTunnel {

Velto::Ptr<const OutAcFreeBmp> FapOutAcManager::bitmap(OutAcPool pool) const {
   auto it = bitmap_.find(pool);
   return it == bitmap_.end() ? nullptr : Velto::Ptr<const OutAcFreeBmp>(it->second);
}

void FapOutAcManager::bitmapIs(OutAcPool pool, const Velto::Ptr<OutAcFreeBmp>& bmp) {
   bitmap_[pool] = bmp;
}

Velto::Ptr<const FapOutAcManager> FapOutAcManagerSet::manager(std::uint32_t fapId) const {
   auto it = manager_.find(fapId);
   return it == manager_.end() ? nullptr : Velto::Ptr<const FapOutAcManager>(it->second);
}

void FapOutAcManagerSet::managerIs(std::uint32_t fapId,
                                   const Velto::Ptr<FapOutAcManager>& mgr) {
   manager_[fapId] = mgr;
}

namespace {
std::optional<std::uint32_t>
bankCount(const std::map<std::uint8_t, std::uint32_t>& counts, std::uint8_t bank) {
   auto it = counts.find(bank);
   return it == counts.end() ? std::nullopt : std::optional(it->second);
}

constexpr std::uint32_t inLifBanks = 4;
} // namespace

std::optional<std::uint32_t>
InLifCapacityBase::logicalBankSizeSet(std::uint8_t bank) const {
   return bankCount(size_, bank);
}

std::optional<std::uint32_t> InLifCapacityBase::numEntriesInUse(std::uint8_t bank) const {
   return bankCount(inUse_, bank);
}

std::optional<std::uint32_t>
InLifCapacityBase::numUnusableEntry(std::uint8_t bank) const {
   return bankCount(unusable_, bank);
}

// Unless given, the in-LIF banks split the LIF table of the system's oldest
// FAP type in four, and a bank above the last holds nothing.
std::uint32_t InLifCapacity::logicalBankSize(std::uint8_t bank) const {
   // Built on the first call and shared by all InLifCapacity objects from then on.
   static const auto props = fapRevPropertiesFactory();
   // A size set to 0 still counts as set and wins over the default.
   if (const auto set = logicalBankSizeSet(bank)) {
      return *set;
   }
   if (bank >= inLifBanks) {
      return 0;
   }
   // With 1002 LIF entries, banks 0 to 3 get 250 each, as the division drops the remainder.
   return Siblings::recordCapacity(status(), props,
                                   [](const auto& r) { return r.lifEntries; }) /
          inLifBanks;
}

} // namespace Hardware::ZelkTunnel

namespace ZelkMdb {

std::uint32_t EedbEntryAllocSm::numUsedEntries(std::uint32_t fapId,
                                               bool includeReserved) const {
   auto it = counts_.find(fapId);
   if (it == counts_.end()) {
      return 0;
   }
   // With 10 used and 3 reserved this gives 13 when includeReserved is true and 10 otherwise.
   return includeReserved ? it->second.used + it->second.reserved : it->second.used;
}

void EedbEntryAllocSm::numUsedEntriesIs(std::uint32_t fapId, std::uint32_t used,
                                        std::uint32_t reserved) {
   counts_[fapId] = Counts{used, reserved};
}

} // namespace ZelkMdb

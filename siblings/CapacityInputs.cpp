#include "Siblings/CapacityInputs.h"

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

} // namespace Hardware::ZelkTunnel

namespace ZelkMdb {

std::uint32_t EedbEntryAllocSm::numUsedEntries(std::uint32_t fapId,
                                               bool includeReserved) const {
   auto it = counts_.find(fapId);
   if (it == counts_.end()) {
      return 0;
   }
   return includeReserved ? it->second.used + it->second.reserved : it->second.used;
}

void EedbEntryAllocSm::numUsedEntriesIs(std::uint32_t fapId, std::uint32_t used,
                                        std::uint32_t reserved) {
   counts_[fapId] = Counts{used, reserved};
}

} // namespace ZelkMdb

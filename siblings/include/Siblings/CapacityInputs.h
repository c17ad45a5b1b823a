#pragma once
// What the capacity figures read: the out-AC allocation managers, the EEDB
// entry allocation, the protection-pointer pool and the in-LIF bank usage.
#include "HardwareZelk/Status.h"
#include "Orv/PtrInterface.h"
#include "Siblings/Api.h"
#include "Siblings/EedbAc.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace Hardware::ZelkTunnel {

// The EEDB out-AC pools the out-AC features count.
inline constexpr OutAcPool outAcCommonPool = 0;
inline constexpr OutAcPool outAcL3SubinterfacePool = 1;
inline constexpr OutAcPool outAcSviEgressPool = 2;

// The free entries of one out-AC pool on one FAP.
class ZELK_SIBLINGS_API OutAcFreeBmp : public Orv::PtrInterface {
public:
   explicit OutAcFreeBmp(std::uint32_t freeCount = 0)
       : freeCount_(freeCount) {}
   std::uint32_t freeCount() const noexcept { return freeCount_; }
   void freeCountIs(std::uint32_t n) noexcept { freeCount_ = n; }

private:
   std::uint32_t freeCount_;
};

// The out-AC indices taken by the L3 sub-interface pool.
class ZELK_SIBLINGS_API OutAcIndexSet : public Orv::PtrInterface {
public:
   const std::set<std::uint32_t>& acIndex() const noexcept { return acIndex_; }
   void acIndexIs(std::uint32_t index) { acIndex_.insert(index); }
   void acIndexDel(std::uint32_t index) { acIndex_.erase(index); }

private:
   std::set<std::uint32_t> acIndex_;
};

// The out-AC allocation of one FAP: its entry total, split between the
// common pool and the sub-interface index set, and a free bitmap per pool.
class ZELK_SIBLINGS_API FapOutAcManager : public Orv::PtrInterface {
public:
   explicit FapOutAcManager(std::uint32_t totalEntries = 0)
       : totalEntries_(totalEntries)
       , outAcIndexSet_(new OutAcIndexSet) {}

   std::uint32_t totalEntries() const noexcept { return totalEntries_; }
   void totalEntriesIs(std::uint32_t n) noexcept { totalEntries_ = n; }
   const Velto::Ptr<OutAcIndexSet>& outAcIndexSet() const noexcept {
      return outAcIndexSet_;
   }
   // Null for a pool without a bitmap.
   Velto::Ptr<const OutAcFreeBmp> bitmap(OutAcPool pool) const;
   void bitmapIs(OutAcPool pool, const Velto::Ptr<OutAcFreeBmp>& bmp);

private:
   std::uint32_t totalEntries_;
   Velto::Ptr<OutAcIndexSet> outAcIndexSet_;
   std::map<OutAcPool, Velto::Ptr<OutAcFreeBmp>> bitmap_;
};

class ZELK_SIBLINGS_API FapOutAcManagerSet : public Orv::PtrInterface {
public:
   // Null for a FAP without a manager.
   Velto::Ptr<const FapOutAcManager> manager(std::uint32_t fapId) const;
   void managerIs(std::uint32_t fapId, const Velto::Ptr<FapOutAcManager>& mgr);
   void managerDel(std::uint32_t fapId) { manager_.erase(fapId); }

private:
   std::map<std::uint32_t, Velto::Ptr<FapOutAcManager>> manager_;
};

// The protection pointers sub-interfaces take; the first is never handed
// out.
class ZELK_SIBLINGS_API ProtectionPointerPool : public Orv::PtrInterface {
public:
   static constexpr std::uint32_t defaultSize = 8192;
   explicit ProtectionPointerPool(std::uint32_t size = defaultSize)
       : size_(size) {}
   std::uint32_t size() const noexcept { return size_; }
   void sizeIs(std::uint32_t n) noexcept { size_ = n; }
   std::uint32_t inUse() const noexcept { return inUse_; }
   void inUseIs(std::uint32_t n) noexcept { inUse_ = n; }

private:
   std::uint32_t size_;
   std::uint32_t inUse_ = 0;
};

// The protection-pointer manager holds its pool from its construction.
class ZELK_SIBLINGS_API ProtectionPointerMgrBase : public Orv::PtrInterface {
public:
   const Velto::Ptr<ProtectionPointerPool>& pointerPool() const noexcept {
      return pointerPool_;
   }

protected:
   ProtectionPointerMgrBase()
       : pointerPool_(new ProtectionPointerPool) {}

private:
   Velto::Ptr<ProtectionPointerPool> pointerPool_;
};

// The size of each in-LIF bank, the entries in use and those that cannot be
// allocated, as the LIF shadow counts them; a bank without a count has none.
class ZELK_SIBLINGS_API InLifCapacityBase : public Orv::PtrInterface {
public:
   // A bank without a size set takes the chip's (InLifCapacity).
   std::optional<std::uint32_t> logicalBankSizeSet(std::uint8_t bank) const;
   void logicalBankSizeIs(std::uint8_t bank, std::uint32_t n) { size_[bank] = n; }
   std::optional<std::uint32_t> numEntriesInUse(std::uint8_t bank) const;
   void numEntriesInUseIs(std::uint8_t bank, std::uint32_t n) { inUse_[bank] = n; }
   std::optional<std::uint32_t> numUnusableEntry(std::uint8_t bank) const;
   void numUnusableEntryIs(std::uint8_t bank, std::uint32_t n) { unusable_[bank] = n; }

private:
   std::map<std::uint8_t, std::uint32_t> size_;
   std::map<std::uint8_t, std::uint32_t> inUse_;
   std::map<std::uint8_t, std::uint32_t> unusable_;
};

} // namespace Hardware::ZelkTunnel

namespace ZelkMdb {

// The EEDB entries in use per FAP on the Jericho2 family.
class ZELK_SIBLINGS_API EedbEntryAllocSm : public Orv::PtrInterface {
public:
   // `includeReserved` counts the entries the allocator keeps for itself.
   std::uint32_t numUsedEntries(std::uint32_t fapId, bool includeReserved) const;
   void numUsedEntriesIs(std::uint32_t fapId, std::uint32_t used,
                         std::uint32_t reserved = 0);

private:
   struct Counts {
      std::uint32_t used = 0;
      std::uint32_t reserved = 0;
   };
   std::map<std::uint32_t, Counts> counts_;
};

} // namespace ZelkMdb

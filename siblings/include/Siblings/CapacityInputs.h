#pragma once
// The out-AC allocation managers and the EEDB entry allocation as far as the
// capacity figures read them.
#include "HardwareZelk/Status.h"
#include "Orv/PtrInterface.h"
#include "Siblings/EedbAc.h"

#include <cstdint>
#include <map>
#include <set>

namespace Hardware::ZelkTunnel {

// The EEDB out-AC pools the out-AC features count.
inline constexpr OutAcPool outAcCommonPool = 0;
inline constexpr OutAcPool outAcL3SubinterfacePool = 1;
inline constexpr OutAcPool outAcSviEgressPool = 2;

// The free entries of one out-AC pool on one FAP.
class OutAcFreeBmp : public Orv::PtrInterface {
public:
   explicit OutAcFreeBmp(std::uint32_t freeCount = 0)
       : freeCount_(freeCount) {}
   std::uint32_t freeCount() const noexcept { return freeCount_; }
   void freeCountIs(std::uint32_t n) noexcept { freeCount_ = n; }

private:
   std::uint32_t freeCount_;
};

// The out-AC indices taken by the L3 sub-interface pool.
class OutAcIndexSet : public Orv::PtrInterface {
public:
   const std::set<std::uint32_t>& acIndex() const noexcept { return acIndex_; }
   void acIndexIs(std::uint32_t index) { acIndex_.insert(index); }
   void acIndexDel(std::uint32_t index) { acIndex_.erase(index); }

private:
   std::set<std::uint32_t> acIndex_;
};

// The out-AC allocation of one FAP: its entry total, split between the
// common pool and the sub-interface index set, and a free bitmap per pool.
class FapOutAcManager : public Orv::PtrInterface {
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

class FapOutAcManagerSet : public Orv::PtrInterface {
public:
   // Null for a FAP without a manager.
   Velto::Ptr<const FapOutAcManager> manager(std::uint32_t fapId) const;
   void managerIs(std::uint32_t fapId, const Velto::Ptr<FapOutAcManager>& mgr);
   void managerDel(std::uint32_t fapId) { manager_.erase(fapId); }

private:
   std::map<std::uint32_t, Velto::Ptr<FapOutAcManager>> manager_;
};

} // namespace Hardware::ZelkTunnel

namespace ZelkMdb {

// The EEDB entries in use per FAP on the Jericho2 family.
class EedbEntryAllocSm : public Orv::PtrInterface {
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

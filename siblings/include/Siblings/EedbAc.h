#pragma once
// The EEDB out-AC pools: each registered pool has one entry, which holds the
// pool's out-AC table and the EEDB bank it lives on. Pools are walked in
// ascending order.
#include "HardwareZelk/Status.h"
#include "Orv/AllocTrack.h"
#include "Orv/Entity.h"
#include "Siblings/Api.h"
#include "Velto/Ptr.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Hardware::ZelkTunnel {

using OutAcPool = std::uint32_t;
using EedbBank = std::uint32_t;

class ZelkEedbAcTable;

// How many out-AC entries one FAP's EEDB out-AC table takes: as many as the
// chunk's sizing reserves for the family's table, and half of that in a system
// with a FAP of type 10, whose out-AC bank is narrower (so the table still fits
// what the chunk reserves).
struct EedbAcMaxEntries {
   // The FAP type whose presence the caller passes as fapType10Listed.
   static constexpr Hardware::Zelk::FapType narrowingFapType{10};
   static constexpr std::uint32_t jerichoEntries = 4096;
   static constexpr std::uint32_t jericho2Entries = 8192;
   static std::uint32_t maxEntriesPerFap(Hardware::Zelk::FapType oldest,
                                         bool fapType10Listed) noexcept {
      const std::uint32_t entries =
          oldest == Hardware::Zelk::fapTypeJericho2_ ? jericho2Entries : jerichoEntries;
      return fapType10Listed ? entries / 2 : entries;
   }
};

class ZELK_SIBLINGS_API EedbAcInfoEntry : public Orv::PtrInterface,
                                          public Orv::AllocTracked<EedbAcInfoEntry> {
public:
   using Orv::AllocTracked<EedbAcInfoEntry>::operator new;
   using Orv::AllocTracked<EedbAcInfoEntry>::operator delete;
   EedbAcInfoEntry(OutAcPool pool, EedbBank bank, Velto::Ptr<ZelkEedbAcTable> table);
   ZELK_SIBLINGS_HIDDEN ~EedbAcInfoEntry() override;

   OutAcPool pool() const noexcept { return pool_; }
   EedbBank bank() const noexcept { return bank_; }
   // Null when the pool was registered without a table.
   const Velto::Ptr<ZelkEedbAcTable>& table() const noexcept { return table_; }

private:
   OutAcPool pool_;
   EedbBank bank_;
   Velto::Ptr<ZelkEedbAcTable> table_;
};

class ZELK_SIBLINGS_API EedbAcInfo : public Orv::Entity,
                                     public Orv::AllocTracked<EedbAcInfo> {
public:
   using Orv::AllocTracked<EedbAcInfo>::operator new;
   using Orv::AllocTracked<EedbAcInfo>::operator delete;
   explicit EedbAcInfo(Velto::String name = {});
   ZELK_SIBLINGS_HIDDEN ~EedbAcInfo() override;

   // Registers the pool's table on `bank`; the new entry replaces the one
   // the pool had.
   Velto::Ptr<EedbAcInfoEntry> acInfoIs(OutAcPool pool, EedbBank bank,
                                        const Velto::Ptr<ZelkEedbAcTable>& table);
   // Null for a pool never registered.
   Velto::Ptr<EedbAcInfoEntry> acInfo(OutAcPool pool) const;
   const std::map<OutAcPool, Velto::Ptr<EedbAcInfoEntry>>& acInfos() const noexcept {
      return entries_;
   }

   // The live EEDB AC infos, oldest first, for the runner's scenarios.
   static const std::vector<const EedbAcInfo*>& live();

private:
   std::map<OutAcPool, Velto::Ptr<EedbAcInfoEntry>> entries_;
};

} // namespace Hardware::ZelkTunnel

#pragma once
// The EEDB out-AC pools: each registered pool has one entry, which holds the
// pool's out-AC table and the EEDB bank it lives on. Pools are walked in
// ascending order.
#include "Orv/AllocTrack.h"
#include "Orv/Entity.h"
#include "Velto/Ptr.h"

#include <cstdint>
#include <map>

namespace Hardware::ZelkTunnel {

using OutAcPool = std::uint32_t;
using EedbBank = std::uint32_t;

class ZelkEedbAcTable;

class EedbAcInfoEntry : public Orv::PtrInterface,
                        public Orv::AllocTracked<EedbAcInfoEntry> {
public:
   using Orv::AllocTracked<EedbAcInfoEntry>::operator new;
   using Orv::AllocTracked<EedbAcInfoEntry>::operator delete;
   EedbAcInfoEntry(OutAcPool pool, EedbBank bank, Velto::Ptr<ZelkEedbAcTable> table);
   ~EedbAcInfoEntry() override;

   OutAcPool pool() const noexcept { return pool_; }
   EedbBank bank() const noexcept { return bank_; }
   // Null when the pool was registered without a table.
   const Velto::Ptr<ZelkEedbAcTable>& table() const noexcept { return table_; }

private:
   OutAcPool pool_;
   EedbBank bank_;
   Velto::Ptr<ZelkEedbAcTable> table_;
};

class EedbAcInfo : public Orv::Entity, public Orv::AllocTracked<EedbAcInfo> {
public:
   using Orv::AllocTracked<EedbAcInfo>::operator new;
   using Orv::AllocTracked<EedbAcInfo>::operator delete;
   explicit EedbAcInfo(Velto::String name = {});
   ~EedbAcInfo() override;

   // Registers the pool's table on `bank`; the new entry replaces the one
   // the pool had.
   Velto::Ptr<EedbAcInfoEntry> acInfoIs(OutAcPool pool, EedbBank bank,
                                        const Velto::Ptr<ZelkEedbAcTable>& table);
   // Null for a pool never registered.
   Velto::Ptr<EedbAcInfoEntry> acInfo(OutAcPool pool) const;
   const std::map<OutAcPool, Velto::Ptr<EedbAcInfoEntry>>& acInfos() const noexcept {
      return entries_;
   }

private:
   std::map<OutAcPool, Velto::Ptr<EedbAcInfoEntry>> entries_;
};

} // namespace Hardware::ZelkTunnel

#include "Siblings/Sem.h"

#include "HardwareZelk/Status.h"
#include "SchanAccel/CmdRing.h"
#include "generated/Mdb.gen.h"

namespace Hardware::ZelkTunnel {

void SemTableSmBase::hasNotificationActiveIs(bool active) {
   if (active && !programmed_) {
      programmed_ = true;
      programTable();
   }
   Orv::PtrInterface::hasNotificationActiveIs(active);
}

// The FAP travels in the opcode, as in a table write; the address names the
// table. A FAP the ring cannot address is left to the chip's defaults.
void SemTableSm::programTable() {
   const auto ring = cmdRingConfig();
   const auto status = zelkStatus();
   if (!ring || !status) {
      return;
   }
   auto batch = Velto::make<SchanAccel::SchanCmds>();
   for (const auto& [fap, type] : status->fapIdToType()) {
      if (fap >= SchanAccel::FapId::null) {
         continue;
      }
      batch->cmdAppend({.opcode = configWriteOpcode | std::uint32_t{fap} << 8,
                        .address = static_cast<std::uint32_t>(semTableType())});
   }
   if (batch->count() == 0) {
      return;
   }
   ring->cmdBatchEnq(batch);
   ring->enqueueVersionInc(batch->count());
}

namespace {

// ISEM A, or ISEM B; an entry type out of the list has no table.
enum class ISem { a, b, none };

ISem iSemOf(ISemEntryType type) noexcept {
   switch (type) {
   case ISemEntryType::vlanTagToVsi:
   case ISemEntryType::vxlanVni:
   case ISemEntryType::evpnMplsFlooding:
      return ISem::a;
   case ISemEntryType::greTunnelTermination:
   case ISemEntryType::ipsecTunnelTermination:
   case ISemEntryType::decapGroup:
   case ISemEntryType::mplsIpLookupBackup:
   case ISemEntryType::pseudowire:
      return ISem::b;
   }
   return ISem::none;
}

} // namespace

Velto::Ptr<SemTableConfig> SemTableMapper::iSemTableConfig(ISemEntryType type) const {
   switch (iSemOf(type)) {
   case ISem::a:
      return iSemATableConfig_;
   case ISem::b:
      return iSemBTableConfig_;
   case ISem::none:
      break;
   }
   return nullptr;
}

Velto::Ptr<SemTableStatus> SemTableMapper::iSemTableStatus(ISemEntryType type) const {
   switch (iSemOf(type)) {
   case ISem::a:
      return iSemATableStatus_;
   case ISem::b:
      return iSemBTableStatus_;
   case ISem::none:
      break;
   }
   return nullptr;
}

} // namespace Hardware::ZelkTunnel

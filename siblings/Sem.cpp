#include "Siblings/Sem.h"

#include "generated/Mdb.gen.h"

namespace Hardware::ZelkTunnel {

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

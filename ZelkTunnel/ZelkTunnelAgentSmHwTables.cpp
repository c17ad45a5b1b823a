// AgentSm: the hardware-table steps of the start sequence and the MDB tables.
#include "Orv/Errors.h"
#include "Siblings/EedbAc.h"
#include "Siblings/Mdb.h"
#include "Siblings/ProbeTables.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "generated/AgentSm.byname.h"
#include "generated/Lif.LifIndexToEntry.h"
#include "generated/Lif.OutAcStatus.h"
#include "generated/Mdb.EedbBlockAllocConfig.h"
#include "generated/Mdb.EedbBlockAllocStatus.h"
#include "generated/Mdb.EedbGlobalBlockAllocRecords.h"
#include "generated/Mdb.EedbHwInitializerSm.h"
#include "generated/Mdb.EedbHwShadowCreateConfig.h"
#include "generated/Mdb.EedbProgramMdbRegistersConfig.h"
#include "generated/Mdb.LifTableCacheFiller.h"
#include "generated/Mdb.MdbLocalStatusSm.h"
#include "generated/Mdb.MdbStatusHelper.h"
#include "generated/Mdb.OutAcTableCacheFiller.h"

#include <array>
#include <cstdint>

namespace Hardware::ZelkTunnel {

namespace {

// The physical MDB tables whose capabilities each set asks for, in the order
// they are registered. The real set is exactly the tables the table-capacity
// state machine reports: ISEM 1, 2, 3 and ESEM.
constexpr std::array<std::uint8_t, 4> mdbMockPhysicalTables = {0x3b, 0x3c, 0x3d, 0x44};
constexpr std::array<std::uint8_t, 4> mdbPhysicalTables = {0x40, 0x41, 0x42, 0x25};

// The managed in-LIF tables and the LIF banks each one's filler spans; the
// parity repair maps the three MDB in-LIF interrupts to these ids in this
// order. 0x19 shares the banks of 0x18.
struct ManagedInLifTable {
   ZelkMdb::ManagedTableId id;
   AradLifBank firstBank;
   AradLifBank secondBank;
};
constexpr std::array<ManagedInLifTable, 3> managedInLifTables = {{
    {0x17, AradLifBank::portDefault, AradLifBank::managedVsi},
    {0x18, AradLifBank::tunnelTermination, AradLifBank::managedTt},
    {0x19, AradLifBank::tunnelTermination, AradLifBank::managedTt},
}};
constexpr ZelkMdb::DirectTableCacheMode managedInLifCacheMode = 0;
constexpr OutAcPool firstOutAcPool = 0;

} // namespace

void AgentSm::startMdbCapabilitiesMockSm() {
   mdbCapabilitiesConfigIs();
   mdbLocalStatusIs();
   ByName::mdbLocalStatusSmIs(*this, {.status = zelkStatus(),
                                      .localStatus = mdbLocalStatus(),
                                      .statusHelper = nullptr});
   mdbCapabilitiesStatusIs();
   mdbCapabilitiesMockConfigIs();
   for (const auto id : mdbMockPhysicalTables) {
      mdbCapabilitiesMockConfig()->tableIs(id);
   }
   for (const auto id : mdbPhysicalTables) {
      mdbCapabilitiesConfig()->tableIs(id);
   }
   // The mock set answers for the system profile rather than for what the
   // chip reports; its generated local status is held by its state machine
   // alone, so every start builds that state machine anew.
   // Without an MDB status the system runs the default profile.
   const auto mockLocalStatus = ZelkMdb::Utils::mockMdbLocalStatusGen(
       zelkStatus(), mdbStatus() ? mdbStatus()->systemProfile()
                                 : Hardware::Zelk::MdbSystemProfile::defaultProfile);
   mdbCapabilitiesMockStatusIs();
   mdbCapabilitiesMockSmIs(
       MdbCapabilitiesMockSmInputs{.localStatus = mockLocalStatus,
                                   .config = mdbCapabilitiesMockConfig(),
                                   .status = mdbCapabilitiesMockStatus()});
   mdbCapabilitiesSmIs(MdbCapabilitiesSmInputs{.localStatus = mdbLocalStatus(),
                                               .config = mdbCapabilitiesConfig(),
                                               .status = mdbCapabilitiesStatus()});
}

void AgentSm::addMdbTables() {
   // The ring and shadow construction builds all three before it adds the
   // MDB tables.
   ZELK_ASSERT(agentSm, hwShadow());
   ZELK_ASSERT(agentSm, mdbTableManager());
   ZELK_ASSERT(agentSm, eedbAcInfo());
   for (const auto& managed : managedInLifTables) {
      auto filler = Velto::make<LifTableCacheFiller>(ByName::lifTableCacheFiller(
          *this, {.lifIndexToEntryA = wellKnownLifIndexToEntry(),
                  .lifIndexToEntryB = lifIndexToEntry(),
                  .bankA = managed.firstBank,
                  .bankB = managed.secondBank,
                  .status = zelkStatus()}));
      filler->hasNotificationActiveIs(true);
      hwShadow()->tableIs(mdbTableManager()->manageDirectTable(managed.id, filler,
                                                               managedInLifCacheMode));
   }

   // Only the Jericho family's out-AC table feeds the slave EEDB tables; a
   // pool without one, or with a Jericho2 table, leaves the filler without.
   Velto::Ptr<JerichoEedbAcTable> outAcTable;
   if (const auto entry = eedbAcInfo()->acInfo(firstOutAcPool)) {
      outAcTable = Velto::ptr_dynamic_cast<JerichoEedbAcTable>(entry->table());
   }

   auto hwShadowCreateConfig = Velto::make<ZelkMdb::EedbHwShadowCreateConfig>();
   hwShadowCreateConfig->hasNotificationActiveIs(true);
   mdbEedbHwShadowCreateConfigIs(hwShadowCreateConfig);
   auto programMdbRegistersConfig = Velto::make<ZelkMdb::EedbProgramMdbRegistersConfig>();
   programMdbRegistersConfig->hasNotificationActiveIs(true);
   mdbEedbProgramMdbRegistersConfigIs(programMdbRegistersConfig);
   mdbHwInitializerSmIs(ZelkMdb::EedbHwInitializerSm::EedbHwInitializerSmIs(
       ZelkMdb::EedbHwInitializerSmInputs{
           .hwShadowCreateConfig = mdbEedbHwShadowCreateConfig(),
           .programMdbRegistersConfig = mdbEedbProgramMdbRegistersConfig(),
           .blockAllocStatus = mdbEedbBlockAllocStatus()}));

   auto outAcFiller = Velto::make<OutAcTableCacheFiller>(ByName::outAcTableCacheFiller(
       *this, {.table = outAcTable, .status = zelkStatus()}));
   outAcFiller->hasNotificationActiveIs(true);
   mdbEedbTableIs(mdbTableManager()->manageSlaveEedbTables(
       outAcFiller, mdbEedbBlockAllocConfig(), mdbEedbBlockAllocStatus(),
       mdbEedbGlobalBlockAllocRecords(), mdbHwInitializerSm()));
   hwShadow()->tableIs(mdbEedbTable());
}

} // namespace Hardware::ZelkTunnel

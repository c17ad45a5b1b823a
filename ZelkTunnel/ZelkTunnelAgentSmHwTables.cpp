// AgentSm: the hardware-table steps of the start sequence, the hardware-access
// start and the MDB tables.
#include "Orv/Errors.h"
#include "Siblings/ProbeTables.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"

#include <array>
#include <cstdint>

namespace Hardware::ZelkTunnel {

namespace {

// The physical MDB tables whose capabilities each set asks for, in the order
// they are registered. The real set is exactly the tables the table-capacity
// state machine reports: ISEM 1, 2, 3 and ESEM.
constexpr std::array<std::uint8_t, 4> mdbMockPhysicalTables = {0x3b, 0x3c, 0x3d, 0x44};
constexpr std::array<std::uint8_t, 4> mdbPhysicalTables = {0x40, 0x41, 0x42, 0x25};

} // namespace

void AgentSm::doInitCmdRingsAndShadows() {
   agentSmTrace().trace(8, "AgentSm::doInitCmdRingsAndShadows");
   traceNotBuiltYet("AgentSm::doInitCmdRingsAndShadows", NotBuiltKind::startStep);
}

void AgentSm::doSyncFromShadows() {
   agentSmTrace().trace(8, "AgentSm::doSyncFromShadows");
   traceNotBuiltYet("AgentSm::doSyncFromShadows", NotBuiltKind::startStep);
}

void AgentSm::doClearShadows() {
   agentSmTrace().trace(8, "AgentSm::doClearShadows");
   traceNotBuiltYet("AgentSm::doClearShadows", NotBuiltKind::startStep);
}

void AgentSm::startHwTableAccessSms() {
   const auto access = hwTableAccess();
   if (!access || access->cmdRingSmWrapper()) {
      Orv::assertionFailed("!hwTableAccess()->cmdRingSmWrapper()",
                           "/src/ZelkTunnel/ZelkTunnelAgentSm", __LINE__);
   }
   access->startSms();
}

void AgentSm::startMdbCapabilitiesMockSm() {
   mdbCapabilitiesConfigIs();
   mdbLocalStatusIs();
   mdbLocalStatusSmIs(MdbLocalStatusSmInputs{.status = zelkStatus(),
                                             .mdbStatus = mdbStatus(),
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
   const auto mockLocalStatus =
       ZelkMdb::Utils::mockMdbLocalStatusGen(zelkStatus(), mdbStatus()->systemProfile());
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
   traceNotBuiltYet("AgentSm::addMdbTables", NotBuiltKind::startStep);
}

} // namespace Hardware::ZelkTunnel

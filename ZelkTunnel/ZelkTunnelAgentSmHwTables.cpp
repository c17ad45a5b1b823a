// AgentSm: the hardware-table steps of the start sequence, the hardware-access
// start, the MDB tables and parity interrupts.
#include "Orv/Errors.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"

namespace Hardware::ZelkTunnel {

void AgentSm::doInitCmdRingsAndShadows() {
   agentSmTrace().trace(8, "AgentSm::doInitCmdRingsAndShadows");
}

void AgentSm::doSyncFromShadows() {
   agentSmTrace().trace(8, "AgentSm::doSyncFromShadows");
}

void AgentSm::doClearShadows() {
   agentSmTrace().trace(8, "AgentSm::doClearShadows");
}

void AgentSm::startHwTableAccessSms() {
   const auto access = hwTableAccess();
   if (!access || access->cmdRingSmWrapper()) {
      Orv::assertionFailed("!hwTableAccess()->cmdRingSmWrapper()",
                           "/src/ZelkTunnel/ZelkTunnelAgentSm", __LINE__);
   }
   access->startSms();
}

void AgentSm::startMdbCapabilitiesMockSm() {}

void AgentSm::addMdbTables() {}

void AgentSm::doInitInterruptData() {
   agentSmTrace().trace(8, "AgentSm::doInitInterruptData");
}

void AgentSm::handleInterrupt(const Velto::AttrKey& key) {
   agentSmTrace().trace(8, "AgentSm::handleInterrupt");
   (void)key;
}

void AgentSm::lifTableForInterrupt() {}

} // namespace Hardware::ZelkTunnel

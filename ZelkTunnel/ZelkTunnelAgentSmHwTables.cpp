// AgentSm: the hardware-table steps of the start sequence, the hardware-access
// start, the MDB tables and parity interrupts.
#include "Orv/Errors.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"

namespace Hardware::ZelkTunnel {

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
   traceNotBuiltYet("AgentSm::startMdbCapabilitiesMockSm", NotBuiltKind::startStep);
}

void AgentSm::addMdbTables() {
   traceNotBuiltYet("AgentSm::addMdbTables", NotBuiltKind::startStep);
}

void AgentSm::doInitInterruptData() {
   agentSmTrace().trace(8, "AgentSm::doInitInterruptData");
   traceNotBuiltYet("AgentSm::doInitInterruptData", NotBuiltKind::startStep);
}

void AgentSm::handleInterrupt(const Velto::AttrKey& key) {
   agentSmTrace().trace(8, "AgentSm::handleInterrupt");
   traceNotBuiltYet("AgentSm::handleInterrupt", NotBuiltKind::reaction);
   (void)key;
}

void AgentSm::lifTableForInterrupt() {
   traceNotBuiltYet("AgentSm::lifTableForInterrupt", NotBuiltKind::reaction);
}

} // namespace Hardware::ZelkTunnel

// AgentSm: the start gate and the one-time start sequence.
#include "SchanAccel/CmdRing.h"
#include "SchanAccel/Coprocessor.h"
#include "Siblings/ProbeTables.h"
#include "Siblings/Routing.h"
#include "Siblings/TcamDbStatus.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"
#include "ZelkTunnelJournaledSteps.h"
#include "generated/AgentSm.byname.h"
#include "generated/Mdb.SemShadowAudit.h"
#include "generated/Mdb.SemTableConfig.h"

namespace Hardware::ZelkTunnel {

void AgentSm::handleInitialized() {
   agentSmTrace().trace(8, "AgentSm::handleInitialized");
   encodedEntryPrefixLenIs(
       nonNibbleAlignedRemPrefixLength(routingHwRouteStatus(), zelkStatus()));
   // A missing PMF information directory leaves the slice collection unset,
   // as a missing collection does.
   tcamDbStatusDirBySliceIs(tcamDbStatusDirBySliceIn(pmfInfo()));

   if (initialized() || !mirvaneChunk() || !mirvaneChunk()->ready()) {
      return;
   }
   const auto tcamDbStatus = ZelkTcam::TcamDbStatusInterface::tcamDbStatusInterface();
   tcamDbStatus->hwZelkStatusIs(zelkStatus());
   tcamDbStatus->pmfInfoIs(pmfInfo());
   tcamCopStatusIs("");
   // Set before the sequence runs: the interrupt repair and the VRF-selection
   // start already count the agent as initialized while it runs.
   initializedIs(true);
   doStartAgent();
}

void AgentSm::doStartAgent() {
   using Siblings::Journal;
   Steps::journaledSpan(Journal::shadowsSpan, [this] { doInitCmdRingsAndShadows(); });
   doSyncFromShadows();
   doClearShadows();
   Steps::journaledSpan(Journal::passSpan, [this] { doInitSms(); });
   ByName::semShadowAuditIs(*this, {.cmdRingConfig = vxlanCmdRingConfig()});
   doAttachLateCommandHandler();

   // Without a route status there is no value to publish, and without a REM
   // status nowhere to publish it.
   const auto routeStatus = routingHwRouteStatus();
   const auto rem = remStatus();
   if (!routeStatus || !rem || routeStatus->remUpdate() == rem->remStatusUpdate()) {
      return;
   }
   agentSmTrace().trace(0, "doStartAgent, ZelkTunnel agent will restart hitfully and "
                           "reprogram all hardware tables.");
   rem->remStatusUpdateIs(routeStatus->remUpdate());
}

} // namespace Hardware::ZelkTunnel

// The agent and its top-level state machine: building it at the end of phase
// 2, the boot stages that drive it, and its dump for the debug command.
#include "AgentBase/Stages.h"
#include "Interrupts/Interrupts.h"
#include "IxoCapacity/TableCapacity.h"
#include "Orv/Errors.h"
#include "Orv/Trace.h"
#include "SchanAccel/Coprocessor.h"
#include "Siblings/Startup.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "ZelkTunnel/ZelkTunnelCommands.h"
#include "generated/Chip.gen.h"
#include "generated/Common.Status.h"
#include "generated/HwTableAccess.gen.h"
#include "generated/Interface.EthIntfStatusDir.h"
#include "generated/Interface.IntfFeatureStatus.h"
#include "generated/Lif.PpmcSm.h"
#include "generated/Mdb.SemShadowAudit.h"
#include "generated/Pseudowire.Capability.h"
#include "generated/Routing.Capability.h"
#include "generated/Routing.MplsLfibCounterPtrAllocationConfig.h"
#include "generated/Routing.MplsLfibCounterPtrAllocationStatus.h"
#include "generated/Routing.Routing6_Hardware_RouteStatus.h"
#include "generated/Routing.Routing_Hardware_RouteStatus.h"
#include "generated/Routing.ZelkTunnelRemStatus.h"
#include "generated/TapAgg.CliConfig.h"
#include "generated/TapAgg.HwConfig.h"
#include "generated/TapAgg.RilfStatus.h"
#include "generated/Tcam.TcamCopReadyStatus.h"
#include "generated/Timestamp.gen.h"
#include "generated/Tunnel.TunnelTerminationStatus.h"
#include "generated/VlanTrans.GlemSm.h"
#include "generated/VlanTrans.PcpDeiProfileStatus.h"
#include "generated/VlanTrans.VtDefaultEve.h"
#include "generated/ZelkTunnelAgent.byname.h"

namespace Hardware::ZelkTunnel {

namespace {

constexpr const char* OBU_BOOT_STAGE_CLASS = "bootStageClass";

// A stage whose objects the start sequence has not built yet (the chunk was
// not ready) is completed all the same, so the switch's boot goes on; what
// was skipped is said at level 0.
template <typename T>
bool present(const T& object, const char* what, const Velto::String& stage) {
   if (!object) {
      agentTrace().trace(0, "doStage {}: no {} yet, skipped", stage, what);
   }
   return static_cast<bool>(object);
}

} // namespace

void ZelkTunnelAgent::doCreateAgentSm(
    const Velto::Ptr<Hardware::SwTable> (&tables)[sharedTableCount],
    const Velto::Ptr<const Hardware::Zelk::MdbStatus>& mdbStatus) {
   const auto& em = entityManager();
   // Building AgentSm may run its whole start sequence before this returns.
   // Every input at a path may be absent: it is then passed as null.
   auto sm = ByName::agentSmIs(
       *this, {.em = em, .root = rootPath(), .sharedTables = tables},
       {
           .agentBase = this,
           .bcmaccelCopStatus = coprocessorStatus(),
           .em = em,
           .mdbStatus = mdbStatus,
           .taskScheduler = taskSchedulerRoot(),
           .startupMode = startupModeStatus() ? startupModeStatus()->startupMode()
                                              : Agent::StartupMode::unknown,
       });
   sm->agentCommandSmIs(commandRequestDirSm());
}

void ZelkTunnelAgent::dumpAgentSm(
    const Velto::Ptr<const Qok::DumpContext>& context) const {
   if (const auto sm = orvagentSmConst()) {
      sm->dumpState(context, 0);
   }
}

void ZelkTunnelAgent::doStage(const Velto::String& stageClass,
                              const Velto::String& stage) {
   ZELK_ASSERT(agent, stageClass == OBU_BOOT_STAGE_CLASS);
   agentTrace().trace(0, "doStage stage = {}", stage);
   const auto stages = bootStagesHelper();
   const auto sm = agentSm();
   if (stage == "Zelk_1") {
      stages->doStageComplete("Zelk_1");
   } else if (stage == "ShadowTableReconcile") {
      if (present(sm, "top-level state machine", stage) &&
          present(sm->hwTableAccess(), "hardware-access object", stage)) {
         sm->startHwTableAccessSms();
      }
      stages->doStageComplete("ShadowTableReconcile");
      stages->waitForStage("BulkDownload");
   } else if (stage == "BulkDownload") {
      if (present(sm, "top-level state machine", stage)) {
         if (auto access = sm->hwTableAccess();
             present(access, "hardware-access object", stage)) {
            access->accessHardwareIs(true);
         }
         if (auto audit = sm->semShadowAudit();
             present(audit, "SEM shadow audit", stage)) {
            audit->audit();
         }
         auto vt = sm->vlanTrans();
         if (auto glem = vt ? vt->glemSm() : nullptr;
             present(glem, "GLEM state machine", stage)) {
            glem->audit();
         }
         if (auto ppmc = sm->ppmcSm()) {
            ppmc->audit();
         }
      }
      stages->doStageComplete("BulkDownload");
      if (auto status = startupStageStatus()) {
         status->startupCompleteIs(true);
      }
   }
}

} // namespace Hardware::ZelkTunnel

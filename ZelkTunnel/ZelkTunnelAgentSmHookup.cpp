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
#include "generated/Common.gen.h"
#include "generated/HwTableAccess.gen.h"
#include "generated/Interface.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/Pseudowire.gen.h"
#include "generated/Routing.gen.h"
#include "generated/TapAgg.gen.h"
#include "generated/Tcam.gen.h"
#include "generated/Timestamp.gen.h"
#include "generated/Tunnel.gen.h"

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
   auto rooted = [this](const char* path) {
      return Velto::String(rootPath().str() + path);
   };
   // Every input may be absent: it is then passed as null.
   auto portVlanLocalOutLifStatus =
       em->getEntity<Hardware::Zelk::PortVlanLocalOutLifStatus>(
           "hardware/zelk/portVlan/localOutLifStatusDir");
   auto portVlanOutLifStatus = em->getEntity<Hardware::Zelk::PortVlanOutLifStatus>(
       "hardware/zelk/portVlan/globalOutLifStatusDir");
   auto portVlanOutLifConfigDir = em->getEntity<Hardware::Zelk::PortVlanOutLifConfigDir>(
       "hardware/zelk/portVlan/outLifConfigDir");
   auto tcamCopReadyStatus = em->getEntity<Hardware::Zelk::TcamSchan::TcamCopReadyStatus>(
       rooted("/hardware/zelk/tcam/coprocessor"));
   auto zelkCopStatus = em->getEntity<SchanAccel::CoprocessorStatusAttrLog>(
       rooted("/hardware/schanAccel/tenrok/coprocessor/bcmaccel"));
   auto reflectorPortStatus =
       em->getEntity<Hardware::Zelk::ReflectorStatus>("hardware/zelk/reflector/status");
   auto reflectorPortConfig =
       em->getEntity<Hardware::Zelk::ReflectorConfig>("hardware/zelk/reflector/config");
   auto vtIntfFeatureStatus = em->getEntity<Interface::Interlock::IntfFeatureStatus>(
       "interface/feature/status/vlanTranslation");
   auto routing6HwRouteStatus =
       em->getEntity<Routing6::Hardware::RouteStatus>("routing6/hardware/route/status");
   auto stageStatus = startupStageStatus();
   auto startupMode = startupModeStatus() ? startupModeStatus()->startupMode()
                                          : Agent::StartupMode::unknown;
   auto scheduler = taskSchedulerRoot();
   auto esemConfig = em->getEntity<Hardware::Zelk::EsemConfig>(
       "hardware/zelk/tunnel/esemconfig/l3unicast");
   auto pmfInfo = em->getEntity<Orv::Dir>("hardware/zelk/tcam/pmfInfo");
   auto tunnelTerminationStatus =
       em->getEntity<Hardware::Zelk::TunnelTypes::TunnelTerminationStatus>(
           "hardware/zelk/l3/tunnelTerminationStatus");
   auto remStatus = em->getEntity<Hardware::ZelkTunnel::ZelkTunnelRemStatus>(
       "hardware/zelk/tunnel/rem/status");
   auto routingHwRouteStatus =
       em->getEntity<Routing::Hardware::RouteStatus>("routing/hardware/route/status");
   auto capacityStatus =
       em->getEntity<IxoCapacity::TableCapacity>("hardware/capacity/status/tunnel");
   auto mplsLfibCounterPtrAllocationStatus =
       em->getEntity<Hardware::Zelk::Counters::MplsLfibCounterPtrAllocationStatus>(
           "hardware/zelk/mplsLfib/counterPtrAllocation/status");
   auto mplsLfibCounterPtrAllocationConfig =
       em->getEntity<Hardware::Zelk::Counters::MplsLfibCounterPtrAllocationConfig>(
           "hardware/zelk/mplsLfib/counterPtrAllocation/config");
   auto routingHwMplsCapability =
       em->getEntity<Mpls::Hardware::Capability>("routing/hardware/mpls/capability");
   auto routingHwPwCapability = em->getEntity<Pseudowire::Hardware::Capability>(
       "routing/hardware/pseudowire/capability");
   auto timestampKeyframeZelkStatus =
       em->getEntity<TimestampKeyframe::ZelkStatus>("timestamp/keyframe/zelk/status");
   auto timestampKeyframeConfig =
       em->getEntity<TimestampKeyframe::CliConfig>("timestamp/keyframe/cliconfig");
   auto timestampKeyframeStatus =
       em->getEntity<TimestampKeyframe::Status>("timestamp/keyframe/status");
   auto tapAggCliConfig = em->getEntity<TapAgg::CliConfig>("tapagg/cliconfig");
   auto tapAggHwConfig = em->getEntity<TapAgg::HwConfig>("tapagg/hwconfig");
   auto rilfStatus =
       em->getEntity<Hardware::Zelk::Rilf::RilfStatus>("hardware/zelk/rilf");
   auto ethIntfStatusDir =
       em->getEntity<Interface::EthIntfStatusDir>("interface/status/eth/intf");
   auto defaultEveConfig = em->getEntity<Hardware::Zelk::VtDefaultEve>(
       "hardware/zelk/vlantrans/config/defaultoutac");
   auto pcpDeiProfileStatus = em->getEntity<Hardware::Zelk::PcpDeiProfileStatus>(
       "hardware/zelk/qos/status/pcpDeiProfile");
   auto pcpDeiProfileConfigDir =
       em->getEntity<Orv::Dir>("hardware/zelk/qos/config/pcpDeiProfile");
   auto zelkInterruptStatus = em->getEntity<::Zelk::Interrupts::ZelkInterruptStatus>(
       "hardware/zelk/interrupt/fap");
   auto zelkLagStatus =
       em->getEntity<Hardware::ZelkLag::Status>("hardware/zelk/lag/zelkLagStatus");

   // Building AgentSm may run its whole start sequence before this returns.
   auto sm = agentSmIs({
       .agentBase = this,
       .bcmaccelCopStatus = coprocessorStatus(),
       .em = em,
       .dmaMemName = dmaMemName(),
       .mirvaneChunk = mirvaneChunk(),
       .zelkStatus = zelkStatus(),
       .mdbStatus = mdbStatus,
       .zelkLagStatus = zelkLagStatus,
       .zelkInterruptStatus = zelkInterruptStatus,
       .pcpDeiProfileConfigDir = pcpDeiProfileConfigDir,
       .pcpDeiProfileStatus = pcpDeiProfileStatus,
       .defaultEveConfig = defaultEveConfig,
       .ethIntfStatusDir = ethIntfStatusDir,
       .rilfStatus = rilfStatus,
       .tapAggHwConfig = tapAggHwConfig,
       .tapAggCliConfig = tapAggCliConfig,
       .timestampKeyframeStatus = timestampKeyframeStatus,
       .timestampKeyframeConfig = timestampKeyframeConfig,
       .timestampKeyframeZelkStatus = timestampKeyframeZelkStatus,
       .routingHwPwCapability = routingHwPwCapability,
       .routingHwMplsCapability = routingHwMplsCapability,
       .mplsLfibCounterPtrAllocationConfig = mplsLfibCounterPtrAllocationConfig,
       .mplsLfibCounterPtrAllocationStatus = mplsLfibCounterPtrAllocationStatus,
       .capacityStatus = capacityStatus,
       .routingHwRouteStatus = routingHwRouteStatus,
       .remStatus = remStatus,
       .tunnelTerminationStatus = tunnelTerminationStatus,
       // The shared tables in the order of sharedTablePath().
       .egressPerPortConfigVd = tables[0],
       .egressPerPortConfigEm = tables[1],
       .egressPerPortConfigLlvpProfileSm = tables[2],
       .egressPerPortConfigLlvpRoutedPort = tables[3],
       .ippePinfoLlrConfigSubIntfUnmatched = tables[4],
       .ippePinfoLlrConfigPwe = tables[5],
       .ippePinfoLlrConfigDot1qTunnel = tables[6],
       .ippePinfoLlrConfigDefault = tables[7],
       .ippePinfoLlrLlvpDot1qTunnel = tables[8],
       .ippePinfoLlrLlvpRoutedPort = tables[9],
       .pmfInfo = pmfInfo,
       .esemConfig = esemConfig,
       .taskScheduler = scheduler,
       .startupMode = startupMode,
       .startupStageStatus = stageStatus,
       .routing6HwRouteStatus = routing6HwRouteStatus,
       .vtIntfFeatureStatus = vtIntfFeatureStatus,
       .reflectorPortConfig = reflectorPortConfig,
       .reflectorPortStatus = reflectorPortStatus,
       .zelkCopStatus = zelkCopStatus,
       .tcamCopReadyStatus = tcamCopReadyStatus,
       .portVlanOutLifConfigDir = portVlanOutLifConfigDir,
       .portVlanOutLifStatus = portVlanOutLifStatus,
       .portVlanLocalOutLifStatus = portVlanLocalOutLifStatus,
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

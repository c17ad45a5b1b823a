// AgentSm's creation pass, stages 1 and 2: the common data, the VLAN-
// translation container and what it is filled with.
#include "ZelkTunnelAgentSmCreation.h"

#include "Orv/Activity.h"
#include "SchanAccel/CmdRing.h"
#include "SchanAccel/Coprocessor.h"
#include "Siblings/EedbAc.h"
#include "Siblings/Mdb.h"
#include "Siblings/ProbeTables.h"
#include "Siblings/Startup.h"
#include "Siblings/TcamDbStatus.h"
#include "generated/Capacity.gen.h"
#include "generated/Chip.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/Svi.gen.h"
#include "generated/Tcam.gen.h"
#include "generated/Vxlan.gen.h"

namespace Hardware::ZelkTunnel::CreationPass {

void stage1(AgentSm& sm, PassValues& pass) {
   stageBegins(1);
   sm.scsdIs("ZelkTunnelCommonSmData");
   sm.localPortMapStatusIs();
   pass.tagPopPushStatus = lookup<Hardware::Zelk::TagPopPushStatus>(
       sm, "hardware/zelk/tunnel/tagpoppush/status");
   sm.evecConfigDirIs("evecConfigDir");
   sm.evecStatusIs(lookup<EvecStatus>(sm, "hardware/zelk/tunnel/evecStatus"));

   pass.qoexControl =
       Qox::SmControl{.object = nullptr, .value = 0, .name = {}, .byte0 = 3, .byte1 = 0};
   sm.sysDefaultVtSmIs(SysDefaultVtSmInputs{
       .evecAppConfig = sm.evecConfigDir()->appConfigIs(Hardware::Zelk::VtAppId{3}),
       .tagPopPushStatus = pass.tagPopPushStatus,
       .control = pass.qoexControl});

   sm.sviEgressEveConfigIs("sviEgressEveConfig");
   sm.sviEgressEveStatusIs("sviEgressEveStatus");
   sm.sviEgressEsemConfigIs("sviEgressEsemConfig");
   sm.sviEgressEsemStatusIs("sviEgressEsemStatus");
   sm.vlanTransIs("vlanTrans");
   sm.glemConfigIs("glemConfig");
   sm.glemStatusIs("glemStatus");

   sm.fapPortDataIs(madeByPass<Hardware::Zelk::FapPortData>("fapPortData"));
   sm.changedFapPortDataIs(madeByPass<Hardware::Zelk::FapPortData>("changedFapPortData"));
   pass.zelkPortMapHelper =
       zelkTunnelPortMapHelperFactory(sm.fapPortData(), sm.changedFapPortData());
   pass.fapPortMapHelper =
       zelkTunnelFapPortMapHelperFactory(sm.fapPortData(), sm.changedFapPortData());
   registerHelper(pass.zelkPortMapHelper, pass.fapPortMapHelper);
}

void stage2(AgentSm& sm, PassValues& pass) {
   stageBegins(2);
   pass.qosHwStatus = sharedLookup<Qos::HwStatus>(sm, "qos/hardware/status/global");
   pass.mplsConfig = lookup<Mpls::Config>(sm, "routing/mpls/config");
   pass.mplsPropagationHwStatus = lookup<Mpls::Hardware::PropagationStatus>(
       sm, "routing/hardware/mpls/propagationStatus");
   pass.evecMapping = lookup<EvecMapping>(sm, "hardware/zelk/tunnel/evec");
   sm.ivecConfigIs();
   sm.ivecStatusIs(lookup<IvecStatus>(sm, "hardware/zelk/tunnel/ivecStatus"));
   sm.ivecDirectConfigIs();
   sm.ivecDirectStatusIs(lookup<Hardware::Zelk::IvecDirectStatus>(
       sm, "hardware/zelk/tunnel/ivecDirectStatus"));
   pass.ivecMapping = lookup<IvecMapping>(sm, "hardware/zelk/tunnel/ivecMapping");
   sm.subIntfLocalOutLifStatusIs(lookup<Hardware::Zelk::SubIntfLocalOutLifStatus>(
       sm, "hardware/zelk/tunnel/subIntfLocalOutLifStatus"));

   if (toggleZelkPwSubIntfMultiEncapEnabled()) {
      pass.pwSubIntfGlobalOutLifTable =
          sharedMemMount<Hardware::Zelk::SubIntfGlobalOutLifTable>(
              sm, "hardware/zelk/tunnel/pwSubIntfGlobalOutLif",
              "Hardware::Zelk::SubIntfGlobalOutLifTable", 0,
              {.name = "globalOutLifEntry", .size = 256, .option = true});
      pass.pwSubIntfLocalOutLifTable =
          sharedMemMount<Hardware::Zelk::SubIntfLocalOutLifTable>(
              sm, "hardware/zelk/tunnel/pwSubIntfLocalOutLif",
              "Hardware::Zelk::SubIntfLocalOutLifTable", 0,
              {.name = "localOutLifEntry", .size = 256, .option = true});
   } else {
      gateSkipped(
          "toggle ZelkPwSubIntfMultiEncap: the pseudowire sub-interface out-LIF tables");
   }

   sm.glemFlushRequestIs(lookup<Hardware::Zelk::GlemFlushRequest>(
       sm, "hardware/zelk/tunnel/glemFlushRequest"));
   sm.globalOutlifAllocStatusIs(
       lookup<GlobalOutlifAllocStatus>(sm, "hardware/zelk/tunnel/globalOutlif/status"));
   sm.copTcamDbStatusSmIs(ZelkTcam::CoprocessorTcamDbStatusSmInputs{
       .zelkCopStatus = sm.zelkCopStatus(),
       .tcamCopReadyStatus = sm.tcamCopReadyStatus(),
       .tcamCopStatus = sm.tcamCopStatus(),
       .zelkStatus = sm.zelkStatus(),
       .tcamDbStatusDirBySlice = sm.tcamDbStatusDirBySlice()});
   sm.vtepToVtepBridgingInfoIs();

   const auto vlanTrans = sm.vlanTrans();
   vlanTrans->cmdRingConfigIs(sm.vtCmdRingConfig());
   vlanTrans->cmdRingStatusIs(sm.vtCmdRingStatus());
   vlanTrans->glemSmIs(
       GlemSmInputs{.fapRevProperties = sm.fapRevProperties(),
                    .glemConfig = sm.glemConfig(),
                    .glemStatus = sm.glemStatus(),
                    .glemFlushRequest = sm.glemFlushRequest(),
                    .zelkStatus = sm.zelkStatus(),
                    .glemShadow = sm.glemShadow(),
                    .fapPortData = sm.fapPortData(),
                    .changedFapPortData = sm.changedFapPortData(),
                    .globalOutlifAllocStatus = sm.globalOutlifAllocStatus(),
                    .cmdRingConfig = sm.vtCmdRingConfig()});
   sm.outAcStatusDirIs("outAcStatusDir");
   sm.outAcConfigDirIs("outAcConfigDir");
   vlanTrans->outAcSmIs(OutAcSmInputs{.outAcConfigDir = sm.outAcConfigDir(),
                                      .outAcStatusDir = sm.outAcStatusDir(),
                                      .zelkStatus = sm.zelkStatus(),
                                      .eedbAcInfo = sm.eedbAcInfo(),
                                      .cmdRingConfig = sm.vtCmdRingConfig(),
                                      .outAcReservedConfig = sm.outAcReservedConfig(),
                                      .mdbTableManager = sm.mdbTableManager(),
                                      .blockAllocStatus = sm.mdbEedbBlockAllocStatus(),
                                      .blockAllocConfig = sm.mdbEedbBlockAllocConfig(),
                                      .startupOutAcStatus = sm.startupOutAcStatus(),
                                      .outAcStatus = sm.outAcStatus()});
   vlanTrans->lifHwWriterSmIs(
       LifHwWriterSmInputs{.mdbTableManager = sm.mdbTableManager(),
                           .zelkStatus = sm.zelkStatus(),
                           .lifShadow = sm.lifShadow(),
                           .fapRevProperties = sm.fapRevProperties(),
                           .cmdRingConfig = sm.vtCmdRingConfig(),
                           .lifIndexToEntry = sm.lifIndexToEntry(),
                           .wellKnownLifIndexToEntry = sm.wellKnownLifIndexToEntry()});
   pass.mcastEvpnStatus = lookup<Routing::Multicast::McastEvpnStatus>(
       sm, "routing/multicast/mcastEvpnStatus");
   pass.vxlanEcnConfig = lookup<::Vxlan::EcnConfig>(sm, "vxlan/ecnConfig");
   pass.evpnMplsConfig = lookup<Evpn::MplsConfig>(sm, "evpn/mplsConfig");
   sm.lifAppStatusDirIs("lifStatusDir");
   sm.lifAppConfigDirIs("lifConfigDir");
   vlanTrans->lifSmIs(
       AradLifSmInputs{.lifAppConfigDir = sm.lifAppConfigDir(),
                       .lifAppStatusDir = sm.lifAppStatusDir(),
                       .zelkStatus = sm.zelkStatus(),
                       .inLifCapacity = sm.inLifCapacity(),
                       .lifIndexToEntry = sm.lifIndexToEntry(),
                       .startupLifIndexToEntry = sm.startupLifIndexToEntry(),
                       .wellKnownLifIndexToEntry = sm.wellKnownLifIndexToEntry(),
                       .qosHwStatus = pass.qosHwStatus,
                       .mplsPropagationHwStatus = pass.mplsPropagationHwStatus,
                       .vxlanEcnConfig = pass.vxlanEcnConfig,
                       .vtepToVtepBridgingInfo = sm.vtepToVtepBridgingInfo(),
                       .mcastEvpnStatus = pass.mcastEvpnStatus,
                       .evpnMplsConfig = pass.evpnMplsConfig});
}

} // namespace Hardware::ZelkTunnel::CreationPass

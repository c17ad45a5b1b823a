// AgentSm's creation pass, stages 1 and 2: the common data, the VLAN-
// translation container and what it is filled with.
#include "ZelkTunnelAgentSmCreation.h"

#include "Orv/Activity.h"
#include "SchanAccel/CmdRing.h"
#include "SchanAccel/Coprocessor.h"
#include "Siblings/EedbAc.h"
#include "Siblings/Mdb.h"
#include "Siblings/PortMap.h"
#include "Siblings/ProbeTables.h"
#include "Siblings/Startup.h"
#include "Siblings/TcamDbStatus.h"
#include "generated/AgentSm.byname.h"
#include "generated/Capacity.gen.h"
#include "generated/Chip.gen.h"
#include "generated/Common.gen.h"
#include "generated/Evpn.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/Routing.gen.h"
#include "generated/Svi.gen.h"
#include "generated/Tcam.gen.h"
#include "generated/VlanTrans.gen.h"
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

   pass.qoexControl = Steps::controlValue();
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
   ByName::copTcamDbStatusSmIs(sm);
   sm.vtepToVtepBridgingInfoIs();

   const auto vlanTrans = sm.vlanTrans();
   vlanTrans->cmdRingConfigIs(sm.vtCmdRingConfig());
   vlanTrans->cmdRingStatusIs(sm.vtCmdRingStatus());
   ByName::glemSmIs(*vlanTrans, sm);
   sm.outAcStatusDirIs("outAcStatusDir");
   sm.outAcConfigDirIs("outAcConfigDir");
   ByName::outAcSmIs(*vlanTrans, sm,
                     {.blockAllocStatus = sm.mdbEedbBlockAllocStatus(),
                      .blockAllocConfig = sm.mdbEedbBlockAllocConfig()});
   ByName::lifHwWriterSmIs(*vlanTrans, sm);
   pass.mcastEvpnStatus = lookup<Routing::Multicast::McastEvpnStatus>(
       sm, "routing/multicast/mcastEvpnStatus");
   pass.vxlanEcnConfig = lookup<::Vxlan::EcnConfig>(sm, "vxlan/ecnConfig");
   pass.evpnMplsConfig = lookup<Evpn::MplsConfig>(sm, "evpn/mplsConfig");
   sm.lifAppStatusDirIs("lifStatusDir");
   sm.lifAppConfigDirIs("lifConfigDir");
   ByName::lifSmIs(*vlanTrans, sm,
                   {.qosHwStatus = pass.qosHwStatus,
                    .mplsPropagationHwStatus = pass.mplsPropagationHwStatus,
                    .vxlanEcnConfig = pass.vxlanEcnConfig,
                    .mcastEvpnStatus = pass.mcastEvpnStatus,
                    .evpnMplsConfig = pass.evpnMplsConfig});
}

} // namespace Hardware::ZelkTunnel::CreationPass

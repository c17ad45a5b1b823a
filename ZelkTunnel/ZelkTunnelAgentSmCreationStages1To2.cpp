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
#include "generated/Chip.GlemFlushRequest.h"
#include "generated/Chip.SubIntfLocalOutLifStatus.h"
#include "generated/Common.FapPortData.h"
#include "generated/Common.LocalPortMapStatus.h"
#include "generated/Common.ZelkTunnelCommonSmData.h"
#include "generated/Evpn.MplsConfig.h"
#include "generated/Lif.GlobalOutlifAllocStatus.h"
#include "generated/Lif.LifAppConfigDir.h"
#include "generated/Lif.LifAppStatusDir.h"
#include "generated/Lif.LifIndexToEntry.h"
#include "generated/Lif.OutAcAppConfigDir.h"
#include "generated/Lif.OutAcAppStatusDir.h"
#include "generated/Lif.OutAcReservedConfig.h"
#include "generated/Lif.OutAcStatus.h"
#include "generated/Mdb.EedbBlockAllocConfig.h"
#include "generated/Mdb.EedbBlockAllocStatus.h"
#include "generated/Mdb.GlemConfig.h"
#include "generated/Mdb.GlemStatus.h"
#include "generated/Routing.Config.h"
#include "generated/Routing.HwStatus.h"
#include "generated/Routing.McastEvpnStatus.h"
#include "generated/Routing.PropagationStatus.h"
#include "generated/Routing.SubIntfGlobalOutLifTable.h"
#include "generated/Routing.SubIntfLocalOutLifTable.h"
#include "generated/Svi.EsemConfig.h"
#include "generated/Svi.EsemStatus.h"
#include "generated/Svi.EveConfig.h"
#include "generated/Svi.EveStatus.h"
#include "generated/Tcam.CoprocessorTcamDbStatusSm.h"
#include "generated/VlanTrans.AradLifSm.h"
#include "generated/VlanTrans.EvecAppConfigDir.h"
#include "generated/VlanTrans.EvecMapping.h"
#include "generated/VlanTrans.EvecStatus.h"
#include "generated/VlanTrans.GlemSm.h"
#include "generated/VlanTrans.IvecConfig.h"
#include "generated/VlanTrans.IvecDirectConfig.h"
#include "generated/VlanTrans.IvecDirectStatus.h"
#include "generated/VlanTrans.IvecMapping.h"
#include "generated/VlanTrans.IvecStatus.h"
#include "generated/VlanTrans.LifHwWriterSm.h"
#include "generated/VlanTrans.OutAcSm.h"
#include "generated/VlanTrans.SysDefaultVtSm.h"
#include "generated/VlanTrans.TagPopPushStatus.h"
#include "generated/Vxlan.EcnConfig.h"
#include "generated/Vxlan.VtepToVtepBridgingInfo.h"

namespace Hardware::ZelkTunnel::CreationPass {

// Lays the base for the stages after it, so the order matters inside it too: directories and port
// data are created before the machine or helper that takes them. Later stages read these slots
// without creating them again.
void stage1(AgentSm& sm, PassValues& pass) {
   stageBegins(1);
   sm.scsdIs("ZelkTunnelCommonSmData");
   sm.localPortMapStatusIs();
   // Fetched once and kept in the pass, because sysDefaultVtSm below takes it now and the out-AC
   // wrapper and tpidVtSm of stage 9 take it later. They thereby share a single status object.
   pass.tagPopPushStatus = lookup<Hardware::Zelk::TagPopPushStatus>(
       sm, "hardware/zelk/tunnel/tagpoppush/status");
   // Must come before sysDefaultVtSm, whose inputs open an entry in this directory. Stage 9 adds
   // entries for ids 7 and 2 to it.
   sm.evecConfigDirIs("evecConfigDir");
   sm.evecStatusIs(lookup<EvecStatus>(sm, "hardware/zelk/tunnel/evecStatus"));

   // Kept in the pass as well as handed to sysDefaultVtSm, so that later steps can use the same
   // value without asking for it again.
   pass.qoexControl = Steps::controlValue();
   // The evec entry for id 3 is created while the inputs are put together, so there is no separate
   // step for it. The id has to differ from those of the other applications in evecConfigDir.
   sm.sysDefaultVtSmIs(SysDefaultVtSmInputs{
       .evecAppConfig = sm.evecConfigDir()->appConfigIs(Hardware::Zelk::VtAppId{3}),
       .tagPopPushStatus = pass.tagPopPushStatus,
       .control = pass.qoexControl});

   sm.sviEgressEveConfigIs("sviEgressEveConfig");
   sm.sviEgressEveStatusIs("sviEgressEveStatus");
   sm.sviEgressEsemConfigIs("sviEgressEsemConfig");
   sm.sviEgressEsemStatusIs("sviEgressEsemStatus");
   // Creates just the container. Stage 2 gives it its command ring and then builds its state
   // machines in it, so it has to be in place when this stage ends.
   sm.vlanTransIs("vlanTrans");
   sm.glemConfigIs("glemConfig");
   sm.glemStatusIs("glemStatus");

   // Two objects of the same type, made separately: one for the port data and one for its changes.
   // They are passed as a pair, in this order, to both factories below and to the TPID helper in
   // stage 9; since the types match, a swap would not be caught when compiling.
   sm.fapPortDataIs(madeByPass<Hardware::Zelk::FapPortData>("fapPortData"));
   sm.changedFapPortDataIs(madeByPass<Hardware::Zelk::FapPortData>("changedFapPortData"));
   // This is the helper the others are registered with. Besides the one added below, stage 9
   // registers the TPID helper and, when the wrapper has one, the PCP/DEI helper.
   pass.zelkPortMapHelper =
       zelkTunnelPortMapHelperFactory(sm.fapPortData(), sm.changedFapPortData());
   pass.fapPortMapHelper =
       zelkTunnelFapPortMapHelperFactory(sm.fapPortData(), sm.changedFapPortData());
   // Done last because it needs both helpers to exist. The second is also kept in the pass under
   // its own name, so it can be reached directly and through the first.
   registerHelper(pass.zelkPortMapHelper, pass.fapPortMapHelper);
}

// Falls into two halves. The first collects statuses and mappings, and the second fills the
// VLAN-translation container from stage 1, where each machine needs the directories created just
// above it.
void stage2(AgentSm& sm, PassValues& pass) {
   stageBegins(2);
   // The only lookup of this stage that goes through sharedLookup. The result waits in the pass
   // until lifSm takes it at the end of the stage.
   pass.qosHwStatus = sharedLookup<Qos::HwStatus>(sm, "qos/hardware/status/global");
   pass.mplsConfig = lookup<Mpls::Config>(sm, "routing/mpls/config");
   pass.mplsPropagationHwStatus = lookup<Mpls::Hardware::PropagationStatus>(
       sm, "routing/hardware/mpls/propagationStatus");
   pass.evecMapping = lookup<EvecMapping>(sm, "hardware/zelk/tunnel/evec");
   // For both ivec pairs the config is created by AgentSm itself, while the status is looked up at
   // a path. A status may thus be absent where its config is present.
   sm.ivecConfigIs();
   sm.ivecStatusIs(lookup<IvecStatus>(sm, "hardware/zelk/tunnel/ivecStatus"));
   sm.ivecDirectConfigIs();
   sm.ivecDirectStatusIs(lookup<Hardware::Zelk::IvecDirectStatus>(
       sm, "hardware/zelk/tunnel/ivecDirectStatus"));
   pass.ivecMapping = lookup<IvecMapping>(sm, "hardware/zelk/tunnel/ivecMapping");
   sm.subIntfLocalOutLifStatusIs(lookup<Hardware::Zelk::SubIntfLocalOutLifStatus>(
       sm, "hardware/zelk/tunnel/subIntfLocalOutLifStatus"));

   // With the toggle off, neither table is mounted and this stage leaves both pass members as they
   // were. Code that takes them later has to reckon with that, and the skip is traced.
   if (toggleZelkPwSubIntfMultiEncapEnabled()) {
      // Both tables are mounted with the same settings, 256 entries and the option set, and differ
      // in type, path and entry name. The type is given twice, as template argument and as string,
      // so a change must touch both.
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
   // The ring pair is set on the container before any of the four machines below is built in it.
   // Keep it first, so that none of them starts in a container without its ring.
   vlanTrans->cmdRingConfigIs(sm.vtCmdRingConfig());
   vlanTrans->cmdRingStatusIs(sm.vtCmdRingStatus());
   ByName::glemSmIs(*vlanTrans, sm);
   // Both out-AC directories come before outAcSm, which is built from AgentSm and can find them in
   // their slots. Stage 9 later passes the same two to the out-AC wrapper and opens the
   // tap-aggregation entries in them.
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
   // The two LIF directories are created right before lifSm for the same reason as the out-AC
   // pair: the machine is given AgentSm as a whole, and its slots should be filled by then.
   sm.lifAppStatusDirIs("lifStatusDir");
   sm.lifAppConfigDirIs("lifConfigDir");
   // Built last because it has the most inputs. Two of the five pass values were looked up at the
   // start of the stage, the other three just above; mplsConfig is not among them and stays in the
   // pass.
   ByName::lifSmIs(*vlanTrans, sm,
                   {.qosHwStatus = pass.qosHwStatus,
                    .mplsPropagationHwStatus = pass.mplsPropagationHwStatus,
                    .vxlanEcnConfig = pass.vxlanEcnConfig,
                    .mcastEvpnStatus = pass.mcastEvpnStatus,
                    .evpnMplsConfig = pass.evpnMplsConfig});
}

} // namespace Hardware::ZelkTunnel::CreationPass

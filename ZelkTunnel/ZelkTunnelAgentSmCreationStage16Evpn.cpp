// AgentSm's creation pass, stage 16's second half: EVPN over MPLS. The LAG
// member and sub-interface LAG entities and the ESI data, the ESEM ESI
// machine and the flooding helper, the EVPN status (whose reaction may make
// the flood filter at once), the FAP machine, the tunnel-id mapping, the VLAN
// membership machine, then the flooding, LAG and tunnel-id machines with the
// remote-information finder wrapper.
#include "ZelkTunnelAgentSmCreation.h"

#include "Qok/TaskScheduler.h"
#include "Siblings/PortMap.h"
#include "ZelkTunnel/IxoEvpnWrapper.h"
#include "generated/AgentSm.byname.h"
#include "generated/Chip.EsemConfig.h"
#include "generated/Chip.SubIntfOutLifStatus.h"
#include "generated/Common.Config.h"
#include "generated/Common.FapPortData.h"
#include "generated/Common.ZelkTunnelCommonSmData.h"
#include "generated/Evpn.gen.h"
#include "generated/Interface.SubIntfConfigDir.h"
#include "generated/Lif.LifAppConfigDir.h"
#include "generated/Lif.LifAppStatusDir.h"
#include "generated/Lif.LifIndexToEntry.h"
#include "generated/Mdb.SemTableConfig.h"
#include "generated/Mdb.SemTableMapper.h"
#include "generated/Mdb.SemTableStatus.h"
#include "generated/VlanTrans.Config.h"
#include "generated/VlanTrans.EvecAppConfigDir.h"
#include "generated/VlanTrans.EvecProfileRequestDir.h"
#include "generated/VlanTrans.GlobalTpidProfileConfig.h"
#include "generated/VlanTrans.IvecConfig.h"
#include "generated/VlanTrans.LagCreatorConfigDir.h"
#include "generated/VlanTrans.TagPopPushConfig.h"
#include "generated/VlanTrans.VlanStatusDir.h"
#include "generated/VlanTrans.VlanTagToVsiMapperConfig.h"
#include "generated/VlanTrans.VlanTagToVsiMapperStatus.h"

namespace Hardware::ZelkTunnel::CreationPass {

namespace {

bool jericho2(const AgentSm& sm) {
   return generation(sm) == Hardware::Zelk::fapTypeJericho2_;
}

// Step 16.24: the pass builds the machine itself and keeps what the factory
// returns by the reference rule; the factory hands it over ready to run.
void evpnVlanMembership(AgentSm& sm, PassValues& pass) {
   pass.evpnVlanStatus = Ixo::evpnVlanStatusFactory();
   sm.ixoEvpnMplsVlanMembershipSmIs(
       Ixo::ixoEvpnVlanMembershipSmFactory({.bridgingConfig = sm.bridgingConfig(),
                                            .vlanStatusDir = pass.bridgingVlanStatusDir,
                                            .evpnStatus = pass.evpnStatusEntity,
                                            .evpnVlanStatus = pass.evpnVlanStatus}));
}

// Step 16.29: the port-map helper of the LAG helper, kept by the registry
// alone.
void evpnMplsPortMapHelper(AgentSm& sm, const PassValues& pass) {
   const auto helper =
       evpnMplsPortMapHelperFactory({.fapPortData = sm.fapPortData(),
                                     .changedFapPortData = sm.changedFapPortData(),
                                     .evpnMplsLagHelperSm = sm.evpnMplsLagHelperSm()});
   helper->notifyOnSubIntfSppidChangeIs(true);
   registerHelper(pass.zelkPortMapHelper, helper);
}

} // namespace

void stage16Evpn(AgentSm& sm, PassValues& pass) {
   pass.mplsStatus = lookup<Mpls::Status>(sm, "routing/mpls/status");
   pass.globalInLifMap =
       lookup<Hardware::Zelk::GlobalInLifMap>(sm, "hardware/zelk/mpls/globalinlifmap");

   sm.evpnMplsLagMemberInfoConfigIs();
   sm.evpnMplsLagMemberInfoIs();
   sm.evpnSubIntfLagInfoIs();
   sm.evpnMplsEsiDataIs();
   const auto esiData = sm.evpnMplsEsiData();
   esiData->intfTunnelEsiInfoIs(intfTunnelEsiInfoFactory());
   esiData->intfEsiInfoMapIs(intfEsiInfoMapFactory());

   if (!jericho2(sm)) {
      gateSkipped("chip generation not 3: evpnMplsEsemEsiSm");
   } else if (!toggleJ2L2EvpnMplsMultiHomedEnabled()) {
      gateSkipped("toggle J2L2EvpnMplsMultiHomed off: evpnMplsEsemEsiSm");
   } else {
      ByName::evpnMplsEsemEsiSmIs(sm, {.mplsStatus = pass.mplsStatus,
                                       .l3EsemConfig = sm.esemConfig(),
                                       .globalInLifMap = pass.globalInLifMap});
   }

   const auto ivecAppRequestSet =
       sm.ivecConfig()->ivecAppRequestSetIs(Hardware::Zelk::VtAppId{0});
   ByName::evpnMplsFloodingSmHelperIs(
       sm, {.name = "evpnMplsFloodingSmHelper",
            .vlanTagToVsiMapperConfig = sm.vtagToVsiConfig(),
            .vlanTagToVsiMapperStatus = sm.vtagToVsiStatus(),
            .ivecAppRequestSet = ivecAppRequestSet,
            .tagPopPushConfig = pass.tagPopPushConfig,
            .mplsStatus = pass.mplsStatus,
            .globalInLifMap = pass.globalInLifMap,
            .globalTpidProfileConfig = pass.globalTpidProfileConfig});

   // Only now: with EVPN over MPLS enabled the reaction this runs makes the
   // flood filter from the flooding helper and the LAG entities above.
   sm.evpnStatusIs(pass.evpnStatusEntity);

   if (jericho2(sm)) {
      ByName::evpnMplsFapSmIs(sm);
   } else {
      gateSkipped("chip generation not 3: evpnMplsFapSm");
   }

   sm.hwTunnelIdMapping.set(counterKeyTableMount<Ixo::TunnelIdToHwTunnelIdMapping>(
       pass, "ixo/evpn/tunIdToHwTunId", "tunnelIdToHwTunnelId", 128));

   evpnVlanMembership(sm, pass);

   ByName::ixoEvpnMplsFloodingDot1qSmIs(sm,
                                        {.floodingHelper = sm.evpnMplsFloodingSmHelper(),
                                         .scheduler = sm.taskScheduler(),
                                         .evpnLagMemberInfo = sm.evpnMplsLagMemberInfo(),
                                         .evpnVlanStatus = pass.evpnVlanStatus,
                                         .evpnStatus = pass.evpnStatusEntity,
                                         .evpnMplsConfig = pass.evpnMplsConfig});

   pass.aggregatedLagConfigDir =
       Ixo::lagCreatorConfigDirFactory("aggregatedLagConfigDir");
   ByName::ixoLagConfigAggregatorSmIs(
       sm, {.lagConfigDir = sm.lagConfig(),
            .aggregatedLagConfigDir = pass.aggregatedLagConfigDir,
            .qoexControl = Steps::controlValue()});
   ByName::ixoEvpnMplsLagSmIs(sm,
                              {.acsd = sm.scsd(),
                               .lagConfigDir = pass.aggregatedLagConfigDir,
                               .evpnLagMemberInfo = sm.evpnMplsLagMemberInfoConfig()});
   ByName::evpnMplsLagHelperSmIs(sm,
                                 {.evpnLagMemberInfoIn = sm.evpnMplsLagMemberInfoConfig(),
                                  .evpnLagMemberInfoOut = sm.evpnMplsLagMemberInfo()});
   evpnMplsPortMapHelper(sm, pass);

   // The toggle is read first here, then the generation.
   const bool pushEsiLabelToAllRemotes =
       toggleJ2L2EvpnMplsMultiHomedEnabled() && jericho2(sm);
   ByName::ixoEvpnMplsFloodingEsiSmIs(
       sm, {.floodingHelper = sm.evpnMplsFloodingSmHelper(),
            .scheduler = sm.taskScheduler(),
            .evpnLagMemberInfo = sm.evpnMplsLagMemberInfo(),
            .evpnStatus = pass.evpnStatusEntity,
            .tunnelIdHwTunnelId = sm.hwTunnelIdMapping.get(),
            .pushEsiLabelToAllRemotes = pushEsiLabelToAllRemotes});

   pass.remoteInfo = Ixo::evpnRemoteInfoFactory();
   ByName::evpnMplsRemoteInfoFinderSmWrapperIs(sm, {.remoteInfo = pass.remoteInfo});
   sm.evpnMplsHwTunnelIdSmHelperIs("evpnMplsHwTunnelIdSmHelper");
   ByName::ixoEvpnMplsHwTunnelIdSmIs(sm,
                                     {.hwTunnelIdHelper = sm.evpnMplsHwTunnelIdSmHelper(),
                                      .scheduler = sm.taskScheduler(),
                                      .acsd = sm.scsd(),
                                      .evpnStatus = pass.evpnStatusEntity,
                                      .remoteInfo = pass.remoteInfo,
                                      .tunnelIdHwTunnelId = sm.hwTunnelIdMapping.get()});
}

} // namespace Hardware::ZelkTunnel::CreationPass

// AgentSm's creation pass, stage 13: in-LIF feature entities, VLAN-tag-to-VSI
// mapping and ESEM. The sub-interface and feature entities, the VT ESEM table
// configuration and its priority encoder, the resolver and the VLAN domain
// manager, the mapper from its 55 inputs, then the VLAN domain writer, the
// egress LLVP profile, port EM access, LIF profile and ESEM machines.
#include "ZelkTunnelAgentSmCreation.h"

#include "HardwareZelk/SwTable.h"
#include "Orv/Activity.h"
#include "Orv/Clock.h"
#include "SchanAccel/CmdRing.h"
#include "generated/AgentSm.byname.h"
#include "generated/Chip.EsemConfig.h"
#include "generated/Chip.PortVlanOutLifStatus.h"
#include "generated/Common.Config.h"
#include "generated/Common.FapPortData.h"
#include "generated/Common.Status.h"
#include "generated/Common.ZelkTunnelCommonSmData.h"
#include "generated/InLifFeature.InLifFeatureRequestDir.h"
#include "generated/InLifFeature.InLifFeatureStatus.h"
#include "generated/InLifFeature.SubIntfLifFeatureConfig.h"
#include "generated/InLifFeature.VlanLifFeatureConfig.h"
#include "generated/InLifFeature.VsiInLifFeatureConfig.h"
#include "generated/Interface.IntfFeatureStatus.h"
#include "generated/Lif.DefaultLifFeatureConfig.h"
#include "generated/Lif.DefaultPortInLifRequest.h"
#include "generated/Lif.EgressPerPortLlvpProfileSm.h"
#include "generated/Lif.IntfStatsTable.h"
#include "generated/Lif.L2SubIntfToCounterIndexEgress.h"
#include "generated/Lif.LifAppConfigDir.h"
#include "generated/Lif.LifAppStatusDir.h"
#include "generated/Lif.LifProfileSm.h"
#include "generated/Lif.OutAcAppConfigDir.h"
#include "generated/Lif.OutAcAppStatusDir.h"
#include "generated/Lif.PortEmAccCmdAppConfig.h"
#include "generated/Lif.PortEmAccCmdIntfStatus.h"
#include "generated/Lif.ProtectionPointerMgr.h"
#include "generated/Lif.SubIntfIdToMapperKey.h"
#include "generated/Lif.SubIntfOutlifConfig.h"
#include "generated/Lif.UntaggedSubIntfInLifConfig.h"
#include "generated/Lif.VlanDomainStatus.h"
#include "generated/Mdb.GlemConfig.h"
#include "generated/Mdb.GlemStatus.h"
#include "generated/Mdb.SemTableConfig.h"
#include "generated/Mdb.SemTableMapper.h"
#include "generated/Mdb.SemTableStatus.h"
#include "generated/Pseudowire.EsemConfigVpls.h"
#include "generated/Pseudowire.EsemStatusVpls.h"
#include "generated/ShadowTables.IngressVlanDomainTable.h"
#include "generated/TapAgg.TapAggFapmask.h"
#include "generated/Tcam.TcamSharingConfig.h"
#include "generated/VlanTrans.Config.h"
#include "generated/VlanTrans.CounterEnginePollStatus.h"
#include "generated/VlanTrans.EsemPriorityEncoderSm.h"
#include "generated/VlanTrans.EsemSm.h"
#include "generated/VlanTrans.EvecAppConfigDir.h"
#include "generated/VlanTrans.GlobalTpidProfileConfig.h"
#include "generated/VlanTrans.InternalLagClientStatus.h"
#include "generated/VlanTrans.IvecConfig.h"
#include "generated/VlanTrans.MacLearning.h"
#include "generated/VlanTrans.OutAcFeaturesWrapper.h"
#include "generated/VlanTrans.PortEmAccessCmdSm.h"
#include "generated/VlanTrans.PortMapToVlanDomainStatus.h"
#include "generated/VlanTrans.SubIntfCounterHwKeyMapTable.h"
#include "generated/VlanTrans.TagPopPushConfig.h"
#include "generated/VlanTrans.TagPopPushStatus.h"
#include "generated/VlanTrans.TpidVtAppConfigDir.h"
#include "generated/VlanTrans.VlanDomainConfig.h"
#include "generated/VlanTrans.VlanDomainMgrSm.h"
#include "generated/VlanTrans.VlanDomainWriterSm.h"
#include "generated/VlanTrans.VlanTagToVsiMapperConfig.h"
#include "generated/VlanTrans.VlanTagToVsiMapperResolverSm.h"
#include "generated/VlanTrans.VlanTagToVsiMapperSm.h"
#include "generated/VlanTrans.VlanTagToVsiMapperStatus.h"
#include "generated/VlanTrans.VsiToVniConfig.h"
#include "generated/Vxlan.VidToFidMap.h"

namespace Hardware::ZelkTunnel::CreationPass {

namespace {

// The resolver's flag: the generation is read first, then only the toggle of
// that generation.
bool untaggedIngressKeyForNativeVlanOnly(const AgentSm& sm) {
   // With the Gen3 toggle on and the Gen4 toggle off, a Jericho chip yields true and a Jericho2
   // chip false. The toggle names run one ahead of the generation numbers in the skip messages,
   // where Jericho is 2 and Jericho2 is 3, so match a toggle to its case label and not to a
   // number.
   switch (generation(sm)) {
   case Hardware::Zelk::fapTypeJericho_:
      return toggleZelkGen3SingleUntaggedIngressKeyEnabled();
   case Hardware::Zelk::fapTypeJericho2_:
      return toggleZelkGen4SingleUntaggedIngressKeyEnabled();
   default:
      return false;
   }
}

// Read back, never made: stage 9 files the configuration of application 7.
Velto::Ptr<TpidVtAppConfig> tpidVtAppConfigOf(const PassValues& pass,
                                              Hardware::Zelk::VtAppId app) {
   // A missing directory gives null, and the caller passes the result on to the mapper as it is.
   return pass.tpidVtAppConfigDir ? pass.tpidVtAppConfigDir->appConfig(app) : nullptr;
}

// Steps 13.15 to 13.21: what only the mapper is given, then the mapper.
void vlanTagToVsiMapper(AgentSm& sm, const PassValues& pass) {
   const auto inLifFeatureStatus =
       lookup<InLifFeatureStatus>(sm, "hardware/zelk/tunnel/intfLifFeature/status");
   const auto inLifFeatureRequestDir = lookup<InLifFeatureRequestDir>(
       sm, "hardware/zelk/tunnel/intfLifFeature/config/ZelkTunnel");
   const auto clock = Orv::activityManager()->clock();
   // Stage 9 makes the wrapper; a pass without it gives the mapper none of
   // the wrapper's objects.
   const auto wrapper = sm.outAcFeaturesWrapper();
   // Each of the four lines tests the wrapper for itself, so without a wrapper all four inputs are
   // null together and the mapper is still created.
   const auto pcpDei = wrapper ? wrapper->pcpDeiOutAcConfig() : nullptr;
   const auto sviEgressMapping = wrapper ? wrapper->sviEgressMappingConfig() : nullptr;
   const auto outAcStatus = wrapper ? wrapper->vlanMappingOutAcStatus() : nullptr;
   const auto outAcConfig = wrapper ? wrapper->vlanMappingOutAcConfig() : nullptr;
   // Application 8 keys the mapper's entries in both the EVEC directory and the IVEC
   // configuration. Stage 14 uses 15 in the same two places, which keeps the two users apart; with
   // one number they would ask for the same entry.
   const Hardware::Zelk::VtAppId app8{8};
   // Unlike the wrapper, the EVEC directory and the IVEC configuration are dereferenced without a
   // test, so both must be set in sm before this stage runs.
   const auto evecAppConfig = sm.evecConfigDir()->appConfigIs(app8);
   const auto ivecAppRequestSet = sm.ivecConfig()->ivecAppRequestSetIs(app8);
   // The TPID entry is asked for under 7 and not under app8, because 7 is the number it was filed
   // under.
   const auto tpidVtAppConfig = tpidVtAppConfigOf(pass, Hardware::Zelk::VtAppId{7});
   // The inputs taken from pass are only as good as the stages before: the domain status, poll
   // status, ingress counter map and protection pointer manager come from stage 10, and the
   // internal LAG client status from earlier in this stage. The initialiser names its fields, so
   // one left out takes its default and need not stop the build.
   ByName::vlanTagToVsiMapperSmIs(
       sm, {.vlanDomainStatus = pass.vlanDomainStatus,
            .tpidVtAppConfig = tpidVtAppConfig,
            .intfInLifQosConfigDir = pass.intfInLifQosConfigDir,
            .ixoCommonSmData = sm.scsd(),
            .tagPopPushStatus = pass.tagPopPushStatus,
            .tagPopPushConfig = pass.tagPopPushConfig,
            .ivecAppRequestSet = ivecAppRequestSet,
            .evecAppConfig = evecAppConfig,
            .counterEnginePollStatus = pass.counterEnginePollStatus,
            .ingressSubIntfCounterMap = pass.ingressSubIntfCounterMap,
            .egressSubIntfCounterMap = pass.egressSubIntfCounterMap,
            .protectionPointerMgr = pass.protectionPointerMgr,
            .vlanMappingOutAcConfig = outAcConfig,
            .vlanMappingOutAcStatus = outAcStatus,
            .sviEgressMappingConfig = sviEgressMapping,
            .pcpDeiOutAcConfig = pcpDei,
            .vidToFidMap = pass.vidToFidMap,
            .clock = clock,
            .tcamSharingInLifConfig = pass.tcamSharingInLifConfig,
            .tcamProfileConfigDir = pass.tcamProfileConfigDir,
            .globalTpidProfileConfig = pass.globalTpidProfileConfig,
            .inLifFeatureRequestDir = inLifFeatureRequestDir,
            .inLifFeatureStatus = inLifFeatureStatus,
            .internalLagClientStatus = pass.internalLagClientStatus});
}

} // namespace

// Two orders show in the calls below. The VT ESEM table configuration must exist before the
// priority encoder that reads it back from sm, and the internal LAG client status must be in pass
// before the mapper is made. That status is the one field this stage adds to pass, and stage 14
// uses it again for its L2/L3 service helper.
void stage13(AgentSm& sm, PassValues& pass) {
   stageBegins(13);
   sm.subIntfOutLifConfigIs();
   sm.subIntfIdToMapperKeyIs();
   sm.subIntfLifFeatureConfigIs();
   sm.vlanLifFeatureConfigIs();
   sm.vsiInLifFeatureConfigIs();
   sm.vtEsemTableConfigIs("vtEsemTableConfig");
   // The encoder works with two table configurations: the VT one made just above goes in as
   // readSemTableConfig, and the ESEM one as semTableConfig. The second also goes to the ESEM
   // machine at the end of the stage, so both machines depend on it. vsiToVniConfig is an explicit
   // null.
   ByName::esemPriorityEncoderSmIs(sm, {.readSemTableConfig = sm.vtEsemTableConfig(),
                                        .vsiToVniConfig = nullptr,
                                        .semTableConfig = sm.eSemTableConfig()});
   sm.defaultMergedLifFeatureCfgIs();
   sm.intfStatsTableIs();
   sm.portEmAccCmdAppConfigIs();
   sm.portEmAccCmdIntfStatusIs();
   pass.internalLagClientStatus = lookup<Hardware::Zelk::InternalLagClientStatus>(
       sm, "hardware/zelk/zelkLagInternalLagClientStatus/lagSubIntfShaping");
   // The flag is worked out once, while the machine is being created, and passed as a plain bool.
   // A toggle that changes later does not reach the resolver through this input.
   ByName::vlanTagToVsiMapperResolverSmIs(
       sm,
       {.untaggedIngressKeyForNativeVlanOnly = untaggedIngressKeyForNativeVlanOnly(sm)});
   // The domain manager, the mapper, the domain writer and the egress LLVP profile machine all get
   // the VlanDomainStatus that stage 10 put in pass. Replacing the field between these calls would
   // split them over two objects.
   ByName::vlanDomainMgrSmIs(
       sm, {.vlanDomainStatus = pass.vlanDomainStatus, .ixoCommonSmData = sm.scsd()});
   vlanTagToVsiMapper(sm, pass);
   ByName::vlanDomainWriterSmIs(sm, {.vlanDomainStatus = pass.vlanDomainStatus,
                                     .cmdRingConfig = sm.vtCmdRingConfig(),
                                     .cmdRingStatus = sm.vtCmdRingStatus()});
   // What sm.egressPerPortConfigLlvpProfileSm() returns goes in as the software table, although
   // the accessor's name ends like that of a state machine.
   ByName::egressPpLlvpProfileSmIs(sm,
                                   {.vlanDomainStatus = pass.vlanDomainStatus,
                                    .swTable = sm.egressPerPortConfigLlvpProfileSm()});
   ByName::portEmAccessCmdSmIs(sm);
   // Takes the same VT command ring configuration as the domain writer, but no ring status. Stage
   // 14 passes that configuration to the TPID machine as well, so a change to it touches all
   // three.
   ByName::lifProfileSmIs(sm, {.cmdRingConfig = sm.vtCmdRingConfig()});
   ByName::esemSmIs(sm, {.semTableConfig = sm.eSemTableConfig(),
                         .semTableStatus = sm.eSemTableStatus()});
}

} // namespace Hardware::ZelkTunnel::CreationPass

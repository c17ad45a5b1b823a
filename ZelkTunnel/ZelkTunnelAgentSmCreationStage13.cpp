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
#include "generated/Chip.gen.h"
#include "generated/Common.gen.h"
#include "generated/InLifFeature.gen.h"
#include "generated/Interface.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/Pseudowire.gen.h"
#include "generated/ShadowTables.gen.h"
#include "generated/TapAgg.gen.h"
#include "generated/Tcam.gen.h"
#include "generated/VlanTrans.gen.h"
#include "generated/Vxlan.gen.h"

namespace Hardware::ZelkTunnel::CreationPass {

namespace {

// The resolver's flag: the generation is read first, then only the toggle of
// that generation.
bool untaggedIngressKeyForNativeVlanOnly(const AgentSm& sm) {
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
   const auto pcpDei = wrapper ? wrapper->pcpDeiOutAcConfig() : nullptr;
   const auto sviEgressMapping = wrapper ? wrapper->sviEgressMappingConfig() : nullptr;
   const auto outAcStatus = wrapper ? wrapper->vlanMappingOutAcStatus() : nullptr;
   const auto outAcConfig = wrapper ? wrapper->vlanMappingOutAcConfig() : nullptr;
   const Hardware::Zelk::VtAppId app8{8};
   const auto evecAppConfig = sm.evecConfigDir()->appConfigIs(app8);
   const auto ivecAppRequestSet = sm.ivecConfig()->ivecAppRequestSetIs(app8);
   const auto tpidVtAppConfig = tpidVtAppConfigOf(pass, Hardware::Zelk::VtAppId{7});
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

void stage13(AgentSm& sm, PassValues& pass) {
   stageBegins(13);
   sm.subIntfOutLifConfigIs();
   sm.subIntfIdToMapperKeyIs();
   sm.subIntfLifFeatureConfigIs();
   sm.vlanLifFeatureConfigIs();
   sm.vsiInLifFeatureConfigIs();
   sm.vtEsemTableConfigIs("vtEsemTableConfig");
   ByName::esemPriorityEncoderSmIs(sm, {.readSemTableConfig = sm.vtEsemTableConfig(),
                                        .vsiToVniConfig = nullptr,
                                        .semTableConfig = sm.eSemTableConfig()});
   sm.defaultMergedLifFeatureCfgIs();
   sm.intfStatsTableIs();
   sm.portEmAccCmdAppConfigIs();
   sm.portEmAccCmdIntfStatusIs();
   pass.internalLagClientStatus = lookup<Hardware::Zelk::InternalLagClientStatus>(
       sm, "hardware/zelk/zelkLagInternalLagClientStatus/lagSubIntfShaping");
   ByName::vlanTagToVsiMapperResolverSmIs(
       sm,
       {.untaggedIngressKeyForNativeVlanOnly = untaggedIngressKeyForNativeVlanOnly(sm)});
   ByName::vlanDomainMgrSmIs(
       sm, {.vlanDomainStatus = pass.vlanDomainStatus, .ixoCommonSmData = sm.scsd()});
   vlanTagToVsiMapper(sm, pass);
   ByName::vlanDomainWriterSmIs(sm, {.vlanDomainStatus = pass.vlanDomainStatus,
                                     .cmdRingConfig = sm.vtCmdRingConfig(),
                                     .cmdRingStatus = sm.vtCmdRingStatus()});
   ByName::egressPpLlvpProfileSmIs(sm,
                                   {.vlanDomainStatus = pass.vlanDomainStatus,
                                    .swTable = sm.egressPerPortConfigLlvpProfileSm()});
   ByName::portEmAccessCmdSmIs(sm);
   ByName::lifProfileSmIs(sm, {.cmdRingConfig = sm.vtCmdRingConfig()});
   ByName::esemSmIs(sm, {.semTableConfig = sm.eSemTableConfig(),
                         .semTableStatus = sm.eSemTableStatus()});
}

} // namespace Hardware::ZelkTunnel::CreationPass

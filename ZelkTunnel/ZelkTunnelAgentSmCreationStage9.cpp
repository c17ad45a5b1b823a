// AgentSm's creation pass, stage 9: TPID VLAN translation and its application
// directory, the check that the "tpid" errdisable cause exists, the two
// VLAN-tag-to-VSI maps, the out-AC features wrapper, tap-aggregation VLAN
// translation, LIF requests and the tunnel policy mapper.
#include "ZelkTunnelAgentSmCreation.h"

#include "ErrdisableLib/ErrdisableLib.h"
#include "Siblings/PortMap.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "generated/AgentSm.byname.h"
#include "generated/Common.FapPortData.h"
#include "generated/Common.IxoCommonSmData.h"
#include "generated/Common.LocalPortMapStatus.h"
#include "generated/Lif.L2SubIntfToCounterIndexEgress.h"
#include "generated/Lif.LifAppConfigDir.h"
#include "generated/Lif.LifAppStatusDir.h"
#include "generated/Lif.LifRequestConfig.h"
#include "generated/Lif.LifRequestSm.h"
#include "generated/Lif.LifRequestStatus.h"
#include "generated/Lif.OutAcAppConfigDir.h"
#include "generated/Lif.OutAcAppStatusDir.h"
#include "generated/Mdb.GlemConfig.h"
#include "generated/Mdb.GlemStatus.h"
#include "generated/Mdb.SemTableConfig.h"
#include "generated/Mdb.SemTableStatus.h"
#include "generated/Svi.EveConfig.h"
#include "generated/Svi.EveStatus.h"
#include "generated/TapAgg.gen.h"
#include "generated/Timestamp.gen.h"
#include "generated/VlanTrans.EvecAppConfigDir.h"
#include "generated/VlanTrans.EvecStatus.h"
#include "generated/VlanTrans.IntfTpidStatus.h"
#include "generated/VlanTrans.OutAcFeaturesWrapper.h"
#include "generated/VlanTrans.PcpDeiProfileStatus.h"
#include "generated/VlanTrans.TagPopPushConfig.h"
#include "generated/VlanTrans.TagPopPushStatus.h"
#include "generated/VlanTrans.TpidVtAppConfigDir.h"
#include "generated/VlanTrans.TpidVtConfigSm.h"
#include "generated/VlanTrans.TpidVtPortMapHelper.h"
#include "generated/VlanTrans.TpidVtSm.h"
#include "generated/VlanTrans.TunnelPolicyMapperConfig.h"
#include "generated/VlanTrans.TunnelPolicyMapperStatus.h"
#include "generated/VlanTrans.VlanTagToVsiMapperConfig.h"
#include "generated/VlanTrans.VlanTagToVsiMapperStatus.h"
#include "generated/VlanTrans.VtDefaultEve.h"
#include "generated/Vxlan.VtiStatusDir.h"

namespace Hardware::ZelkTunnel::CreationPass {

namespace {

// The application of TPID VLAN translation, and that of tap aggregation, in
// the shared request directories.
constexpr Hardware::Zelk::VtAppId tpidVtApp{7};
// This id must stay different from 7 above and from the 3 that stage 1 uses. All three are keys
// into the same evecConfigDir, so two equal ids would make two applications name one entry there.
constexpr Hardware::Zelk::VtAppId tapAggApp{2};

// Phase 2 of the agent registers the "tpid" cause before AgentSm exists, so
// its absence here means the start-up went wrong, not the configuration.
void assertTpidCause(const Velto::Ptr<Errdisable::CauseStatus>& tpidCause) {
   // The test covers the pointer alone and reads nothing from the cause. It runs ahead of
   // tpidVtSm, which is given the same pointer later in the stage.
   if (!tpidCause) {
      assertionFailedIn(ZelkSource::agentSm, "tpidCause", 1132,
                        "void Hardware::ZelkTunnel::AgentSm::doInitSms()",
                        "errdisable cause tpid is NULL");
   }
}

} // namespace

// Builds on the earlier stages: the port data, port-map helper, evecConfigDir and tagPopPushStatus
// come from stage 1, the out-AC directories from stage 2. It leaves tpidVtAppConfigDir and
// tunnelToPolicyStatus in the pass, and stage 11 and the TCAM-sharing group read the latter.
// Within the stage the order follows the data, so a block that reads a slot or a wrapper member
// has to stay below the one that sets it.
void stage9(AgentSm& sm, PassValues& pass) {
   stageBegins(9);
   pass.tpidVtAppConfigDir = tpidVtAppConfigDirFactory();
   // The result is dropped here because the entry is fetched again, by the same id, through
   // appConfig() when tpidVtSm is built. Without this call that later read would have no entry
   // made for id 7.
   pass.tpidVtAppConfigDir->appConfigIs(tpidVtApp);
   const auto tpidVtConfigDir = lookup<Orv::Dir>(sm, "hardware/zelk/tpid/vtConfig");
   // This machine gets the whole application directory, whereas tpidVtSm further down gets just
   // the entry for id 7 out of it. Both therefore work on one shared directory object.
   ByName::tpidVtConfigSmIs(sm, {.tpidVtConfigDir = tpidVtConfigDir,
                                 .tpidVtAppConfigDir = pass.tpidVtAppConfigDir});
   const auto tpidCause =
       lookup<Errdisable::CauseStatus>(sm, "interface/errdisable/cause/tpid");
   // Checked here, before the maps, the wrapper and tpidVtSm are built, so a missing cause is
   // reported at its lookup and not at its first use.
   assertTpidCause(tpidCause);

   // Two config and status pairs of the same kind are set up. In each, the config is made by the
   // AgentSm slot from a name, while the status is made by the pass and then stored in its slot.
   // Only the first pair goes to the wrapper below, so swapping the pairs would still compile but
   // feed it the other map.
   sm.vtagToVsiConfigIs("vtagToVsiConfig");
   sm.vtagToVsiStatusIs(madeByPass<VlanTagToVsiMapperStatus>("vtagToVsiStatus"));
   sm.vtagToVsiActiveConfigIs("vtagToVsActiveConfig");
   sm.vtagToVsiActiveStatusIs(
       madeByPass<VlanTagToVsiMapperStatus>("vtagToVsActiveStatus"));
   sm.l2SubIntfToCounterIndexEgressIs();

   // Needs the first VLAN-tag-to-VSI pair from just above and both out-AC directories from stage
   // 2. The result is kept in a local because three of its members are read in the rest of the
   // stage.
   const auto wrapper = ByName::outAcFeaturesWrapperIs(
       sm, {.outAcAppConfigDir = sm.outAcConfigDir(),
            .outAcAppStatusDir = sm.outAcStatusDir(),
            .tagPopPushStatus = pass.tagPopPushStatus,
            .vlanTagToVsiMapperConfig = sm.vtagToVsiConfig(),
            .vlanTagToVsiMapperStatus = sm.vtagToVsiStatus()});
   // The wrapper may have no such helper, and then nothing is registered. When there is one, it
   // joins the port-map helper made in stage 1.
   if (const auto pcpDeiHelper = wrapper->pcpDeiPortMapHelper()) {
      registerHelper(pass.zelkPortMapHelper, pcpDeiHelper);
   }

   const auto tpidVtEvecApp = sm.evecConfigDir()->appConfigIs(tpidVtApp);
   const auto intfTpidStatus =
       lookup<Bridging::IntfTpidStatus>(sm, "bridging/tpid/status");
   // TPID translation takes its out-AC status and config from the wrapper. Tap aggregation, below,
   // creates its own entries in the out-AC directories instead, so the two applications are wired
   // differently on purpose of their inputs and the wrapper has to exist first.
   const auto tpidVtOutAcStatus = wrapper->tpidVtOutAcStatus();
   const auto tpidVtOutAcConfig = wrapper->tpidVtOutAcConfig();
   const auto tpidVtAppConfig = pass.tpidVtAppConfigDir->appConfig(tpidVtApp);
   // Everything this machine works with meets here: the entry made at the top of the stage, the
   // wrapper's out-AC pair, the evec entry for id 7 and the checked errdisable cause.
   ByName::tpidVtSmIs(sm, {.tpidVtAppConfig = tpidVtAppConfig,
                           .tpidVtOutAcConfig = tpidVtOutAcConfig,
                           .tpidVtOutAcStatus = tpidVtOutAcStatus,
                           .intfTpidStatus = intfTpidStatus,
                           .tagPopPushConfig = pass.tagPopPushConfig,
                           .tagPopPushStatus = pass.tagPopPushStatus,
                           .evecAppConfig = tpidVtEvecApp,
                           .tpidCause = tpidCause});
   // Has to follow the creation of tpidVtSm, since the factory reads that slot. Moved above it,
   // the helper would be built without the machine.
   registerHelper(pass.zelkPortMapHelper,
                  tpidVtPortMapHelperFactory(sm.fapPortData(), sm.changedFapPortData(),
                                             sm.tpidVtSm()));

   // The same id, 2, opens one entry in each of three directories: evec config, out-AC status and
   // out-AC config. A change to the constant therefore moves all three together.
   const auto tapAggEvecApp = sm.evecConfigDir()->appConfigIs(tapAggApp);
   const auto tapAggOutAcStatus = sm.outAcStatusDir()->appStatusIs(tapAggApp);
   const auto tapAggOutAcConfig = sm.outAcConfigDir()->appConfigIs(tapAggApp);
   ByName::tapAggVtSmIs(sm, {.vtiStatusDir = pass.vtiStatusDir,
                             .outAcAppConfig = tapAggOutAcConfig,
                             .outAcAppStatus = tapAggOutAcStatus,
                             .evecAppConfig = tapAggEvecApp});

   const auto lifRequestConfig =
       lookup<LifRequestConfig>(sm, "hardware/zelk/tunnel/lifRequest/config");
   const auto lifRequestStatus =
       lookup<LifRequestStatus>(sm, "hardware/zelk/tunnel/lifRequest/status");
   ByName::lifRequestSmIs(
       sm, {.lifRequestConfig = lifRequestConfig, .lifRequestStatus = lifRequestStatus});
   // The config lives in an AgentSm slot, but the status is put only in the pass here. GRE and
   // IPsec termination in stage 11 and the tunnel in-LIF machine of TCAM sharing take it from
   // there, so this must run before them.
   sm.tunnelToPolicyConfigIs("tunnelToPolicyConfig");
   pass.tunnelToPolicyStatus =
       madeByPass<TunnelPolicyMapperStatus>("tunnelToPolicyStatus");
}

} // namespace Hardware::ZelkTunnel::CreationPass

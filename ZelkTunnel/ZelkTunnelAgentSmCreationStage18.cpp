// AgentSm's creation pass, stage 18, the end of the pass: the
// disabled-MAC-learning VLAN machine and the VLAN-mapping wrapper with its
// helper registered, the tap-aggregation reaction, PVLAN behind its gate, the
// two capacity machines, PIM bidir behind its gate, the delayed port-map
// handler, the default LIF feature configurations, the in-LIF feature start
// with the restart watcher, interface statistics, ARP suppression behind its
// gate, the default port LIF machine, and IPv6 VRF selection where it may
// start at once.
#include "ZelkTunnelAgentSmCreation.h"

#include "HardwareZelk/SwTable.h"
#include "Orv/Activity.h"
#include "Orv/Clock.h"
#include "SchanAccel/CmdRing.h"
#include "SchanAccel/Coprocessor.h"
#include "Siblings/PortMap.h"
#include "Siblings/Startup.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "ZelkTunnel/ZelkTunnelCapacity.h"
#include "generated/AgentSm.byname.h"
#include "generated/Chip.DefaultPortLifConfig.h"
#include "generated/Common.Config.h"
#include "generated/Common.FapPortData.h"
#include "generated/Common.LocalPortMapStatus.h"
#include "generated/Common.ZelkTunnelCommonSmData.h"
#include "generated/Common.ZelkTunnelDelayPortMapHandlerSm.h"
#include "generated/InLifFeature.ArpSuppressionSm.h"
#include "generated/InLifFeature.ArpSuppressionStatus.h"
#include "generated/InLifFeature.InLifFeatureRequestDir.h"
#include "generated/InLifFeature.InLifFeatureStatus.h"
#include "generated/Interface.IntfFeatureStatus.h"
#include "generated/Lif.DefaultLifFeatureConfig.h"
#include "generated/Lif.DefaultPortInLifRequest.h"
#include "generated/Lif.DefaultPortLifSm.h"
#include "generated/Lif.IntfStatsSm.h"
#include "generated/Lif.IntfStatsTable.h"
#include "generated/Lif.LifAppConfigDir.h"
#include "generated/Lif.LifAppStatusDir.h"
#include "generated/Lif.PortEmAccCmdAppConfig.h"
#include "generated/Lif.PortEmAccCmdIntfStatus.h"
#include "generated/Lif.ProtectionPointerMgr.h"
#include "generated/Lif.ProtectionPointerMgrSm.h"
#include "generated/Mdb.Gen3SemTracker.h"
#include "generated/Mdb.SemTableConfig.h"
#include "generated/Mdb.SemTableStatus.h"
#include "generated/Mlag.Status.h"
#include "generated/Pseudowire.PwePortConnectors.h"
#include "generated/TapAgg.HwConfig.h"
#include "generated/Tunnel.PimBidirGroupConfigDir.h"
#include "generated/Tunnel.PimBidirGroupStatusDir.h"
#include "generated/Tunnel.PimBidirSm.h"
#include "generated/VlanTrans.Config.h"
#include "generated/VlanTrans.DisabledMacLearningVlanSm.h"
#include "generated/VlanTrans.Dot1QTunnelIntfList.h"
#include "generated/VlanTrans.EvecAppConfigDir.h"
#include "generated/VlanTrans.IngressVlanMappingRequiredConfig.h"
#include "generated/VlanTrans.LagCreatorConfigDir.h"
#include "generated/VlanTrans.MacLearning.h"
#include "generated/VlanTrans.OutAcSm.h"
#include "generated/VlanTrans.PvlanIntfStatus.h"
#include "generated/VlanTrans.PvlanSm.h"
#include "generated/VlanTrans.VlanMacLearningDisabledDir.h"
#include "generated/VlanTrans.VlanMappingWrapper.h"
#include "generated/VlanTrans.VlanTagToVsiMapperConfig.h"
#include "generated/VlanTrans.VlanTagToVsiMapperStatus.h"
#include "generated/Vxlan.VidToFidMap.h"

#include <fmt/core.h>

namespace Hardware::ZelkTunnel::CreationPass {

namespace {

// PVLAN and PIM bidir open on the Jericho family without their toggle, and on
// the Jericho2 family only with it.
bool jerichoOrToggled(const AgentSm& sm, bool (*toggle)(), std::string_view toggleName,
                      std::string_view what) {
   switch (generation(sm)) {
   case Hardware::Zelk::fapTypeJericho_:
      return true;
   case Hardware::Zelk::fapTypeJericho2_:
      if (toggle()) {
         return true;
      }
      gateSkipped(fmt::format("toggle {} off: {}", toggleName, what));
      return false;
   default:
      gateSkipped(fmt::format("chip generation not 2 or 3: {}", what));
      return false;
   }
}

// Steps 18.3 to 18.6: the wrapper, its state machines, and its VLAN-mapping
// helper registered among the port-map helpers.
void vlanMappingWrapper(AgentSm& sm, const PassValues& pass) {
   ByName::vlanMappingWrapperIs(sm, {.ixoCommonSmData = sm.scsd(),
                                     .intfFeatureStatus = sm.vtIntfFeatureStatus(),
                                     .cmdRingConfig = sm.vtCmdRingConfig(),
                                     .cmdRingStatus = sm.vtCmdRingStatus()});
   sm.vlanMappingWrapper()->initializeSms();
   if (!sm.vlanMappingWrapper()->vlanMappingHelper()) {
      assertionFailedIn(ZelkSource::agentSm, "vlanMappingWrapper()->vlanMappingHelper()",
                        2061, "void Hardware::ZelkTunnel::AgentSm::doInitSms()");
   }
   registerHelper(pass.zelkPortMapHelper, sm.vlanMappingWrapper()->vlanMappingHelper());
}

// Step 18.9, inside its gate.
void pvlan(AgentSm& sm, const PassValues& pass,
           const Velto::Ptr<Hardware::Zelk::PvlanIntfStatus>& pvlanIntfStatus) {
   const Hardware::Zelk::VtAppId app28{28};
   const auto portEmAccCmdConfig = sm.portEmAccCmdAppConfig()->appConfigIs(app28);
   const auto evecAppConfig = sm.evecConfigDir()->appConfigIs(app28);
   // The only use of this path with a final "/"; it is kept as the system
   // spells it.
   const auto inLifFeatureStatus =
       lookup<InLifFeatureStatus>(sm, "hardware/zelk/tunnel/intfLifFeature/status/");
   const auto inLifFeatureRequestDir = lookup<InLifFeatureRequestDir>(
       sm, "hardware/zelk/tunnel/intfLifFeature/config/ZelkTunnel");
   ByName::pvlanSmIs(sm, {.vidToFidMap = pass.vidToFidMap,
                          .pvlanIntfStatus = pvlanIntfStatus,
                          .lagCreatorConfigDir = pass.aggregatedLagConfigDir,
                          .inLifFeatureRequestDir = inLifFeatureRequestDir,
                          .inLifFeatureStatus = inLifFeatureStatus,
                          .evecAppConfig = evecAppConfig,
                          .portEmAccCmdConfig = portEmAccCmdConfig});
}

} // namespace

// Step 18.10. The out-AC managers and the EEDB entry allocation are held
// two levels down the VLAN-translation container, the protection-pointer
// manager by its state machine: where a holder lacks the inner object the
// capacity machine gets null, and its refresh leaves that figure out.
void capacityStep(AgentSm& sm) {
   const auto outAc = sm.vlanTrans()->outAcSm();
   const auto alloc = outAc ? outAc->outAcAllocSm() : nullptr;
   const auto pointers = sm.protectionPointerMgrSm();
   ByName::capacitySmIs(
       sm,
       {.clock = eventLoopClock(),
        .name = "ZelkTunnelCapacity",
        .zelkSystemStatus = sm.zelkStatus(),
        .fapOutAcManagerSet = alloc ? alloc->fapOutAcManagerSet() : nullptr,
        .mdbEedbEntryAllocSm = alloc ? alloc->mdbEedbEntryAllocSm() : nullptr,
        .protectionPointerMgr = pointers ? pointers->protectionPointerMgr() : nullptr});
}

void stage18(AgentSm& sm, PassValues& pass) {
   stageBegins(18);
   const auto mlagStatus = lookup<Mlag::Status>(sm, "mlag/status");
   ByName::disabledMacLearningVlanSmIs(
       sm, {.ixoCommonSmData = sm.scsd(), .mlagStatus = mlagStatus});
   vlanMappingWrapper(sm, pass);
   sm.handleTapAggCliConfig();
   const auto pvlanIntfStatus = lookup<Hardware::Zelk::PvlanIntfStatus>(
       sm, "hardware/zelk/status/pvlanIntfStatus");
   if (jerichoOrToggled(sm, toggleJ2PvlanEnabled, "J2Pvlan", "pvlanSm")) {
      pvlan(sm, pass, pvlanIntfStatus);
   }
   capacityStep(sm);
   ByName::inLifCapacitySmIs(sm, {.clock = eventLoopClock(),
                                  .name = "InLifCapacity",
                                  .zelkSystemStatus = sm.zelkStatus()});
   // The PIM bidir directories are looked up on every chip.
   const auto pimBidirConfig =
       lookup<PimBidirGroupConfigDir>(sm, "hardware/zelk/tunnel/pimBidir/config");
   const auto pimBidirStatus =
       lookup<PimBidirGroupStatusDir>(sm, "hardware/zelk/tunnel/pimBidir/status");
   if (jerichoOrToggled(sm, toggleJ2PimBidirEnabled, "J2PimBidir", "pimBidirSm")) {
      ByName::pimBidirSmIs(sm, {.pimBidirGroupConfigDir = pimBidirConfig,
                                .pimBidirGroupStatusDir = pimBidirStatus});
   }
   ByName::delayPortMapHandlerSmIs(sm, {.clock = eventLoopClock()});
   sm.defaultPortLifFeatureCfgIs();
   sm.defaultVlanLifFeatureCfgIs();
   sm.doInitInLifFeatureSms();
   ByName::intfStatsSmIs(sm);
   if (generation(sm) != Hardware::Zelk::fapTypeJericho2_) {
      gateSkipped("chip generation not 3: arpSuppressionSm");
   } else if (!toggleJ2L2EvpnMplsArpSuppressionEnabled()) {
      gateSkipped("toggle J2L2EvpnMplsArpSuppression off: arpSuppressionSm");
   } else {
      ByName::arpSuppressionSmIs(
          sm, {.arpSuppressionStatus = lookup<ArpSuppression::ArpSuppressionStatus>(
                   sm, "arpSuppression/status")});
   }
   ByName::defaultPortLifSmIs(sm,
                              {.cmdRingConfig = sm.vtCmdRingConfig(),
                               .dir = pass.intfInLifQosConfigDir,
                               .defaultLifFeatureConfig = sm.defaultMergedLifFeatureCfg(),
                               .macLearning = sm.macLearningDir(),
                               .pwePortConnectors = sm.pwePortConnector(),
                               .swTable = sm.ippePinfoLlrConfigSubIntfUnmatched()});
   // The pass's last act: on the Jericho family IPv6 VRF selection starts
   // here; elsewhere only when a TCAM slice is ready already.
   sm.maybeStartVrfSelectionSms();
}

} // namespace Hardware::ZelkTunnel::CreationPass

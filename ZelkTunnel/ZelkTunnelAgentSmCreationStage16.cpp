// AgentSm's creation pass, stage 16, first half: pseudowires, in-LIF
// features, port map and VXLAN tunnel. The one timer wheel and the
// pseudowire wrapper, the Jericho2 family's in-LIF feature requesters (ARP
// suppression, E-tree roles, EVPN-MPLS BUM filtering, split-VRF uRPF), the
// LAG physical-interface mapping, the routed-port LIF manager, the port-map
// state machine, the VTEP decap counter keys and multicast decap routes, and
// the VXLAN tunnel. EVPN over MPLS follows as the stage's second half.
#include "ZelkTunnelAgentSmCreation.h"

#include "Orv/Activity.h"
#include "Orv/Clock.h"
#include "Qok/TimerWheel.h"
#include "SchanAccel/CmdRing.h"
#include "Siblings/PortMap.h"
#include "Siblings/Sem.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"
#include "generated/AgentSm.byname.h"
#include "generated/Common.FapPortData.h"
#include "generated/Common.LagPhyIntfMapping.h"
#include "generated/Common.Status.h"
#include "generated/Common.VlanPhyIntfConfigDir.h"
#include "generated/Common.ZelkPortMapSm.h"
#include "generated/Common.ZelkTunnelCommonSmData.h"
#include "generated/Encap.FlexEncapEveConfig.h"
#include "generated/Encap.FlexEncapEveStatus.h"
#include "generated/Encap.FlexEncapIveConfig.h"
#include "generated/Encap.FlexEncapIveStatus.h"
#include "generated/Encap.Status.h"
#include "generated/Evpn.EvpnMplsBumFilterSm.h"
#include "generated/Evpn.EvpnStatus.h"
#include "generated/InLifFeature.ArpSuppressionHwStatus.h"
#include "generated/InLifFeature.InLifFeatureRequestDir.h"
#include "generated/InLifFeature.InLifFeatureStatus.h"
#include "generated/InLifFeature.VsiInLifFeatureConfig.h"
#include "generated/InLifFeature.ZelkTunnelArpFeatureInLifLabelSm.h"
#include "generated/InLifFeature.ZelkTunnelArpSuppressionHelper.h"
#include "generated/InLifFeature.ZelkTunnelVlanEtreeRoleSm.h"
#include "generated/Lif.DefaultPinfoLlrSm.h"
#include "generated/Lif.DefaultPortInLifRequest.h"
#include "generated/Lif.LifAppConfigDir.h"
#include "generated/Lif.LifAppStatusDir.h"
#include "generated/Lif.OutAcAppConfigDir.h"
#include "generated/Lif.OutAcAppStatusDir.h"
#include "generated/Lif.RoutedPortLifMgrSm.h"
#include "generated/Lif.RoutedPortLifMgrSmPortMapHelper.h"
#include "generated/Lif.SubIntfOutlifConfig.h"
#include "generated/Mdb.LemTableConfig.h"
#include "generated/Mdb.LemTableStatus.h"
#include "generated/Mdb.SemTableConfig.h"
#include "generated/Mdb.SemTableMapper.h"
#include "generated/Mdb.SemTableStatus.h"
#include "generated/Pseudowire.PwxAcConfigColl.h"
#include "generated/Pseudowire.PwxAcDestCliInfoColl.h"
#include "generated/Pseudowire.PwxAcStatusColl.h"
#include "generated/Pseudowire.PwxSmWrapper.h"
#include "generated/Routing.Routing_Hardware_RouteStatus.h"
#include "generated/ShadowTables.AradEpniIsidTable.h"
#include "generated/TapAgg.SwitchIntfConfigDir.h"
#include "generated/Tunnel.IntfInLifQosConfig.h"
#include "generated/Tunnel.Ip6TunnelDipConfigDir.h"
#include "generated/Tunnel.Ip6TunnelDipStatusDir.h"
#include "generated/Tunnel.Ip6_Status.h"
#include "generated/Tunnel.Ip_Status.h"
#include "generated/Tunnel.SplitVrfUrpfSm.h"
#include "generated/VlanTrans.Config.h"
#include "generated/VlanTrans.GlobalTpidProfileConfig.h"
#include "generated/VlanTrans.TagPopPushConfig.h"
#include "generated/VlanTrans.TagPopPushStatus.h"
#include "generated/VlanTrans.VlanMacLearningDisabledDir.h"
#include "generated/VlanTrans.VlanTagToVsiMapperConfig.h"
#include "generated/VlanTrans.VlanTagToVsiMapperStatus.h"
#include "generated/VlanTrans.VtDefaultEve.h"
#include "generated/Vxlan.gen.h"

namespace Hardware::ZelkTunnel::CreationPass {

namespace {

// The generation gate shared by the steps below. It tests for equality, not for a minimum, so any
// other generation, newer ones included, takes the skip branch. The skip traces call this
// generation 3.
bool jericho2(const AgentSm& sm) {
   return generation(sm) == Hardware::Zelk::fapTypeJericho2_;
}

// The request directory and status every in-LIF feature requester takes,
// looked up afresh by each block that makes one: the status first.
struct InLifFeatureEntities {
   Velto::Ptr<InLifFeatureStatus> status;
   Velto::Ptr<InLifFeatureRequestDir> requestDir;
};

// Called after a step's gates have passed, so a skipped step does no lookup here. The callers are
// the ARP suppression, E-tree, BUM filter and split-VRF uRPF steps.
InLifFeatureEntities inLifFeatureEntities(const AgentSm& sm) {
   // Held in a named local so that this lookup finishes before the request directory's. Neither
   // local is const, since std::move on a const pointer would fall back to a copy.
   auto status =
       lookup<InLifFeatureStatus>(sm, "hardware/zelk/tunnel/intfLifFeature/status");
   auto requestDir = lookup<InLifFeatureRequestDir>(
       sm, "hardware/zelk/tunnel/intfLifFeature/config/ZelkTunnel");
   // The struct is filled by position, so this order has to follow the order of its members:
   // status, then request directory.
   return {std::move(status), std::move(requestDir)};
}

// Step 16.1: the agent's only timer wheel, on the event loop's clock.
Velto::Ptr<Qok::TimerWheel> timerWheel() {
   const auto clock = Orv::activityManager()->clock();
   auto wheel = Qok::TimerWheel::TimerWheelIs(clock, 100, 20, false, 1024);
   using Siblings::Journal;
   // Tick, slots, started and capacity are read back from the wheel instead of repeating the
   // literals above, so the journal shows what the wheel reports even if the arguments change.
   journalMadeByPlatform<Qok::TimerWheel>(
       nullptr, wheel,
       {Journal::input("clock", clock), Journal::input("tick", wheel->tick()),
        Journal::input("slots", wheel->slots()),
        Journal::input("started", wheel->started()),
        Journal::input("capacity", wheel->capacity())});
   return wheel;
}

// Step 16.5: the ARP-suppression requester and its helper, which is built
// on the requester the slot holds.
void arpSuppression(AgentSm& sm, const PassValues& pass) {
   // The generation is tested before the toggle, so a chip of another generation with the toggle
   // off reports the generation alone. Either return leaves out both the requester and the helper,
   // which cannot be built without it.
   if (!jericho2(sm)) {
      gateSkipped("chip generation not 3: arpFeatureInLifLabelSm, arpSuppressionHelper");
      return;
   }
   if (!toggleJ2L2EvpnMplsArpSuppressionEnabled()) {
      gateSkipped("toggle J2L2EvpnMplsArpSuppression off: arpFeatureInLifLabelSm, "
                  "arpSuppressionHelper");
      return;
   }
   const auto inLif = inLifFeatureEntities(sm);
   ByName::arpFeatureInLifLabelSmIs(sm, {.inLifFeatureRequestDir = inLif.requestDir,
                                         .inLifFeatureStatus = inLif.status});
   // The requester is read back from its slot, so this has to come after the creation call. The
   // FAP port-map helper is dereferenced without a test and must be set in the pass before this
   // stage runs on a Jericho2 chip.
   pass.fapPortMapHelper->registerHelper(sm.arpFeatureInLifLabelSm());
   const auto hwStatus = lookup<ArpSuppression::ArpSuppressionHwStatus>(
       sm, "arpSuppression/hardware/status/ZelkTunnel");
   // A missing agent does not stop the step: the helper is still created, with a null shared
   // forwarding-plane status.
   const auto* agent = sm.agentBase();
   ByName::arpSuppressionHelperIs(
       sm, {.arpSuppressionHwStatus = hwStatus,
            .sharedFwdPlaneStatus = agent ? agent->sharedFwdPlaneStatus() : nullptr});
}

// Step 16.6.
void vlanEtreeRole(AgentSm& sm, const PassValues& pass) {
   // The generation is the one condition here. On a Jericho2 chip with the ARP suppression toggle
   // off, the previous step is skipped and this one still runs.
   if (!jericho2(sm)) {
      gateSkipped("chip generation not 3: vlanEtreeRoleSm");
      return;
   }
   const auto inLif = inLifFeatureEntities(sm);
   ByName::vlanEtreeRoleSmIs(sm, {.inLifFeatureRequestDir = inLif.requestDir,
                                  .inLifFeatureStatus = inLif.status});
   pass.fapPortMapHelper->registerHelper(sm.vlanEtreeRoleSm());
}

// Step 16.9. Unlike the other gates of the stage, this one reads its toggle
// before the chip generation.
void evpnMplsBumFilter(AgentSm& sm, const PassValues& pass) {
   // With the toggle off on a chip of another generation, the trace therefore names the toggle.
   // The second half of the stage puts the same two conditions on evpnMplsEsemEsiSm, but tests the
   // generation first.
   if (!toggleJ2L2EvpnMplsMultiHomedEnabled()) {
      gateSkipped("toggle J2L2EvpnMplsMultiHomed off: evpnMplsBumFilterSm");
      return;
   }
   if (!jericho2(sm)) {
      gateSkipped("chip generation not 3: evpnMplsBumFilterSm");
      return;
   }
   const auto inLif = inLifFeatureEntities(sm);
   // The request directory goes in as inLifFeatConfig; it comes from the same path that the other
   // requesters receive as inLifFeatureRequestDir. The EVPN status is taken from the pass because
   // sm.evpnStatusIs is not called until the stage's second half.
   ByName::evpnMplsBumFilterSmIs(sm, {.inLifFeatConfig = inLif.requestDir,
                                      .inLifFeatStatus = inLif.status,
                                      .evpnStatus = pass.evpnStatusEntity});
   pass.fapPortMapHelper->registerHelper(sm.evpnMplsBumFilterSm());
}

// Step 16.10: uRPF with split VRF resolution, given the LAG mapping of step
// 16.7. Its IP statuses are read once: one published later does not rebuild
// the state machine.
void splitVrfUrpf(AgentSm& sm, const PassValues& pass) {
   if (!jericho2(sm)) {
      gateSkipped("chip generation not 3: splitVrfUrpfSm");
      return;
   }
   if (!toggleSplitVrfUrpfResolutionEnabled()) {
      gateSkipped("toggle SplitVrfUrpfResolution off: splitVrfUrpfSm");
      return;
   }
   const auto qosConfig = lookup<Hardware::Zelk::IntfInLifQosConfig>(
       sm, "hardware/zelk/intfinlifqosconfig/ZelkTunnel-0");
   const auto inLif = inLifFeatureEntities(sm);
   const auto ip6Status = lookup<Ip6::Status>(sm, "ip6/status");
   const auto ipStatus = lookup<Ip::Status>(sm, "ip/status");
   // The lookups above run in a different order from these arguments. Designated initialisers must
   // follow the order in which the members are declared, so reordering the lookups does not call
   // for a change here.
   ByName::splitVrfUrpfSmIs(sm, {.ipStatus = ipStatus,
                                 .ip6Status = ip6Status,
                                 .inLifFeatureRequestDir = inLif.requestDir,
                                 .inLifFeatureStatus = inLif.status,
                                 .intfInLifQosConfig = qosConfig});
   pass.fapPortMapHelper->registerHelper(sm.splitVrfUrpfSm());
}

} // namespace

// The gates sit inside the individual steps, so a skipped step never ends the stage: the
// pseudowire wrapper, the port-map machine, the VXLAN tunnel and the EVPN half are reached on
// every generation. Values stored in the pass here are inputs to later calls, which ties the order
// of the assignments to those calls.
void stage16(AgentSm& sm, PassValues& pass) {
   stageBegins(16);
   // Has to be stored before the pseudowire wrapper is created, since the wrapper takes the wheel
   // from the pass.
   pass.timerWheel = timerWheel();
   // Written as if and else, not as an early return, because the rest of the stage must still run
   // on other generations.
   if (!jericho2(sm)) {
      gateSkipped("chip generation not 3: defaultPinfoLlrSm");
   } else {
      ByName::defaultPinfoLlrSmIs(sm, {.swTable = sm.ippePinfoLlrConfigDefault()});
   }
   // Without a mapper both pseudowire tables are set to null in the pass, and the wrapper is still
   // created with those null pointers.
   const auto mapper = sm.semTableMapper();
   pass.iSemTableStatus =
       mapper ? mapper->iSemTableStatus(ISemEntryType::pseudowire) : nullptr;
   pass.iSemTableConfig =
       mapper ? mapper->iSemTableConfig(ISemEntryType::pseudowire) : nullptr;
   // The timer wheel and the two ISEM tables were stored just above; the other arguments are read
   // from the pass as they stood when the stage began. Moving this call up would hand over stale
   // or empty values for those three.
   ByName::pwxSmWrapperIs(sm, {.pseudowireStatus = pass.pseudowireStatus,
                               .pwxAcConfigColl = pass.pwxAcConfig,
                               .pwxAcStatusColl = pass.pwxAcStatus,
                               .flexEncapIveConfig = pass.flexEncapIveConfig,
                               .flexEncapIveStatus = pass.flexEncapIveStatus,
                               .flexEncapEveConfig = pass.flexEncapEveConfig,
                               .flexEncapEveStatus = pass.flexEncapEveStatus,
                               .iSemTableConfig = pass.iSemTableConfig,
                               .iSemTableStatus = pass.iSemTableStatus,
                               .tcamProfileConfigDir = pass.tcamProfileConfigDir,
                               .globalTpidProfileConfig = pass.globalTpidProfileConfig,
                               .pwxAcDestCliInfoColl = pass.pwxAcDestCliInfoColl,
                               .timerWheel = pass.timerWheel});
   // Also a wrapper the creator kept is initialised, once per pass.
   sm.pwxSmWrapper()->initializeSms();
   arpSuppression(sm, pass);
   vlanEtreeRole(sm, pass);
   // Must stay ahead of splitVrfUrpf, which depends on this mapping although its argument list
   // does not mention it.
   sm.lagPhyIntfMappingIs(Velto::String(namedChildName));
   ByName::routedPortLifMgrSmIs(sm);
   // The new helper goes straight to the registry, with no reference stored in the pass or the
   // agent here. It joins the Zelk port-map helper, whereas the in-LIF requesters register with
   // the FAP one.
   registerHelper(pass.zelkPortMapHelper,
                  routedPortLifMgrSmPortMapHelperFactory(
                      ByName::routedPortLifMgrSmPortMapHelper(sm)));
   evpnMplsBumFilter(sm, pass);
   splitVrfUrpf(sm, pass);
   // The registry is not complete yet: the second half of the stage registers the EVPN-MPLS
   // port-map helper with the same object after this machine exists.
   ByName::portMapSmIs(sm, {.portMapHelper = pass.zelkPortMapHelper});
   // This table, the SOID mapping and the multicast decap table are stored in the pass first
   // because the VXLAN tunnel below takes them from there.
   pass.vtepDecapCounterHwKeyMapTable =
       counterKeyTableMount<Hardware::Zelk::VtepDecapCounterHwKeyMapTable>(
           pass, "hardware/zelk/counter/vtepDecap/counterkeymap/config",
           "vtepDecapCounterHwKeyMapEntry", 4095);
   pass.vtepSoidMapping = lookup<VtepSoidMapping>(
       sm, "hardware/zelk/tunnel/vtepDecapCounters/vtepSoidMapping");
   pass.vxlanMcastDecapTable = passTableMount<MrouteLib::MrouteVxlanDecapTable>(
       pass, "routing/multicast/decaproute", 3, {});
   // No gate applies, so the tunnel is created on every generation. The command ring's
   // configuration and status come from the agent, the remaining entities from the pass.
   ByName::vxlanTunnelIs(sm,
                         {.name = "vxlanTunnel",
                          .cmdRingConfig = sm.vxlanCmdRingConfig(),
                          .cmdRingStatus = sm.vxlanCmdRingStatus(),
                          .tagPopPushConfig = pass.tagPopPushConfig,
                          .tagPopPushStatus = pass.tagPopPushStatus,
                          .switchIntfConfig = pass.switchIntfConfigDir,
                          .vtepDecapCounterKeyTable = pass.vtepDecapCounterHwKeyMapTable,
                          .vtepSoidMapping = pass.vtepSoidMapping,
                          .vxlanMcastDecapTable = pass.vxlanMcastDecapTable,
                          .vxlanEcnConfig = pass.vxlanEcnConfig,
                          .evpnStatus = pass.evpnStatusEntity,
                          .vidToFidMap = pass.vidToFidMap});
   // Comes last because the EVPN half publishes the EVPN status on the agent, and the reaction to
   // that can create further objects at once. It applies its own generation and toggle gates.
   stage16Evpn(sm, pass);
}

} // namespace Hardware::ZelkTunnel::CreationPass

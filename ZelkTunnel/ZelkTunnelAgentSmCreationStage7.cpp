// AgentSm's creation pass, stage 7: the VPLS wrapper and its state machines,
// the decap group with what it is given afresh, SRv6 behind its toggle, the
// Jericho2 family's port-VLAN out-LIF state machine, and the routing and
// tunnel-interface entities the later stages read.
#include "ZelkTunnelAgentSmCreation.h"

#include "Cordb/Cell.h"
#include "Qok/TaskScheduler.h"
#include "Siblings/PortMap.h"
#include "Siblings/ProbeTables.h"
#include "Siblings/Routing.h"
#include "generated/AgentSm.byname.h"
#include "generated/Common.FapPortData.h"
#include "generated/Interface.IntfFeatureStatus.h"
#include "generated/Interface.TunnelIntfHwStatusDir.h"
#include "generated/Interface.TunnelIntfStatusDir.h"
#include "generated/Interface.TunnelIntfStatusLocalDir.h"
#include "generated/Lif.IntfToLifProfileOrientationKeyMap.h"
#include "generated/Lif.LifAppConfig.h"
#include "generated/Lif.LifAppConfigDir.h"
#include "generated/Lif.LifAppStatus.h"
#include "generated/Lif.LifAppStatusDir.h"
#include "generated/Lif.LifProfileOrientationAllocSm.h"
#include "generated/Lif.LifProfileOrientationConfig.h"
#include "generated/Lif.LifProfileOrientationStatus.h"
#include "generated/Lif.PortVlanOutLifSm.h"
#include "generated/Lif.PortVlanOutLifSmPortMapHelper.h"
#include "generated/Mdb.SemTableMapper.h"
#include "generated/Pseudowire.EsemConfigVpls.h"
#include "generated/Pseudowire.EsemStatusVpls.h"
#include "generated/Pseudowire.HwVplsPwConfig.h"
#include "generated/Pseudowire.HwVplsPwDecapConfig.h"
#include "generated/Pseudowire.HwVplsPwStatus.h"
#include "generated/Pseudowire.IntfIdDisplayContext.h"
#include "generated/Pseudowire.LabelToPwIntfId.h"
#include "generated/Pseudowire.VplsSmWrapper.h"
#include "generated/Tcam.AradTcamHwStatus.h"
#include "generated/Tcam.GrantStatus.h"
#include "generated/Tcam.TcamRequestDir.h"
#include "generated/Tunnel.AradDecapGroupSm.h"
#include "generated/Tunnel.Config.h"
#include "generated/Tunnel.DecapGroupCounterHwKeyMapTable.h"
#include "generated/Tunnel.Ip6TunnelDipConfig.h"
#include "generated/Tunnel.Ip6TunnelDipConfigDir.h"
#include "generated/Tunnel.Ip6TunnelDipStatus.h"
#include "generated/Tunnel.Ip6TunnelDipStatusDir.h"
#include "generated/Tunnel.Ip6_Status.h"
#include "generated/Tunnel.IpTunnelDipConfig.h"
#include "generated/Tunnel.IpTunnelDipStatus.h"
#include "generated/Tunnel.Ip_Status.h"
#include "generated/Tunnel.MplsDecapConfig.h"
#include "generated/Tunnel.MplsDecapStatus.h"
#include "generated/Tunnel.PlatformIp6DgStatus.h"
#include "generated/Tunnel.TunnelHwStatus.h"
#include "generated/Tunnel.Tunnel_Decap_Hardware_Status.h"
#include "generated/VlanTrans.EvecProfileRequestDir.h"
#include "generated/VlanTrans.TagPopPushConfig.h"
#include "generated/Vxlan.VtepTypeStatus.h"

namespace Hardware::ZelkTunnel::CreationPass {

namespace {

// Steps 7.11 to 7.14. The table may be absent: the helper and the endpoint
// are made from the null all the same.
void srv6Endpoint(AgentSm& sm, const PassValues& pass) {
   // Stored on AgentSm before the helper is built, because the helper's call passes nothing but
   // AgentSm.
   sm.srv6DecapConfigIs(sharedMemMount<Kresh::Ixo::Srv6DecapConfig>(
       sm, "ixo/srv6/decapSidConfig", "Kresh::Ixo::Srv6DecapConfig", 3));
   sm.srv6EndpointHelperIs(srv6EndpointHelperFactory(ByName::srv6EndpointHelper(sm)));
   // The endpoint takes its tunnel-destination and LIF app objects from the helper, not from
   // AgentSm or the pass, so the two work on the same configuration and status. This is why the
   // helper has to be made and stored first.
   const auto helper = sm.srv6EndpointHelper();
   // The endpoint's own control value, of the same contents as the pass's.
   const Qox::SmControl control = pass.qoexControl;
   sm.srv6EndpointSmIs(srv6EndpointSmFactory(
       ByName::srv6EndpointSm(sm, {.ip6TunnelDipConfig = helper->ip6TunnelDipConfig(),
                                   .ip6TunnelDipStatus = helper->ip6TunnelDipStatus(),
                                   .lifAppConfig = helper->lifAppConfig(),
                                   .lifAppStatus = helper->lifAppStatus(),
                                   .control = control})));
}

} // namespace

// Gathers what stages 4 to 6 left in the pass values, builds the VPLS wrapper and the decap group
// from them, and then adds the gated machines. Lookups that serve as arguments go into the pass;
// those at the end are kept on AgentSm.
void stage7(AgentSm& sm, PassValues& pass) {
   stageBegins(7);
   pass.hwVplsPwStatus = lookup<Ixo::HwVplsPwStatus>(sm, "hardware/ixo/vpls/status");
   pass.hwVplsPwDecapConfig =
       lookup<Ixo::HwVplsPwDecapConfig>(sm, "hardware/ixo/vpls/decap/config");
   // The inputs span several stages: the pop-push configuration is from stage 4, the pseudowire
   // configuration from stage 5, the display context and orientation status from stage 6, and the
   // last two from the lookups just above.
   ByName::vplsSmWrapperIs(
       sm, {.tagPopPushConfig = pass.tagPopPushConfig,
            .hwVplsPwConfig = pass.hwVplsPwConfig,
            .hwVplsPwStatus = pass.hwVplsPwStatus,
            .displayContext = pass.intfIdDisplayContext,
            .hwVplsPwDecapConfig = pass.hwVplsPwDecapConfig,
            .lifProfileOrientationStatus = pass.lifProfileOrientationStatus});
   // Making the wrapper and starting its state machines are separate steps, as with the
   // VLAN-mapping wrapper in stage 18; the call goes through AgentSm, so the wrapper must already
   // be stored there.
   sm.vplsSmWrapper()->initializeSms();

   // This mount is handed the pass values rather than AgentSm, since the pass holds the table
   // mounter that stage 5 made.
   pass.decapGroupCounterKeyMap =
       counterKeyTableMount<Hardware::Zelk::DecapGroupCounterHwKeyMapTable>(
           pass, "hardware/zelk/counter/decapGroup/counterkeymap/config",
           "decapGroupCounterHwKeyMapEntry", 256);
   pass.tcamRequestDir = lookup<ZelkTcam::TcamRequestDir>(
       sm, "hardware/zelk/tcam/request/ip6ZelkDecapGroup");
   pass.tcamGrantStatus =
       lookup<ZelkTcam::GrantStatus>(sm, "hardware/zelk/tcam/grantStatus");
   const auto dgStatus = sm.platformDgStatusIs("AradDecapGroupSm");
   // Both readiness flags are cleared before the decap group exists, so it starts from "not
   // ready". Clearing them after decapGroupIs could wipe out a true value set in the meantime.
   dgStatus->ip6DecapGroupsReadyIs(false);
   dgStatus->ip6DipWriterReadyIs(false);

   pass.ip6RouteStatus =
       lookup<Routing6::Hardware::RouteStatus>(sm, "routing6/hardware/route/status");
   pass.ip4RouteStatus =
       lookup<Routing::Hardware::RouteStatus>(sm, "routing/hardware/route/status");
   // The status as found at this path is kept apart from the one AgentSm returns from
   // zelkStatus(), which stage 18 uses; the decap group is given this one.
   pass.rawZelkStatus =
       lookup<Hardware::Zelk::Status>(sm, "hardware/zelk/system/status/zelk");
   pass.ip6Status = lookup<Ip6::Status>(sm, "ip6/status");
   pass.ipStatus = lookup<Ip::Status>(sm, "ip/status");
   pass.decapHwStatus =
       lookup<Tunnel::Decap::Hardware::Status>(sm, "routing/hardware/tunneldecap/status");
   // Everything here was looked up or mounted earlier in this stage except mplsConfig, which must
   // already be in the pass. The plain routeStatus field takes the IPv4 status and route6Status
   // the IPv6 one; the two types share a name and differ only by namespace.
   ByName::decapGroupIs(sm, {.decapHwStatus = pass.decapHwStatus,
                             .ipStatus = pass.ipStatus,
                             .ip6Status = pass.ip6Status,
                             .zelkStatus = pass.rawZelkStatus,
                             .routeStatus = pass.ip4RouteStatus,
                             .route6Status = pass.ip6RouteStatus,
                             .mplsConfig = pass.mplsConfig,
                             .tcamRequestDir = pass.tcamRequestDir,
                             .grantStatus = pass.tcamGrantStatus,
                             .counterHwKeyMapTable = pass.decapGroupCounterKeyMap});

   // Only the toggle decides here, with no test of the chip generation, unlike the port-VLAN step
   // below.
   if (toggleJ2SRv6Enabled()) {
      srv6Endpoint(sm, pass);
   } else {
      gateSkipped("toggle J2SRv6: the SRv6 decapsulation table, endpoint helper and "
                  "endpoint state machine");
   }

   // The toggle is read only on a chip of generation 3.
   if (generation(sm) != Hardware::Zelk::fapTypeJericho2_) {
      // At most one skip reason is reported: a chip of another generation logs this message
      // whatever the toggle says, and the toggle's own message appears only on the Jericho2
      // family.
      gateSkipped("chip generation not 3: the port-VLAN out-LIF state machine and its "
                  "port-map helper");
   } else if (!toggleCfmUpMepL2FppEnabled()) {
      gateSkipped("toggle CfmUpMepL2Fpp: the port-VLAN out-LIF state machine and its "
                  "port-map helper");
   } else {
      // The machine comes first and its helper second, since the helper is built from AgentSm.
      // Registration adds the helper to the port-map helper held in the pass, the same one that
      // stage 18 registers the VLAN-mapping helper with.
      ByName::portVlanOutLifSmIs(sm);
      registerHelper(pass.zelkPortMapHelper,
                     portVlanOutLifSmPortMapHelperFactory(
                         ByName::portVlanOutLifSmPortMapHelper(sm)));
   }

   // These last entities lie outside both gates, so they are set on every chip and with any toggle
   // setting.
   sm.routingHwStatusIs(
       sharedLookup<Routing::Hardware::Status>(sm, "routing/hardware/status"));
   sm.tunnelIntfStatusDirIs(
       lookup<Interface::TunnelIntfStatusDir>(sm, "interface/status/tunnel/intf"));
   sm.intfFeatureStatusPbrIs(lookup<Interface::Interlock::IntfFeatureStatus>(
       sm, "interface/feature/status/pbr"));
   sm.tunnelIntfHwStatusDirIs(lookup<Interface::TunnelIntfHwStatusDir>(
       sm, "interface/hardware/status/tunnel/intf"));
   // The path looked up is what Cell::path returns for 0, not the bare literal used by the lookups
   // above.
   sm.tunnelIntfStatusLocalDirIs(lookup<Interface::TunnelIntfStatusLocalDir>(
       sm, Cell::path("interface/status/tunnel/local", 0)));
}

} // namespace Hardware::ZelkTunnel::CreationPass

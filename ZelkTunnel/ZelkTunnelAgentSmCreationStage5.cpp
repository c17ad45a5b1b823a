// AgentSm's creation pass, stage 5: the tunnel side. The tunnel hardware
// status and its watch, tunnel destinations and decap-group configuration,
// the pass's shared-memory table mounter, EVEC profile requests, MPLS
// decapsulation and VPLS entities, the VXLAN VTEP type, the interface VLAN
// ids and the MPLS IP-lookup backup wrapper, which takes most of them.
#include "ZelkTunnelAgentSmCreation.h"

#include "Qok/TaskScheduler.h"
#include "SchanAccel/Coprocessor.h"
#include "Siblings/Startup.h"
#include "ZelkTunnel/MplsIpLookupBackupWrapper.h"
#include "generated/AgentSm.byname.h"
#include "generated/Evpn.EvpnStatus.h"
#include "generated/Evpn.MplsConfig.h"
#include "generated/Interface.EthIntfStatusDir.h"
#include "generated/Lif.LifAppConfigDir.h"
#include "generated/Lif.LifAppStatusDir.h"
#include "generated/Mdb.SemTableMapper.h"
#include "generated/MplsDecap.RifIndexAllocator.h"
#include "generated/MplsDecap.VrfToRifIndexMapConfig.h"
#include "generated/Pseudowire.EsemConfigVpls.h"
#include "generated/Pseudowire.EsemStatusVpls.h"
#include "generated/Pseudowire.HwVplsPwConfig.h"
#include "generated/Pseudowire.LabelToPwIntfId.h"
#include "generated/Routing.MplsLfibCounterPtrAllocationConfig.h"
#include "generated/Routing.MplsLfibCounterPtrAllocationStatus.h"
#include "generated/Routing.PropagationStatus.h"
#include "generated/Routing.Routing_Hardware_RouteStatus.h"
#include "generated/TapAgg.SwitchIntfConfigDir.h"
#include "generated/Tunnel.Config.h"
#include "generated/Tunnel.ConfigInput.h"
#include "generated/Tunnel.DecapGroupConfigMergeSm.h"
#include "generated/Tunnel.Ip6TunnelDipConfigDir.h"
#include "generated/Tunnel.Ip6TunnelDipStatusDir.h"
#include "generated/Tunnel.IpTunnelDipConfig.h"
#include "generated/Tunnel.IpTunnelDipStatus.h"
#include "generated/Tunnel.MplsDecapConfig.h"
#include "generated/Tunnel.MplsDecapStatus.h"
#include "generated/Tunnel.TunnelHwStatus.h"
#include "generated/VlanTrans.Config.h"
#include "generated/VlanTrans.ConfigSm.h"
#include "generated/VlanTrans.EvecProfileRequestDir.h"
#include "generated/VlanTrans.EvecProfileRequestSm.h"
#include "generated/VlanTrans.LibState.h"
#include "generated/VlanTrans.Table.h"
#include "generated/Vxlan.RemoteVtepHwConfigDir.h"
#include "generated/Vxlan.VtepTypeStatus.h"
#include "generated/Vxlan.VtiStatusDir.h"
#include "generated/Vxlan.VxlanVtepTypeSm.h"

namespace Hardware::ZelkTunnel::CreationPass {

namespace {

// The mounter every later shared-memory table mount of the pass goes
// through: bound to `em`, with no second reference and no name.
Velto::Ptr<OrvKresh::Mount> sharedTableMounter(AgentSm& sm) {
   Velto::Ptr<OrvKresh::Mount> mount(new OrvKresh::Mount(sm.em(), nullptr, {}));
   mount->handleInitialized();
   using Siblings::Journal;
   journalMadeByPlatform(Velto::Ptr<OrvKresh::Mount>(), mount,
                         {Journal::input("em", mount->em()),
                          Journal::input("other", mount->other()),
                          Journal::input("name", mount->name())});
   return mount;
}

} // namespace

void stage5(AgentSm& sm, PassValues& pass) {
   stageBegins(5);
   pass.switchIntfConfigDir =
       lookup<Bridging::SwitchIntfConfigDir>(sm, "bridging/switchIntfConfig");
   sm.tunnelHwStatusIs("tunnelHwStatus");
   // Runs the GRE reaction once, here, on the status just made.
   sm.tunnelHwStatusPtrIs(sm.tunnelHwStatus());
   sm.ip6TunnelDipConfigDirIs();
   sm.ip6TunnelDipStatusDirIs();
   sm.ipTunnelDipConfigIs();
   sm.ipTunnelDipStatusIs();
   sm.dgConfigIs();

   pass.decapGroupDynamicInput =
       lookup<Orv::Dir>(sm, "routing/tunneldecap/input/dynamic");
   pass.decapGroupConfigInput =
       lookup<Tunnel::Decap::ConfigInput>(sm, "routing/tunneldecap/input/cli");
   ByName::dgConfigMergeSmIs(sm, {.configInput = pass.decapGroupConfigInput,
                                  .dynamicInput = pass.decapGroupDynamicInput});
   pass.sharedTableMount = sharedTableMounter(sm);

   pass.vrfToRifIndexMap = lookup<Hardware::Zelk::VrfToRifIndexMapConfig>(
       sm, "hardware/zelk/vrfrifindexmap/config");
   pass.rifIndexAllocator = rifIndexAllocatorFactory(pass.vrfToRifIndexMap);
   sm.evecProfileRequestDirIs();
   ByName::evenProfileRequestSmIs(sm);

   pass.hwVplsPwConfig = lookup<Ixo::HwVplsPwConfig>(sm, "hardware/ixo/vpls/config");
   sm.decapLabelToPwIntfCollIs();
   sm.mplsDecapConfigIs();
   sm.mplsDecapStatusIs();

   pass.vtiStatusDir = lookup<::Vxlan::VtiStatusDir>(sm, "interface/status/eth/vxlan");
   sm.vtepTypeStatusIs();
   pass.remoteVtepHwConfigDir =
       lookup<::Vxlan::RemoteVtepHwConfigDir>(sm, "vxlan/remoteVtepHwConfig");
   ByName::vxlanVtepTypeSmIs(sm, {.vtiStatusDir = pass.vtiStatusDir,
                                  .remoteVtepHwConfigDir = pass.remoteVtepHwConfigDir,
                                  .control = pass.qoexControl});
   sm.esemConfigVplsIs();
   sm.esemStatusVplsIs();

   pass.evpnStatusEntity = lookup<Evpn::EvpnStatus>(sm, "evpn/status");
   pass.intfVlanIdTable = madeByPass<IntfVlanId::Table>("intfVlanIdTbl");
   sm.intfVlanIdTableIs(pass.intfVlanIdTable);
   ByName::intfVlanIdSmIs(sm, {.pvlanLibState = nullptr});

   // The EVPN status the lookup found, not the watched reference of AgentSm.
   ByName::ixoMplsIpLookupBackupWrapperIs(
       sm, {.rifIndexAllocator = pass.rifIndexAllocator,
            .mplsPropagationHwStatus = pass.mplsPropagationHwStatus,
            .evpnMplsConfig = pass.evpnMplsConfig,
            .hwVplsPwConfig = pass.hwVplsPwConfig,
            .evpnStatus = pass.evpnStatusEntity});
}

} // namespace Hardware::ZelkTunnel::CreationPass

// AgentSm's creation pass, stage 10: ports, LAGs and default LIFs. The VLAN
// domain entities, the three CSD helpers, the sub-interface directories, the
// interface VLAN ids again, the VLAN phy-interface configuration and the
// default in-LIF entities, the Jericho2 family's reflector-port and port-VLAN
// in-LIF machines, the ingress sub-interface counter keys and the protection
// pointers.
#include "ZelkTunnelAgentSmCreation.h"

#include "SchanAccel/Coprocessor.h"
#include "generated/AgentSm.byname.h"
#include "generated/Chip.DefaultPortLifConfig.h"
#include "generated/Chip.ReflectorConfig.h"
#include "generated/Chip.ReflectorStatus.h"
#include "generated/Common.LagSm.h"
#include "generated/Common.PortStateSm.h"
#include "generated/Common.Status.h"
#include "generated/Common.SubIntfSm.h"
#include "generated/Common.VlanPhyIntfConfigDir.h"
#include "generated/Common.ZelkTunnelCommonSmData.h"
#include "generated/Encap.Status.h"
#include "generated/Interface.EthLagIntfStatusDir.h"
#include "generated/Interface.Interface_Hardware_SubIntfStatusDir.h"
#include "generated/Interface.Interface_SubIntfStatusDir.h"
#include "generated/Interface.Status.h"
#include "generated/Interface.SubIntfConfigDir.h"
#include "generated/Interface.SubIntfDynDot1qEncap.h"
#include "generated/Interface.TunnelIntfConfigDir.h"
#include "generated/Lif.DefaultPortInLifRequest.h"
#include "generated/Lif.PortVlanInLifSm.h"
#include "generated/Lif.ProtectionPointerMgr.h"
#include "generated/Lif.ProtectionPointerMgrSm.h"
#include "generated/Lif.ProtectionPointers.h"
#include "generated/Lif.ReflectorPortSm.h"
#include "generated/Lif.UntaggedSubIntfInLifConfig.h"
#include "generated/Lif.VlanDomainStatus.h"
#include "generated/Pseudowire.PwePortConnectors.h"
#include "generated/VlanTrans.Config.h"
#include "generated/VlanTrans.ConfigSm.h"
#include "generated/VlanTrans.CounterEnginePollStatus.h"
#include "generated/VlanTrans.LibState.h"
#include "generated/VlanTrans.SubIntfCounterHwKeyMapTable.h"
#include "generated/VlanTrans.Table.h"
#include "generated/VlanTrans.VlanDomainConfig.h"
#include "generated/VlanTrans.VlanStatusDir.h"

namespace Hardware::ZelkTunnel::CreationPass {

namespace {

// Steps 10.19 and 10.20: each reads the generation afresh, and the toggle is
// read only on the generation that can use it.
void jericho2PortMachines(AgentSm& sm) {
   // The reflector-port step has no else-path effect on the next one: a skip is only reported, and
   // the port-VLAN step below tests the generation again for itself.
   if (generation(sm) != Hardware::Zelk::fapTypeJericho2_) {
      gateSkipped("chip generation not 3: reflectorPortSm");
   } else {
      // Nothing in this stage sets the reflector configuration or status, so the machine gets
      // whatever sm holds when this step runs.
      ByName::reflectorPortSmIs(sm, {.reflectorConfig = sm.reflectorPortConfig(),
                                     .reflectorStatus = sm.reflectorPortStatus()});
   }
   // The order of the tests decides which reason is reported. A generation 2 chip with the toggle
   // off names the generation; the toggle message can appear only on generation 3.
   if (generation(sm) != Hardware::Zelk::fapTypeJericho2_) {
      gateSkipped("chip generation not 3: portVlanInLifSm");
   } else if (!toggleCfmUpMepL2FppEnabled()) {
      gateSkipped("toggle CfmUpMepL2Fpp off: portVlanInLifSm");
   } else {
      ByName::portVlanInLifSmIs(sm);
   }
}

} // namespace

// Runs straight through with no early return. Besides filling sm, it leaves objects in pass for
// later stages: stage 13 takes the VLAN domain status, the poll status, the ingress counter map
// and the protection pointer manager, and stage 14 takes the MACsec proxy and pseudowire status.
// Moving one of these assignments behind its user would hand that stage the field's old value.
void stage10(AgentSm& sm, PassValues& pass) {
   stageBegins(10);
   pass.ethLagIntfStatusDir =
       lookup<Interface::EthLagIntfStatusDir>(sm, "interface/status/eth/lag");
   sm.vlanDomainConfigIs("vlanDomainConfig");
   pass.vlanDomainStatus =
       lookup<Hardware::Zelk::VlanDomainStatus>(sm, "hardware/zelk/vlandomain/status");
   ByName::zelkTunnelLagSmIs(
       sm, {.lagStatus = sm.zelkLagStatus(), .commonSmData = sm.scsd()});
   // copStatus is an explicit null: the port-state machine is created without that input.
   ByName::zelkTunnelPortStateSmIs(
       sm, {.status = sm.zelkStatus(), .copStatus = nullptr, .commonSmData = sm.scsd()});
   sm.subIntfHwStatusDirIs(lookup<Interface::Hardware::SubIntfStatusDir>(
       sm, "interface/hardware/status/subintf"));
   // Has to be stored before the protection pointer manager is built further down, since the
   // factory call there reads it back through sm.subIntfConfigDir().
   sm.subIntfConfigDirIs(
       lookup<Interface::SubIntfConfigDir>(sm, "interface/config/subintf"));
   pass.subIntfDynDot1qEncap =
       lookup<Interface::SubIntfDynDot1qEncap>(sm, "interface/input/dynsubintfencap");
   ByName::zelkTunnelSubIntfSmIs(sm, {.commonSmData = sm.scsd()});
   pass.macsecProxyStatus = lookup<MacsecProxy::Status>(sm, "macsecproxy/status");
   pass.pseudowireStatus = lookup<Pseudowire::Status>(sm, "pseudowire/status");
   pass.bridgingVlanStatusDir =
       lookup<Bridging::VlanStatusDir>(sm, "bridging/vlan/status");
   // The same inputs as in stage 5: the creator keeps the machine it made there.
   ByName::intfVlanIdSmIs(sm, {.pvlanLibState = nullptr});
   sm.vlanPhyIntfConfigDirIs(Velto::String(namedChildName));
   sm.defaultPortInLifReqIs();
   sm.untaggedSubIntfInLifConfigIs();
   sm.pwePortConnectorIs(lookup<Hardware::Zelk::PwePortConnectors>(
       sm, "hardware/zelk/pseudowire/config/pweportconn"));
   // This lookup and the next two return the same type and differ only in the path and the setter.
   // Exchanging two paths would still compile, so each path has to stay with its setter.
   sm.routedPortDefaultLifConfigIs(lookup<Hardware::Zelk::DefaultPortLifConfig>(
       sm, "hardware/zelk/defaultLifConfig/routedPort"));
   sm.unmatchedSubIntfDefaultLifConfigIs(lookup<Hardware::Zelk::DefaultPortLifConfig>(
       sm, "hardware/zelk/defaultLifConfig/unmatchedSubIntf"));
   sm.defaultPortLifConfigIs(lookup<Hardware::Zelk::DefaultPortLifConfig>(
       sm, "hardware/zelk/defaultLifConfig/default"));
   jericho2PortMachines(sm);

   pass.counterEnginePollStatus = lookup<Hardware::Zelk::CounterEnginePollStatus>(
       sm, "hardware/zelk/system/counter/pollStatus");
   // The mount takes pass where the lookups around it take sm. This is the ingress map only; stage
   // 13 gives it to the mapper beside an egress map that this stage does not set.
   pass.ingressSubIntfCounterMap =
       counterKeyTableMount<Hardware::Zelk::SubIntfCounterHwKeyMapTable>(
           pass, "hardware/zelk/l2subintf/ingress/counterkeyinfo/config",
           "subIntfCounterHwKeyMapEntry", 512);
   pass.tunnelIntfConfigDir =
       lookup<Interface::TunnelIntfConfigDir>(sm, "interface/config/tunnel/intf");
   const auto pointers =
       lookup<ProtectionPointers>(sm, "hardware/zelk/protectionpointers");
   // Three inputs must be there already: the tunnel directory and the pointers from the two
   // lookups just above, and the sub-interface directory stored in sm earlier in this stage.
   pass.protectionPointerMgr = protectionPointerMgrFactory(
       pass.tunnelIntfConfigDir, sm.subIntfConfigDir(), pointers);
   // The machine gets the same manager that pass keeps, so it and the stage 13 mapper work with
   // one manager and not with two.
   ByName::protectionPointerMgrSmIs(sm,
                                    {.tunnelIntfConfigDir = pass.tunnelIntfConfigDir,
                                     .protectionPointerMgr = pass.protectionPointerMgr});
}

} // namespace Hardware::ZelkTunnel::CreationPass

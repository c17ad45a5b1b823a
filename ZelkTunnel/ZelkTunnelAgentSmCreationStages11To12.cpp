// AgentSm's creation pass, stages 11 and 12. Stage 11 creates GRE and IPsec
// tunnel termination, each only where the routing hardware supports static
// tunnel interfaces of its mode; stage 12 checks the MAC-learning feature and
// prepares the counter keys, TCAM profiles, global TPIDs and the VID-to-FID
// map that the later stages take.
#include "ZelkTunnelAgentSmCreation.h"

#include "SchanAccel/CmdRing.h"
#include "Siblings/TunnelSupport.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "generated/AgentSm.byname.h"
#include "generated/Encap.GlobalTpidIntfConfig.h"
#include "generated/Encap.GlobalTpidProfileRequest.h"
#include "generated/Interface.TunnelIntfConfigDir.h"
#include "generated/Interface.TunnelIntfHwStatusDir.h"
#include "generated/Interface.TunnelIntfStatusDir.h"
#include "generated/Interface.TunnelIntfStatusLocalDir.h"
#include "generated/Lif.LifAppConfigDir.h"
#include "generated/Lif.LifAppStatusDir.h"
#include "generated/Lif.ProtectionPointerMgr.h"
#include "generated/Mdb.SemTableMapper.h"
#include "generated/MplsDecap.RifIndexAllocator.h"
#include "generated/Routing.Routing_Hardware_RouteStatus.h"
#include "generated/Routing.Routing_Hardware_Status.h"
#include "generated/ShadowTables.TunnelTerminationActionTable.h"
#include "generated/ShadowTables.TunnelTerminationTcamTable.h"
#include "generated/Svi.SviEgressCounterHwKeyMapTable.h"
#include "generated/Tcam.AradTcamHwStatus.h"
#include "generated/Tcam.GrantStatus.h"
#include "generated/Tcam.TcamRequestDir.h"
#include "generated/Tcam.TcamSharingConfig.h"
#include "generated/Tunnel.GreTunnelIntfCounterHwKeyMapTable.h"
#include "generated/Tunnel.GreTunnelTerminationSm.h"
#include "generated/Tunnel.Ip_Status.h"
#include "generated/Tunnel.IpsecTunnelTerminationSm.h"
#include "generated/Tunnel.RequestReservedVlanId.h"
#include "generated/Tunnel.ResponseReservedVlanId.h"
#include "generated/Tunnel.SecureTunnelStatusDir.h"
#include "generated/Tunnel.TunnelHwStatus.h"
#include "generated/VlanTrans.GlobalTpidProfileConfig.h"
#include "generated/VlanTrans.MacLearning.h"
#include "generated/VlanTrans.SubIntfCounterHwKeyMapTable.h"
#include "generated/VlanTrans.TunnelPolicyMapperConfig.h"
#include "generated/VlanTrans.TunnelPolicyMapperStatus.h"
#include "generated/Vxlan.VidToFidMap.h"

#include <fmt/core.h>

namespace Hardware::ZelkTunnel::CreationPass {

namespace {

// Whether the routing hardware declares support of static tunnel interfaces of
// `mode`: its entry for the mode, or the default when it has none, differs from
// the default. Stage 7 leaves the status null when its lookup missed; nothing
// is then supported.
bool staticTunnelSupported(const AgentSm& sm, Qonet::TunnelIntfMode mode) {
   using Routing::Hardware::StaticInterfaceTunnelSupport;
   // The reference is built with mode 0 and not with the mode asked about. The fallback below uses
   // the same value, which is what makes a missing entry compare equal to it.
   const StaticInterfaceTunnelSupport reference(Qonet::TunnelIntfMode{0});
   const auto status = sm.routingHwStatus();
   // A null status is a normal outcome here: it is traced and answered with false, so the caller
   // skips the tunnel type and the pass carries on.
   if (!status) {
      passTrace(0, fmt::format("AgentSm::doInitSms: no routing hardware status; static "
                               "tunnel interfaces of mode {} are taken as unsupported",
                               static_cast<unsigned>(mode)));
      return false;
   }
   const auto& entries = status->staticInterfaceTunnelSupport();
   const auto entry = entries.find(mode);
   // Takes the entry by value, or a fresh default when the map has none. For a GRE query on a map
   // without a GRE key, taken and reference are both built from mode 0, isEq gives true and the
   // function returns false.
   const auto taken = entry == entries.end()
                          ? StaticInterfaceTunnelSupport(Qonet::TunnelIntfMode{0})
                          : entry->second;
   // The presence of a key is not enough. An entry whose contents equal the default also counts as
   // unsupported, so only one that differs from it lets the tunnel type through.
   return !StaticInterfaceTunnelSupport::isEq(taken, reference);
}

// Steps 11.2 to 11.8.
void greTunnelTermination(AgentSm& sm, const PassValues& pass) {
   // The table is mounted inside this function, so it exists only when the GRE gate in stage11()
   // has opened. It is not stored in the pass; the state machine below is its one receiver here.
   const auto counterKeys =
       counterKeyTableMount<Hardware::Zelk::GreTunnelIntfCounterHwKeyMapTable>(
           pass, "hardware/zelk/counter/gretunnelintf/ingress/counterkeymap/config",
           "greTunnelIntfCounterHwKeyMapEntry", 1024);
   // This and the four lookups after it are the five named in the skip message of stage11().
   // Adding or removing one means changing that text as well.
   const auto ipStatus = lookup<Ip::Status>(sm, "ip/status");
   const auto vlanRequest = lookup<OskaExt::RequestReservedVlanId>(
       sm, "bridging/external/requestVlanId/zelkgretunnel");
   const auto vlanResponse =
       lookup<OskaExt::ResponseReservedVlanId>(sm, "bridging/external/status");
   const auto grantStatus =
       lookup<ZelkTcam::GrantStatus>(sm, "hardware/zelk/tcam/grantStatus");
   const auto tcamRequestDir = lookup<ZelkTcam::TcamRequestDir>(
       sm, "hardware/zelk/tcam/request/ip6ZelkDecapGroup");
   // Joins three sources: the lookups above, the GRE command ring held by AgentSm, and pass values
   // set by earlier stages. Among the last, tunnelToPolicyStatus comes from stage 9, so stage 11
   // can't be moved ahead of it.
   ByName::greTunnelTerminationSmIs(sm,
                                    {.tunnelIntfConfigDir = pass.tunnelIntfConfigDir,
                                     .cmdRingConfig = sm.greCmdRingConfig(),
                                     .cmdRingStatus = sm.greCmdRingStatus(),
                                     .tcamRequestDir = tcamRequestDir,
                                     .grantStatus = grantStatus,
                                     .tunnelToPolicyStatus = pass.tunnelToPolicyStatus,
                                     .greTunnelIntfCounterHwKeyMapTable = counterKeys,
                                     .rifIndexAllocator = pass.rifIndexAllocator,
                                     .protectionPointerMgr = pass.protectionPointerMgr,
                                     .ipStatus = ipStatus,
                                     .requestReservedVlanId = vlanRequest,
                                     .responseReservedVlanId = vlanResponse});
}

// Step 11.9: the support mode of the chips is read only once the routing
// hardware supports the mode.
bool ipsecAdmitted(const AgentSm& sm) {
   // This gate comes first, so its message is the one traced when both conditions fail. The mode
   // message below thus means that the routing hardware did declare support.
   if (!staticTunnelSupported(sm, Qonet::tunnelIntfModeIpsec)) {
      gateSkipped("no static IPsec tunnel interface support: ipsecTunnelTerminationSm");
      return false;
   }
   const auto status = sm.zelkStatus();
   // A missing chip status is read as mode 0, which the next test refuses. No separate null branch
   // is needed, and the trace then shows mode 0.
   const unsigned mode = status ? status->ipsecSupportMode() : 0u;
   // Only modes 2 and 3 are admitted. With mode 1, for example, both comparisons are true, the
   // skip is traced with a 1 in its text and the caller gets false.
   if (mode != 2 && mode != 3) {
      gateSkipped(fmt::format("IPsec support mode {}: ipsecTunnelTerminationSm", mode));
      return false;
   }
   return true;
}

} // namespace

// The two tunnel types are decided independently: a switch without GRE support still gets IPsec
// termination if its own gates open. Neither refusal stops the pass, and each one is traced
// through gateSkipped.
void stage11(AgentSm& sm, PassValues& pass) {
   stageBegins(11);
   if (staticTunnelSupported(sm, Qonet::tunnelIntfModeGre)) {
      greTunnelTermination(sm, pass);
   } else {
      gateSkipped("no static GRE tunnel interface support: the GRE counter keys, its "
                  "five lookups and greTunnelTerminationSm");
   }
   if (ipsecAdmitted(sm)) {
      // Looked up only after both IPsec gates have opened, so a skipped IPsec step leaves this
      // path untouched. The ring pair passed below is the IPsec one, separate from the pair GRE
      // uses.
      const auto secureTunnels =
          lookup<Tunnelsec::SecureTunnelStatusDir>(sm, "tunnelsec/tunnel/status");
      ByName::ipsecTunnelTerminationSmIs(
          sm, {.cmdRingConfig = sm.ipsecCmdRingConfig(),
               .cmdRingStatus = sm.ipsecCmdRingStatus(),
               .tunnelToPolicyStatus = pass.tunnelToPolicyStatus,
               .secureTunnelStatusDir = secureTunnels});
   }
}

// Builds no state machine. Apart from the MAC-learning slot, its results go into the pass, where
// later steps pick them up, so a value dropped here shows up as a missing input further on and not
// in this stage.
void stage12(AgentSm& sm, PassValues& pass) {
   stageBegins(12);
   // The lookup result is stored first and then tested through the slot, so the check covers what
   // later readers of macLearningDir() will get.
   sm.macLearningDirIs(lookup<Hardware::Zelk::Feature::MacLearning>(
       sm, "hardware/zelk/feature/config/maclearning"));
   // The agent's mounts provide the feature; without it the later stages
   // would hand a null to every consumer that counts on it.
   if (!sm.macLearningDir()) {
      assertionFailedIn(ZelkSource::agentSm, "macLearningDir()", __LINE__,
                        "void Hardware::ZelkTunnel::AgentSm::doInitSms()");
   }
   // Both counter-key mounts go through the helper that the GRE table also uses, each with its own
   // path, entry name and size: 512 here and 4096 for the SVI table. Unlike the GRE table, they
   // depend on no gate.
   pass.egressSubIntfCounterMap =
       counterKeyTableMount<Hardware::Zelk::SubIntfCounterHwKeyMapTable>(
           pass, "hardware/zelk/l2subintf/egress/counterkeyinfo/config",
           "subIntfCounterHwKeyMapEntry", 512);
   pass.sviEgressCounterHwKeyMapTable =
       counterKeyTableMount<Hardware::Zelk::SviEgressCounterHwKeyMapTable>(
           pass, "hardware/zelk/svi/egress/counterkeyinfo",
           "sviEgressCounterHwKeyMapEntry", 4096);
   pass.tcamProfileConfigDir =
       lookup<IxoTcam::TcamProfileConfigDir>(sm, "hardware/tcam/profiles/config/profile");
   // The in-LIF codef of the TCAM-sharing group takes this directly as its config. The SEM side of
   // that group works from a merged config instead, so this one has to be in the pass before the
   // group is built.
   pass.tcamSharingInLifConfig =
       lookup<TcamSharingConfig>(sm, "hardware/zelk/tunnel/tcamsharing/inlifconfig");
   pass.globalTpidIntfConfig = lookup<Hardware::Zelk::GlobalTpidIntfConfig>(
       sm, "hardware/zelk/tpid/global/intf/config");
   pass.globalTpidProfileConfig = lookup<Hardware::Zelk::GlobalTpidProfileConfig>(
       sm, "hardware/zelk/tpid/global/profile/config");
   // The one global TPID object that is made here and not found at a path. The two around it in
   // the flow, the interface and profile configs, are lookups and depend on what is mounted.
   pass.globalTpidProfileReq = globalTpidProfileRequestFactory();
   pass.vidToFidMap =
       lookup<Hardware::Zelk::VidToFidMap>(sm, "hardware/zelk/vlan/vidToFidMap");
}

} // namespace Hardware::ZelkTunnel::CreationPass

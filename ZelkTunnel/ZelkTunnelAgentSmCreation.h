#pragma once
// The creation pass of AgentSm: the values its stages share, the feature
// toggles it reads and the small steps every stage is made of. Private to the
// files of the pass.
#include "ZelkTunnel/ZelkTunnelAgentSm.h"

#include "Cordb/EntityManager.h"
#include "HardwareZelk/Status.h"
#include "Orv/Clock.h"
#include "OrvSharedMem/EntityManager.h"
#include "OrvSharedMem/KreshMount.h"
#include "Qok/TimerWheel.h"
#include "Siblings/Journal.h"
#include "Siblings/TcamProfile.h"
#include "ZelkTunnelJournaledSteps.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

// Held by the pass only through counted pointers; the stages include the
// declarations of what they build or read.
namespace Bridging {
class VlanStatusDir;
}
namespace Hardware::Zelk {
class VrfToRifIndexMapConfig;
}
namespace Hardware::ZelkTunnel {
class EvecMapping;
class PortMapHelperRegistry;
class ZelkTunnelFapPortMapHelper;
class ZelkTunnelPortMapHelper;
} // namespace Hardware::ZelkTunnel
namespace Qos {
class HwStatus;
}
namespace Routing::Multicast {
class McastEvpnStatus;
}

namespace Hardware::ZelkTunnel::CreationPass {

// The name under which the agent keeps its entry in a shared directory.
inline constexpr std::string_view namedChildName = "ZelkTunnel";

// What the pass keeps only while it runs; released when it returns.
struct PassValues {
   Velto::Ptr<Hardware::Zelk::TagPopPushStatus> tagPopPushStatus;
   Velto::Ptr<TagPopPushConfig> tagPopPushConfig;
   Velto::Ptr<Orv::Dir> intfInLifQosConfigDir;
   Qox::SmControl qoexControl;
   Velto::Ptr<ZelkTunnelPortMapHelper> zelkPortMapHelper;
   Velto::Ptr<ZelkTunnelFapPortMapHelper> fapPortMapHelper;
   Velto::Ptr<Qos::HwStatus> qosHwStatus;
   Velto::Ptr<Mpls::Config> mplsConfig;
   Velto::Ptr<Mpls::Hardware::PropagationStatus> mplsPropagationHwStatus;
   Velto::Ptr<EvecMapping> evecMapping;
   Velto::Ptr<IvecMapping> ivecMapping;
   Velto::Ptr<Hardware::Zelk::SubIntfGlobalOutLifTable> pwSubIntfGlobalOutLifTable;
   Velto::Ptr<Hardware::Zelk::SubIntfLocalOutLifTable> pwSubIntfLocalOutLifTable;
   Velto::Ptr<Routing::Multicast::McastEvpnStatus> mcastEvpnStatus;
   Velto::Ptr<::Vxlan::EcnConfig> vxlanEcnConfig;
   Velto::Ptr<Evpn::MplsConfig> evpnMplsConfig;
   Velto::Ptr<Bridging::SwitchIntfConfigDir> switchIntfConfigDir;
   Velto::Ptr<Orv::Dir> decapGroupDynamicInput;
   Velto::Ptr<Tunnel::Decap::ConfigInput> decapGroupConfigInput;
   // Serves the shared-memory table mounts of the later stages.
   Velto::Ptr<OrvKresh::Mount> sharedTableMount;
   Velto::Ptr<Hardware::Zelk::VrfToRifIndexMapConfig> vrfToRifIndexMap;
   Velto::Ptr<RifIndexAllocator> rifIndexAllocator;
   Velto::Ptr<Ixo::HwVplsPwConfig> hwVplsPwConfig;
   // The LIF profile orientation and VPLS entities of stages 6 and 7. The
   // orientation status is the state database's, never AgentSm's slot of
   // that name.
   Velto::Ptr<LifProfileOrientationStatus> lifProfileOrientationStatus;
   Velto::Ptr<Ixo::VplsPwIntfAdditionalDataMap> pwIntfVdMap;
   Velto::Ptr<Qonet::IntfIdDisplayContext> intfIdDisplayContext;
   Velto::Ptr<Ixo::HwVplsPwStatus> hwVplsPwStatus;
   Velto::Ptr<Ixo::HwVplsPwDecapConfig> hwVplsPwDecapConfig;
   // What the decap group of stage 7 is given, looked up afresh: the route
   // statuses are not AgentSm's inputs of those names, and the chip status is
   // the state database's own, not the consistent copy in `zelkStatus`.
   Velto::Ptr<Hardware::Zelk::DecapGroupCounterHwKeyMapTable> decapGroupCounterKeyMap;
   Velto::Ptr<ZelkTcam::TcamRequestDir> tcamRequestDir;
   Velto::Ptr<ZelkTcam::GrantStatus> tcamGrantStatus;
   Velto::Ptr<Routing6::Hardware::RouteStatus> ip6RouteStatus;
   Velto::Ptr<Routing::Hardware::RouteStatus> ip4RouteStatus;
   Velto::Ptr<Hardware::Zelk::Status> rawZelkStatus;
   Velto::Ptr<Ip6::Status> ip6Status;
   Velto::Ptr<Ip::Status> ipStatus;
   Velto::Ptr<Tunnel::Decap::Hardware::Status> decapHwStatus;
   Velto::Ptr<::Vxlan::VtiStatusDir> vtiStatusDir;
   Velto::Ptr<::Vxlan::RemoteVtepHwConfigDir> remoteVtepHwConfigDir;
   Velto::Ptr<Evpn::EvpnStatus> evpnStatusEntity;
   // Stage 9's directory of TPID VLAN-translation applications; a later
   // stage reads applications of it again.
   Velto::Ptr<TpidVtAppConfigDir> tpidVtAppConfigDir;
   // The pass's own reference to the table the slot holds.
   Velto::Ptr<IntfVlanId::Table> intfVlanIdTable;
   // What earlier stages make or look up for the TCAM-sharing group, which
   // no slot of AgentSm holds.
   Velto::Ptr<TunnelPolicyMapperStatus> tunnelToPolicyStatus;
   Velto::Ptr<Interface::EthLagIntfStatusDir> ethLagIntfStatusDir;
   Velto::Ptr<Hardware::Zelk::VlanDomainStatus> vlanDomainStatus;
   Velto::Ptr<Interface::SubIntfDynDot1qEncap> subIntfDynDot1qEncap;
   Velto::Ptr<TcamSharingConfig> tcamSharingInLifConfig;
   Velto::Ptr<Oska::IntfEncapServiceIntfColl> intfEncapServiceIntf;
   Velto::Ptr<IntfEncapPortMapHelper> intfEncapPortMapHelper;
   // The pseudowire AC collections and the flexible-encapsulation entities
   // of stage 14, which the pseudowire wrapper of stage 16 takes too.
   Velto::Ptr<PwxAcConfigColl> pwxAcConfig;
   Velto::Ptr<PwxAcStatusColl> pwxAcStatus;
   Velto::Ptr<PwxAcDestCliInfoColl> pwxAcDestCliInfoColl;
   Velto::Ptr<FlexEncapIveConfig> flexEncapIveConfig;
   Velto::Ptr<FlexEncapIveStatus> flexEncapIveStatus;
   Velto::Ptr<FlexEncapEveConfig> flexEncapEveConfig;
   Velto::Ptr<FlexEncapEveStatus> flexEncapEveStatus;
   // Ports, default LIFs and protection pointers, for the stages after 10.
   Velto::Ptr<MacsecProxy::Status> macsecProxyStatus;
   Velto::Ptr<Pseudowire::Status> pseudowireStatus;
   Velto::Ptr<Bridging::VlanStatusDir> bridgingVlanStatusDir;
   Velto::Ptr<Hardware::Zelk::CounterEnginePollStatus> counterEnginePollStatus;
   Velto::Ptr<Hardware::Zelk::SubIntfCounterHwKeyMapTable> ingressSubIntfCounterMap;
   Velto::Ptr<Interface::TunnelIntfConfigDir> tunnelIntfConfigDir;
   // Held by no slot: the same object goes to its three consumers.
   Velto::Ptr<ProtectionPointerMgr> protectionPointerMgr;
   // Counter keys, TCAM profiles, global TPIDs and the VID-to-FID map of
   // stage 12.
   Velto::Ptr<Hardware::Zelk::SubIntfCounterHwKeyMapTable> egressSubIntfCounterMap;
   Velto::Ptr<Hardware::Zelk::SviEgressCounterHwKeyMapTable>
       sviEgressCounterHwKeyMapTable;
   Velto::Ptr<IxoTcam::TcamProfileConfigDir> tcamProfileConfigDir;
   Velto::Ptr<Hardware::Zelk::GlobalTpidIntfConfig> globalTpidIntfConfig;
   Velto::Ptr<Hardware::Zelk::GlobalTpidProfileConfig> globalTpidProfileConfig;
   Velto::Ptr<GlobalTpidProfileRequest> globalTpidProfileReq;
   Velto::Ptr<Hardware::Zelk::VidToFidMap> vidToFidMap;
   Velto::Ptr<Hardware::Zelk::InternalLagClientStatus> internalLagClientStatus;
   // Stage 16: the one timer wheel, the pseudowire wrapper's ISEM table, and
   // the VXLAN tunnel's counter keys, SOID mapping and multicast decap routes.
   Velto::Ptr<Qok::TimerWheel> timerWheel;
   Velto::Ptr<SemTableStatus> iSemTableStatus;
   Velto::Ptr<SemTableConfig> iSemTableConfig;
   Velto::Ptr<Hardware::Zelk::VtepDecapCounterHwKeyMapTable>
       vtepDecapCounterHwKeyMapTable;
   Velto::Ptr<VtepSoidMapping> vtepSoidMapping;
   Velto::Ptr<MrouteLib::MrouteVxlanDecapTable> vxlanMcastDecapTable;
   // SVI egress, stage 15.
   Velto::Ptr<Orv::Dir> fcFeatureStatusDir;
   Velto::Ptr<Hardware::Zelk::SviEgressBank::Config> sviEgressBankConfig;
   Velto::Ptr<Hardware::Zelk::SviEgressBank::Status> sviEgressBankStatus;
   Velto::Ptr<SviEgressArp::Config> sviEgressArpConfig;
   Velto::Ptr<SviEgressArp::Status> sviEgressArpStatus;
   Velto::Ptr<SviPortMapHelper> sviPortMapHelper;
   // What stage 16's EVPN-over-MPLS steps hand from one step to a later one.
   Velto::Ptr<Mpls::Status> mplsStatus;
   Velto::Ptr<Hardware::Zelk::GlobalInLifMap> globalInLifMap;
   Velto::Ptr<Ixo::EvpnVlanStatus> evpnVlanStatus;
   Velto::Ptr<Ixo::LagCreatorConfigDir> aggregatedLagConfigDir;
   Velto::Ptr<Ixo::EvpnRemoteInfo> remoteInfo;
};

// The eleven feature toggles, each read once per process and kept.
bool toggleZelkPwSubIntfMultiEncapEnabled();
bool toggleZelkTunnelSplitHorizonGroupEnabled();
bool toggleJ2SRv6Enabled();
bool toggleCfmUpMepL2FppEnabled();
bool toggleZelkGen3SingleUntaggedIngressKeyEnabled();
bool toggleZelkGen4SingleUntaggedIngressKeyEnabled();
bool toggleJ2L2EvpnMplsMultiHomedEnabled();
bool toggleSplitVrfUrpfResolutionEnabled();
bool toggleJ2L2EvpnMplsArpSuppressionEnabled();
bool toggleJ2PvlanEnabled();
bool toggleJ2PimBidirEnabled();

// The chip generation, read from the chip-family status at each gate
// (unknown without one).
Hardware::Zelk::FapType generation(const AgentSm& sm);

// The event loop's clock as it stands now: every input that takes it fetches
// it again.
Velto::Ptr<const Orv::Clock> eventLoopClock();

using Steps::journaledAs;
using Steps::lookup;

// The entity the agent object shares at `path`; null without the agent or
// such an entity. Out of line, so that the stages need not read the agent's
// header.
Velto::Ptr<Orv::Entity> sharedEntity(const AgentSm& sm, const Velto::String& path);

// Entities the agent mounted as shared are found through the agent object.
template <typename T>
Velto::Ptr<T> sharedLookup(const AgentSm& sm, const Velto::String& path) {
   return journaledAs<T>(path, "sharedEntity", sharedEntity(sm, path));
}

// A shared-memory table of one collection, mounted through the shared-memory
// side of `em` and fetched back by its path.
template <typename T>
Velto::Ptr<T> sharedMemMount(AgentSm& sm, const Velto::String& path,
                             const Velto::String& typeName, std::uint8_t kind,
                             const OrvKresh::CollectionInfo& collection) {
   return Steps::journaledMount<T>(OrvSharedMem::getEntityManager(sm.em()), "sharedMem",
                                   path, typeName, kind, {collection});
}

// The same for a table without a collection of its own.
template <typename T>
Velto::Ptr<T> sharedMemMount(AgentSm& sm, const Velto::String& path,
                             const Velto::String& typeName, std::uint8_t kind) {
   return Steps::journaledMount<T>(OrvSharedMem::getEntityManager(sm.em()), "sharedMem",
                                   path, typeName, kind, {});
}

// A table in shared memory through the pass's table mounter (the one stage 5
// makes), mounted under its type's name with a description of `kind`, then
// fetched back as a T by its path.
template <typename T>
Velto::Ptr<T>
passTableMount(const PassValues& pass, const Velto::String& path, std::uint8_t kind,
               std::initializer_list<OrvKresh::CollectionInfo> collections) {
   return Steps::journaledMount<T>(pass.sharedTableMount, "sharedTableMount", path,
                                   Velto::String(Siblings::Journal::typeNameOf<T>()),
                                   kind, collections);
}

// A table of one collection through the same mounter: a description of kind
// 0 with one collection of `entries`, its option off.
template <typename T>
Velto::Ptr<T> collectionTableMount(const PassValues& pass, const Velto::String& path,
                                   const Velto::String& collection,
                                   std::uint32_t entries) {
   return passTableMount<T>(pass, path, 0, {{collection, entries, false}});
}

// The counter-key tables of stages 7, 10, 11, 12 and 16 are such tables.
template <typename T>
Velto::Ptr<T> counterKeyTableMount(const PassValues& pass, const Velto::String& path,
                                   const Velto::String& collection,
                                   std::uint32_t entries) {
   return collectionTableMount<T>(pass, path, collection, entries);
}

// The child "ZelkTunnel" of the directory at `path`, created through the
// type registered as `typeName` when the directory has none. A directory that
// is missing or not a directory is traced and gives null.
Velto::Ptr<Orv::Entity> namedChildEntity(const AgentSm& sm, const Velto::String& path,
                                         const std::string& typeName);

// The same child as a T (journaled like a lookup of its path): null when it
// is missing or of another type.
template <typename T>
Velto::Ptr<T> namedChild(const AgentSm& sm, const Velto::String& path) {
   const auto child = namedChildEntity(sm, path, Siblings::Journal::typeNameOf<T>());
   return journaledAs<T>(path + "/" + namedChildName, "entityPtr", child);
}

// An object the pass makes itself: allocated, built from its name or its
// inputs, switched on, and stored whatever the slot held (or held by no slot).
template <typename T, typename... A>
Velto::Ptr<T> madeByPass(A&&... args) {
   return Steps::constructedOn<T>(std::forward<A>(args)...);
}

// The platform's own objects journal nothing themselves: one the pass has just
// made (not one a slot kept) is journaled as a stand-in's creation would be.
template <typename T>
void journalMadeByPlatform(const Velto::Ptr<T>& before, const Velto::Ptr<T>& after,
                           std::initializer_list<Siblings::Journal::Arg> inputs) {
   if (after && after != before) {
      Siblings::Journal::instance().createdIs(typeid(T), Siblings::Journal::id(after),
                                              inputs);
   }
}

void registerHelper(const Velto::Ptr<PortMapHelperRegistry>& registry,
                    const Velto::Ptr<Hardware::Zelk::ZelkPortMapHelper>& helper);

// A trace of the pass on the handle of AgentSm, journaled when written.
void passTrace(int level, std::string_view text);

// Marks the start of a stage, the end of the last one and a gate that kept
// its steps from running.
void stageBegins(int stage);
void passEnds();
void gateSkipped(std::string_view gate);

// One function per stage, in the order the pass runs them.
void stage1(AgentSm& sm, PassValues& pass);
void stage2(AgentSm& sm, PassValues& pass);
void stage3(AgentSm& sm, PassValues& pass);
void stage4(AgentSm& sm, PassValues& pass);
void stage5(AgentSm& sm, PassValues& pass);
void stage6(AgentSm& sm, PassValues& pass);
void stage7(AgentSm& sm, PassValues& pass);
void stage8(AgentSm& sm, PassValues& pass);
void stage9(AgentSm& sm, PassValues& pass);
void stage10(AgentSm& sm, PassValues& pass);
void stage11(AgentSm& sm, PassValues& pass);
void stage12(AgentSm& sm, PassValues& pass);
void stage13(AgentSm& sm, PassValues& pass);
void stage14(AgentSm& sm, PassValues& pass);
void stage15(AgentSm& sm, PassValues& pass);
void stage16(AgentSm& sm, PassValues& pass);
// Stage 16's second half, EVPN over MPLS (steps 16.16 to 16.33), which
// stage 16 runs last.
void stage16Evpn(AgentSm& sm, PassValues& pass);
void stage17(AgentSm& sm, PassValues& pass);
void stage18(AgentSm& sm, PassValues& pass);
// Step 18.10, the table-capacity machine from the objects the pass made.
void capacityStep(AgentSm& sm);

// The TCAM-sharing group, built whole in one step of stage 17: its common,
// output and merged entities, the two selectors, the helper, the three
// sharing state machines, the two codefs and the merge state machine.
void doInitTcamSharing(AgentSm& sm, PassValues& pass);

} // namespace Hardware::ZelkTunnel::CreationPass

#pragma once
// The creation pass of AgentSm: the values its stages share, the feature
// toggles it reads and the small steps every stage is made of. Private to the
// files of the pass.
#include "ZelkTunnel/ZelkTunnelAgentSm.h"

#include "Cordb/EntityManager.h"
#include "OrvSharedMem/EntityManager.h"
#include "Siblings/Journal.h"
#include "Siblings/PortMap.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"
#include "generated/Common.gen.h"
#include "generated/Encap.gen.h"
#include "generated/Evpn.gen.h"
#include "generated/Interface.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Routing.gen.h"
#include "generated/Tcam.gen.h"
#include "generated/VlanTrans.gen.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace Hardware::ZelkTunnel::CreationPass {

// What the pass keeps only while it runs; released when it returns.
struct PassValues {
   Velto::Ptr<Hardware::Zelk::TagPopPushStatus> tagPopPushStatus;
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
   // What earlier stages make or look up for the TCAM-sharing group, which
   // no slot of AgentSm holds.
   Velto::Ptr<TunnelPolicyMapperStatus> tunnelToPolicyStatus;
   Velto::Ptr<Interface::EthLagIntfStatusDir> ethLagIntfStatusDir;
   Velto::Ptr<Hardware::Zelk::VlanDomainStatus> vlanDomainStatus;
   Velto::Ptr<Interface::SubIntfDynDot1qEncap> subIntfDynDot1qEncap;
   Velto::Ptr<TcamSharingConfig> tcamSharingInLifConfig;
   Velto::Ptr<Oska::IntfEncapServiceIntfColl> intfEncapServiceIntf;
   Velto::Ptr<IntfEncapPortMapHelper> intfEncapPortMapHelper;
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

// The chip generation, read from the chip-family status at each gate.
Hardware::Zelk::FapType generation(const AgentSm& sm);

// A lookup of the state database by path: the entity when it is a T, else
// null; journaled with what came back.
template <typename T>
Velto::Ptr<T> journaledAs(const Velto::String& path, std::string_view via,
                          const Velto::Ptr<Orv::Entity>& found) {
   Velto::Ptr<T> typed(dynamic_cast<T*>(found.ptr()));
   Siblings::Journal::instance().lookupIs(path.view(), via,
                                          Siblings::Journal::typeNameOf<T>(),
                                          typed   ? Siblings::Journal::Found::present
                                          : found ? Siblings::Journal::Found::otherType
                                                  : Siblings::Journal::Found::missing,
                                          Siblings::Journal::id(found.ptr()));
   return typed;
}

template <typename T>
Velto::Ptr<T> lookup(const AgentSm& sm, const Velto::String& path) {
   const auto em = sm.em();
   return journaledAs<T>(path, "em", em ? em->getEntity(path) : nullptr);
}

// Entities the agent mounted as shared are found through the agent object.
template <typename T>
Velto::Ptr<T> sharedLookup(const AgentSm& sm, const Velto::String& path) {
   const auto* agent = sm.agentBase();
   return journaledAs<T>(path, "sharedEntity",
                         agent ? agent->getSharedEntity(path) : nullptr);
}

// A shared-memory table of one collection, mounted through the shared-memory
// side of `em` and fetched back by its path.
template <typename T>
Velto::Ptr<T> sharedMemMount(AgentSm& sm, const Velto::String& path,
                             const Velto::String& typeName, std::uint8_t kind,
                             const OrvKresh::CollectionInfo& collection) {
   OrvKresh::MountInfo info{OrvKresh::OrvKreshType{kind}};
   info.collectionInfoIs(collection);
   // Without a state database there is nothing to mount into.
   const auto manager = OrvSharedMem::getEntityManager(sm.em());
   if (manager) {
      manager->doMount(path, typeName, info);
   }
   const auto table = manager ? manager->getEntity(path) : nullptr;
   Siblings::Journal::instance().mountIs(
       path.view(), typeName.view(),
       fmt::format("kind {}, collection {} of {} entries, option {}", kind,
                   collection.name.view(), collection.size, collection.option),
       Siblings::Journal::id(table.ptr()));
   return journaledAs<T>(path, "sharedMem", table);
}

// An object the pass makes itself: allocated, built from its name or its
// inputs, switched on, and stored whatever the slot held (or held by no slot).
template <typename T, typename... A>
Velto::Ptr<T> madeByPass(A&&... args) {
   auto made = Orv::Slot::construct<T>(std::forward<A>(args)...);
   made->hasNotificationActiveIs(true);
   return made;
}

// The platform's own objects journal nothing themselves: one the pass has just
// made (not one a slot kept) is journaled as a stand-in's creation would be.
template <typename T>
void journalMadeByPlatform(const Velto::Ptr<T>& before, const Velto::Ptr<T>& after,
                           std::vector<Siblings::Journal::Input> inputs) {
   if (after && after != before) {
      Siblings::Journal::instance().createdIs(Siblings::Journal::typeNameOf<T>(),
                                              Siblings::Journal::id(after),
                                              std::move(inputs));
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
void stage17(AgentSm& sm, PassValues& pass);
void stage18(AgentSm& sm, PassValues& pass);

// The TCAM-sharing group, built whole in one step of stage 17: its common,
// output and merged entities, the two selectors, the helper, the three
// sharing state machines, the two codefs and the merge state machine.
void doInitTcamSharing(AgentSm& sm, PassValues& pass);

} // namespace Hardware::ZelkTunnel::CreationPass

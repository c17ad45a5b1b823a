// AgentSm: the creation pass of the hosted state machines, its frame and the
// steps every stage is made of.
#include "ZelkTunnelAgentSmCreation.h"

#include "Orv/Activity.h"

#include "Interrupts/Interrupts.h"
#include "QoToggles/QoToggles.h"
#include "Siblings/PortMap.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"
#include "generated/Encap.FlexEncapEveConfig.h"
#include "generated/Encap.FlexEncapEveStatus.h"
#include "generated/Encap.FlexEncapIveConfig.h"
#include "generated/Encap.FlexEncapIveStatus.h"
#include "generated/Encap.GlobalTpidIntfConfig.h"
#include "generated/Encap.GlobalTpidProfileRequest.h"
#include "generated/Encap.IntfEncapPortMapHelper.h"
#include "generated/Encap.IntfEncapServiceIntfColl.h"
#include "generated/Encap.Status.h"
#include "generated/Evpn.EvpnRemoteInfo.h"
#include "generated/Evpn.EvpnStatus.h"
#include "generated/Evpn.EvpnVlanStatus.h"
#include "generated/Evpn.GlobalInLifMap.h"
#include "generated/Evpn.MplsConfig.h"
#include "generated/Evpn.Status.h"
#include "generated/Interface.EthLagIntfStatusDir.h"
#include "generated/Interface.Status.h"
#include "generated/Interface.SubIntfDynDot1qEncap.h"
#include "generated/Interface.TunnelIntfConfigDir.h"
#include "generated/Lif.LifProfileOrientationStatus.h"
#include "generated/Lif.ProtectionPointerMgr.h"
#include "generated/Lif.VlanDomainStatus.h"
#include "generated/Mdb.SemTableConfig.h"
#include "generated/Mdb.SemTableStatus.h"
#include "generated/MplsDecap.RifIndexAllocator.h"
#include "generated/MplsDecap.VrfToRifIndexMapConfig.h"
#include "generated/Pseudowire.HwVplsPwConfig.h"
#include "generated/Pseudowire.HwVplsPwDecapConfig.h"
#include "generated/Pseudowire.HwVplsPwStatus.h"
#include "generated/Pseudowire.IntfIdDisplayContext.h"
#include "generated/Pseudowire.PwxAcConfigColl.h"
#include "generated/Pseudowire.PwxAcDestCliInfoColl.h"
#include "generated/Pseudowire.PwxAcStatusColl.h"
#include "generated/Pseudowire.VplsPwIntfAdditionalDataMap.h"
#include "generated/Routing.Config.h"
#include "generated/Routing.HwStatus.h"
#include "generated/Routing.McastEvpnStatus.h"
#include "generated/Routing.PropagationStatus.h"
#include "generated/Routing.Routing6_Hardware_RouteStatus.h"
#include "generated/Routing.Routing_Hardware_RouteStatus.h"
#include "generated/Routing.SubIntfGlobalOutLifTable.h"
#include "generated/Routing.SubIntfLocalOutLifTable.h"
#include "generated/Svi.Hardware_ZelkTunnel_SviEgressArp_Config.h"
#include "generated/Svi.Hardware_ZelkTunnel_SviEgressArp_Status.h"
#include "generated/Svi.Hardware_Zelk_SviEgressBank_Config.h"
#include "generated/Svi.Hardware_Zelk_SviEgressBank_Status.h"
#include "generated/Svi.SviEgressCounterHwKeyMapTable.h"
#include "generated/Svi.SviPortMapHelper.h"
#include "generated/TapAgg.SwitchIntfConfigDir.h"
#include "generated/Tcam.GrantStatus.h"
#include "generated/Tcam.TcamRequestDir.h"
#include "generated/Tcam.TcamSharingConfig.h"
#include "generated/Tunnel.ConfigInput.h"
#include "generated/Tunnel.DecapGroupCounterHwKeyMapTable.h"
#include "generated/Tunnel.Ip6_Status.h"
#include "generated/Tunnel.Ip_Status.h"
#include "generated/Tunnel.Tunnel_Decap_Hardware_Status.h"
#include "generated/VlanTrans.CounterEnginePollStatus.h"
#include "generated/VlanTrans.EvecMapping.h"
#include "generated/VlanTrans.GlobalTpidProfileConfig.h"
#include "generated/VlanTrans.InternalLagClientStatus.h"
#include "generated/VlanTrans.IvecMapping.h"
#include "generated/VlanTrans.LagCreatorConfigDir.h"
#include "generated/VlanTrans.SubIntfCounterHwKeyMapTable.h"
#include "generated/VlanTrans.Table.h"
#include "generated/VlanTrans.TagPopPushConfig.h"
#include "generated/VlanTrans.TagPopPushStatus.h"
#include "generated/VlanTrans.TpidVtAppConfigDir.h"
#include "generated/VlanTrans.TunnelPolicyMapperStatus.h"
#include "generated/VlanTrans.VlanStatusDir.h"
#include "generated/Vxlan.gen.h"

#include <fmt/core.h>

namespace Hardware::ZelkTunnel {

namespace CreationPass {

namespace {

// Runs the creation pass of AgentSm as eighteen stages in a fixed order, over one AgentSm and one
// PassValues that lives as long as the pass. Stages leave objects in the pass values or in
// AgentSm's slots for later ones to read, so the order is part of the contract. The helpers fetch
// entities, read the chip generation for the gates and record progress: stage starts, skipped
// gates and the end are journaled under passType, while passTrace writes to journal and trace
// together.
constexpr auto passType = Siblings::Journal::Name::lasting(Siblings::Journal::passType);

} // namespace

// Each line defines one of the toggle functions declared in the header, so the names must match:
// ZelkPwSubIntfMultiEncap becomes toggleZelkPwSubIntfMultiEncapEnabled. As the value is cached, a
// toggle changed while the agent runs takes effect only in a new process.
ZELK_CACHED_TOGGLE(ZelkPwSubIntfMultiEncap, "Zelk.json")
ZELK_CACHED_TOGGLE(ZelkTunnelSplitHorizonGroup, "ZelkTunnel.json")
ZELK_CACHED_TOGGLE(J2SRv6, "Zelk.json")
ZELK_CACHED_TOGGLE(CfmUpMepL2Fpp, "Cfm.json")
ZELK_CACHED_TOGGLE(ZelkGen3SingleUntaggedIngressKey, "ZelkTunnel.json")
ZELK_CACHED_TOGGLE(ZelkGen4SingleUntaggedIngressKey, "ZelkTunnel.json")
ZELK_CACHED_TOGGLE(J2L2EvpnMplsMultiHomed, "Zelk.json")
ZELK_CACHED_TOGGLE(SplitVrfUrpfResolution, "Oru.json")
ZELK_CACHED_TOGGLE(J2L2EvpnMplsArpSuppression, "Zelk.json")
ZELK_CACHED_TOGGLE(J2Pvlan, "Zelk.json")
ZELK_CACHED_TOGGLE(J2PimBidir, "ZelkToggles.json")

Velto::Ptr<const Orv::Clock> eventLoopClock() {
   return Orv::activityManager()->clock();
}

Hardware::Zelk::FapType generation(const AgentSm& sm) {
   // The agent always builds AgentSm with a chip status; one built without
   // opens no generation's gate rather than reading through null.
   const auto status = sm.zelkStatus();
   // The oldest chip decides. In a system that mixes two generations, a gate sees the earlier one.
   return status ? status->oldestFapInSystem() : Hardware::Zelk::fapTypeUnknown_;
}

// The registry is used without a check, so it must not be null. The header only forward-declares
// its class, and keeping the call here spares the stages its definition.
void registerHelper(const Velto::Ptr<PortMapHelperRegistry>& registry,
                    const Velto::Ptr<Hardware::Zelk::ZelkPortMapHelper>& helper) {
   registry->registerHelper(helper);
}

// Returns the entity untyped; sharedLookup in the header adds the type check and the journal
// entry.
Velto::Ptr<Orv::Entity> sharedEntity(const AgentSm& sm, const Velto::String& path) {
   const auto* agent = sm.agentBase();
   return agent ? agent->getSharedEntity(path) : nullptr;
}

Velto::Ptr<Orv::Entity> namedChildEntity(const AgentSm& sm, const Velto::String& path,
                                         const std::string& typeName) {
   const auto dir = lookup<Orv::Dir>(sm, path);
   // The typed lookup gives null both for a missing path and for an entity that is not a
   // directory, so one branch covers both cases.
   if (!dir) {
      passTrace(0, fmt::format("AgentSm::doInitSms: {} is missing or not a directory; "
                               "no {} \"{}\" in it",
                               path, typeName, namedChildName));
      return nullptr;
   }
   const Velto::String name(namedChildName);
   // An existing child is kept as it is, so a second call creates nothing and journals no
   // creation. The note is written before createEntity, which places it ahead of anything the
   // creation itself sets off.
   if (!dir->entityPtrHas(name)) {
      Siblings::Journal::instance().noteIs(
          "Orv::Dir", Siblings::Journal::id(dir),
          fmt::format("createEntity({}, \"{}\")", typeName, namedChildName));
      dir->createEntity(Orv::TypeRegistry::instance().type(typeName), name);
   }
   // Read back from the directory, so a child found and a child just created are returned the same
   // way.
   return dir->entityPtr(name);
}

// The level gates the journal as well as the trace, so two journals compare only if they were
// taken at the same trace levels. Callers that format their text pay for it even when the level is
// off.
void passTrace(int level, std::string_view text) {
   if (agentSmTrace().enabled(level)) {
      Siblings::Journal::instance().traceIs(static_cast<std::uint32_t>(level), text);
      agentSmTrace().traceText(level, text);
   }
}

void stageBegins(int stage) {
   Siblings::Journal::instance().noteIs(passType, nullptr,
                                        fmt::format("stage {}", stage));
}

// Reached only after stage 18 has returned, so a journal without "end" belongs to a pass that did
// not finish.
void passEnds() {
   Siblings::Journal::instance().noteIs(passType, nullptr, "end");
}

void gateSkipped(std::string_view gate) {
   Siblings::Journal::instance().noteIs(passType, nullptr,
                                        fmt::format("skipped: {}", gate));
}

// A stage whose steps are still to come says so, as every operation not
// built yet does.
void stageNotBuilt(int stage) {
   // The stage mark comes first, so the journal keeps its numbering. Stage 12, for example, would
   // leave "stage 12" and then "not built yet", and trace "AgentSm::doInitSms stage 12: not built
   // yet".
   stageBegins(stage);
   Siblings::Journal::instance().noteIs(passType, nullptr, "not built yet");
   traceNotBuiltYet(fmt::format("AgentSm::doInitSms stage {}", stage),
                    NotBuiltKind::startStep);
}

// The stages whose steps are still to come: each marks where it stands.
void stage8(AgentSm& sm, PassValues&) {
   stageBegins(8);
   // Both slots are copied before doInitInterruptData runs, because journalMadeByPlatform reports
   // an object only if it differs from the earlier one. Holding the old objects also keeps their
   // addresses from being reused, which would make a new object look unchanged.
   const auto data = sm.interruptData();
   const auto handler = sm.zelkHandlerSm();
   sm.doInitInterruptData();
   using Siblings::Journal;
   const auto made = sm.interruptData();
   // The argument list is built before the callee checks for null, so the name needs its own guard
   // here.
   journalMadeByPlatform(data, made,
                         {Journal::input("name", made ? made->name() : Velto::String())});
   // Journaled second because the handler lists the interrupt data among its inputs, and a reader
   // should meet that object first.
   journalMadeByPlatform(handler, sm.zelkHandlerSm(),
                         {Journal::input("interruptStatus", sm.zelkInterruptStatus()),
                          Journal::input("interruptData", sm.interruptData()),
                          Journal::input("quietPeriod", sm.interruptQuietPeriod())});
}

} // namespace CreationPass

void AgentSm::doInitSms() {
   using namespace CreationPass;
   passTrace(8, "AgentSm::doInitSms");
   // An object that must outlive the pass needs another holder, such as a slot of AgentSm or a
   // state machine that took it as input.
   PassValues pass;
   // A stage cannot be moved freely. Stage 5 makes the table mounter that the counter-key tables
   // of stages 7, 10, 11, 12 and 16 go through, and the pseudowire collections of stage 14 are
   // taken again by stage 16.
   stage1(*this, pass);
   stage2(*this, pass);
   stage3(*this, pass);
   stage4(*this, pass);
   stage5(*this, pass);
   stage6(*this, pass);
   stage7(*this, pass);
   stage8(*this, pass);
   stage9(*this, pass);
   stage10(*this, pass);
   stage11(*this, pass);
   stage12(*this, pass);
   stage13(*this, pass);
   stage14(*this, pass);
   stage15(*this, pass);
   stage16(*this, pass);
   stage17(*this, pass);
   stage18(*this, pass);
   // Where the last stage ends for a reader of the journal.
   passEnds();
   // The pass values are released here, with `pass`.
}

} // namespace Hardware::ZelkTunnel

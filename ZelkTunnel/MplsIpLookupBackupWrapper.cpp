// The MPLS IP-lookup backup wrapper and its start sequence: seven
// shared-memory tables, the entities it looks up, the local LFIBs and
// statuses that connect its state machines, and its members in the order
// their inputs need them.
#include "ZelkTunnel/MplsIpLookupBackupWrapper.h"

#include "Cordb/Cell.h"
#include "Cordb/EntityManager.h"
#include "HardwareZelk/Status.h"
#include "Orv/Trace.h"
#include "OrvSharedMem/EntityManager.h"
#include "Qok/TaskScheduler.h"
#include "SchanAccel/Coprocessor.h"
#include "Siblings/Journal.h"
#include "Siblings/Sem.h"
#include "Siblings/Startup.h"
#include "ZelkTunnel/ZelkTunnelAgentSmHelpers.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "ZelkTunnelJournaledSteps.h"
#include "generated/Evpn.EvpnStatus.h"
#include "generated/Evpn.MplsConfig.h"
#include "generated/Interface.AllIntfStatusDir.h"
#include "generated/Interface.AllIntfStatusLocalDir.h"
#include "generated/Interface.EthIntfStatusDir.h"
#include "generated/Lif.LifAppConfigDir.h"
#include "generated/Lif.LifAppStatusDir.h"
#include "generated/Mdb.SemTableConfig.h"
#include "generated/Mdb.SemTableMapper.h"
#include "generated/Mdb.SemTableStatus.h"
#include "generated/Mlag.Status.h"
#include "generated/MplsDecap.gen.h"
#include "generated/MplsIpLookupBackupWrapper.byname.h"
#include "generated/Pseudowire.HwVplsPwConfig.h"
#include "generated/Pseudowire.LabelToPwIntfId.h"
#include "generated/Routing.MplsLfibCounterPtrAllocationConfig.h"
#include "generated/Routing.MplsLfibCounterPtrAllocationStatus.h"
#include "generated/Routing.PropagationStatus.h"
#include "generated/Routing.Routing6_Hardware_RouteStatus.h"
#include "generated/Routing.Routing_Hardware_RouteStatus.h"
#include "generated/Tunnel.MplsDecapConfig.h"
#include "generated/Tunnel.MplsDecapStatus.h"
#include "generated/VlanTrans.Table.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <variant>

namespace Hardware::ZelkTunnel {

namespace {

struct UnitTypes {
   // Must stay ahead of the descriptor, whose initializer registers it in this module.
   Orv::TypeModule module{"MplsIpLookupBackupWrapper"};
   // Built only from its inputs, never by name alone.
   const Orv::TypeDescriptor* wrapper =
       module.typeIs(std::make_unique<Orv::TypeDescriptor>(
           "Hardware::ZelkTunnel::MplsIpLookupBackupWrapper", nullptr));
};

const UnitTypes& unitTypes() {
   // The local static is built on the first call, whether that comes from the load-time reference
   // below or from an earlier caller in another unit.
   static const UnitTypes types;
   return types;
}

[[maybe_unused]] const UnitTypes& typesAtLoad = unitTypes();

constexpr const char* wrapperType = "Hardware::ZelkTunnel::MplsIpLookupBackupWrapper";
// Serves both as the level tested before the mount text is formatted and as the level it is
// written at, so the two cannot disagree.
constexpr int mountTraceLevel = 8;
// The two gates in handleInitialized() compare the oldest FAP with these: jericho2 for the non-DF
// machine, jericho for the IPv6 pair. Any other type passes neither gate.
constexpr Hardware::Zelk::FapType jericho{2};
constexpr Hardware::Zelk::FapType jericho2{3};

ZELK_CACHED_TOGGLE(ZelkEvpnDualEncapDciAaMh, "ZelkLib.json")

// What the wrapper holds once its sequence has run, for whoever reads the
// journal (the runner shows it under the stage that built the wrapper): its
// members, by reflection, in declaration order.
std::string heldMembers(const MplsIpLookupBackupWrapper& w) {
   std::string text = "members:";
   // Attribute ids are consecutive from 130, so the loop visits orvAttrCount of them; a count of
   // 40 would mean ids 130 to 169.
   for (Orv::AttrId id = 130; id < 130 + MplsIpLookupBackupWrapper::orvAttrCount; ++id) {
      const auto& attr = MplsIpLookupBackupWrapper::orvAttr(id);
      // Inputs were handed in and operations hold nothing, so neither says what the sequence
      // built.
      if (attr.kind == Orv::AttrKind::input || attr.kind == Orv::AttrKind::op) {
         continue;
      }
      const auto value = w.orvAttrRead(id);
      // Two tests are needed: get_if gives null when the attribute holds some other kind of value,
      // and the pointer it finds may itself be null. A member left unset by a closed gate is
      // therefore missing from the text, which is how the journal shows which gates were open.
      const auto* held = std::get_if<Velto::Ptr<const Orv::PtrInterface>>(&value);
      if (held && *held) {
         text += fmt::format(" {}", attr.name);
      }
   }
   return text;
}

// The chip generation at one of the sequence's two gates; a wrapper built
// without a chip status stops there, naming the gate.
Hardware::Zelk::FapType generationAt(const MplsIpLookupBackupWrapper& w, int line,
                                     const char* gate) {
   // The caller passes its own line, so that a failure points at the gate and not at this helper.
   // The read after the check relies on the assertion not returning.
   const auto status = w.zelkStatus();
   if (!status) {
      assertionFailedIn(ZelkSource::mplsIpLookupBackupWrapper, "zelkStatus()", line,
                        "void Hardware::ZelkTunnel::MplsIpLookupBackupWrapper::"
                        "handleInitialized()",
                        gate);
   }
   return status->oldestFapInSystem();
}

} // namespace

const Orv::TypeModule& mplsIpLookupBackupWrapperTypeModule() {
   return unitTypes().module;
}

const Orv::TypeDescriptor* MplsIpLookupBackupWrapper::fwkType() const noexcept {
   return unitTypes().wrapper;
}

// The whole start sequence runs inside the constructor, so a wrapper that a caller gets hold of
// had a SEM table mapper and a chip status; lacking either, construction fails.
MplsIpLookupBackupWrapper::MplsIpLookupBackupWrapper(
    ORV_INPUT_PARAMS_Hardware_ZelkTunnel_MplsIpLookupBackupWrapper)
    : ORV_INPUT_INITS_Hardware_ZelkTunnel_MplsIpLookupBackupWrapper {
   // A throw leaves through here: the members stored so far and the inputs
   // are released as any half-built object's are.
   handleInitialized();
}

// No guard: a second run (only reflection asks for one) mounts and looks up
// again and replaces every member but the three whose creators keep what
// they hold; the replaced ones are not switched off.
void MplsIpLookupBackupWrapper::handleInitialized() {
   using Steps::constructedOn;
   using Steps::controlValue;
   using Steps::journaledFetch;
   using Steps::journaledMount;
   using Steps::journaledMountOnly;
   using Steps::lookup;

   // Without a state database nothing is mounted or found, and every entity
   // reaches its state machine as null, as in the creation pass.
   const auto sharedMem = OrvSharedMem::getEntityManager(em());

   // The text is formatted only when the level is enabled, and the same string goes to the journal
   // and to the trace.
   if (agentSmTrace().enabled(mountTraceLevel)) {
      const auto text = fmt::format("{} handleInitialized(): handleInitialized "
                                    "Mouting kresh routing/multicast/mpls/decapconfig",
                                    sourcePathOf(ZelkSource::mplsIpLookupBackupWrapper));
      Siblings::Journal::instance().traceIs(mountTraceLevel, text);
      agentSmTrace().traceText(mountTraceLevel, text);
   }
   // The two multicast decap tables are mounted first and fetched by path afterwards, in two
   // separate steps. The path and the type name given here have to agree with the path and the
   // template argument of the matching fetch below.
   journaledMountOnly(sharedMem, "routing/multicast/mpls/decapconfig",
                      "Kresh::Multicast::Tunnel::DecapConfig", 0,
                      {{.name = "mplsDecapConfig", .size = 1024, .option = false}});
   journaledMountOnly(sharedMem, "routing/multicast/mpls/decapstatus",
                      "Kresh::Multicast::Tunnel::DecapStatus", 0,
                      {{.name = "mplsDecapStatus", .size = 1024, .option = false}});
   // Both results are used twice, by the ZelkMplsDecapSm and by the Ixo::MplsDecapSm at the end,
   // so the two machines work on the same tables.
   const auto mcastDecapConfig = journaledFetch<Kresh::Multicast::Tunnel::DecapConfig>(
       sharedMem, "sharedMem", "routing/multicast/mpls/decapconfig");
   const auto mcastDecapStatus = journaledFetch<Kresh::Multicast::Tunnel::DecapStatus>(
       sharedMem, "sharedMem", "routing/multicast/mpls/decapstatus");

   // These five entities are looked up and not mounted, and all of them go to the ZelkMplsDecapSm.
   // They have to be found before it is built, since it receives them as construction inputs.
   const auto qosMapAssociationConfig = lookup<QosLib::QosMapAssociationConfig>(
       *this, "qos/qosMapConfig/dscpToTcMap/mplsVrf");
   const auto decapPerQosMapConfig = lookup<Hardware::Zelk::DecapPerQosMapConfig>(
       *this, "hardware/zelk/qos/config/decapPerQosMapConfig");
   const auto decapPerQosMapStatus = lookup<Hardware::Zelk::DecapPerQosMapStatus>(
       *this, "hardware/zelk/qos/status/decapPerQosMapStatus");
   const auto vrfQosMapConfig =
       lookup<Mpls::VrfQosMapConfig>(*this, "routing/mpls/vrfLabel/qosMap/input/cli");
   const auto vrfQosMapHwStatus =
       lookup<Mpls::VrfQosMapHwStatus>(*this, "routing/hardware/mpls/qosMap/status");

   // Taken outside the gate, as the VLAN member below is created outside it: both steps happen on
   // every chip and with either toggle setting, and only the machine itself is conditional.
   const auto nonDfControl = controlValue();
   mplsDciNonDfVlanIs();
   // The chip status is read only when the toggle lets the machine exist.
   if (toggleZelkEvpnDualEncapDciAaMhEnabled()) {
      // With the toggle on, any chip other than jericho2 passes through here with the member left
      // unset, which is a normal outcome; only a missing status is a failure.
      if (generationAt(*this, __LINE__, "the EVPN DCI non-DF gate") == jericho2) {
         ByName::mplsDciNonDfSmIs(*this, {.control = nonDfControl});
      }
   }

   // The creation pass makes the SEM table mapper before this wrapper; one
   // built without it stops here rather than read through a null.
   const auto mapper = semTableMapper();
   if (!mapper) {
      assertionFailedIn(ZelkSource::mplsIpLookupBackupWrapper, "semTableMapper()",
                        __LINE__,
                        "void Hardware::ZelkTunnel::MplsIpLookupBackupWrapper::"
                        "handleInitialized()");
   }
   // Config and status are asked for with the same entry type, so the decap machine gets a
   // matching pair for one SEM table.
   const auto iSemTableStatus =
       mapper->iSemTableStatus(ISemEntryType::mplsIpLookupBackup);
   const auto iSemTableConfig =
       mapper->iSemTableConfig(ISemEntryType::mplsIpLookupBackup);
   // The locals listed here complete what the builder is given through the wrapper itself.
   zelkMplsDecapSmIs(ZelkMplsDecapSm::ZelkMplsDecapSmIs(
       ByName::zelkMplsDecapSm(*this, {.iSemTableConfig = iSemTableConfig,
                                       .iSemTableStatus = iSemTableStatus,
                                       .vrfQosMapConfig = vrfQosMapConfig,
                                       .qosMapAssociationConfig = qosMapAssociationConfig,
                                       .decapPerQosMapConfig = decapPerQosMapConfig,
                                       .decapPerQosMapStatus = decapPerQosMapStatus,
                                       .vrfQosMapHwStatus = vrfQosMapHwStatus,
                                       .mcastDecapConfig = mcastDecapConfig,
                                       .mcastDecapStatus = mcastDecapStatus})));

   // Unlike the first gate, this one reads the chip status whatever the toggle says. With the
   // toggle off, a wrapper without a status gets as far as building the ZelkMplsDecapSm and stops
   // here.
   if (generationAt(*this, __LINE__, "the IPv6 gate") == jericho) {
      // One object is handed to both machines below, along with the same route status and the same
      // control, so that they work on one set of prefix lengths. Giving each its own would cut the
      // link between them.
      const auto prefixLens = Routing::Hardware::prefixLensInExactMatchFactory("");
      const auto route6Status = lookup<Routing6::Hardware::RouteStatus>(
          *this, "routing6/hardware/route/status");
      const auto ipv6Control = controlValue();
      prefixLensInExactMatchMergerSmV6Is(route6Status, prefixLens, ipv6Control);
      mplsDecapIpv6RemSyslogSmIs(mplsDecapConfig(), prefixLens, route6Status,
                                 ipv6Control);
   }

   // Stored now because the last machine of the sequence reads it back through
   // zelkMplsDecapHelper().
   zelkMplsDecapHelperIs(constructedOn<ZelkMplsDecapHelper>(
       ByName::zelkMplsDecapHelper(*this, {.name = "zelkMplsDecapHelper"})));

   // The mounted LFIB is one of the two sources of the merge further down. The machines after the
   // merge are given the merged LFIB and not this one.
   const auto decapLfib = journaledMount<Mpls::LfibStatus>(
       sharedMem, "sharedMem", "mpls/decapLfib", "Mpls::LfibStatus", 3, {});
   // Shared by two machines: the backup machine and the final decap machine both receive this
   // hardware status.
   const auto decapLfibHwStatus = journaledMount<Mpls::LfibHwStatus>(
       sharedMem, "sharedMem", "hardware/mpls/decapLfib", "Mpls::LfibHwStatus", 0,
       {{.name = "unprogrammedRoute", .size = 128, .option = false},
        {.name = "viaSet", .size = 128, .option = false},
        {.name = "mcastVia", .size = 128, .option = false}});
   // The same configuration goes to the route mapping machine and to the backup machine, so both
   // see the same set of lookups.
   const auto ipLookupConfig = journaledMount<Kresh::Ixo::MplsIpLookupConfigCollection>(
       sharedMem, "sharedMem", "hardware/ixo/lfibIpbackupConfig",
       "Kresh::Ixo::MplsIpLookupConfigCollection", 3, {});
   const auto ipLookupStatus = journaledMount<Kresh::Ixo::MplsIpLookupStatusCollection>(
       sharedMem, "sharedMem", "hardware/ixo/lfibIpbackupStatus",
       "Kresh::Ixo::MplsIpLookupStatusCollection", 0,
       {{.name = "ipLookupStatusEntry", .size = 1024, .option = false}});

   // Made locally and not mounted. It links the backup machine and the interface status machine,
   // which must be given this same object; with two separate ones, neither would see what the
   // other does.
   const auto backupIntfStatus =
       constructedOn<Ixo::IpLookupBackupIntfStatusColl>("ipLookupBackupIntfStatus");
   // The local link from the backup machine to the merge: the first receives it as its LFIB and
   // the second as its backup source.
   const auto backupDecapLfib =
       constructedOn<Mpls::LfibStatus>("ipLookupBackupDecapLfib");

   // Of these four lookups, the two interface directories are used twice, by the BFD wrapper and
   // by the interface status machine.
   const auto bfdStatusPeer = lookup<Bfd::StatusPeer>(*this, "bfd/status/peer");
   const auto allIntfStatus =
       lookup<Interface::AllIntfStatusDir>(*this, "interface/status/all");
   const auto allIntfStatusLocal = lookup<Interface::AllIntfStatusLocalDir>(
       *this, Cell::path("interface/status/local", 0));
   const auto mlagStatus = lookup<Mlag::Status>(*this, "mlag/status");

   // Goes to the BFD wrapper as its application status.
   const auto allPeers = constructedOn<Bfd::AppStatus>("ixoMpls-allPeers");
   // The hub of the second half of the sequence: the merge machine takes it as its merged LFIB,
   // and the tracking, consumer and decap machines all take it as input. It has to be one object
   // throughout, or they would follow a table that nothing merges into.
   const auto mergedDecapLfib = constructedOn<Mpls::LfibStatus>("mergedDecapLfib");

   // The three collections are stored on the wrapper before the route mapping machine is built
   // from it. Moved below that step, they would still be unset when the builder is given the
   // wrapper.
   routeToIntfCollIs(constructedOn<Ixo::RouteKeyToIntfIdColl>());
   intfToRouteCollIs(constructedOn<Ixo::IntfIdToRouteKeyColl>());
   bfdIntfRefCountWrapperIs(constructedOn<Ixo::BfdIntfRefCountWrapper>());
   const auto routeMappingControl = controlValue();
   ixoMplsIpLookupRouteMappingSmIs(
       Ixo::MplsIpLookupRouteMappingSm::MplsIpLookupRouteMappingSmIs(
           ByName::mplsIpLookupRouteMappingSm(
               *this, {.configColl = ipLookupConfig, .control = routeMappingControl})));

   // Needed by the BFD wrapper alone, and so it only has to come before that.
   const auto vrfIdMapStatus = journaledMount<Vrf::VrfIdMap::Status>(
       sharedMem, "sharedMem", "vrf/vrfIdMapStatus", "Vrf::VrfIdMap::Status", 2, {});

   // Kept in a local as well as in the member, because the interface status machine needs its
   // status cache a few steps later.
   const auto bfdStatus = constructedOn<Ixo::BfdStatusSmWrapper>(
       ByName::bfdStatusSmWrapper(*this, {.bfdStatusPeer = bfdStatusPeer,
                                          .appStatus = allPeers,
                                          .allIntfStatusDir = allIntfStatus,
                                          .allIntfStatusLocalDir = allIntfStatusLocal,
                                          .vrfIdMapStatus = vrfIdMapStatus}));
   ixoBfdStatusSmWrapperIs(bfdStatus);
   // Configuration, status and hardware status are the shared-memory tables mounted above, while
   // the interface status and the LFIB are local. What this machine produces for the local LFIB
   // reaches the decap machine only by way of the merge.
   ixoMplsIpLookupBackupSmIs(Ixo::MplsIpLookupBackupSm::MplsIpLookupBackupSmIs(
       ByName::mplsIpLookupBackupSm(*this, {.configColl = ipLookupConfig,
                                            .statusColl = ipLookupStatus,
                                            .intfStatusColl = backupIntfStatus,
                                            .lfibStatus = backupDecapLfib,
                                            .lfibHwStatus = decapLfibHwStatus})));
   // Must come after the BFD wrapper, whose status cache is one of the inputs. The interface
   // status collection is the object the backup machine was given just before.
   ixoMplsIpLookupIntfStatusSmIs(
       Ixo::MplsIpLookupIntfStatusSm::MplsIpLookupIntfStatusSmIs(
           ByName::mplsIpLookupIntfStatusSm(*this,
                                            {.bfdStatusCache = bfdStatus->statusCache(),
                                             .allIntfStatusDir = allIntfStatus,
                                             .allIntfStatusLocalDir = allIntfStatusLocal,
                                             .mlagStatus = mlagStatus,
                                             .intfStatusColl = backupIntfStatus})));
   // A fresh control for the merge. The non-DF, route mapping and merge machines each get their
   // own, while the two IPv6 machines share one.
   const auto mergeControl = controlValue();
   // From here on the path is mounted LFIB plus local backup LFIB, then merged LFIB, then the
   // tracking, consumer and decap machines.
   ixoDecapMergeSmIs(
       Ixo::IxoDecapMergeSm::IxoDecapMergeSmIs({.decapLfib = decapLfib,
                                                .backupLfib = backupDecapLfib,
                                                .mergedLfib = mergedDecapLfib,
                                                .control = mergeControl}));
   // Has to be stored before the next step, which reads it back through mplsLfibTrackingStatus(),
   // as the decap machine does later. In the other order both would be handed null.
   mplsLfibTrackingStatusIs(
       constructedOn<Mpls::LfibTrackingStatus>("lfibTrackingStatus"));
   mplsLfibTrackingSmIs(
       Mpls::LfibTrackingSm::LfibTrackingSmIs({.mergedLfib = mergedDecapLfib,
                                               .trackingStatus = mplsLfibTrackingStatus(),
                                               .mode = Mpls::LfibTrackingMode{1},
                                               .name = "decap"}));
   // Takes the merged LFIB alone and depends on none of the tracking objects, so its place matters
   // only in relation to the merged LFIB.
   mplsLfibStatusConsumerSmIs(Mpls::LfibStatusConsumerSm::LfibStatusConsumerSmIs(
       {.lfibStatus = mergedDecapLfib}));
   // Built last because it ties the others together: it takes the stored helper, the multicast
   // tables, the merged LFIB with its tracking status and the hardware status shared with the
   // backup machine. The VRF label inputs are given as explicit nulls, so this machine gets no
   // label entities from the wrapper.
   ixoMplsDecapSmIs(Ixo::MplsDecapSm::MplsDecapSmIs(
       ByName::mplsDecapSm(*this, {.decapHelper = zelkMplsDecapHelper(),
                                   .mcastDecapConfig = mcastDecapConfig,
                                   .mcastDecapStatus = mcastDecapStatus,
                                   .vrfLabelConfig = nullptr,
                                   .vrfLabelStatus = nullptr,
                                   .mergedLfib = mergedDecapLfib,
                                   .lfibTrackingStatus = mplsLfibTrackingStatus(),
                                   .lfibHwStatus = decapLfibHwStatus,
                                   .apiMode = Ixo::DecapSmApiMode{0}})));

   // Noted at the very end because heldMembers() lists only what is set at the time of the call;
   // any earlier and later members would be missing. A sequence that throws leaves no note.
   Siblings::Journal::instance().noteIs(wrapperType, Siblings::Journal::id(this),
                                        heldMembers(*this));
}

} // namespace Hardware::ZelkTunnel

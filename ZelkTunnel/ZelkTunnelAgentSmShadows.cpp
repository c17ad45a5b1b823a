// AgentSm: the construction of the command rings, the table shadows and the
// hardware-access object at start, and the start of the hardware-access
// state machines at the boot stage "ShadowTableReconcile".
#include "Orv/Errors.h"
#include "Siblings/EedbAc.h"
#include "Siblings/HwTableAccess.h"
#include "Siblings/Mdb.h"
#include "Siblings/ProbeTables.h"
#include "Siblings/Startup.h"
#include "ZelkTunnel/MirvaneStaticChunk.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "generated/AgentSm.byname.h"
#include "generated/Capacity.gen.h"
#include "generated/HwTableAccess.gen.h"
#include "generated/Lif.DefaultPortLifMapping.h"
#include "generated/Lif.LifDownloadQueue.h"
#include "generated/Lif.LifIndexToEntry.h"
#include "generated/Lif.OutAcReservedConfig.h"
#include "generated/Lif.OutAcStatus.h"
#include "generated/Mdb.EedbBlockAllocConfig.h"
#include "generated/Mdb.EedbBlockAllocStatus.h"
#include "generated/Mdb.EedbGlobalBlockAllocRecords.h"
#include "generated/Mdb.Gen3SemTracker.h"
#include "generated/Mdb.MdbStatusHelper.h"
#include "generated/Mdb.TableManager.h"
#include "generated/Pseudowire.Capability.h"
#include "generated/Routing.Routing6_Hardware_RouteStatus.h"
#include "generated/Routing.Routing_Hardware_RouteStatus.h"
#include "generated/TapAgg.TapAggFapmask.h"
#include "generated/TapAgg.TapAggPolicyStatus.h"
#include "generated/TapAgg.TapAggTunnelStatus.h"
#include "generated/Tcam.AradTcamHwStatus.h"
#include "generated/Tcam.Ip6VrfSelectionTcamHwStatus.h"
#include "generated/VlanTrans.AradLifSm.h"
#include "generated/VlanTrans.FheiIveSizeRegEntries.h"
#include "generated/VlanTrans.GlemSm.h"
#include "generated/VlanTrans.IvecEntries.h"
#include "generated/VlanTrans.IvectEntries.h"
#include "generated/VlanTrans.OutAcSm.h"
#include "generated/VlanTrans.PortMapToVlanDomainStatus.h"
#include "generated/VlanTrans.VlanDomainMgrSm.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace Hardware::ZelkTunnel {

namespace {

// The one application id for all MDB work here: the table manager, the block-allocation
// configuration and the block-allocation status take it from this constant, so the three name the
// same application.
constexpr ZelkMdb::MdbAppId tunnelMdbAppId = 4;
// Pools are the keys of eedbAcInfo(): a table is stored under its pool and read back by the same
// pool when it is registered with the shadow, so both steps must use the same constant. Nothing is
// stored here under pool 1.
constexpr OutAcPool firstOutAcPool = 0;
constexpr OutAcPool sviEgressOutAcPool = 2;
constexpr EedbBank firstOutAcBank = 1;
constexpr EedbBank sviEgressOutAcBank = 0xFFFFFFFF;

// A table size from the environment, read as strtol(text, nullptr, 10) reads
// it and narrowed to 32 bits as the system does: a text without leading
// digits gives 0, a number beyond the signed range its nearest bound, and the
// signed result is taken as unsigned. Whatever the agent would not have meant
// is traced, never refused. Unset, the chip status's size counts.
std::uint32_t tableSizeFromEnv(const char* variable, std::uint32_t statusSize) {
   // The variable wins whenever it is set, even if its text is unusable: "abc" yields size 0, not
   // statusSize. Only a null result from getenv selects the chip status's size.
   const char* text = std::getenv(variable);
   if (!text) {
      return statusSize;
   }
   char* end = nullptr;
   // strtol sets errno on a range error but does not reset it on success, so an ERANGE left by an
   // earlier call would otherwise be reported as an overflow of this text.
   errno = 0;
   const long parsed = std::strtol(text, &end, 10);
   // Taken straight after the conversion, before another call can change errno. It is needed where
   // long has 32 bits: strtol then returns the bound itself, and the comparisons with lowest and
   // highest could not tell that from a text naming the bound.
   const bool overflow = errno == ERANGE;
   constexpr long lowest = std::numeric_limits<std::int32_t>::min();
   constexpr long highest = std::numeric_limits<std::int32_t>::max();
   // The clamp works on the long value, before the cast, because a plain cast would keep only the
   // low bits. With a 64-bit long, "5000000000" becomes 2147483647 here; cast directly it would
   // give 705032704.
   const auto narrowed = static_cast<std::int32_t>(parsed < lowest    ? lowest
                                                   : parsed > highest ? highest
                                                                      : parsed);
   // Negative values wrap modulo 2^32: "-1" becomes 4294967295. The trace further down prints this
   // unsigned value, which is the one the caller receives.
   const auto size = static_cast<std::uint32_t>(narrowed);
   std::string_view problem;
   // The tests run from the most to the least fundamental, and only the first match is reported.
   // "4096k" parses to 4096, passes the first two tests and is traced for its tail, while 4096 is
   // still used; "-5k" is reported for its tail as well, not for its sign.
   if (end == text) {
      problem = "not a decimal number";
   } else if (overflow || parsed < lowest || parsed > highest) {
      problem = "beyond the signed 32-bit range";
   } else if (*end != '\0') {
      problem = "not a decimal number to its end";
   } else if (narrowed < 0) {
      problem = "negative";
   }
   // An empty problem means that the text was a plain number in range, so nothing is traced. The
   // tracing has no influence on the returned size.
   if (!problem.empty()) {
      agentSmTrace().trace(0, "{}=\"{}\": {}; table size {} used", variable, text,
                           problem, size);
   }
   return size;
}

// The tracker of one SEM table, allocation-tracked, switched on.
Velto::Ptr<Gen3SemTracker> semTracker(std::uint32_t size, std::uint32_t divergentSize,
                                      SemTableType type) {
   // The two sizes share a type, so swapped arguments would compile without complaint. Callers
   // pass the full size first and the divergent size second, whichever of them they read first.
   auto tracker = Orv::Slot::construct<Gen3SemTracker>(Gen3SemTrackerInputs{
       .size = size, .divergentSize = divergentSize, .semTableType = type});
   tracker->hasNotificationActiveIs(true);
   return tracker;
}

} // namespace

// Called by doStartAgent() ahead of doSyncFromShadows() and doInitSms(), so what is built here is
// in place for both. The order inside matters too: objects handed to a table or factory are
// created before it, each table is registered with the common shadow after it is built, and the
// hardware-access object follows once the tables exist.
void AgentSm::doInitCmdRingsAndShadows() {
   agentSmTrace().trace(8, "AgentSm::doInitCmdRingsAndShadows");
   // The agent object always passes its chip status; without one there is no
   // chip to build rings and shadows for.
   if (!zelkStatus()) {
      agentSmTrace().trace(0, "doInitCmdRingsAndShadows: no chip-family status, nothing "
                              "built");
      return;
   }
   // Reads the chip status anew on each call instead of keeping a copy. It dereferences
   // zelkStatus(), so it may only be used below the null check above.
   const auto generation = [this] { return zelkStatus()->oldestFapInSystem(); };

   // The rings of the hardware-access object, each at enqueue version 1.
   hwTableAccessCmdRingsIs(*this,
                           [](const HwTableAccessCmdRing& ring,
                              const Velto::Ptr<SchanAccel::CmdRingConfig>& config) {
                              // Only rings flagged in their description get this setting; the
                              // others keep the default of their configuration. The enqueue
                              // version is set last for both kinds.
                              if (ring.ignoresCompletedCmds) {
                                 config->ignoreCompletedCmdsIs(true);
                              }
                              config->enqueueVersionIs(1);
                           });

   // Has to precede the EEDB, GLEM and PPMC tables, whose factories receive fapRevProperties() as
   // an argument.
   fapRevPropertiesIs();
   lifIndexToEntryIs("ZelkTunnelLifIndexToEntry");
   wellKnownLifIndexToEntryIs("ZelkTunnelWellKnownLifIndexToEntry");
   outAcReservedConfigIs("outAcReservedConfig");
   outAcStatusIs("outAcStatus");

   // Computed once and passed to each EEDB table factory below, so the first pool and the SVI
   // egress pool are built with the same limit. The second argument tells whether the narrowing
   // FAP type is listed in the chip status.
   const std::uint32_t outAcMaxEntries = EedbAcMaxEntries::maxEntriesPerFap(
       generation(), zelkStatus()->fapTypeListed(EedbAcMaxEntries::narrowingFapType));

   // The capability entity is looked up by the agent object; without one
   // there is nothing to publish on.
   if (const auto& pw = routingHwPwCapability()) {
      // Two of the capabilities hold for both generations, the other four for Jericho2 alone. On
      // Jericho, MPLS pseudowires and flow labels are published as supported and the rest as
      // false; on any generation but these two, all six are published as false, so no earlier
      // value survives.
      const bool gen2Or3 = generation() == Hardware::Zelk::fapTypeJericho_ ||
                           generation() == Hardware::Zelk::fapTypeJericho2_;
      pw->mplsPseudowireSupportedIs(gen2Or3);
      pw->mplsStaticPseudowireSupportedIs(generation() ==
                                          Hardware::Zelk::fapTypeJericho2_);
      pw->mplsPwachDecapSupportedIs(generation() == Hardware::Zelk::fapTypeJericho2_);
      pw->flowLabelSupportedIs(gen2Or3);
      pw->pwDecapDscpQosMapSupportedIs(generation() == Hardware::Zelk::fapTypeJericho2_);
      pw->pwDecapCosQosMapSupportedIs(generation() == Hardware::Zelk::fapTypeJericho2_);
   }

   mdbTableManagerIs(
       ZelkMdb::tableManagerFactory(tunnelMdbAppId, zelkStatus(), mdbStatus(), nullptr));
   // Runs before the in-LIF capacity and the LEM shadow are built, since both are handed
   // mdbCapabilitiesMockStatus(). On other generations this function does not start the state
   // machine, and they get whatever the accessor holds.
   if (generation() == Hardware::Zelk::fapTypeJericho2_) {
      startMdbCapabilitiesMockSm();
   }
   inLifCapacityIs({.status = zelkStatus(),
                    .capabilitiesStatus = mdbCapabilitiesMockStatus(),
                    .flag = false,
                    .count = 0});

   tapAggPolicyStatusIs(lookupIn<Hardware::Zelk::Rilf::TapAggPolicyStatus>(
       em(), "hardware/zelk/acl/tapAggPolicyStatus"));
   tapAggTunnelStatusIs(lookupIn<Hardware::Zelk::Rilf::TapAggTunnelStatus>(
       em(), "hardware/zelk/tunnel/tapagg"));

   // The object is created first and then filled through its accessor: the normal mask stays as
   // default-constructed, while the tap aggregation mask covers all FAPs.
   tapAggFapmaskIs();
   tapAggFapmask()->normalFapmaskIs(SchanAccel::Fapmask());
   tapAggFapmask()->tapAggFapmaskIs(SchanAccel::Fapmask::allFaps());

   // The common collection of the tables. Each tableIs() call below adds one table to it, so a
   // table that is built but not passed to it would not be part of this shadow.
   const Velto::Ptr<SchanAccel::HwShadow> shadow = hwShadowIs("ZelkTunnelShadow");

   // The SEM trackers are set for Jericho alone; on other generations this function leaves all
   // three unset, and code that uses them must allow for that.
   if (generation() == Hardware::Zelk::fapTypeJericho_) {
      // ISEM A and B read the divergent size first; ESEM reads its one
      // variable twice.
      for (const auto type : {SemTableType{10}, SemTableType{11}}) {
         // Both passes of the loop read the same variables and the same chip status fields, so one
         // setting sizes trackers A and B alike. An unusable text is therefore traced once per
         // pass.
         const auto divergent = tableSizeFromEnv("ISEM_TABLE_DIVERGENT_SIZE",
                                                 zelkStatus()->isemDivergentSize());
         const auto size = tableSizeFromEnv("ISEM_TABLE_SIZE", zelkStatus()->isemASize());
         auto tracker = semTracker(size, divergent, type);
         // Type 10 goes to slot A and type 11 to slot B. The else branch takes whatever is not
         // type 10, so a further type in the loop would overwrite tracker B.
         if (type == SemTableType{10}) {
            iSemATrackerIs(tracker);
         } else {
            iSemBTrackerIs(tracker);
         }
      }
      // Size and divergent size come from the same source and end up equal: with ESEM_TABLE_SIZE
      // set to 8192, the tracker gets 8192 for both.
      const auto esemSize = tableSizeFromEnv("ESEM_TABLE_SIZE", zelkStatus()->esemSize());
      const auto esemDivergent =
          tableSizeFromEnv("ESEM_TABLE_SIZE", zelkStatus()->esemSize());
      eSemTrackerIs(semTracker(esemSize, esemDivergent, SemTableType{14}));
   }

   shadow->tableIs(ByName::epniIsidShadowIs(*this, {.name = "arad-epni-isid"}));
   // Creates the holder that the acInfoIs() calls below fill; it must exist before the first of
   // them.
   eedbAcInfoIs();
   // Both branches fill the same pool and bank, so the registration that follows need not know
   // which factory built the table.
   if (generation() == Hardware::Zelk::fapTypeJericho2_) {
      eedbAcInfo()->acInfoIs(firstOutAcPool, firstOutAcBank,
                             j2EedbAcTableFactory("j2-eedb-ac", zelkStatus(),
                                                  fapRevProperties(), outAcMaxEntries));
   } else {
      eedbAcInfo()->acInfoIs(firstOutAcPool, firstOutAcBank,
                             jerichoEedbAcTableFactory("arad-eedb-ac", zelkStatus(),
                                                       fapRevProperties(),
                                                       outAcMaxEntries));
   }
   shadow->tableIs(eedbAcInfo()->acInfo(firstOutAcPool)->table());
   // The second pool exists only where this predicate holds for the chip. Code that looks up
   // sviEgressOutAcPool elsewhere must expect it to be absent.
   if (sviEgressOutAcShadowBuilt(zelkStatus())) {
      eedbAcInfo()->acInfoIs(sviEgressOutAcPool, sviEgressOutAcBank,
                             jerichoEedbAcTableFactory("arad-eedb-ac-sviegress",
                                                       zelkStatus(), fapRevProperties(),
                                                       outAcMaxEntries));
      shadow->tableIs(eedbAcInfo()->acInfo(sviEgressOutAcPool)->table());
   }
   shadow->tableIs(ByName::evecShadowIs(*this, {.name = "arad-evec"}));
   // The queue is created before the LIF shadow and attached after it, because lifShadow() has
   // nothing to attach to until lifShadowIs() has run.
   lifDownloadQueueIs();
   shadow->tableIs(ByName::lifShadowIs(*this, {.name = "arad-lif"}));
   lifShadow()->lifDownloadQueueIs(lifDownloadQueue());
   {
      const auto ivecEntries =
          lookupIn<IvecEntries>(em(), "hardware/zelk/tunnel/ivecEntries");
      shadow->tableIs(
          ByName::ivecShadowIs(*this, {.name = "ivec", .ivecEntries = ivecEntries}));
   }
   {
      // Unlike the neighbouring entries, which are looked up in the entity manager, this
      // collection is constructed here. Its notifications are switched on before the shadow
      // receives it.
      auto regEntries = Orv::Slot::construct<FheiIveSizeRegEntries>();
      regEntries->hasNotificationActiveIs(true);
      shadow->tableIs(ByName::fheiIveSizeShadowIs(
          *this, {.name = "fheiIveSize", .fheiIveSizeRegEntries = regEntries}));
   }
   {
      const auto ivectEntries =
          lookupIn<IvectEntries>(em(), "hardware/zelk/tunnel/ivectEntries");
      shadow->tableIs(
          ByName::ivectShadowIs(*this, {.name = "ivect", .ivectEntries = ivectEntries}));
   }
   shadow->tableIs(ByName::tpidShadowIs(*this, {.name = "tpid"}));
   pmToVdStatusIs();
   shadow->tableIs(ByName::iVlanDomainShadowIs(*this, {.name = "arad-ivd"}));
   aradTcamHwStatusIs("tcamHwRouteStatus");
   shadow->tableIs(ByName::tcamZeroTableIs(*this, {.name = "arad-tunnel-term-0-tcam"}));
   shadow->tableIs(ByName::tunnelTerminationTcamActionShadowIs(
       *this, {.name = "arad-tunnel-term-1-action"}));
   shadow->tableIs(
       ByName::tunnelTerminationTcamShadowIs(*this, {.name = "arad-tunnel-term-2-tcam"}));
   ip6VrfSelectionTcamHwStatusIs("ip6VrfSelectionTcamHwStatus");
   shadow->tableIs(
       ByName::ip6VrfSelectionActionShadowIs(*this, {.name = "ip-vrf-select-action"}));
   shadow->tableIs(
       ByName::ip6VrfSelectionTcamShadowIs(*this, {.name = "ip-vrf-select-tcam"}));
   {
      const auto mapping = lookupIn<DefaultPortLifMapping>(
          em(), "hardware/zelk/tunnel/defaultPortLif/mapping");
      shadow->tableIs(ByName::defaultPortLifShadowIs(
          *this, {.name = "default-port-lif", .defaultPortLifMapping = mapping}));
   }
   shadow->tableIs(ByName::lifProfileAttrTableIs(*this, {.name = "lifProfile-attr"}));
   // The factory result is stored in the agent first and then registered through the accessor, so
   // the shadow and the later syncShadow() call work on the same object.
   glemShadowIs(createGlemTable(zelkStatus(), fapRevProperties()));
   shadow->tableIs(glemShadow());
   // Evaluated once and reused for the sync below, so that step runs exactly when the table was
   // created here. Without it, ppmcShadow() would be dereferenced on chips that have no such
   // table.
   const bool ppmc = ppmcShadowBuilt(zelkStatus());
   if (ppmc) {
      ppmcShadowIs(createPpmcTable(zelkStatus(), fapRevProperties()));
      shadow->tableIs(ppmcShadow());
   }
   // The capabilities status passed here comes from the state machine started above on Jericho2.
   // Only the IPv4 route status is supplied; the IPv6 one is deliberately null.
   ByName::lemShadowIs(*this, {.name = "lem-table",
                               .capabilitiesStatus = mdbCapabilitiesMockStatus(),
                               .auditName = "ZelkTunnel-LemTableAuditBuffer",
                               .routeStatus = routingHwRouteStatus(),
                               .route6Status = nullptr,
                               .readOnly = false});
   shadow->tableIs(lemShadow());

   tableManagerIs({.name = "ZelkTunnel", .chunk = nullptr, .first = 0, .second = 0});
   semShadowIs("SemShadow");

   // The name is the agent base's name with a fixed suffix: a base called "Tunnel" gives
   // "TunnelHwTableAccess". Without an agent base the suffix alone is the name. The state machines
   // are not started here; startHwTableAccessSms() does that later.
   ByName::hwTableAccessIs(
       *this,
       {.name = Velto::String((agentBase() ? agentBase()->name().str() : std::string()) +
                              "HwTableAccess"),
        .copStatus = bcmaccelCopStatus(),
        .accessHardware = false});

   // These tables are synchronized one by one, after the hardware-access object has been created.
   // The PPMC table takes part only if it was built above.
   lemShadow()->syncShadow(false);
   glemShadow()->syncShadow(false);
   if (ppmc) {
      ppmcShadow()->syncShadow(false);
   }
   tcamZeroTable()->doInitShadow();

   // The allocation records, configuration and status are set before addMdbTables(), which comes
   // last so that it finds them in place.
   mdbEedbGlobalBlockAllocRecordsIs(lookupIn<ZelkMdb::EedbGlobalBlockAllocRecords>(
       em(), "hardware/zelk/system/status/eedbBlockAllocRecord"));
   mdbEedbBlockAllocConfigIs(lookupIn<ZelkMdb::EedbBlockAllocConfig>(
       em(), "hardware/zelk/mdb/eedbBlockAllocConfig/tunnel"));
   // Without the configuration there is no application to name; the slot
   // stays empty and the MDB tables are built without it.
   if (const auto& config = mdbEedbBlockAllocConfig()) {
      config->appIdIs(tunnelMdbAppId);
   }
   mdbEedbBlockAllocStatusIs(
       ZelkMdb::eedbBlockAllocStatusFactory("ZelkTunnel", tunnelMdbAppId));

   addMdbTables();
}

// Meant to run once, after doInitCmdRingsAndShadows() has created the hardware-access object: the
// check demands that the object exists and that its command-ring wrapper does not yet, which is
// how a second start is noticed.
void AgentSm::startHwTableAccessSms() {
   const auto access = hwTableAccess();
   if (!access || access->cmdRingSmWrapper()) {
      assertionFailedIn(ZelkSource::agentSm, "!hwTableAccess()->cmdRingSmWrapper()",
                        __LINE__,
                        "void Hardware::ZelkTunnel::AgentSm::startHwTableAccessSms()");
   }
   // The hardware-access state machines start first; only then are the startup flags of the LIF,
   // GLEM, VLAN domain and out-AC state machines cleared.
   access->startSms();
   // The start sequence builds what follows before the boot stages; a member
   // missing all the same is passed over rather than dereferenced.
   const auto vt = vlanTrans();
   // A null vlanTrans() yields a null lif, so one test covers both. The GLEM and out-AC steps use
   // the same pattern, and each step is independent: a missing member skips its own flag and no
   // other.
   if (const auto lif = vt ? vt->lifSm() : nullptr) {
      lif->startupDownloadPendingIs(false);
   }
   if (const auto glem = vt ? vt->glemSm() : nullptr) {
      if (const auto alloc = glem->globalOutlifAllocSm()) {
         alloc->startupModeIs(false);
      }
   }
   // Taken from the agent itself and not from vlanTrans(), so this flag is cleared even when
   // vlanTrans() is null.
   if (const auto domains = vlanDomainMgrSm()) {
      domains->startupModeIs(false);
   }
   if (const auto outAc = vt ? vt->outAcSm() : nullptr) {
      if (const auto alloc = outAc->outAcAllocSm()) {
         alloc->startupModeIs(false);
      }
   }
}

} // namespace Hardware::ZelkTunnel

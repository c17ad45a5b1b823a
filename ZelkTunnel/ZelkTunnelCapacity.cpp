// The tunnel table capacity state machine: which tables and features the
// chip generation has, the update pass over the FAPs, a FAP leaving, and the
// figure of each table, table part and out-AC pool.
#include "ZelkTunnel/ZelkTunnelCapacity.h"

#include "Orv/Errors.h"
#include "Orv/Trace.h"
#include "Siblings/EedbAc.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "generated/Lif.ProtectionPointerMgr.h"
#include "generated/Mdb.Gen3SemTracker.h"

#include <fmt/core.h>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace Hardware::ZelkTunnel {

namespace {

// Works out used, free and maximum figures for the tunnel tables and publishes them as rows keyed
// by table, feature and FAP name, plus one system-wide subinterface count. Setup fills the name
// and pool maps first, because registering a table looks its names up there. The oldest FAP type
// then decides which tables enter capacityMap_, and that map drives both the update pass and the
// deletion of rows when a FAP leaves. For each key, capacityTableUsage picks the tracker, MDB,
// out-AC or pointer pool calculation. During a pass, pass_ holds inputs read once for all FAPs;
// outside it the helpers read them afresh.
constexpr const char* ownerName = "ZelkTunnelCapacity";
// The null id is itself accepted by zelkFapId, which rejects only what lies above it.
constexpr std::uint32_t zelkFapIdNull = 2048;
// Entries tracked under this id are added to the figure of the plain ISEM A and ISEM B tables,
// whichever FAP is asked for.
constexpr std::uint32_t sharedSemFap = 127;
// FAPs of this type change the out-AC entries per FAP on the Jericho2 family.

constexpr ZelkMdb::PhysicalTableId mdbISem1 = 0x40;
// These ids must agree with what SemKey::physicalTableIdForKeyType returns, since
// calculateMdbEmUsed matches on them, and calculateMdbEmMax looks the profile's table up by the
// same id.
constexpr ZelkMdb::PhysicalTableId mdbISem2 = 0x41;
constexpr ZelkMdb::PhysicalTableId mdbISem3 = 0x42;
constexpr ZelkMdb::PhysicalTableId mdbESem = 0x25;

// The static reference is bound on the first call, so the handle is looked up by name once and not
// at each trace.
Orv::TraceHandle& capacityTrace() {
   static Orv::TraceHandle& handle = Orv::TraceHandle::named("ZelkTunnelCapacity");
   return handle;
}

// Trace text is only built when someone reads it: the update pass runs for
// every FAP and table on every refresh.
bool tracing(int level) noexcept {
   return capacityTrace().heard(level);
}

// The chip-family FAP id of a figure. The whole value is checked, never its
// low bits alone, so a large id cannot pass for a small one.
std::uint32_t zelkFapId(std::uint32_t fapId) {
   // 2048 passes and 2049 throws. During the update pass the RangeException is caught per FAP, so
   // a bad id costs that FAP its rows and not the whole pass.
   if (fapId > zelkFapIdNull) {
      Orv::throwRangeException(
          "Hardware::Zelk::FapId::value < Hardware::Zelk::FapId::min "
          "or > Hardware::Zelk::FapId::null not allowed");
   }
   return fapId;
}

// Stops at zero instead of wrapping: 5 less 3 gives 2, while 3 less 5 gives 0 and not a figure
// near four billion.
std::uint32_t saturatingSub(std::uint32_t a, std::uint32_t b) noexcept {
   return a > b ? a - b : 0;
}

// An unsigned sum that wrapped is smaller than its operands, which is how the overflow shows.
// 0xFFFFFFFF plus 2 wraps to 1, so the result is held at 0xFFFFFFFF.
std::uint32_t saturatingAdd(std::uint32_t a, std::uint32_t b) noexcept {
   const std::uint32_t sum = a + b;
   return sum < a ? 0xFFFFFFFFu : sum;
}

// Being noreturn, it lets callers use a pointer straight after the check that guards it. An empty
// reason is passed on as null, not as an empty string.
[[noreturn]] void capacityAssert(const char* expr, int line, const std::string& why) {
   assertionFailedIn(ZelkSource::capacity, expr, line, nullptr,
                     why.empty() ? nullptr : why.c_str());
}

std::uint32_t poolNumber(OutAcPool pool) noexcept {
   return static_cast<std::uint32_t>(pool);
}

} // namespace

ZelkTunnelCapacitySm::ZelkTunnelCapacitySm(
    ORV_INPUT_PARAMS_Hardware_ZelkTunnel_ZelkTunnelCapacitySm)
    : Hardware::Capacity::CapacityHelper(capacityStatus, clock, name, zelkSystemStatus)
    , ORV_INPUT_INITS_Hardware_ZelkTunnel_ZelkTunnelCapacitySm
    , owner_(ownerName) {
   // Runs once the inputs and owner_ are set. The qualified name fixes the call to this class's
   // version, as a constructor cannot reach an override in a derived class anyway.
   ZelkTunnelCapacitySm::handleInitialized();
}

// Notifications go off and the reactors are marked before the feature maps are released, so the
// maps are still there while the base class carries out both steps.
ZelkTunnelCapacitySm::~ZelkTunnelCapacitySm() {
   hasNotificationActiveIs(false);
   orvDoZombieReactors(true);
   capacityMapDelAll();
}

void ZelkTunnelCapacitySm::hasNotificationActiveIs(bool active) {
   // A repeated value returns early, so the base class hears of changes only. The destructor can
   // therefore call this whether or not notifications are still on.
   if (hasNotificationActive() == active) {
      return;
   }
   Hardware::Capacity::CapacityHelper::hasNotificationActiveIs(active);
}

void ZelkTunnelCapacitySm::orvDoZombieReactors(bool mark) {
   if (mark == markedForDeletion()) {
      return;
   }
   // The base class does its work before the mark is recorded. With the mark set first, a nested
   // call would return early while that work was still under way.
   Hardware::Capacity::CapacityHelper::orvDoZombieReactors(mark);
   markedForDeletionIs(mark);
}

const Orv::TypeDescriptor* ZelkTunnelCapacitySm::fwkType() const noexcept {
   // The number is the position of this class in the name list of CapacityTypes, counted from
   // zero; the two must move together.
   return capacityType(7);
}

// ---- the maps -----------------------------------------------------------

Velto::Ptr<const CapacityTableFeatureMap>
ZelkTunnelCapacitySm::capacityMap(CapacityTable t) const {
   // Gives null for a table that was not registered and, unlike capacityMapIs, adds no entry.
   auto it = capacityMap_.find(t);
   return it == capacityMap_.end()
              ? nullptr
              : Velto::Ptr<const CapacityTableFeatureMap>(it->second);
}

// Finds or creates. A table already present keeps its map and the features gathered so far, so
// repeated registration adds to it instead of starting over.
Velto::Ptr<CapacityTableFeatureMap> ZelkTunnelCapacitySm::capacityMapIs(CapacityTable t) {
   auto it = capacityMap_.find(t);
   if (it != capacityMap_.end()) {
      return it->second;
   }
   Velto::Ptr<CapacityTableFeatureMap> m(new CapacityTableFeatureMap(t));
   // Notifications are switched on before the map is stored, so entries created here are active by
   // the time a lookup can find them.
   m->Orv::PtrInterface::hasNotificationActiveIs(true);
   capacityMap_.emplace(t, m);
   return m;
}

Velto::Ptr<CapacityTableFeatureMap>
ZelkTunnelCapacitySm::capacityMapDel(CapacityTable t) {
   auto it = capacityMap_.find(t);
   if (it == capacityMap_.end()) {
      return nullptr;
   }
   // The pointer is moved out before the erase destroys its slot, so the returned map stays alive
   // for the caller. Null means there was nothing to remove.
   Velto::Ptr<CapacityTableFeatureMap> m = std::move(it->second);
   capacityMap_.erase(it);
   return m;
}

void ZelkTunnelCapacitySm::capacityMapDelAll() noexcept {
   capacityMap_.clear();
}

void ZelkTunnelCapacitySm::tableMapIs(CapacityTable t, const Velto::String& n) {
   // Assigning through the index replaces an earlier name, so the last one set wins.
   tableMap_[t] = n;
}

Velto::String ZelkTunnelCapacitySm::tableMapDel(CapacityTable t) {
   auto it = tableMap_.find(t);
   if (it == tableMap_.end()) {
      return {};
   }
   // The name is taken out before the erase, which ends the life of the stored string. An unknown
   // table gives an empty string.
   Velto::String old = std::move(it->second);
   tableMap_.erase(it);
   return old;
}

void ZelkTunnelCapacitySm::featureMapIs(CapacityFeature f, const Velto::String& n) {
   featureMap_[f] = n;
}

Velto::String ZelkTunnelCapacitySm::featureMapDel(CapacityFeature f) {
   auto it = featureMap_.find(f);
   if (it == featureMap_.end()) {
      return {};
   }
   Velto::String old = std::move(it->second);
   featureMap_.erase(it);
   return old;
}

void ZelkTunnelCapacitySm::outAcPoolMapIs(CapacityFeature f, OutAcPool pool) {
   outAcPoolMap_[f] = pool;
}

OutAcPool ZelkTunnelCapacitySm::outAcPoolMapDel(CapacityFeature f) {
   auto it = outAcPoolMap_.find(f);
   if (it == outAcPoolMap_.end()) {
      // With no mapping the result is the common pool, the same value that removing a mapping to
      // the common pool gives, so the result alone does not tell the two cases apart.
      return outAcCommonPool;
   }
   const OutAcPool old = it->second;
   outAcPoolMap_.erase(it);
   return old;
}

// A table without a name gives an empty string, not an error. The result becomes part of the
// published row key, so names have to be in place before tables are registered or updated.
Velto::String ZelkTunnelCapacitySm::tableName(CapacityTable t) const {
   auto it = tableMap_.find(t);
   return it == tableMap_.end() ? Velto::String() : it->second;
}

Velto::String ZelkTunnelCapacitySm::featureName(CapacityFeature f) const {
   auto it = featureMap_.find(f);
   return it == featureMap_.end() ? Velto::String() : it->second;
}

// ---- registration and the update pass -----------------------------------

void ZelkTunnelCapacitySm::handleInitialized() {
   // All three maps are filled before the base class's handleInitialized runs, since registerTable
   // and the update pass read them.
   tableMapIs(tableMdbISem1, CapacityTableNames::iSem1);
   tableMapIs(tableMdbISem2, CapacityTableNames::iSem2);
   tableMapIs(tableMdbISem3, CapacityTableNames::iSem3);
   tableMapIs(tableISemA, CapacityTableNames::iSemA);
   tableMapIs(tableISemADivergent, CapacityTableNames::iSemADivergent);
   tableMapIs(tableISemB, CapacityTableNames::iSemB);
   tableMapIs(tableISemBDivergent, CapacityTableNames::iSemBDivergent);
   // The MDB and the plain ESEM tables share one published name. initCapacityTableFeatureMaps adds
   // one or the other by chip family, so a single call does not register both under it.
   tableMapIs(tableMdbESem, CapacityTableNames::eSem);
   tableMapIs(tableESem, CapacityTableNames::eSem);
   tableMapIs(tableOutAc, CapacityTableNames::outAc);
   featureMapIs(featureNone, CapacityFeatureStrings::none);
   featureMapIs(featureOutAcCommon, CapacityFeatureStrings::outAcCommon);
   featureMapIs(featureOutAcL3Subinterface, CapacityFeatureStrings::outAcL3SubInterface);
   featureMapIs(featureOutAcSviEgress, CapacityFeatureStrings::outAcSviEgress);
   // featureNone gets no pool here. capacityOutAcTableUsage treats it as the sum over the pools in
   // this map, so an entry added here also enters that sum.
   outAcPoolMapIs(featureOutAcCommon, outAcCommonPool);
   outAcPoolMapIs(featureOutAcL3Subinterface, outAcL3SubinterfacePool);
   outAcPoolMapIs(featureOutAcSviEgress, outAcSviEgressPool);
   Hardware::Capacity::CapacityHelper::handleInitialized();
}

// Records the feature in the table's set, creating the set if needed, then announces the pair
// under its published names. The update pass computes a figure for each feature in that set.
void ZelkTunnelCapacitySm::registerTable(CapacityTable t, CapacityFeature f) {
   capacityMapIs(t)->featureIs(f);
   initCapacityTableFeature(featureName(f), owner_, tableName(t));
}

void ZelkTunnelCapacitySm::initCapacityTableFeatureMaps() {
   capacityTrace().trace(2, "initCapacityTableFeatureMaps");
   const auto& status = zelkSystemStatus();
   // Without a system status the family counts as not Jericho2, so the plain SEM tables are
   // chosen.
   const bool jericho2 =
       status && status->oldestFapInSystem() == Hardware::Zelk::fapTypeJericho2_;
   if (jericho2) {
      for (CapacityTable t :
           {tableMdbISem1, tableMdbISem2, tableMdbISem3, tableMdbESem}) {
         capacityMapIs(t);
      }
   } else {
      for (CapacityTable t : {tableISemA, tableISemADivergent, tableISemB,
                              tableISemBDivergent, tableESem}) {
         capacityMapIs(t);
      }
   }
   // registerTable calls capacityMapIs, which finds the existing entry here and inserts nothing,
   // so the map does not change under the loop.
   for (const auto& [t, m] : capacityMap_) {
      registerTable(t, featureNone);
   }
   capacityMapIs(tableOutAc);
   const bool stillJericho2 =
       status && status->oldestFapInSystem() == Hardware::Zelk::fapTypeJericho2_;
   if (stillJericho2) {
      // Jericho2 has one out-AC figure per FAP. Otherwise there is one per pool, plus featureNone
      // for their sum.
      registerTable(tableOutAc, featureNone);
   } else {
      for (CapacityFeature f : {featureNone, featureOutAcCommon,
                                featureOutAcL3Subinterface, featureOutAcSviEgress}) {
         registerTable(tableOutAc, f);
      }
   }
}

void ZelkTunnelCapacitySm::updateCapacityTable() {
   capacityTrace().trace(8, "updateCapacityTable");
   capacityTrace().trace(8, "Computing Isem and Esem usage");
   struct Figure {
      IxoCapacity::TableKey key;
      CapacityUsageStats stats;
   };
   // Holds the rows of one FAP until all of them are computed. It is declared outside the loop so
   // that its storage is reused from FAP to FAP.
   std::vector<Figure> figures;
   struct PassScope {
      std::optional<PassReads>& reads;
      // Clears pass_ however the function is left, including the early return near the end or an
      // exception. A leftover value would make later single lookups use stale inputs.
      ~PassScope() { reads.reset(); }
   } scope{pass_};
   // Only the MDB tables of the Jericho2 family count the SEM shadow.
   const bool countsSemShadow =
       capacityMap_.count(tableMdbISem1) != 0 || capacityMap_.count(tableMdbISem2) != 0 ||
       capacityMap_.count(tableMdbISem3) != 0 || capacityMap_.count(tableMdbESem) != 0;
   // The type listing and the SEM shadow are read once here and shared by all FAPs of the pass.
   // The shadow is left empty when no MDB table is registered, as only calculateMdbEmUsed reads
   // it.
   pass_ = PassReads{fapType10Listed(),
                     countsSemShadow ? semShadowTables() : SemShadowTables()};
   // A table whose figure needs an input that is not there is left out of
   // the pass, once traced, rather than ending the process.
   std::vector<CapacityTable> tables;
   // The inputs tested do not depend on the FAP, so the filter runs once ahead of the FAP loop and
   // its trace appears once per table.
   for (const auto& [t, m] : capacityMap_) {
      if (const char* missing = missingInput(t)) {
         capacityTrace().trace(2, "updateCapacityTable: {} left out: no {}", tableName(t),
                               missing);
         continue;
      }
      tables.push_back(t);
   }
   // With no system status there are no FAP rows to write, but the subinterface count below is
   // still attempted.
   if (const auto& status = zelkSystemStatus()) {
      for (const auto& [fapName, fapId] : status->fapNameToId()) {
         // A FAP is published whole or not at all: one whose figures cannot
         // be computed is left out with a trace, and the pass goes on with
         // the next FAP.
         figures.clear();
         try {
            for (const CapacityTable t : tables) {
               const auto& m = capacityMap_.at(t);
               const Velto::String table = tableName(t);
               for (CapacityFeature f : m->feature()) {
                  figures.push_back(
                      {IxoCapacity::TableKey{table, featureName(f), fapName},
                       capacityTableUsage(CapacityKey(t, f, std::uint32_t{fapId}))});
               }
            }
         } catch (const Orv::RangeException& e) {
            capacityTrace().trace(2, "updateCapacityTable: FAP {} id {} skipped: {}",
                                  fapName, std::uint32_t{fapId}, e.what());
            continue;
         }
         // Reached only when all figures of this FAP were computed. Publishing inside the loop
         // above could leave some of its rows new and others old after a range error.
         for (const auto& fig : figures) {
            updateCapacityEntry(fig.key, fig.stats.used(), fig.stats.free(), 0,
                                fig.stats.max());
         }
      }
   }
   capacityTrace().trace(8, "Computing number of subinterfaces");
   if (const char* missing = missingInput(tableSubIntfCount)) {
      capacityTrace().trace(2, "updateCapacityTable: {} left out: no {}",
                            CapacityTableNames::subIntfCount, missing);
      return;
   }
   // This count belongs to no FAP: the id 0 is a filler that the calculation does not read, and
   // the row's feature and FAP name stay blank.
   const CapacityUsageStats sub =
       capacityTableUsage(CapacityKey(tableSubIntfCount, featureNone, 0));
   updateCapacityEntry(
       IxoCapacity::TableKey{Velto::String(CapacityTableNames::subIntfCount), {}, {}},
       sub.used(), sub.free(), 0, sub.max());
}

void ZelkTunnelCapacitySm::updateCapacityTableFeatureStats(
    const IxoCapacity::TableKey& tableKey, const CapacityKey& capacityKey) {
   // Computes a single row. With no pass under way pass_ is empty, so the helpers read the SEM
   // shadow and the FAP type listing directly.
   const CapacityUsageStats s = capacityTableUsage(capacityKey);
   updateCapacityEntry(tableKey, s.used(), s.free(), 0, s.max());
}

void ZelkTunnelCapacitySm::handleFapRemoved(const Velto::String& fapName) {
   capacityTrace().trace(2, "handleFapRemoved{}", fapName);
   const auto& table = capacityStatus();
   if (!table) {
      return;
   }
   // Rebuilds the same table, feature and FAP names the update pass published under, so that the
   // keys match. The subinterface row is system-wide, is not in this map, and stays.
   for (const auto& [t, m] : capacityMap_) {
      const Velto::String name = tableName(t);
      for (CapacityFeature f : m->feature()) {
         (void)table->entryDel(IxoCapacity::TableKey{name, featureName(f), fapName});
      }
   }
}

// ---- the figures ----------------------------------------------------------

const char* ZelkTunnelCapacitySm::missingInput(CapacityTable t) const {
   // Returns the name of the absent input for the trace, or null when the table can be computed.
   // capacityTableUsage relies on this to use the pointer pool without a check of its own.
   switch (t) {
   case tableOutAc: {
      const auto& status = zelkSystemStatus();
      const bool jericho2 =
          status && status->oldestFapInSystem() == Hardware::Zelk::fapTypeJericho2_;
      // The manager set matters off Jericho2 only, where pools are counted per manager. Jericho2
      // counts through the entry allocator instead.
      return !jericho2 && !fapOutAcManagerSet() ? "fapOutAcManagerSet" : nullptr;
   }
   case tableSubIntfCount: {
      const auto& mgr = protectionPointerMgr();
      return !mgr || !mgr->pointerPool() ? "protectionPointerMgr" : nullptr;
   }
   default:
      return nullptr;
   }
}

SemShadowTables ZelkTunnelCapacitySm::semShadowTables() const {
   const auto& shadow = semShadow();
   // A missing shadow gives empty tables, so callers need no null check.
   return shadow ? shadow->semShadowTables() : SemShadowTables();
}

bool ZelkTunnelCapacitySm::fapType10Listed() const {
   const auto& status = zelkSystemStatus();
   if (!status) {
      return false;
   }
   return status->fapTypeListed(EedbAcMaxEntries::narrowingFapType);
}

CapacityUsageStats
ZelkTunnelCapacitySm::capacityTableUsage(const CapacityKey& key) const {
   // The key's text is an argument and would be built before trace could decide to drop it, hence
   // the test first.
   if (tracing(8)) {
      capacityTrace().trace(8, "capacityTableUsage: capacityKey {}", key.valueToStrep());
   }
   std::uint32_t used = 0;
   std::uint32_t max = 0;
   const std::uint32_t fapId = key.fapId();
   // The update pass has already filtered its tables, but updateCapacityTableFeatureStats comes
   // here directly and needs the same guard.
   if (const char* missing = missingInput(key.table())) {
      capacityTrace().trace(2, "capacityTableUsage: no {}", missing);
      return CapacityUsageStats(0, 0);
   }
   switch (key.table()) {
   case tableISemA:
   case tableISemADivergent:
   case tableISemB:
   case tableISemBDivergent:
   case tableESem: {
      const SchanAccel::FapId fap8(fapId);
      // The comparison relies on the two ISEM A values sorting before the ISEM B ones in
      // CapacityTable; a new table value must keep that order.
      const auto& tracker = key.table() == tableESem             ? eSemTracker()
                            : key.table() <= tableISemADivergent ? iSemATracker()
                                                                 : iSemBTracker();
      // Without a tracker the figure stays at 0 used of 0.
      if (!tracker) {
         break;
      }
      used = tracker->usedCount(fap8);
      // The plain ISEM figures include the shared entries: 100 of the FAP's own and 20 shared give
      // 120. The divergent tables and the ESEM count the FAP's own alone.
      if (key.table() == tableISemA || key.table() == tableISemB) {
         used = saturatingAdd(used, tracker->usedCount(SchanAccel::FapId(sharedSemFap)));
      }
      max = key.table() == tableISemADivergent || key.table() == tableISemBDivergent
                ? tracker->divergentSize()
                : tracker->size();
      break;
   }
   case tableOutAc: {
      const CapacityUsageStats s = capacityOutAcTableUsage(key);
      used = s.used();
      max = s.max();
      break;
   }
   case tableMdbISem1:
   case tableMdbISem2:
   case tableMdbISem3:
   case tableMdbESem: {
      const ZelkMdb::PhysicalTableId id = key.table() == tableMdbISem1   ? mdbISem1
                                          : key.table() == tableMdbISem2 ? mdbISem2
                                          : key.table() == tableMdbISem3 ? mdbISem3
                                                                         : mdbESem;
      // The maximum comes first, so a FAP without a usable MDB profile stops in its checks before
      // any usage is summed.
      max = calculateMdbEmMax(id, fapId);
      used = calculateMdbEmUsed(id, fapId);
      break;
   }
   case tableSubIntfCount: {
      const auto& pool = protectionPointerMgr()->pointerPool();
      // One pointer is left out of both numbers: 11 in use of 1024 is reported as 10 of 1023. An
      // empty pool gives 0 of 0 instead of wrapping.
      used = saturatingSub(pool->inUse(), 1);
      max = saturatingSub(pool->size(), 1);
      break;
   }
   default:
      break;
   }
   capacityTrace().trace(8, "capacityTableUsage: used {} max {}", used, max);
   return CapacityUsageStats(used, max);
}

std::uint32_t ZelkTunnelCapacitySm::calculateMdbEmMax(ZelkMdb::PhysicalTableId tableId,
                                                      std::uint32_t fapId) const {
   capacityTrace().trace(8, "calculateMdbEmMax: tableId {:#x} fapId {}", tableId, fapId);
   // The range is checked on the full 32-bit value before the cast to the FAP id type.
   const auto fap = static_cast<Hardware::Zelk::FapId>(zelkFapId(fapId));
   const auto& local = mdbLocalStatus();
   // These checks run in the order of the lookups: profile id, its capabilities, the table, the
   // row width. Each one makes the next step valid to take.
   if (!local || !local->profileIdHas(fap)) {
      capacityAssert("mdbLocalStatus()->profileIdHas( fapId )", __LINE__, {});
   }
   const auto& caps = mdbCapabilitiesStatus();
   const auto profileCapabilities =
       caps ? caps->profileCapabilities(*local->profileId(fap)) : nullptr;
   if (!profileCapabilities) {
      capacityAssert("profileCapabilities", __LINE__, {});
   }
   const ZelkMdb::ProfileTableCapabilities* table = profileCapabilities->table(tableId);
   if (!table) {
      capacityAssert("profileCapabilities->tableHas( tableId )", __LINE__, {});
   }
   // The conversion below multiplies by mdbEmTableWidth, so rows of another width would give a
   // wrong maximum.
   if (table->rowWidth != mdbEmTableWidth) {
      capacityAssert(
          "profileCapabilities->table( tableId )->rowWidth() == mdbEmTableWidth()",
          __LINE__, {});
   }
   // Converts rows into capacity units in 64 bits, so the product cannot wrap. If a row held 2
   // units, 1000 rows would give 2000, and 3,000,000,000 rows would exceed 32 bits and be held at
   // 0xFFFFFFFF.
   const std::uint64_t units =
       std::uint64_t{table->capacity} * (mdbEmTableWidth / mdbEmCapacityUnit);
   return units > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(units);
}

std::uint32_t ZelkTunnelCapacitySm::calculateMdbEmUsed(ZelkMdb::PhysicalTableId tableId,
                                                       std::uint32_t fapId) const {
   capacityTrace().trace(8, "calculateMdbEmUsed: tableId {:#x} fapId {}", tableId, fapId);
   // Outside a pass this holds the shadow, read at the first matching key type and reused for the
   // rest. The pointer below may refer into it, so it has to outlive the loop.
   std::optional<SemShadowTables> own;
   const SemShadowTables* shadow = pass_ ? &pass_->semShadowTables : nullptr;
   std::uint32_t total = 0;
   for (std::uint32_t keyType = 0; keyType < semKeyTypeCount; ++keyType) {
      const ZelkMdb::PhysicalTableId table = SemKey::physicalTableIdForKeyType(keyType);
      // The figure of ISEM 3 also takes in key types placed in ISEM 2. The reverse does not hold:
      // ISEM 2 counts its own key types alone.
      if (table != tableId && !(tableId == mdbISem3 && table == mdbISem2)) {
         continue;
      }
      (void)zelkFapId(fapId);
      const std::uint32_t entryType = SemKey::entryTypeForKeyType(keyType);
      if (entryType != 0 && entryType != 1) {
         capacityAssert("entryType == 0 || entryType == 1", __LINE__, {});
      }
      if (!shadow) {
         own = semShadowTables();
         shadow = &*own;
      }
      const SemShadowTable& counts = shadow->table(keyType);
      // Divergent entries are counted for this FAP; convergent ones are looked up without a FAP
      // id, so the same number enters the figure of each FAP.
      const std::uint32_t n = saturatingAdd(counts.numUsedDivergentEntries(fapId),
                                            counts.numUsedConvergentEntries());
      // An entry of type 0 takes two units and one of type 1 takes one. With 10 divergent and 5
      // convergent entries, type 0 adds 30 and type 1 adds 15.
      total = saturatingAdd(total, entryType == 0 ? saturatingAdd(n, n) : n);
   }
   return total;
}

CapacityUsageStats
ZelkTunnelCapacitySm::capacityOutAcTableUsage(const CapacityKey& key) const {
   if (tracing(8)) {
      capacityTrace().trace(8, "capacityOutAcTableUsage: capacityKey {}",
                            key.valueToStrep());
   }
   const auto& status = zelkSystemStatus();
   const bool jericho2 =
       status && status->oldestFapInSystem() == Hardware::Zelk::fapTypeJericho2_;
   const bool jericho =
       status && status->oldestFapInSystem() == Hardware::Zelk::fapTypeJericho_;
   if (!jericho2 && !jericho) {
      // The out-AC pools are counted for the two families only; on a chip
      // whose oldest FAP is of neither the figure is empty rather than the
      // end of the process at every refresh.
      capacityTrace().trace(2,
                            "capacityOutAcTableUsage: oldest FAP type {} is of "
                            "neither family: no out-AC figure",
                            status ? static_cast<int>(status->oldestFapInSystem()) : -1);
      return CapacityUsageStats(0, 0);
   }
   if (!jericho2) {
      if (key.feature() != featureNone) {
         // A feature other than featureNone must have a pool mapping; one without is a programming
         // error and ends in the assertion.
         auto it = outAcPoolMap_.find(key.feature());
         if (it == outAcPoolMap_.end()) {
            capacityAssert("outAcPoolMapHas( capacityKey.feature() )", __LINE__,
                           "Unexpected feature " + key.valueToStrep());
         }
         return capacityOutAcForPool(it->second, key.fapId());
      }
      std::uint32_t used = 0;
      std::uint32_t max = 0;
      // featureNone adds up the mapped pools, both sums stopping at the 32-bit limit.
      for (const auto& [f, pool] : outAcPoolMap_) {
         const CapacityUsageStats s = capacityOutAcForPool(pool, key.fapId());
         used = saturatingAdd(used, s.used());
         max = saturatingAdd(max, s.max());
      }
      return CapacityUsageStats(used, max);
   }
   // Uses the value read at the start of the pass when there is one, so all FAPs of a pass get the
   // same limit.
   const bool type10 = pass_ ? pass_->fapType10Listed : fapType10Listed();
   const std::uint32_t max =
       EedbAcMaxEntries::maxEntriesPerFap(Hardware::Zelk::fapTypeJericho2_, type10);
   const std::uint32_t fap = zelkFapId(key.fapId());
   const auto& alloc = mdbEedbEntryAllocSm();
   // Without the allocator usage reads as 0, but the maximum is still reported.
   const std::uint32_t used = alloc ? alloc->numUsedEntries(fap, true) : 0;
   return CapacityUsageStats(used, max);
}

CapacityUsageStats ZelkTunnelCapacitySm::capacityOutAcForPool(OutAcPool pool,
                                                              std::uint32_t fapId) const {
   const auto& status = zelkSystemStatus();
   if (!status || status->oldestFapInSystem() != Hardware::Zelk::fapTypeJericho_) {
      capacityAssert("zelkSystemStatus()->oldestFapInSystem() == "
                     "Hardware::Zelk::fapTypeJericho_",
                     __LINE__,
                     fmt::format("capacityOutAcForPool={} fapId={} this function only "
                                 "qualified for gen3",
                                 poolNumber(pool), fapId));
   }
   // A pool that was never registered has no table and so nothing to count,
   // like a pool whose table has no bank.
   const auto& pools = eedbAcInfo();
   const auto entry = pools ? pools->acInfo(pool) : nullptr;
   // Tested before the manager lookup, so a pool with nothing to count returns 0 of 0 and does not
   // run into the assertion on a missing manager.
   if (!entry || !entry->table() || entry->bank() == allOnesBank) {
      return CapacityUsageStats(0, 0);
   }
   const std::uint32_t fap = zelkFapId(fapId);
   const auto& set = fapOutAcManagerSet();
   const Velto::Ptr<const FapOutAcManager> mgr = set ? set->manager(fap) : nullptr;
   if (!mgr) {
      capacityAssert("mgr", __LINE__,
                     fmt::format("fapOutAcManagerSet not valid for pool={} fapId={}",
                                 poolNumber(pool), fapId));
   }
   // The size of the out-AC index set divides the manager's entries between the common and the L3
   // subinterface pools.
   const std::uint32_t n =
       static_cast<std::uint32_t>(mgr->outAcIndexSet()->acIndex().size());
   const std::uint32_t total = mgr->totalEntries();
   std::uint32_t max = total;
   // With 1000 entries in total and 100 in the index set, the common pool has 900, the L3
   // subinterface pool 100, and another pool the full 1000.
   if (pool == outAcCommonPool) {
      max = saturatingSub(total, n);
   } else if (pool == outAcL3SubinterfacePool) {
      max = n;
   }
   const auto bmp = mgr->bitmap(pool);
   // A pool without a bitmap counts as wholly free, so its usage is 0. With a maximum of 900 and
   // 850 free, 50 are used; a free count above the maximum also gives 0.
   const std::uint32_t freeCount = bmp ? bmp->freeCount() : max;
   return CapacityUsageStats(saturatingSub(max, freeCount), max);
}

} // namespace Hardware::ZelkTunnel

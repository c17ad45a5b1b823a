/*
 * Works out how large the shadow and hardware tables are, from sizes recorded by type name, from
 * MDB profiles or from the chip's properties. A size recorded in ProbeSizes wins over the computed
 * one, both for probe tables and for the table manager. On the MDB side, MdbLocalStatus supplies
 * the FAP type and profile, CapabilitiesSm turns them into figures in CapabilitiesStatus, and
 * LemTable reads its capacity from there. Status and configuration must be filled before
 * CapabilitiesSm is activated, since it works the figures out at that moment.
 */
#include "Siblings/ProbeTables.h"

#include "Orv/Errors.h"
#include "Siblings/Journal.h"
#include "generated/Lif.gen.h"

#include <fmt/format.h>

#include <limits>
#include <string>

namespace Siblings {

namespace {
// The map is built on first use, so it is ready even for a call made while other static objects
// are being set up. std::less<> lets find() take a string_view without building a std::string.
std::map<std::string, std::uint32_t, std::less<>>& sizes() {
   static std::map<std::string, std::uint32_t, std::less<>> s;
   return s;
}

std::uint32_t checked32(std::string_view what, const Velto::String& name,
                        std::uint64_t bytes) {
   // The largest size let through is 4294967295; 4294967296 throws. Without this check the cast
   // below would turn that value into 0.
   if (bytes > std::numeric_limits<std::uint32_t>::max()) {
      Orv::throwRangeException(
          fmt::format("{} '{}': size {} does not fit in 32 bits", what, name, bytes)
              .c_str());
   }
   return static_cast<std::uint32_t>(bytes);
}
} // namespace

void ProbeSizes::sizeIs(std::string_view typeName, std::uint32_t bytes) {
   sizes()[std::string(typeName)] = bytes;
}

void ProbeSizes::sizeDel(std::string_view typeName) {
   auto it = sizes().find(typeName);
   if (it != sizes().end()) {
      sizes().erase(it);
   }
}

void ProbeSizes::clear() {
   sizes().clear();
}

// An empty result means that no size was recorded. A recorded 0 is a real value and comes back as
// 0, so callers must test the optional and not the number.
std::optional<std::uint32_t> ProbeSizes::size(std::string_view typeName) {
   auto it = sizes().find(typeName);
   return it == sizes().end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
}

ProbeTable::ProbeTable(std::string_view typeName, const Velto::String& name,
                       std::uint32_t tableId, std::uint32_t capacity,
                       std::uint32_t entryBytes)
    : SchanAccel::HwTableBase(name, tableId, capacity, entryBytes)
    , typeName_(typeName) {}

// Defined here rather than in the header, so the class's vtable and typeinfo
// are this library's alone and no library that uses the class carries a copy.
ProbeTable::~ProbeTable() = default;

// The geometry is checked first, so a recorded size does not let a table skip that check. The
// recorded size is then returned as it stands, and only without one is the size computed from
// capacity and entry width, throwing if it exceeds 32 bits.
std::uint32_t shadowChunkSize(std::string_view typeName, const Velto::String& name,
                              std::uint32_t tableId, std::uint32_t capacity,
                              std::uint32_t entryBytes) {
   SchanAccel::HwTableBase::checkGeometry(tableId, capacity, entryBytes);
   if (auto set = ProbeSizes::size(typeName)) {
      return *set;
   }
   return checked32(typeName, name,
                    SchanAccel::HwTableBase::regionBytes(capacity, entryBytes));
}

// Worked out anew on each call, so recording or deleting a size for this type name also changes
// the answer for tables that already exist.
std::uint32_t ProbeTable::size() const {
   return shadowChunkSize(typeName_, name(), tableId(), capacity(), entryBytes());
}

} // namespace Siblings

namespace Hardware::Zelk {

void EmTable::syncShadow(bool writeHardware) {
   // Both values of writeHardware set the flag; they differ only in the journal text.
   Siblings::Journal::instance().noteIs(shadowTypeName(), Siblings::Journal::id(this),
                                        fmt::format("syncShadow({})", writeHardware));
   shadowSynced_ = true;
}

} // namespace Hardware::Zelk

namespace Hardware::ZelkTunnel {

LifTable::LifTable(std::string_view typeName, const Velto::String& name,
                   std::uint32_t tableId, std::uint32_t capacity,
                   std::uint32_t entryBytes)
    : Siblings::ProbeTable(typeName, name, tableId, capacity, entryBytes) {}

LifTable::~LifTable() = default;

void LifTable::lifDownloadQueueIs(const Velto::Ptr<LifDownloadQueue>& queue) {
   lifDownloadQueue_ = queue;
}

void TcamZeroTableBase::doInitShadow() {
   Siblings::Journal::instance().noteIs(shadowTypeName(), Siblings::Journal::id(this),
                                        "doInitShadow");
   shadowInitialized_ = true;
}

} // namespace Hardware::ZelkTunnel

namespace ZelkMdb {

// Defined here rather than in the header, so the class's vtable and typeinfo
// are this library's alone and no library that uses the class carries a copy.
CapabilitiesConfig::~CapabilitiesConfig() = default;
CapabilitiesStatus::~CapabilitiesStatus() = default;
MdbLocalStatus::~MdbLocalStatus() = default;

std::optional<std::uint32_t> CapabilitiesStatus::capacity(PhysicalTableId id) const {
   auto it = capacity_.find(id);
   return it == capacity_.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
}

// The pointer leads into table_, so it must not outlive this object. Null means the profile has no
// figures for that table.
const ProfileTableCapabilities*
ProfileCapabilities::table(PhysicalTableId id) const noexcept {
   auto it = table_.find(id);
   return it == table_.end() ? nullptr : &it->second;
}

Velto::Ptr<const ProfileCapabilities>
CapabilitiesStatus::profileCapabilities(MdbProfileId id) const {
   auto it = profileCapabilities_.find(id);
   return it == profileCapabilities_.end()
              ? nullptr
              : Velto::Ptr<const ProfileCapabilities>(it->second);
}

Velto::Ptr<ProfileCapabilities>
CapabilitiesStatus::profileCapabilitiesIs(MdbProfileId id) {
   // Indexing adds a null pointer for a new id, which is filled at once. Later calls return the
   // same object, so the figures for several tables of one profile gather in it instead of
   // replacing each other.
   auto& held = profileCapabilities_[id];
   if (!held) {
      held = Velto::make<ProfileCapabilities>();
   }
   return held;
}

std::optional<MdbProfileId> MdbLocalStatus::profileId(Hardware::Zelk::FapId fap) const {
   auto it = profileId_.find(fap);
   return it == profileId_.end() ? std::nullopt : std::optional(it->second);
}

// Takes a snapshot: the status pointer is not kept, so later changes to the status show only after
// another call. With a null status the FAP type is unknown and no FAP has a profile, yet
// systemProfile_ still takes the given value.
void MdbLocalStatus::localStatusIs(const Hardware::Zelk::Status* status,
                                   Hardware::Zelk::MdbSystemProfile profile) {
   fapType_ = status ? status->oldestFapInSystem() : Hardware::Zelk::fapTypeUnknown_;
   systemProfile_ = profile;
   // Cleared first, or a FAP that has left the status would keep its old profile.
   profileId_.clear();
   if (status) {
      // Every FAP the status names or types, as the capacity figures walk
      // the named ones.
      for (const auto& [fap, type] : status->fapIdToType()) {
         profileId_[fap] = static_cast<MdbProfileId>(profile);
      }
      // A FAP may be in one map and not the other, so both are walked. One that is in both is
      // simply written twice with the same profile.
      for (const auto& [name, fap] : status->fapNameToId()) {
         profileId_[fap] = static_cast<MdbProfileId>(profile);
      }
   }
}

CapabilitiesSm::CapabilitiesSm(Velto::Ptr<const MdbLocalStatus> localStatus,
                               Velto::Ptr<const CapabilitiesConfig> config,
                               Velto::Ptr<CapabilitiesStatus> status)
    : localStatus_(std::move(localStatus))
    , config_(std::move(config))
    , status_(std::move(status)) {}

// Leaves the object inactive, so no figures are published until hasNotificationActiveIs(true);
// capabilitiesSmFactory makes that call itself.
Velto::Ptr<CapabilitiesSm>
CapabilitiesSm::CapabilitiesSmIs(const Velto::Ptr<const MdbLocalStatus>& localStatus,
                                 const Velto::Ptr<const CapabilitiesConfig>& config,
                                 const Velto::Ptr<CapabilitiesStatus>& status) {
   return Velto::make<CapabilitiesSm>(localStatus, config, status);
}

namespace {
std::uint32_t lemCapacity(Hardware::Zelk::MdbSystemProfile p) {
   using P = Hardware::Zelk::MdbSystemProfile;
   switch (p) {
   case P::defaultProfile:
      return 512 * 1024;
   case P::balanced:
      return 768 * 1024;
   case P::balancedExem:
      return 384 * 1024;
   case P::l3Xl:
      return 1024 * 1024;
   }
   // Reached only by a value outside the listed profiles, which gets the same 524288 entries as
   // the default one.
   return 512 * 1024;
}
// The rows of a SEM exact-match table under a profile; none for another
// table.
std::optional<std::uint32_t> semEmRows(Hardware::Zelk::MdbSystemProfile p,
                                       PhysicalTableId id) {
   using P = Hardware::Zelk::MdbSystemProfile;
   // ISEM-1, ISEM-2, ISEM-3, ESEM.
   struct Rows {
      std::uint32_t iSem1, iSem2, iSem3, eSem;
   };
   // The last row serves the default profile and any value not named here. Against it, balanced
   // doubles only ESEM, from 32768 to 65536, balancedExem doubles all four, and l3Xl halves the
   // three ISEM tables.
   const Rows rows = p == P::balanced       ? Rows{16384, 32768, 32768, 65536}
                     : p == P::balancedExem ? Rows{32768, 65536, 65536, 65536}
                     : p == P::l3Xl         ? Rows{8192, 16384, 16384, 32768}
                                            : Rows{16384, 32768, 32768, 32768};
   switch (id) {
   case iSem1PhysicalTableId:
      return rows.iSem1;
   case iSem2PhysicalTableId:
      return rows.iSem2;
   case iSem3PhysicalTableId:
      return rows.iSem3;
   case eSemPhysicalTableId:
      return rows.eSem;
   default:
      return std::nullopt;
   }
}
} // namespace

// Publishes figures for the tables the configuration wants, and only when the oldest FAP is a
// Jericho2. For the balanced profile with LEM and ISEM-1 wanted, LEM gets a plain capacity of
// 786432, while ISEM-1 gets 16384 rows under that profile's capabilities. A wanted table that is
// neither LEM nor SEM is passed over. Deactivation leaves published figures in place.
void CapabilitiesSm::hasNotificationActiveIs(bool active) {
   Orv::PtrInterface::hasNotificationActiveIs(active);
   if (!active || !localStatus_ || !config_ || !status_ ||
       localStatus_->fapType() != Hardware::Zelk::fapTypeJericho2_) {
      return;
   }
   const auto profile = localStatus_->systemProfile();
   for (const auto& [id, wanted] : config_->tables()) {
      if (!wanted) {
         continue;
      }
      if (id == lemPhysicalTableId) {
         status_->capacityIs(id, lemCapacity(profile));
      } else if (const auto rows = semEmRows(profile, id)) {
         status_->profileCapabilitiesIs(static_cast<MdbProfileId>(profile))
             ->tableIs(id, {semEmRowWidth, *rows});
      }
   }
}

Velto::Ptr<CapabilitiesConfig> capabilitiesConfigFactory() {
   return Velto::make<CapabilitiesConfig>();
}

Velto::Ptr<CapabilitiesStatus> capabilitiesStatusFactory() {
   return Velto::make<CapabilitiesStatus>();
}

Velto::Ptr<CapabilitiesSm>
capabilitiesSmFactory(const Velto::Ptr<const MdbLocalStatus>& localStatus,
                      const Velto::Ptr<const CapabilitiesConfig>& config,
                      const Velto::Ptr<CapabilitiesStatus>& status) {
   // Activation follows at once, so the local status and the wanted tables have to be filled in
   // before this call.
   auto sm = Velto::make<CapabilitiesSm>(localStatus, config, status);
   sm->hasNotificationActiveIs(true);
   return sm;
}

namespace Utils {
Velto::Ptr<MdbLocalStatus>
mockMdbLocalStatusGen(const Velto::Ptr<const Hardware::Zelk::Status>& status,
                      Hardware::Zelk::MdbSystemProfile profile) {
   auto local = Velto::make<MdbLocalStatus>();
   local->localStatusIs(status.get(), profile);
   return local;
}
} // namespace Utils

} // namespace ZelkMdb

namespace Hardware::ZelkTunnel {

using Hardware::Zelk::FapType;

FapRevProperties::FapRevProperties()
    : records_{
          {Hardware::Zelk::fapTypeArad_, {8 * 1024, 0, 64 * 1024}},
          {Hardware::Zelk::fapTypeJericho_, {16 * 1024, 0, 64 * 1024}},
          {Hardware::Zelk::fapTypeJericho2_, {32 * 1024, 16 * 1024, 128 * 1024}},
          {Hardware::Zelk::fapTypeQax_, {8 * 1024, 0, 32 * 1024}},
          {Hardware::Zelk::fapTypeQux_, {4 * 1024, 0, 16 * 1024}},
      } {}

// Null for a FAP type without a row above, so callers must check before they read a figure.
const FapRevProperties::Record* FapRevProperties::record(FapType t) const {
   auto it = records_.find(t);
   return it == records_.end() ? nullptr : &it->second;
}

Velto::Ptr<FapRevProperties> fapRevPropertiesFactory() {
   return Velto::make<FapRevProperties>();
}

std::uint32_t
LemTable::capacityOf(const Velto::String&, const StatusPtr&,
                     const Velto::Ptr<const ZelkMdb::CapabilitiesStatus>& caps,
                     const Velto::String&,
                     const Velto::Ptr<const Routing::Hardware::RouteStatus>&,
                     const Velto::Ptr<const Routing6::Hardware::RouteStatus>&, bool) {
   // Only caps decides the result. If it is given but holds no LEM figure, as when CapabilitiesSm
   // met another FAP type, the capacity is 0; the fixed count applies only when caps is null.
   if (caps) {
      return caps->capacity(ZelkMdb::lemPhysicalTableId).value_or(0);
   }
   return fixedLemEntries;
}

Velto::Ptr<Hardware::Zelk::GlemTable>
createGlemTable(const StatusPtr& status, const FapRevPropertiesPtr& fapRevProperties) {
   // The per-core count is widened before multiplying, because 65536 entries times 65536 cores
   // would wrap to 0 in 32 bits and slip past the check below. With 16384 entries and 2 cores the
   // table gets 32768. A null status counts as no cores, so the table is made with 0 entries.
   const std::uint64_t entries =
       std::uint64_t{
           Siblings::recordCapacity(status, fapRevProperties,
                                    [](const auto& r) { return r.glemEntriesPerCore; })} *
       (status ? status->numCores() : 0);
   if (entries > std::numeric_limits<std::uint32_t>::max()) {
      Orv::throwRangeException(
          fmt::format("GLEM: {} entries do not fit in 32 bits", entries).c_str());
   }
   return Hardware::Zelk::glemTableFactory("glem", status,
                                           static_cast<std::uint32_t>(entries), 0, false);
}

Velto::Ptr<Hardware::Zelk::PpmcTable>
createPpmcTable(const StatusPtr& status, const FapRevPropertiesPtr& fapRevProperties) {
   return Hardware::Zelk::ppmcTableFactory(
       "ppmc", status,
       Siblings::recordCapacity(status, fapRevProperties,
                                [](const auto& r) { return r.ppmcEntries; }));
}

// A size recorded under typeName is returned before the status is looked at. Otherwise the bytes
// follow from the summed SEM sizes, with a null status counting as 0 entries.
std::uint32_t SemShadowConstants::tableManagerAllowedSize(const StatusPtr& status) {
   if (auto set = Siblings::ProbeSizes::size(typeName)) {
      return *set;
   }
   std::uint64_t semEntries = 0;
   if (status) {
      // Widening the first term makes the whole sum 64-bit: two sizes of 3000000000 give
      // 6000000000, where 32 bits would wrap to 1705032704.
      semEntries = std::uint64_t{status->isemASize()} + status->isemDivergentSize() +
                   status->esemSize();
   }
   const std::uint64_t bytes = tableManagerBytes(semEntries);
   if (bytes > std::numeric_limits<std::uint32_t>::max()) {
      Orv::throwRangeException(
          fmt::format("table manager: size {} does not fit in 32 bits", bytes).c_str());
   }
   return static_cast<std::uint32_t>(bytes);
}

} // namespace Hardware::ZelkTunnel

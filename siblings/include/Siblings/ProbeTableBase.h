#pragma once
// The table shadows of the agent and its sibling libraries, real shadows on
// SchanAccel::HwTableBase. The classes and their factories are generated from
// ShadowTables.decl, whose headers include this one: it holds what they are
// built on, and Siblings/ProbeTables.h the classes with it. The chunk
// sizer works out from each class's geometry the bytes its shadow takes in
// the chunk, without building one; tests replace a class's size through
// ProbeSizes.
#include "HardwareZelk/Status.h"
#include "Orv/PtrInterface.h"
#include "SchanAccel/HwTable.h"
#include "Siblings/Api.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace Siblings {

// Process-wide size settings, by the full type name of the table class.
class ZELK_SIBLINGS_API ProbeSizes {
public:
   static void sizeIs(std::string_view typeName, std::uint32_t bytes);
   static void sizeDel(std::string_view typeName);
   static void clear();
   static std::optional<std::uint32_t> size(std::string_view typeName);
};

// The bytes a shadow of the class `typeName` and this geometry takes in the
// chunk beside its header, which lies in the shadow container's directory
// that the chunk sizer counts once: the size set for the class, else its
// region's. Raises the range exception for a geometry the table itself
// refuses, and for a size beyond 32 bits.
std::uint32_t shadowChunkSize(std::string_view typeName, const Velto::String& name,
                              std::uint32_t tableId, std::uint32_t capacity,
                              std::uint32_t entryBytes);

template <typename T>
void probeSizeIs(std::uint32_t bytes) {
   ProbeSizes::sizeIs(T::typeName, bytes);
}

class ZELK_SIBLINGS_API ProbeTable : public SchanAccel::HwTableBase {
public:
   // Exported: the table shadows of other programs (the generator's sample
   // tables) derive from it.
   ~ProbeTable() override;
   // shadowChunkSize of this table.
   std::uint32_t size() const;

   // The full type name of the table class.
   std::string_view shadowTypeName() const noexcept { return typeName_; }

protected:
   ProbeTable(std::string_view typeName, const Velto::String& name, std::uint32_t tableId,
              std::uint32_t capacity, std::uint32_t entryBytes);

private:
   std::string_view typeName_;
};

} // namespace Siblings

namespace Hardware::Zelk {

// An exact-match table (LEM, GLEM, PPMC): besides its shadow it keeps the
// hash bookkeeping that places its entries, which it rebuilds from the shadow.
class ZELK_SIBLINGS_API EmTable : public Siblings::ProbeTable {
public:
   // Rebuilds the bookkeeping from the shadow; with `writeHardware` the
   // entries are also written again. Each call is journaled.
   void syncShadow(bool writeHardware);
   // Whether the bookkeeping has been rebuilt since the table was built.
   bool shadowSynced() const noexcept { return shadowSynced_; }

protected:
   using Siblings::ProbeTable::ProbeTable;

private:
   bool shadowSynced_ = false;
};

} // namespace Hardware::Zelk

namespace Hardware::ZelkTunnel {

class LifDownloadQueue;

// The LIF table holds the queue through which its downloads reach the LIF
// download state machine.
class ZELK_SIBLINGS_API LifTable : public Siblings::ProbeTable {
public:
   const Velto::Ptr<LifDownloadQueue>& lifDownloadQueue() const noexcept {
      return lifDownloadQueue_;
   }
   void lifDownloadQueueIs(const Velto::Ptr<LifDownloadQueue>& queue);

protected:
   LifTable(std::string_view typeName, const Velto::String& name, std::uint32_t tableId,
            std::uint32_t capacity, std::uint32_t entryBytes);
   ZELK_SIBLINGS_HIDDEN ~LifTable() override;

private:
   Velto::Ptr<LifDownloadQueue> lifDownloadQueue_;
};

// The first tunnel-termination TCAM: its bank layout is set up once from the
// shadow, before anything is written to it.
class ZELK_SIBLINGS_API TcamZeroTableBase : public Siblings::ProbeTable {
public:
   // Journaled; a second call finds the layout set up.
   void doInitShadow();
   bool shadowInitialized() const noexcept { return shadowInitialized_; }

protected:
   using Siblings::ProbeTable::ProbeTable;

private:
   bool shadowInitialized_ = false;
};

} // namespace Hardware::ZelkTunnel

namespace Hardware::Zelk {
class GlemTable;
class PpmcTable;
} // namespace Hardware::Zelk

namespace ZelkMdb {

using PhysicalTableId = std::uint32_t;

// The MDB physical tables whose capabilities are asked for.
class ZELK_SIBLINGS_API CapabilitiesConfig : public Orv::PtrInterface {
public:
   ZELK_SIBLINGS_HIDDEN ~CapabilitiesConfig() override;
   void tableIs(PhysicalTableId id) {
      tables_[id] = true;
      registrations_.push_back(id);
   }
   const std::map<PhysicalTableId, bool>& tables() const noexcept { return tables_; }
   // Every tableIs call in the order made, repeats included: the library reads
   // its tables in the order they were registered.
   const std::vector<PhysicalTableId>& registrations() const noexcept {
      return registrations_;
   }

private:
   std::map<PhysicalTableId, bool> tables_;
   std::vector<PhysicalTableId> registrations_;
};

// A profile's MDB profile id is the number of its system profile.
using MdbProfileId = std::uint32_t;

// What one physical table of an MDB profile offers: its row width in bits
// and its rows.
struct ProfileTableCapabilities {
   std::uint32_t rowWidth = 0;
   std::uint32_t capacity = 0;
};

// The physical tables of one MDB profile.
class ZELK_SIBLINGS_API ProfileCapabilities : public Orv::PtrInterface {
public:
   bool tableHas(PhysicalTableId id) const noexcept { return table_.count(id) != 0; }
   // Null for a table the profile does not have.
   const ProfileTableCapabilities* table(PhysicalTableId id) const noexcept;
   void tableIs(PhysicalTableId id, ProfileTableCapabilities t) { table_[id] = t; }

private:
   std::map<PhysicalTableId, ProfileTableCapabilities> table_;
};

// Entry capacity of each configured physical table, and the tables of each
// MDB profile the FAPs run.
class ZELK_SIBLINGS_API CapabilitiesStatus : public Orv::PtrInterface {
public:
   ZELK_SIBLINGS_HIDDEN ~CapabilitiesStatus() override;
   std::optional<std::uint32_t> capacity(PhysicalTableId id) const;
   void capacityIs(PhysicalTableId id, std::uint32_t entries) { capacity_[id] = entries; }

   // Null for a profile without capabilities.
   Velto::Ptr<const ProfileCapabilities> profileCapabilities(MdbProfileId id) const;
   // The profile's capabilities, made empty when it has none.
   Velto::Ptr<ProfileCapabilities> profileCapabilitiesIs(MdbProfileId id);

private:
   std::map<PhysicalTableId, std::uint32_t> capacity_;
   std::map<MdbProfileId, Velto::Ptr<ProfileCapabilities>> profileCapabilities_;
};

class ZELK_SIBLINGS_API MdbLocalStatus : public Orv::PtrInterface {
public:
   ZELK_SIBLINGS_HIDDEN ~MdbLocalStatus() override;
   MdbLocalStatus() = default;
   MdbLocalStatus(Hardware::Zelk::FapType fapType,
                  Hardware::Zelk::MdbSystemProfile profile)
       : fapType_(fapType)
       , systemProfile_(profile) {}
   Hardware::Zelk::FapType fapType() const noexcept { return fapType_; }
   Hardware::Zelk::MdbSystemProfile systemProfile() const noexcept {
      return systemProfile_;
   }

   // The MDB profile each FAP runs.
   bool profileIdHas(Hardware::Zelk::FapId fap) const noexcept {
      return profileId_.count(fap) != 0;
   }
   std::optional<MdbProfileId> profileId(Hardware::Zelk::FapId fap) const;
   void profileIdIs(Hardware::Zelk::FapId fap, MdbProfileId id) { profileId_[fap] = id; }

   // The chip's family and, on every FAP of `status`, `profile`.
   void localStatusIs(const Hardware::Zelk::Status* status,
                      Hardware::Zelk::MdbSystemProfile profile);

private:
   Hardware::Zelk::FapType fapType_ = Hardware::Zelk::fapTypeUnknown_;
   Hardware::Zelk::MdbSystemProfile systemProfile_ =
       Hardware::Zelk::MdbSystemProfile::defaultProfile;
   std::map<Hardware::Zelk::FapId, MdbProfileId> profileId_;
};

// Fills the capabilities status for the configured tables once switched on.
class ZELK_SIBLINGS_API CapabilitiesSm : public Orv::PtrInterface {
public:
   CapabilitiesSm(Velto::Ptr<const MdbLocalStatus> localStatus,
                  Velto::Ptr<const CapabilitiesConfig> config,
                  Velto::Ptr<CapabilitiesStatus> status);
   static Velto::Ptr<CapabilitiesSm>
   CapabilitiesSmIs(const Velto::Ptr<const MdbLocalStatus>& localStatus,
                    const Velto::Ptr<const CapabilitiesConfig>& config,
                    const Velto::Ptr<CapabilitiesStatus>& status);
   const Velto::Ptr<const MdbLocalStatus>& localStatus() const noexcept {
      return localStatus_;
   }
   const Velto::Ptr<const CapabilitiesConfig>& config() const noexcept { return config_; }
   const Velto::Ptr<CapabilitiesStatus>& status() const noexcept { return status_; }
   ZELK_SIBLINGS_HIDDEN void hasNotificationActiveIs(bool active) override;

private:
   Velto::Ptr<const MdbLocalStatus> localStatus_;
   Velto::Ptr<const CapabilitiesConfig> config_;
   Velto::Ptr<CapabilitiesStatus> status_;
};

// The LEM's physical table.
inline constexpr PhysicalTableId lemPhysicalTableId = 0x44;
// The exact-match tables of the SEM keys: ISEM-1, ISEM-2, ISEM-3 and ESEM,
// each of 120-bit rows.
inline constexpr PhysicalTableId iSem1PhysicalTableId = 0x40;
inline constexpr PhysicalTableId iSem2PhysicalTableId = 0x41;
inline constexpr PhysicalTableId iSem3PhysicalTableId = 0x42;
inline constexpr PhysicalTableId eSemPhysicalTableId = 0x25;
inline constexpr std::uint32_t semEmRowWidth = 120;

ZELK_SIBLINGS_API Velto::Ptr<CapabilitiesConfig> capabilitiesConfigFactory();
ZELK_SIBLINGS_API Velto::Ptr<CapabilitiesStatus> capabilitiesStatusFactory();
ZELK_SIBLINGS_API Velto::Ptr<CapabilitiesSm>
capabilitiesSmFactory(const Velto::Ptr<const MdbLocalStatus>& localStatus,
                      const Velto::Ptr<const CapabilitiesConfig>& config,
                      const Velto::Ptr<CapabilitiesStatus>& status);

namespace Utils {
// A local MDB status as the chip of `status` would publish it under `profile`.
ZELK_SIBLINGS_API Velto::Ptr<MdbLocalStatus>
mockMdbLocalStatusGen(const Velto::Ptr<const Hardware::Zelk::Status>& status,
                      Hardware::Zelk::MdbSystemProfile profile);
} // namespace Utils

} // namespace ZelkMdb

namespace Hardware::ZelkTunnel {

// Table properties per chip revision, one record per FAP type.
class ZELK_SIBLINGS_API FapRevProperties : public Orv::PtrInterface {
public:
   struct Record {
      std::uint32_t glemEntriesPerCore;
      std::uint32_t ppmcEntries;
      std::uint32_t lifEntries;
   };
   FapRevProperties();
   // Null for a FAP type without a record.
   const Record* record(Hardware::Zelk::FapType t) const;

private:
   std::map<Hardware::Zelk::FapType, Record> records_;
};

ZELK_SIBLINGS_API Velto::Ptr<FapRevProperties> fapRevPropertiesFactory();

// The LEM's capacity where the chip has no MDB.
inline constexpr std::uint32_t fixedLemEntries = 256 * 1024;

using StatusPtr = Velto::Ptr<const Hardware::Zelk::Status>;
using FapRevPropertiesPtr = Velto::Ptr<const FapRevProperties>;

struct ZELK_SIBLINGS_API SemShadowConstants {
   ZELK_SIBLINGS_HIDDEN static constexpr std::string_view typeName =
       "Hardware::ZelkTunnel::SemShadowConstants";
   static constexpr std::uint64_t tableManagerBaseBytes = 4096;
   static constexpr std::uint64_t tableManagerBytesPerSemEntry = 4;
   // The bytes the manager takes for `semEntries` entries of the SEM tables;
   // more than 32 bits of them cannot be sized.
   static constexpr std::uint64_t tableManagerBytes(std::uint64_t semEntries) {
      return tableManagerBaseBytes + semEntries * tableManagerBytesPerSemEntry;
   }
   // The shadow table manager's byte size for the SEM tables of `status`;
   // the size set through ProbeSizes under typeName when there is one.
   static std::uint32_t tableManagerAllowedSize(const StatusPtr& status);
};

// The SEM keys: each of the 28 key types lives in one MDB physical table,
// as entries of one of two types (0 takes a whole 120-bit row, 1 half a row).
inline constexpr std::uint32_t semKeyTypeCount = 28;
namespace SemKey {
// 0 for a key type above the last.
ZELK_SIBLINGS_API ZelkMdb::PhysicalTableId
physicalTableIdForKeyType(std::uint32_t keyType) noexcept;
ZELK_SIBLINGS_API std::uint32_t entryTypeForKeyType(std::uint32_t keyType) noexcept;
} // namespace SemKey

// An entry of the SEM shadow begins with its key type and the FAP it belongs
// to (16 bits, low byte first); the FAP allFaps marks an entry held on every
// FAP alike.
struct SemShadowEntry {
   static constexpr std::uint16_t allFaps = 0xFFFF;
   std::uint8_t keyType = 0;
   std::uint16_t fap = allFaps;
   std::array<std::byte, 3> bytes() const noexcept {
      return {std::byte{keyType}, std::byte(fap & 0xFF), std::byte(fap >> 8)};
   }
};

// The SEM shadow's entries in use of one key type.
class ZELK_SIBLINGS_API SemShadowTable {
public:
   std::uint32_t numUsedDivergentEntries(std::uint32_t fapId) const noexcept;
   std::uint32_t numUsedConvergentEntries() const noexcept { return convergent_; }
   void entryCounted(std::uint16_t fap);

private:
   std::map<std::uint32_t, std::uint32_t> divergent_;
   std::uint32_t convergent_ = 0;
};

// The SEM shadow's entries in use, by key type; an index above the last key
// type counts nothing.
class ZELK_SIBLINGS_API SemShadowTables {
public:
   const SemShadowTable& table(std::uint32_t keyType) const noexcept;
   SemShadowTable& table(std::uint32_t keyType);

private:
   std::array<SemShadowTable, semKeyTypeCount + 1> table_;
};

} // namespace Hardware::ZelkTunnel

namespace Siblings {

// A capacity from the chip revision's record of the system's oldest FAP type;
// a table whose chip has no record holds nothing.
template <typename Field>
std::uint32_t recordCapacity(const Hardware::ZelkTunnel::StatusPtr& status,
                             const Hardware::ZelkTunnel::FapRevPropertiesPtr& props,
                             Field field) {
   const auto* r = status && props ? props->record(status->oldestFapInSystem()) : nullptr;
   return r ? field(*r) : 0;
}

// What the chunk sizer builds its probes from, as the running chip builds
// the shadows: the chip, its revision properties, the MDB capabilities where
// the chip has an MDB, and the few sizes it works out itself.
struct ProbeInputs {
   Hardware::ZelkTunnel::StatusPtr zelkStatus;
   Hardware::ZelkTunnel::FapRevPropertiesPtr fapRevProperties;
   Velto::Ptr<const ZelkMdb::CapabilitiesStatus> capabilitiesStatus;
   std::uint32_t glemEntries = 0;
   std::uint32_t ppmcEntries = 0;
   std::uint32_t jerichoEedbAcEntries = 0;
   std::uint32_t j2EedbAcEntries = 0;
   Velto::String lemAuditName;
};

// One entry of the chunk that a table shadow takes.
struct ShadowChunkEntry {
   std::string_view name;
   std::uint32_t size = 0;
   // Chip generations that hold the entry: 1, 2, or 3 for both.
   std::uint32_t generation = 0;
};

} // namespace Siblings

namespace Hardware::ZelkTunnel {

class FapRevProperties;
// What the recovery operations of the generated shadows fill, declared in the
// tables of their own.
class LifIndexToEntry;
class OutAcStatus;

// The GLEM and PPMC tables as the chip and its revision size them: the GLEM
// has the revision's entries per core on every core, the PPMC the
// revision's PPMC entries. Built, switched on and journaled by their
// factories.
ZELK_SIBLINGS_API Velto::Ptr<Hardware::Zelk::GlemTable>
createGlemTable(const StatusPtr& status, const FapRevPropertiesPtr& fapRevProperties);
ZELK_SIBLINGS_API Velto::Ptr<Hardware::Zelk::PpmcTable>
createPpmcTable(const StatusPtr& status, const FapRevPropertiesPtr& fapRevProperties);

} // namespace Hardware::ZelkTunnel

#pragma once
// The table shadows of the agent and its sibling libraries, real shadows on
// SchanAccel::HwTableBase. The classes and their factories are generated from
// ShadowTables.decl; this header holds what they are built on. The chunk
// sizer works out from each class's geometry the bytes its shadow takes in
// the chunk, without building one; tests replace a class's size through
// ProbeSizes.
#include "HardwareZelk/Status.h"
#include "Orv/PtrInterface.h"
#include "SchanAccel/HwTable.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace Siblings {

// Process-wide size settings, by the full type name of the table class.
class ProbeSizes {
public:
   static void sizeIs(std::string_view typeName, std::uint32_t bytes);
   static void sizeDel(std::string_view typeName);
   static void clear();
   static std::optional<std::uint32_t> size(std::string_view typeName);
};

// The bytes a shadow of the class `typeName` and this geometry takes in the
// chunk beyond the table header, which the chunk sizer counts as every
// table's overhead: the size set for the class, else its region's. Raises
// the range exception for a geometry the table itself refuses, and for a
// size beyond 32 bits.
std::uint32_t shadowChunkSize(std::string_view typeName, const Velto::String& name,
                              std::uint32_t tableId, std::uint32_t capacity,
                              std::uint32_t entryBytes);

template <typename T>
void probeSizeIs(std::uint32_t bytes) {
   ProbeSizes::sizeIs(T::typeName, bytes);
}

class ProbeTable : public SchanAccel::HwTableBase {
public:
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
class EmTable : public Siblings::ProbeTable {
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
class LifTable : public Siblings::ProbeTable {
public:
   const Velto::Ptr<LifDownloadQueue>& lifDownloadQueue() const noexcept {
      return lifDownloadQueue_;
   }
   void lifDownloadQueueIs(const Velto::Ptr<LifDownloadQueue>& queue);

protected:
   LifTable(std::string_view typeName, const Velto::String& name, std::uint32_t tableId,
            std::uint32_t capacity, std::uint32_t entryBytes);
   ~LifTable() override;

private:
   Velto::Ptr<LifDownloadQueue> lifDownloadQueue_;
};

// The first tunnel-termination TCAM: its bank layout is set up once from the
// shadow, before anything is written to it.
class TcamZeroTableBase : public Siblings::ProbeTable {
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
class CapabilitiesConfig : public Orv::PtrInterface {
public:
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

// Entry capacity of each configured physical table.
class CapabilitiesStatus : public Orv::PtrInterface {
public:
   std::optional<std::uint32_t> capacity(PhysicalTableId id) const;
   void capacityIs(PhysicalTableId id, std::uint32_t entries) { capacity_[id] = entries; }

private:
   std::map<PhysicalTableId, std::uint32_t> capacity_;
};

class MdbLocalStatus : public Orv::PtrInterface {
public:
   MdbLocalStatus() = default;
   MdbLocalStatus(Hardware::Zelk::FapType fapType,
                  Hardware::Zelk::MdbSystemProfile profile)
       : fapType_(fapType)
       , systemProfile_(profile) {}
   Hardware::Zelk::FapType fapType() const noexcept { return fapType_; }
   Hardware::Zelk::MdbSystemProfile systemProfile() const noexcept {
      return systemProfile_;
   }

private:
   Hardware::Zelk::FapType fapType_ = Hardware::Zelk::fapTypeUnknown_;
   Hardware::Zelk::MdbSystemProfile systemProfile_ =
       Hardware::Zelk::MdbSystemProfile::defaultProfile;
};

// Fills the capabilities status for the configured tables once switched on.
class CapabilitiesSm : public Orv::PtrInterface {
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
   void hasNotificationActiveIs(bool active) override;

private:
   Velto::Ptr<const MdbLocalStatus> localStatus_;
   Velto::Ptr<const CapabilitiesConfig> config_;
   Velto::Ptr<CapabilitiesStatus> status_;
};

// The LEM's physical table.
inline constexpr PhysicalTableId lemPhysicalTableId = 0x44;

Velto::Ptr<CapabilitiesConfig> capabilitiesConfigFactory();
Velto::Ptr<CapabilitiesStatus> capabilitiesStatusFactory();
Velto::Ptr<CapabilitiesSm>
capabilitiesSmFactory(const Velto::Ptr<const MdbLocalStatus>& localStatus,
                      const Velto::Ptr<const CapabilitiesConfig>& config,
                      const Velto::Ptr<CapabilitiesStatus>& status);

namespace Utils {
// A local MDB status as the chip of `status` would publish it under `profile`.
Velto::Ptr<MdbLocalStatus>
mockMdbLocalStatusGen(const Velto::Ptr<const Hardware::Zelk::Status>& status,
                      Hardware::Zelk::MdbSystemProfile profile);
} // namespace Utils

} // namespace ZelkMdb

namespace Hardware::ZelkTunnel {

// Table properties per chip revision, one record per FAP type.
class FapRevProperties : public Orv::PtrInterface {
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

Velto::Ptr<FapRevProperties> fapRevPropertiesFactory();

// The LEM's capacity where the chip has no MDB.
inline constexpr std::uint32_t fixedLemEntries = 256 * 1024;

using StatusPtr = Velto::Ptr<const Hardware::Zelk::Status>;
using FapRevPropertiesPtr = Velto::Ptr<const FapRevProperties>;

struct SemShadowConstants {
   static constexpr std::string_view typeName =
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

// The GLEM and PPMC tables as the chip and its revision size them: the GLEM
// has the revision's entries per core on every core, the PPMC the
// revision's PPMC entries. Built, switched on and journaled by their
// factories.
Velto::Ptr<Hardware::Zelk::GlemTable>
createGlemTable(const StatusPtr& status, const FapRevPropertiesPtr& fapRevProperties);
Velto::Ptr<Hardware::Zelk::PpmcTable>
createPpmcTable(const StatusPtr& status, const FapRevPropertiesPtr& fapRevProperties);

} // namespace Hardware::ZelkTunnel

// The generated classes come last: they derive from the bases above, and the
// generated header includes this one, which then is complete.
#include "generated/ShadowTables.gen.h"

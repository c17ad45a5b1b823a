#pragma once
// The table shadows as far as the chunk sizer builds them: every class answers
// the byte size its shadow needs in the chunk. Tests replace a class's size
// through ProbeSizes.
#include "HardwareZelk/Status.h"
#include "Orv/PtrInterface.h"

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

template <typename T>
void probeSizeIs(std::uint32_t bytes) {
   ProbeSizes::sizeIs(T::typeName, bytes);
}

class ProbeTable : public Orv::PtrInterface {
public:
   const Velto::String& name() const noexcept { return name_; }
   const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus() const noexcept {
      return zelkStatus_;
   }
   // The shadow's byte size: the size set for this class, else the size its
   // entries need. Raises the range exception when that exceeds 32 bits.
   std::uint32_t size() const;

   // Every shadow starts with a header of this size.
   static constexpr std::uint64_t headerBytes = 64;

protected:
   ProbeTable(std::string_view typeName, Velto::String name,
              Velto::Ptr<const Hardware::Zelk::Status> zelkStatus);
   virtual std::uint64_t defaultSize() const = 0;
   static std::uint64_t tableBytes(std::uint64_t entries, std::uint64_t entryBytes) {
      return headerBytes + entries * entryBytes;
   }

private:
   std::string_view typeName_;
   Velto::String name_;
   Velto::Ptr<const Hardware::Zelk::Status> zelkStatus_;
};

} // namespace Siblings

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

namespace Hardware::Zelk {

class GlemTable : public Siblings::ProbeTable {
public:
   static constexpr std::string_view typeName = "Hardware::Zelk::GlemTable";
   GlemTable(Velto::String name, Velto::Ptr<const Status> status, std::uint32_t entries,
             std::uint32_t firstEntry, bool readOnly);
   std::uint32_t entries() const noexcept { return entries_; }

protected:
   std::uint64_t defaultSize() const override;

private:
   std::uint32_t entries_;
   std::uint32_t firstEntry_;
   bool readOnly_;
};

class PpmcTable : public Siblings::ProbeTable {
public:
   static constexpr std::string_view typeName = "Hardware::Zelk::PpmcTable";
   PpmcTable(Velto::String name, Velto::Ptr<const Status> status, std::uint32_t entries);
   std::uint32_t entries() const noexcept { return entries_; }

protected:
   std::uint64_t defaultSize() const override;

private:
   std::uint32_t entries_;
};

Velto::Ptr<GlemTable> glemTableFactory(const Velto::String& name,
                                       const Velto::Ptr<const Status>& status,
                                       std::uint32_t entries, std::uint32_t firstEntry,
                                       bool readOnly);
Velto::Ptr<PpmcTable> ppmcTableFactory(const Velto::String& name,
                                       const Velto::Ptr<const Status>& status,
                                       std::uint32_t entries);

} // namespace Hardware::Zelk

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

// A shadow sized from the chip revision's properties.
class RevPropertiesTable : public Siblings::ProbeTable {
public:
   const Velto::Ptr<const FapRevProperties>& fapRevProperties() const noexcept {
      return fapRevProperties_;
   }

protected:
   RevPropertiesTable(std::string_view typeName, Velto::String name,
                      Velto::Ptr<const Hardware::Zelk::Status> status,
                      Velto::Ptr<const FapRevProperties> props);
   // The record of the system's oldest FAP type, or null.
   const FapRevProperties::Record* record() const;

private:
   Velto::Ptr<const FapRevProperties> fapRevProperties_;
};

// Shadows whose last input is an optional collaborator (TCAM hardware status,
// tap-aggregation FAP mask, port map and the like); the size does not depend
// on it.
#define SIBLINGS_REV_PROPERTIES_TABLE(Class)                                             \
   class Class : public RevPropertiesTable {                                             \
   public:                                                                               \
      static constexpr std::string_view typeName = "Hardware::ZelkTunnel::" #Class;      \
      Class(Velto::String name, Velto::Ptr<const Hardware::Zelk::Status> status,         \
            Velto::Ptr<const FapRevProperties> props,                                    \
            Velto::Ptr<const Orv::PtrInterface> optional = nullptr)                      \
          : RevPropertiesTable(typeName, std::move(name), std::move(status),             \
                               std::move(props))                                         \
          , optional_(std::move(optional)) {}                                            \
      /* The collaborator the table was built from, compared by identity. */             \
      const Velto::Ptr<const Orv::PtrInterface>& optional() const noexcept {             \
         return optional_;                                                               \
      }                                                                                  \
                                                                                         \
   protected:                                                                            \
      std::uint64_t defaultSize() const override;                                        \
                                                                                         \
   private:                                                                              \
      Velto::Ptr<const Orv::PtrInterface> optional_;                                     \
   }

SIBLINGS_REV_PROPERTIES_TABLE(AradEvecTable);
SIBLINGS_REV_PROPERTIES_TABLE(IngressVlanDomainTable);
SIBLINGS_REV_PROPERTIES_TABLE(AradIhpLifTable);
SIBLINGS_REV_PROPERTIES_TABLE(TcamZeroTable);
SIBLINGS_REV_PROPERTIES_TABLE(TunnelTerminationActionTable);
SIBLINGS_REV_PROPERTIES_TABLE(TunnelTerminationTcamTable);
SIBLINGS_REV_PROPERTIES_TABLE(DefaultPortLifTable);
SIBLINGS_REV_PROPERTIES_TABLE(FheiIveSizeTable);
SIBLINGS_REV_PROPERTIES_TABLE(Ip6VrfSelectionActionTable);
SIBLINGS_REV_PROPERTIES_TABLE(Ip6VrfSelectionTcamTable);
SIBLINGS_REV_PROPERTIES_TABLE(IvecTable);
SIBLINGS_REV_PROPERTIES_TABLE(IvectTable);
SIBLINGS_REV_PROPERTIES_TABLE(AradEpniIsidTable);
SIBLINGS_REV_PROPERTIES_TABLE(LifProfileAttributesTable);
SIBLINGS_REV_PROPERTIES_TABLE(TpidTable);

#undef SIBLINGS_REV_PROPERTIES_TABLE

// The EEDB out-AC table of one out-AC pool, whatever the chip family: the
// pool entries of EedbAcInfo hold one and callers narrow it to the family's
// class.
class ZelkEedbAcTable : public RevPropertiesTable {
protected:
   using RevPropertiesTable::RevPropertiesTable;
};

// EEDB out-AC tables, sized by their entry count.
class JerichoEedbAcTable : public ZelkEedbAcTable {
public:
   static constexpr std::string_view typeName =
       "Hardware::ZelkTunnel::JerichoEedbAcTable";
   JerichoEedbAcTable(Velto::String name, Velto::Ptr<const Hardware::Zelk::Status> status,
                      Velto::Ptr<const FapRevProperties> props, std::uint32_t entries);

protected:
   std::uint64_t defaultSize() const override;

private:
   std::uint32_t entries_;
};

class J2EedbAcTable : public ZelkEedbAcTable {
public:
   static constexpr std::string_view typeName = "Hardware::ZelkTunnel::J2EedbAcTable";
   J2EedbAcTable(Velto::String name, Velto::Ptr<const Hardware::Zelk::Status> status,
                 Velto::Ptr<const FapRevProperties> props, std::uint32_t entries);

protected:
   std::uint64_t defaultSize() const override;

private:
   std::uint32_t entries_;
};

// The LEM: its capacity comes from the MDB capabilities where the chip has an
// MDB, and is the fixed LEM of the older families otherwise.
class LemTable : public Siblings::ProbeTable {
public:
   static constexpr std::string_view typeName = "Hardware::ZelkTunnel::LemTable";
   static constexpr std::uint32_t fixedLemEntries = 256 * 1024;
   LemTable(Velto::String name, Velto::Ptr<const Hardware::Zelk::Status> status,
            Velto::Ptr<const ZelkMdb::CapabilitiesStatus> capabilitiesStatus,
            Velto::String auditName, Velto::Ptr<const Orv::PtrInterface> registerEntries,
            Velto::Ptr<const Orv::PtrInterface> routeStatus, bool readOnly);
   std::uint32_t entries() const;
   const Velto::Ptr<const ZelkMdb::CapabilitiesStatus>&
   capabilitiesStatus() const noexcept {
      return capabilitiesStatus_;
   }
   const Velto::String& auditName() const noexcept { return auditName_; }
   const Velto::Ptr<const Orv::PtrInterface>& registerEntries() const noexcept {
      return registerEntries_;
   }
   const Velto::Ptr<const Orv::PtrInterface>& routeStatus() const noexcept {
      return routeStatus_;
   }
   bool readOnly() const noexcept { return readOnly_; }

protected:
   std::uint64_t defaultSize() const override;

private:
   Velto::Ptr<const ZelkMdb::CapabilitiesStatus> capabilitiesStatus_;
   Velto::String auditName_;
   Velto::Ptr<const Orv::PtrInterface> registerEntries_;
   Velto::Ptr<const Orv::PtrInterface> routeStatus_;
   bool readOnly_;
};

using StatusPtr = Velto::Ptr<const Hardware::Zelk::Status>;
using FapRevPropertiesPtr = Velto::Ptr<const FapRevProperties>;
using OptionalInput = Velto::Ptr<const Orv::PtrInterface>;

Velto::Ptr<JerichoEedbAcTable> jerichoEedbAcTableFactory(const Velto::String& name,
                                                         const StatusPtr& status,
                                                         const FapRevPropertiesPtr& props,
                                                         std::uint32_t entries);
Velto::Ptr<J2EedbAcTable> j2EedbAcTableFactory(const Velto::String& name,
                                               const StatusPtr& status,
                                               const FapRevPropertiesPtr& props,
                                               std::uint32_t entries);
Velto::Ptr<AradEpniIsidTable> aradEpniIsidTableFactory(const Velto::String& name,
                                                       const StatusPtr& status,
                                                       const FapRevPropertiesPtr& props);
Velto::Ptr<IngressVlanDomainTable>
ingressVlanDomainTableFactory(const Velto::String& name, const StatusPtr& status,
                              const FapRevPropertiesPtr& props,
                              const OptionalInput& optional);
Velto::Ptr<AradIhpLifTable> aradIhpLifTableFactory(const Velto::String& name,
                                                   const StatusPtr& status,
                                                   const FapRevPropertiesPtr& props,
                                                   const OptionalInput& optional);
Velto::Ptr<TunnelTerminationActionTable>
tunnelTerminationActionTableFactory(const Velto::String& name, const StatusPtr& status,
                                    const FapRevPropertiesPtr& props,
                                    const OptionalInput& optional);
Velto::Ptr<TunnelTerminationTcamTable>
tunnelTerminationTcamTableFactory(const Velto::String& name, const StatusPtr& status,
                                  const FapRevPropertiesPtr& props,
                                  const OptionalInput& optional);
Velto::Ptr<DefaultPortLifTable>
defaultPortLifTableFactory(const Velto::String& name, const StatusPtr& status,
                           const FapRevPropertiesPtr& props,
                           const OptionalInput& optional);
Velto::Ptr<FheiIveSizeTable> fheiIveSizeTableFactory(const Velto::String& name,
                                                     const StatusPtr& status,
                                                     const FapRevPropertiesPtr& props,
                                                     const OptionalInput& optional);
Velto::Ptr<Ip6VrfSelectionActionTable>
ip6VrfSelectionActionTableFactory(const Velto::String& name, const StatusPtr& status,
                                  const FapRevPropertiesPtr& props,
                                  const OptionalInput& optional);
Velto::Ptr<Ip6VrfSelectionTcamTable>
ip6VrfSelectionTcamTableFactory(const Velto::String& name, const StatusPtr& status,
                                const FapRevPropertiesPtr& props,
                                const OptionalInput& optional);
Velto::Ptr<IvecTable> ivecTableFactory(const Velto::String& name, const StatusPtr& status,
                                       const FapRevPropertiesPtr& props,
                                       const OptionalInput& optional);
Velto::Ptr<IvectTable> ivectTableFactory(const Velto::String& name,
                                         const StatusPtr& status,
                                         const FapRevPropertiesPtr& props,
                                         const OptionalInput& optional);
Velto::Ptr<LemTable>
lemTableFactory(const Velto::String& name, const StatusPtr& status,
                const Velto::Ptr<const ZelkMdb::CapabilitiesStatus>& caps,
                const Velto::String& auditName, const OptionalInput& registerEntries,
                const OptionalInput& routeStatus, bool readOnly);
Velto::Ptr<LifProfileAttributesTable>
lifProfileAttributesTableFactory(const Velto::String& name, const StatusPtr& status,
                                 const FapRevPropertiesPtr& props);
Velto::Ptr<TpidTable> tpidTableFactory(const Velto::String& name, const StatusPtr& status,
                                       const FapRevPropertiesPtr& props);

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

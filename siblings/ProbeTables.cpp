#include "Siblings/ProbeTables.h"

#include "Orv/Errors.h"

#include <fmt/format.h>

#include <limits>
#include <string>

namespace Siblings {

namespace {
std::map<std::string, std::uint32_t, std::less<>>& sizes() {
   static std::map<std::string, std::uint32_t, std::less<>> s;
   return s;
}

std::uint32_t checked32(std::string_view what, const Velto::String& name,
                        std::uint64_t bytes) {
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

std::optional<std::uint32_t> ProbeSizes::size(std::string_view typeName) {
   auto it = sizes().find(typeName);
   return it == sizes().end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
}

ProbeTable::ProbeTable(std::string_view typeName, Velto::String name,
                       Velto::Ptr<const Hardware::Zelk::Status> zelkStatus)
    : typeName_(typeName)
    , name_(std::move(name))
    , zelkStatus_(std::move(zelkStatus)) {}

std::uint32_t ProbeTable::size() const {
   if (auto set = ProbeSizes::size(typeName_)) {
      return *set;
   }
   return checked32(typeName_, name_, defaultSize());
}

} // namespace Siblings

namespace ZelkMdb {

std::optional<std::uint32_t> CapabilitiesStatus::capacity(PhysicalTableId id) const {
   auto it = capacity_.find(id);
   return it == capacity_.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
}

CapabilitiesSm::CapabilitiesSm(Velto::Ptr<const MdbLocalStatus> localStatus,
                               Velto::Ptr<const CapabilitiesConfig> config,
                               Velto::Ptr<CapabilitiesStatus> status)
    : localStatus_(std::move(localStatus))
    , config_(std::move(config))
    , status_(std::move(status)) {}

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
   return 512 * 1024;
}
} // namespace

void CapabilitiesSm::hasNotificationActiveIs(bool active) {
   Orv::PtrInterface::hasNotificationActiveIs(active);
   if (!active || !localStatus_ || !config_ || !status_ ||
       localStatus_->fapType() != Hardware::Zelk::fapTypeJericho2_) {
      return;
   }
   for (const auto& [id, wanted] : config_->tables()) {
      if (wanted && id == lemPhysicalTableId) {
         status_->capacityIs(id, lemCapacity(localStatus_->systemProfile()));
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
   auto sm = Velto::make<CapabilitiesSm>(localStatus, config, status);
   sm->hasNotificationActiveIs(true);
   return sm;
}

namespace Utils {
Velto::Ptr<MdbLocalStatus>
mockMdbLocalStatusGen(const Velto::Ptr<const Hardware::Zelk::Status>& status,
                      Hardware::Zelk::MdbSystemProfile profile) {
   auto fapType = status ? status->oldestFapInSystem() : Hardware::Zelk::fapTypeUnknown_;
   return Velto::make<MdbLocalStatus>(fapType, profile);
}
} // namespace Utils

} // namespace ZelkMdb

namespace Hardware::Zelk {

GlemTable::GlemTable(Velto::String name, Velto::Ptr<const Status> status,
                     std::uint32_t entries, std::uint32_t firstEntry, bool readOnly)
    : ProbeTable(typeName, std::move(name), std::move(status))
    , entries_(entries)
    , firstEntry_(firstEntry)
    , readOnly_(readOnly) {}

std::uint64_t GlemTable::defaultSize() const {
   return tableBytes(entries_, 16);
}

PpmcTable::PpmcTable(Velto::String name, Velto::Ptr<const Status> status,
                     std::uint32_t entries)
    : ProbeTable(typeName, std::move(name), std::move(status))
    , entries_(entries) {}

std::uint64_t PpmcTable::defaultSize() const {
   return tableBytes(entries_, 16);
}

namespace {
template <typename T, typename... A>
Velto::Ptr<T> activated(A&&... args) {
   auto t = Velto::make<T>(std::forward<A>(args)...);
   t->hasNotificationActiveIs(true);
   return t;
}
} // namespace

Velto::Ptr<GlemTable> glemTableFactory(const Velto::String& name,
                                       const Velto::Ptr<const Status>& status,
                                       std::uint32_t entries, std::uint32_t firstEntry,
                                       bool readOnly) {
   return activated<GlemTable>(name, status, entries, firstEntry, readOnly);
}

Velto::Ptr<PpmcTable> ppmcTableFactory(const Velto::String& name,
                                       const Velto::Ptr<const Status>& status,
                                       std::uint32_t entries) {
   return activated<PpmcTable>(name, status, entries);
}

} // namespace Hardware::Zelk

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

const FapRevProperties::Record* FapRevProperties::record(FapType t) const {
   auto it = records_.find(t);
   return it == records_.end() ? nullptr : &it->second;
}

Velto::Ptr<FapRevProperties> fapRevPropertiesFactory() {
   return Velto::make<FapRevProperties>();
}

RevPropertiesTable::RevPropertiesTable(std::string_view typeName, Velto::String name,
                                       Velto::Ptr<const Hardware::Zelk::Status> status,
                                       Velto::Ptr<const FapRevProperties> props)
    : ProbeTable(typeName, std::move(name), std::move(status))
    , fapRevProperties_(std::move(props)) {}

const FapRevProperties::Record* RevPropertiesTable::record() const {
   if (!fapRevProperties_ || !zelkStatus()) {
      return nullptr;
   }
   return fapRevProperties_->record(zelkStatus()->oldestFapInSystem());
}

std::uint64_t AradEvecTable::defaultSize() const {
   return tableBytes(4096, 16);
}
std::uint64_t IngressVlanDomainTable::defaultSize() const {
   return tableBytes(4096, 8);
}
std::uint64_t AradIhpLifTable::defaultSize() const {
   const auto* r = record();
   if (!r) {
      Orv::throwRangeException(
          fmt::format("{} '{}': no FAP revision properties for the chip", typeName,
                      name())
              .c_str());
   }
   return tableBytes(r->lifEntries, 32);
}
std::uint64_t TcamZeroTable::defaultSize() const {
   return tableBytes(2048, 32);
}
std::uint64_t TunnelTerminationActionTable::defaultSize() const {
   return tableBytes(4096, 16);
}
std::uint64_t TunnelTerminationTcamTable::defaultSize() const {
   return tableBytes(4096, 32);
}
std::uint64_t DefaultPortLifTable::defaultSize() const {
   return tableBytes(512, 8);
}
std::uint64_t FheiIveSizeTable::defaultSize() const {
   return tableBytes(1024, 4);
}
std::uint64_t Ip6VrfSelectionActionTable::defaultSize() const {
   return tableBytes(1024, 16);
}
std::uint64_t Ip6VrfSelectionTcamTable::defaultSize() const {
   return tableBytes(1024, 48);
}
std::uint64_t IvecTable::defaultSize() const {
   return tableBytes(4096, 16);
}
std::uint64_t IvectTable::defaultSize() const {
   return tableBytes(1024, 8);
}
std::uint64_t AradEpniIsidTable::defaultSize() const {
   return tableBytes(16 * 1024, 8);
}
std::uint64_t LifProfileAttributesTable::defaultSize() const {
   return tableBytes(16, 16);
}
std::uint64_t TpidTable::defaultSize() const {
   return tableBytes(8, 4);
}

JerichoEedbAcTable::JerichoEedbAcTable(Velto::String name,
                                       Velto::Ptr<const Hardware::Zelk::Status> status,
                                       Velto::Ptr<const FapRevProperties> props,
                                       std::uint32_t entries)
    : ZelkEedbAcTable(typeName, std::move(name), std::move(status), std::move(props))
    , entries_(entries) {}

std::uint64_t JerichoEedbAcTable::defaultSize() const {
   return tableBytes(entries_, 16);
}

J2EedbAcTable::J2EedbAcTable(Velto::String name,
                             Velto::Ptr<const Hardware::Zelk::Status> status,
                             Velto::Ptr<const FapRevProperties> props,
                             std::uint32_t entries)
    : ZelkEedbAcTable(typeName, std::move(name), std::move(status), std::move(props))
    , entries_(entries) {}

std::uint64_t J2EedbAcTable::defaultSize() const {
   return tableBytes(entries_, 24);
}

LemTable::LemTable(Velto::String name, Velto::Ptr<const Hardware::Zelk::Status> status,
                   Velto::Ptr<const ZelkMdb::CapabilitiesStatus> capabilitiesStatus,
                   Velto::String auditName,
                   Velto::Ptr<const Orv::PtrInterface> registerEntries,
                   Velto::Ptr<const Orv::PtrInterface> routeStatus, bool readOnly)
    : ProbeTable(typeName, std::move(name), std::move(status))
    , capabilitiesStatus_(std::move(capabilitiesStatus))
    , auditName_(std::move(auditName))
    , registerEntries_(std::move(registerEntries))
    , routeStatus_(std::move(routeStatus))
    , readOnly_(readOnly) {}

std::uint32_t LemTable::entries() const {
   if (capabilitiesStatus_) {
      return capabilitiesStatus_->capacity(ZelkMdb::lemPhysicalTableId).value_or(0);
   }
   return fixedLemEntries;
}

std::uint64_t LemTable::defaultSize() const {
   return tableBytes(entries(), 16);
}

namespace {
template <typename T, typename... A>
Velto::Ptr<T> activated(A&&... args) {
   auto t = Velto::make<T>(std::forward<A>(args)...);
   t->hasNotificationActiveIs(true);
   return t;
}
} // namespace

Velto::Ptr<JerichoEedbAcTable> jerichoEedbAcTableFactory(const Velto::String& name,
                                                         const StatusPtr& status,
                                                         const FapRevPropertiesPtr& props,
                                                         std::uint32_t entries) {
   return activated<JerichoEedbAcTable>(name, status, props, entries);
}

Velto::Ptr<J2EedbAcTable> j2EedbAcTableFactory(const Velto::String& name,
                                               const StatusPtr& status,
                                               const FapRevPropertiesPtr& props,
                                               std::uint32_t entries) {
   return activated<J2EedbAcTable>(name, status, props, entries);
}

Velto::Ptr<AradEpniIsidTable> aradEpniIsidTableFactory(const Velto::String& name,
                                                       const StatusPtr& status,
                                                       const FapRevPropertiesPtr& props) {
   return activated<AradEpniIsidTable>(name, status, props);
}

Velto::Ptr<IngressVlanDomainTable>
ingressVlanDomainTableFactory(const Velto::String& name, const StatusPtr& status,
                              const FapRevPropertiesPtr& props,
                              const OptionalInput& optional) {
   return activated<IngressVlanDomainTable>(name, status, props, optional);
}

Velto::Ptr<AradIhpLifTable> aradIhpLifTableFactory(const Velto::String& name,
                                                   const StatusPtr& status,
                                                   const FapRevPropertiesPtr& props,
                                                   const OptionalInput& optional) {
   return activated<AradIhpLifTable>(name, status, props, optional);
}

Velto::Ptr<TunnelTerminationActionTable>
tunnelTerminationActionTableFactory(const Velto::String& name, const StatusPtr& status,
                                    const FapRevPropertiesPtr& props,
                                    const OptionalInput& optional) {
   return activated<TunnelTerminationActionTable>(name, status, props, optional);
}

Velto::Ptr<TunnelTerminationTcamTable>
tunnelTerminationTcamTableFactory(const Velto::String& name, const StatusPtr& status,
                                  const FapRevPropertiesPtr& props,
                                  const OptionalInput& optional) {
   return activated<TunnelTerminationTcamTable>(name, status, props, optional);
}

Velto::Ptr<DefaultPortLifTable>
defaultPortLifTableFactory(const Velto::String& name, const StatusPtr& status,
                           const FapRevPropertiesPtr& props,
                           const OptionalInput& optional) {
   return activated<DefaultPortLifTable>(name, status, props, optional);
}

Velto::Ptr<FheiIveSizeTable> fheiIveSizeTableFactory(const Velto::String& name,
                                                     const StatusPtr& status,
                                                     const FapRevPropertiesPtr& props,
                                                     const OptionalInput& optional) {
   return activated<FheiIveSizeTable>(name, status, props, optional);
}

Velto::Ptr<Ip6VrfSelectionActionTable>
ip6VrfSelectionActionTableFactory(const Velto::String& name, const StatusPtr& status,
                                  const FapRevPropertiesPtr& props,
                                  const OptionalInput& optional) {
   return activated<Ip6VrfSelectionActionTable>(name, status, props, optional);
}

Velto::Ptr<Ip6VrfSelectionTcamTable>
ip6VrfSelectionTcamTableFactory(const Velto::String& name, const StatusPtr& status,
                                const FapRevPropertiesPtr& props,
                                const OptionalInput& optional) {
   return activated<Ip6VrfSelectionTcamTable>(name, status, props, optional);
}

Velto::Ptr<IvecTable> ivecTableFactory(const Velto::String& name, const StatusPtr& status,
                                       const FapRevPropertiesPtr& props,
                                       const OptionalInput& optional) {
   return activated<IvecTable>(name, status, props, optional);
}

Velto::Ptr<IvectTable> ivectTableFactory(const Velto::String& name,
                                         const StatusPtr& status,
                                         const FapRevPropertiesPtr& props,
                                         const OptionalInput& optional) {
   return activated<IvectTable>(name, status, props, optional);
}

Velto::Ptr<LemTable>
lemTableFactory(const Velto::String& name, const StatusPtr& status,
                const Velto::Ptr<const ZelkMdb::CapabilitiesStatus>& caps,
                const Velto::String& auditName, const OptionalInput& registerEntries,
                const OptionalInput& routeStatus, bool readOnly) {
   return activated<LemTable>(name, status, caps, auditName, registerEntries, routeStatus,
                              readOnly);
}

Velto::Ptr<LifProfileAttributesTable>
lifProfileAttributesTableFactory(const Velto::String& name, const StatusPtr& status,
                                 const FapRevPropertiesPtr& props) {
   return activated<LifProfileAttributesTable>(name, status, props);
}

Velto::Ptr<TpidTable> tpidTableFactory(const Velto::String& name, const StatusPtr& status,
                                       const FapRevPropertiesPtr& props) {
   return activated<TpidTable>(name, status, props);
}

std::uint32_t SemShadowConstants::tableManagerAllowedSize(const StatusPtr& status) {
   if (auto set = Siblings::ProbeSizes::size(typeName)) {
      return *set;
   }
   std::uint64_t semEntries = 0;
   if (status) {
      semEntries =
          std::uint64_t{status->isemASize()} + status->isemBSize() + status->esemSize();
   }
   const std::uint64_t bytes = tableManagerBytes(semEntries);
   if (bytes > std::numeric_limits<std::uint32_t>::max()) {
      Orv::throwRangeException(
          fmt::format("table manager: size {} does not fit in 32 bits", bytes).c_str());
   }
   return static_cast<std::uint32_t>(bytes);
}

} // namespace Hardware::ZelkTunnel

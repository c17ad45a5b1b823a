// The in-LIF capacity state machine: the four in-LIF banks, published as
// system-wide figures of the table "InLIF".
#include "ZelkTunnel/ZelkTunnelCapacity.h"

#include "Orv/Trace.h"

#include <array>

namespace Hardware::ZelkTunnel {

namespace {

// Publishes one system-wide row per in-LIF bank, with the bank's feature name in the key and the
// FAP name left blank. Registration and the update pass both take their names from bankFeatures,
// so the rows written match those announced. An update reads the counts of each bank afresh from
// inLifCapacity and does nothing when that input is absent.
Orv::TraceHandle& capacityTrace() {
   static Orv::TraceHandle& handle = Orv::TraceHandle::named("ZelkTunnelCapacity");
   return handle;
}

// The position is the bank number, so reordering the names would publish a bank's figures under
// another bank's feature.
constexpr std::array<std::string_view, InLifCapacitySm::bankCount> bankFeatures{
    CapacityFeatureStrings::portDefault,
    CapacityFeatureStrings::tunnelTermination,
    CapacityFeatureStrings::managedVsi,
    CapacityFeatureStrings::managedTt,
};

} // namespace

InLifCapacitySm::InLifCapacitySm(ORV_INPUT_PARAMS_Hardware_ZelkTunnel_InLifCapacitySm)
    : Hardware::Capacity::CapacityHelper(capacityStatus, clock, name, zelkSystemStatus)
    , ORV_INPUT_INITS_Hardware_ZelkTunnel_InLifCapacitySm
    , owner_("ZelkTunnelCapacity") {
   // There are no name maps to fill in this class, so the base class's step is called directly.
   Hardware::Capacity::CapacityHelper::handleInitialized();
}

InLifCapacitySm::~InLifCapacitySm() {
   hasNotificationActiveIs(false);
   orvDoZombieReactors(true);
}

void InLifCapacitySm::hasNotificationActiveIs(bool active) {
   if (hasNotificationActive() == active) {
      return;
   }
   Hardware::Capacity::CapacityHelper::hasNotificationActiveIs(active);
}

void InLifCapacitySm::orvDoZombieReactors(bool mark) {
   if (mark == markedForDeletion()) {
      return;
   }
   Hardware::Capacity::CapacityHelper::orvDoZombieReactors(mark);
   markedForDeletionIs(mark);
}

const Orv::TypeDescriptor* InLifCapacitySm::fwkType() const noexcept {
   // Position of this class in the name list of CapacityTypes, counted from zero.
   return capacityType(8);
}

std::string_view InLifCapacitySm::bankFeatureName(std::uint8_t bank) noexcept {
   // A bank number past the last one gets the "none" name instead of reading beyond the array.
   return bank < bankCount ? bankFeatures[bank] : CapacityFeatureStrings::none;
}

void InLifCapacitySm::initCapacityTableFeatureMaps() {
   capacityTrace().trace(2, "initCapacityTableFeatureMaps");
   for (std::string_view feature : bankFeatures) {
      initCapacityTableFeature(Velto::String(feature), owner_,
                               Velto::String(CapacityTableNames::inLif));
   }
}

void InLifCapacitySm::updateCapacityTable() {
   capacityTrace().trace(8, "updateCapacityTable");
   capacityTrace().trace(8, "Computing InLif usage");
   if (!inLifCapacity()) {
      capacityTrace().trace(2, "updateCapacityTable: {} left out: no inLifCapacity",
                            CapacityTableNames::inLif);
      return;
   }
   for (std::uint8_t bank = 0; bank < bankCount; ++bank) {
      updateCapacityTableForInLifBank(bank);
   }
}

void InLifCapacitySm::updateCapacityTableForInLifBank(std::uint8_t bank) {
   const auto& banks = inLifCapacity();
   if (!banks) {
      return;
   }
   // A count the source does not give is taken as 0, so the bank is still published.
   const std::uint32_t used = banks->numEntriesInUse(bank).value_or(0);
   const std::uint32_t size = banks->logicalBankSize(bank);
   const std::uint32_t unusable = banks->numUnusableEntry(bank).value_or(0);
   // More unusable entries than the bank holds, or more in use than can be
   // used, leave nothing free rather than wrapping around.
   const std::uint32_t max = size > unusable ? size - unusable : 0;
   // With a size of 1000 and 100 unusable, the maximum is 900. 850 in use leave 50 free; 950 in
   // use leave 0 free, while used is still published as 950.
   const std::uint32_t free = max > used ? max - used : 0;
   updateCapacityEntry(IxoCapacity::TableKey{Velto::String(CapacityTableNames::inLif),
                                             Velto::String(bankFeatureName(bank)),
                                             {}},
                       used, free, 0, max);
}

void InLifCapacitySm::handleFapRemoved(const Velto::String& fapName) {
   // The rows carry no FAP name, so a FAP that leaves has none to delete.
   capacityTrace().trace(2, "handleFapRemoved{}", fapName);
}

} // namespace Hardware::ZelkTunnel

// The sources of the capacity figures over the state machines' own inputs.
#include "ZelkTunnel/ZelkTunnelCapacity.h"

namespace Hardware::ZelkTunnel {

namespace {

// The trackers, the SEM shadow, the MDB statuses, the out-AC pool registry
// and the bank usage object do not count anything yet: every table reads as
// empty, and no FAP has an MDB profile.
class InputSources final : public CapacitySources {
public:
   std::uint32_t trackerUsedCount(Tracker, SchanAccel::FapId) const override { return 0; }
   std::uint32_t trackerTableSize(Tracker) const override { return 0; }
   std::uint32_t trackerDivergentSize(Tracker) const override { return 0; }
   ZelkMdb::PhysicalTableId physicalTableIdForKeyType(std::uint32_t) const override {
      return 0;
   }
   std::uint32_t entryTypeForKeyType(std::uint32_t, std::uint32_t,
                                     ZelkMdb::PhysicalTableId) const override {
      return 1;
   }
   std::uint32_t semShadowUsedEntries(std::uint32_t, std::uint32_t) const override {
      return 0;
   }
   std::optional<std::uint32_t> mdbProfileId(std::uint32_t) const override {
      return std::nullopt;
   }
   bool profileCapabilitiesHas(std::uint32_t) const override { return false; }
   std::optional<MdbTable> profileTable(std::uint32_t,
                                        ZelkMdb::PhysicalTableId) const override {
      return std::nullopt;
   }
   std::optional<std::uint32_t> outAcTableBank(OutAcPool) const override {
      return std::nullopt;
   }
};

class InputBanks final : public InLifBankSource {
public:
   std::uint32_t logicalBankSize(std::uint8_t) const override { return 0; }
   std::optional<std::uint32_t> numEntriesInUse(std::uint8_t) const override {
      return std::nullopt;
   }
   std::optional<std::uint32_t> numUnusableEntry(std::uint8_t) const override {
      return std::nullopt;
   }
};

} // namespace

std::shared_ptr<const CapacitySources> capacitySourcesOf(const ZelkTunnelCapacitySm&) {
   return std::make_shared<InputSources>();
}

std::shared_ptr<const InLifBankSource> inLifBankSourceOf(const InLifCapacitySm&) {
   return std::make_shared<InputBanks>();
}

} // namespace Hardware::ZelkTunnel

// The sources of the capacity figures over the state machines' own inputs.
#include "ZelkTunnel/ZelkTunnelCapacity.h"

#include "Siblings/EedbAc.h"

#include <array>
#include <utility>

namespace Hardware::ZelkTunnel {

namespace {

// The tracker sizes and the out-AC pools are read from the inputs. The
// trackers' per-FAP counts, the SEM shadow's per-key-type counts, the MDB
// profiles, the protection-pointer pool and the bank usage object count
// nothing yet: those figures read as empty, and no FAP has an MDB profile.
class InputSources final : public CapacitySources {
public:
   explicit InputSources(const ZelkTunnelCapacitySm& sm)
       : eedbAcInfo_(sm.eedbAcInfo())
       , trackers_{sm.iSemATracker(), sm.iSemBTracker(), sm.eSemTracker()} {}

   std::uint32_t trackerUsedCount(Tracker, SchanAccel::FapId) const override { return 0; }
   std::uint32_t trackerTableSize(Tracker t) const override {
      const auto& tracker = trackers_[static_cast<std::size_t>(t)];
      return tracker ? tracker->size() : 0;
   }
   std::uint32_t trackerDivergentSize(Tracker t) const override {
      const auto& tracker = trackers_[static_cast<std::size_t>(t)];
      return tracker ? tracker->divergentSize() : 0;
   }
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
   std::optional<PointerPool> pointerPool() const override { return std::nullopt; }
   std::optional<std::uint32_t> outAcTableBank(OutAcPool pool) const override {
      const auto entry = eedbAcInfo_ ? eedbAcInfo_->acInfo(pool) : nullptr;
      if (!entry || !entry->table()) {
         return std::nullopt;
      }
      return entry->bank();
   }

private:
   Velto::Ptr<const EedbAcInfo> eedbAcInfo_;
   // ISEM A, ISEM B and ESEM, in the order of Tracker.
   std::array<Velto::Ptr<const Gen3SemTracker>, 3> trackers_;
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

std::shared_ptr<const CapacitySources> capacitySourcesOf(const ZelkTunnelCapacitySm& sm) {
   return std::make_shared<InputSources>(sm);
}

std::shared_ptr<const InLifBankSource> inLifBankSourceOf(const InLifCapacitySm&) {
   return std::make_shared<InputBanks>();
}

} // namespace Hardware::ZelkTunnel

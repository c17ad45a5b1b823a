#pragma once
// Capacity accounting: how many entries of each hardware table, table part
// and out-AC pool are used and can be used, per FAP, plus the in-LIF banks
// and one system-wide sub-interface figure, published into the capacity
// output table "hardware/capacity/status/tunnel".
#include "HardwareCapacity/CapacityHelper.h"
#include "HardwareZelk/Status.h"
#include "IxoCapacity/TableCapacity.h"
#include "Orv/AllocTrack.h"
#include "Orv/Value.h"
#include "SchanAccel/CmdRing.h"
#include "Siblings/CapacityInputs.h"
#include "Siblings/ProbeTables.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"
#include "generated/Capacity.gen.h"
#include "generated/InLifCapacitySm.gen.h"
#include "generated/ZelkTunnelCapacitySm.gen.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Orv {
class TypeModule;
}

namespace Hardware::ZelkTunnel {

enum CapacityTable : std::uint8_t {
   tableISemA = 0,
   tableISemADivergent = 1,
   tableISemB = 2,
   tableISemBDivergent = 3,
   tableESem = 4,
   tableOutAc = 5,
   tableMdbISem1 = 6,
   tableMdbISem2 = 7,
   tableMdbISem3 = 8,
   tableMdbESem = 9,
   tableSubIntfCount = 10,
};

enum CapacityFeature : std::uint8_t {
   featureNone = 0,
   featureOutAcCommon = 1,
   featureOutAcL3Subinterface = 2,
   featureOutAcSviEgress = 3,
};

const Orv::EnumType& capacityTableType() noexcept;
const Orv::EnumType& capacityFeatureType() noexcept;

// Both raise the range exception for a number or name without enumerator.
CapacityTable CapacityTableInstance(std::uint32_t value);
CapacityTable CapacityTableInstance(std::string_view name);
CapacityFeature CapacityFeatureInstance(std::uint32_t value);
CapacityFeature CapacityFeatureInstance(std::string_view name);
std::string stringValue(CapacityTable t);
std::string stringValue(CapacityFeature f);
std::string valueToStrep(CapacityTable t);
std::string valueToStrep(CapacityFeature f);
CapacityTable sequenceToValue(Orv::CharRange& in, CapacityTable);
CapacityFeature sequenceToValue(Orv::CharRange& in, CapacityFeature);
std::ostream& operator<<(std::ostream& os, CapacityTable t);
std::ostream& operator<<(std::ostream& os, CapacityFeature f);

// The names tables are published under.
struct CapacityTableNames {
   static constexpr std::string_view iSemA = "ISEMA";
   static constexpr std::string_view iSemADivergent = "ISEMADivergent";
   static constexpr std::string_view iSemB = "ISEMB";
   static constexpr std::string_view iSemBDivergent = "ISEMBDivergent";
   static constexpr std::string_view eSem = "ESEM";
   static constexpr std::string_view outAc = "OutAc";
   static constexpr std::string_view inLif = "InLIF";
   static constexpr std::string_view iSem1 = "ISEM1";
   static constexpr std::string_view iSem2 = "ISEM2";
   static constexpr std::string_view iSem3 = "ISEM3";
   static constexpr std::string_view subIntfCount = "SubInterfaces";

   CapacityTableNames() = default;
   explicit CapacityTableNames(Orv::CharRange&) noexcept {}
   bool isEq(const CapacityTableNames&) const noexcept { return true; }
   std::string valueToStrep() const { return {}; }
};

// The names features are published under: the four in-LIF banks, then the
// names of the four CapacityFeature values.
struct CapacityFeatureStrings {
   static constexpr std::string_view none = "";
   static constexpr std::string_view portDefault = "PortDefault";
   static constexpr std::string_view tunnelTermination = "TunnelTermination";
   static constexpr std::string_view managedVsi = "ManagedVsi";
   static constexpr std::string_view managedTt = "ManagedTt";
   static constexpr std::string_view outAcCommon = "Common";
   static constexpr std::string_view outAcL3SubInterface = "L3Subinterface";
   static constexpr std::string_view outAcSviEgress = "SviEgress";

   CapacityFeatureStrings() = default;
   explicit CapacityFeatureStrings(Orv::CharRange&) noexcept {}
   bool isEq(const CapacityFeatureStrings&) const noexcept { return true; }
   std::string valueToStrep() const { return {}; }
};

std::ostream& operator<<(std::ostream& os, const CapacityTableNames&);
std::ostream& operator<<(std::ostream& os, const CapacityFeatureStrings&);

class CapacityKey {
public:
   CapacityKey() = default;
   CapacityKey(CapacityTable table, CapacityFeature feature, std::uint32_t fapId) noexcept
       : table_(table)
       , feature_(feature)
       , fapId_(fapId) {}
   // Reads the text form and advances the cursor; an unknown table or
   // feature fails as the reading of that attribute.
   explicit CapacityKey(Orv::CharRange& in);
   // The whole text, nothing left over.
   static CapacityKey fromStrep(std::string_view text);

   CapacityTable table() const noexcept { return table_; }
   CapacityFeature feature() const noexcept { return feature_; }
   std::uint32_t fapId() const noexcept { return fapId_; }

   bool isEq(const CapacityKey& o) const noexcept {
      return table_ == o.table_ && feature_ == o.feature_ && fapId_ == o.fapId_;
   }
   friend bool operator==(const CapacityKey& a, const CapacityKey& b) noexcept {
      return a.isEq(b);
   }
   std::string valueToStrep() const;

private:
   CapacityTable table_ = tableISemA;
   CapacityFeature feature_ = featureNone;
   std::uint32_t fapId_ = 0;
};

class CapacityUsageStats {
public:
   CapacityUsageStats() = default;
   CapacityUsageStats(std::uint32_t used, std::uint32_t max) noexcept
       : used_(used)
       , max_(max) {}
   explicit CapacityUsageStats(Orv::CharRange& in);
   static CapacityUsageStats fromStrep(std::string_view text);

   std::uint32_t used() const noexcept { return used_; }
   std::uint32_t max() const noexcept { return max_; }
   // The entries still to be had; never below 0, also when more are in use
   // than the table offers.
   std::uint32_t free() const noexcept { return used_ < max_ ? max_ - used_ : 0; }

   bool isEq(const CapacityUsageStats& o) const noexcept {
      return used_ == o.used_ && max_ == o.max_;
   }
   friend bool operator==(const CapacityUsageStats& a,
                          const CapacityUsageStats& b) noexcept {
      return a.isEq(b);
   }
   std::string valueToStrep() const;

private:
   std::uint32_t used_ = 0;
   std::uint32_t max_ = 0;
};

std::ostream& operator<<(std::ostream& os, const CapacityKey& k);
std::ostream& operator<<(std::ostream& os, const CapacityUsageStats& s);

// The features registered for one table.
class CapacityTableFeatureMap : public Orv::PtrInterface,
                                public Orv::AllocTracked<CapacityTableFeatureMap> {
public:
   using Orv::AllocTracked<CapacityTableFeatureMap>::operator new;
   using Orv::AllocTracked<CapacityTableFeatureMap>::operator delete;

   explicit CapacityTableFeatureMap(CapacityTable table)
       : table_(table) {}
   ~CapacityTableFeatureMap() override;

   CapacityTable table() const noexcept { return table_; }
   const std::unordered_set<CapacityFeature>& feature() const noexcept {
      return feature_;
   }
   bool featureHas(CapacityFeature f) const noexcept { return feature_.count(f) != 0; }
   void featureIs(CapacityFeature f) { feature_.insert(f); }
   void featureDel(CapacityFeature f) { feature_.erase(f); }
   void featureDelAll() noexcept { feature_.clear(); }

   const Orv::TypeDescriptor* fwkType() const noexcept override;

private:
   const CapacityTable table_;
   std::unordered_set<CapacityFeature> feature_;
};

// The type module of this file: the capacity types in declaration order.
const Orv::TypeModule& capacityTypeModule();
// The descriptor at that position of the module's declaration order.
const Orv::TypeDescriptor* capacityType(std::size_t index) noexcept;

class ZelkTunnelCapacitySm : public Hardware::Capacity::CapacityHelper,
                             public Orv::AllocTracked<ZelkTunnelCapacitySm> {
public:
#include "generated/ZelkTunnelCapacitySm.members.h"

public:
   using Orv::AllocTracked<ZelkTunnelCapacitySm>::operator new;
   using Orv::AllocTracked<ZelkTunnelCapacitySm>::operator delete;

   static constexpr std::uint32_t mdbEmTableWidth = 120;
   static constexpr std::uint32_t mdbEmCapacityUnit = 60;
   static constexpr std::uint32_t allOnesBank = 0xFFFFFFFFu;

   explicit ZelkTunnelCapacitySm(
       ORV_INPUT_PARAMS_Hardware_ZelkTunnel_ZelkTunnelCapacitySm);
   ~ZelkTunnelCapacitySm() override;

   const Velto::String& owner() const noexcept {
      return owner_;
   }
   void ownerIs(const Velto::String& o) {
      owner_ = o;
   }

   // Null when the table has no feature map.
   Velto::Ptr<const CapacityTableFeatureMap> capacityMap(CapacityTable t) const;
   const std::map<CapacityTable, Velto::Ptr<CapacityTableFeatureMap>>&
   capacityMap() const noexcept {
      return capacityMap_;
   }
   Velto::Ptr<CapacityTableFeatureMap> capacityMapIs(CapacityTable t);
   Velto::Ptr<CapacityTableFeatureMap> capacityMapDel(CapacityTable t);
   void capacityMapDelAll() noexcept;

   const std::map<CapacityTable, Velto::String>& tableMap() const noexcept {
      return tableMap_;
   }
   void tableMapIs(CapacityTable t, const Velto::String& name);
   Velto::String tableMapDel(CapacityTable t);
   void tableMapDelAll() noexcept {
      tableMap_.clear();
   }

   const std::map<CapacityFeature, Velto::String>& featureMap() const noexcept {
      return featureMap_;
   }
   void featureMapIs(CapacityFeature f, const Velto::String& name);
   Velto::String featureMapDel(CapacityFeature f);
   void featureMapDelAll() noexcept {
      featureMap_.clear();
   }

   const std::map<CapacityFeature, OutAcPool>& outAcPoolMap() const noexcept {
      return outAcPoolMap_;
   }
   bool outAcPoolMapHas(CapacityFeature f) const noexcept {
      return outAcPoolMap_.count(f) != 0;
   }
   void outAcPoolMapIs(CapacityFeature f, OutAcPool pool);
   OutAcPool outAcPoolMapDel(CapacityFeature f);
   void outAcPoolMapDelAll() noexcept {
      outAcPoolMap_.clear();
   }

   // The figures.
   CapacityUsageStats capacityTableUsage(const CapacityKey& key) const;
   CapacityUsageStats capacityOutAcTableUsage(const CapacityKey& key) const;
   CapacityUsageStats capacityOutAcForPool(OutAcPool pool, std::uint32_t fapId) const;
   std::uint32_t calculateMdbEmMax(ZelkMdb::PhysicalTableId tableId,
                                   std::uint32_t fapId) const;
   std::uint32_t calculateMdbEmUsed(ZelkMdb::PhysicalTableId tableId,
                                    std::uint32_t fapId) const;
   void updateCapacityTableFeatureStats(const IxoCapacity::TableKey& tableKey,
                                        const CapacityKey& capacityKey);

   // Operations the base calls.
   void initCapacityTableFeatureMaps() override;
   void updateCapacityTable() override;
   void handleInitialized() override;
   void handleFapRemoved(const Velto::String& fapName) override;

   void hasNotificationActiveIs(bool active) override;
   void orvDoZombieReactors(bool mark) override;
   const Orv::TypeDescriptor* fwkType() const noexcept override;

private:
   Velto::String tableName(CapacityTable t) const;
   Velto::String featureName(CapacityFeature f) const;
   void registerTable(CapacityTable t, CapacityFeature f);
   // Whether the system has FAPs of type 10.
   bool fapType10Listed() const;
   // The input a table's figure needs that is not there, for the update
   // pass to leave the figure out; null when the figure can be computed.
   const char* missingInput(CapacityTable t) const;
   // The SEM shadow's entries in use by key type; empty without a shadow.
   SemShadowTables semShadowTables() const;

   std::map<CapacityTable, Velto::Ptr<CapacityTableFeatureMap>> capacityMap_;
   Velto::String owner_;
   std::map<CapacityTable, Velto::String> tableMap_;
   std::map<CapacityFeature, Velto::String> featureMap_;
   std::map<CapacityFeature, OutAcPool> outAcPoolMap_;
   // What every figure of one update pass reads alike, read once at its
   // start: looked up per FAP, the pass would grow with the square of the
   // FAPs.
   struct PassReads {
      bool fapType10Listed = false;
      SemShadowTables semShadowTables;
   };
   std::optional<PassReads> pass_;
};

class InLifCapacitySm : public Hardware::Capacity::CapacityHelper,
                        public Orv::AllocTracked<InLifCapacitySm> {
public:
#include "generated/InLifCapacitySm.members.h"

public:
   using Orv::AllocTracked<InLifCapacitySm>::operator new;
   using Orv::AllocTracked<InLifCapacitySm>::operator delete;

   static constexpr std::uint8_t bankCount = 4;

   explicit InLifCapacitySm(ORV_INPUT_PARAMS_Hardware_ZelkTunnel_InLifCapacitySm);
   ~InLifCapacitySm() override;

   const Velto::String& owner() const noexcept {
      return owner_;
   }
   void ownerIs(const Velto::String& o) {
      owner_ = o;
   }

   // The published feature name of a bank; empty for a bank above 3.
   static std::string_view bankFeatureName(std::uint8_t bank) noexcept;
   void updateCapacityTableForInLifBank(std::uint8_t bank);

   void initCapacityTableFeatureMaps() override;
   void updateCapacityTable() override;
   void handleFapRemoved(const Velto::String& fapName) override;

   void hasNotificationActiveIs(bool active) override;
   void orvDoZombieReactors(bool mark) override;
   const Orv::TypeDescriptor* fwkType() const noexcept override;

private:
   Velto::String owner_;
};

} // namespace Hardware::ZelkTunnel

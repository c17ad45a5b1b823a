// The capacity vocabulary: the table and feature enumerations, the names
// they are published under, the key and the figure with their text forms,
// and the feature set of one table.
#include "ZelkTunnel/ZelkTunnelCapacity.h"

#include "Orv/Entity.h"

#include <fmt/core.h>

#include <array>
#include <ostream>

namespace Hardware::ZelkTunnel {

namespace {

// Gives the capacity enumerations, the key and the usage figure their text forms, reads those
// forms back, and registers the type descriptors. Enum conversions in both directions go through
// one EnumType per enumeration, built on first use from the tables here. The key and the figure
// are read in the same fixed field order in which they are written, so a change to one side needs
// the same change to the other. The descriptors are found by position in a single list, which the
// fwkType methods rely on.
constexpr std::array<Orv::EnumType::Enumerator, 11> tableEnumerators{{
    {"tableISemA", tableISemA},
    {"tableISemADivergent", tableISemADivergent},
    {"tableISemB", tableISemB},
    {"tableISemBDivergent", tableISemBDivergent},
    {"tableESem", tableESem},
    {"tableOutAc", tableOutAc},
    {"tableMdbISem1", tableMdbISem1},
    {"tableMdbISem2", tableMdbISem2},
    {"tableMdbISem3", tableMdbISem3},
    {"tableMdbESem", tableMdbESem},
    {"tableSubIntfCount", tableSubIntfCount},
}};

constexpr std::array<Orv::EnumType::Enumerator, 4> featureEnumerators{{
    {"featureNone", featureNone},
    {"featureOutAcCommon", featureOutAcCommon},
    {"featureOutAcL3Subinterface", featureOutAcL3Subinterface},
    {"featureOutAcSviEgress", featureOutAcSviEgress},
}};

// Reader and writer share these prefixes, which keeps the two in step.
constexpr std::string_view keyType = "Value('Hardware::ZelkTunnel::CapacityKey', ** {";
constexpr std::string_view statsType =
    "Value('Hardware::ZelkTunnel::CapacityUsageStats', ** {";

} // namespace

const Orv::EnumType& capacityTableType() noexcept {
   static const Orv::EnumType type{"Hardware::ZelkTunnel::CapacityTable",
                                   tableEnumerators};
   return type;
}

const Orv::EnumType& capacityFeatureType() noexcept {
   static const Orv::EnumType type{"Hardware::ZelkTunnel::CapacityFeature",
                                   featureEnumerators};
   return type;
}

CapacityTable CapacityTableInstance(std::uint32_t value) {
   // The number is looked up in the enum type before the cast; a plain cast would accept a value
   // that has no enumerator.
   return static_cast<CapacityTable>(capacityTableType().instance(value));
}
CapacityTable CapacityTableInstance(std::string_view name) {
   return static_cast<CapacityTable>(capacityTableType().instance(name));
}
CapacityFeature CapacityFeatureInstance(std::uint32_t value) {
   return static_cast<CapacityFeature>(capacityFeatureType().instance(value));
}
CapacityFeature CapacityFeatureInstance(std::string_view name) {
   return static_cast<CapacityFeature>(capacityFeatureType().instance(name));
}

std::string stringValue(CapacityTable t) {
   return capacityTableType().text(t);
}
std::string stringValue(CapacityFeature f) {
   return capacityFeatureType().text(f);
}
std::string valueToStrep(CapacityTable t) {
   return capacityTableType().text(t);
}
std::string valueToStrep(CapacityFeature f) {
   return capacityFeatureType().text(f);
}

// The second parameter is unnamed and unread; its type alone selects the overload.
CapacityTable sequenceToValue(Orv::CharRange& in, CapacityTable) {
   return static_cast<CapacityTable>(capacityTableType().sequenceToValue(in));
}
CapacityFeature sequenceToValue(Orv::CharRange& in, CapacityFeature) {
   return static_cast<CapacityFeature>(capacityFeatureType().sequenceToValue(in));
}

std::ostream& operator<<(std::ostream& os, CapacityTable t) {
   return os << valueToStrep(t);
}
std::ostream& operator<<(std::ostream& os, CapacityFeature f) {
   return os << valueToStrep(f);
}
std::ostream& operator<<(std::ostream& os, const CapacityTableNames&) {
   // Writes nothing and hands the stream back as it came.
   return os;
}
std::ostream& operator<<(std::ostream& os, const CapacityFeatureStrings&) {
   return os;
}

// Reads the text strictly in order: prefix, table, feature, FAP id, closing marks. It does not ask
// for the end of the input, so a key can be read from within a longer text.
CapacityKey::CapacityKey(Orv::CharRange& in) {
   in.require(keyType);
   in.require("'table': ");
   try {
      table_ = sequenceToValue(in, CapacityTable{});
   } catch (const Orv::RangeException&) {
      // A range error from the enum reader does not say which field it came from, so the
      // attribute's name is supplied here. The FAP id needs no such step, as readU32 is given the
      // name.
      Orv::rethrowFromDeserializeAttr("table");
   }
   in.require(", 'feature': ");
   try {
      feature_ = sequenceToValue(in, CapacityFeature{});
   } catch (const Orv::RangeException&) {
      Orv::rethrowFromDeserializeAttr("feature");
   }
   in.require(", 'fapId': ");
   fapId_ = in.readU32("fapId");
   in.require("})");
}

CapacityKey CapacityKey::fromStrep(std::string_view text) {
   Orv::CharRange in(text);
   CapacityKey k(in);
   // Here the text must be the key and nothing else, so trailing characters are refused.
   in.requireEnd();
   return k;
}

std::string CapacityKey::valueToStrep() const {
   // In the format string a doubled brace stands for one, so the text ends in "})" as the reader
   // requires. The namespace is spelled out because the member of the same name hides the free
   // functions.
   return fmt::format("{}'table': {}, 'feature': {}, 'fapId': {}}})", keyType,
                      Hardware::ZelkTunnel::valueToStrep(table_),
                      Hardware::ZelkTunnel::valueToStrep(feature_), fapId_);
}

CapacityUsageStats::CapacityUsageStats(Orv::CharRange& in) {
   // Takes used before max, as the writer below puts them, and does not compare the two.
   in.require(statsType);
   in.require("'used': ");
   used_ = in.readU32("used");
   in.require(", 'max': ");
   max_ = in.readU32("max");
   in.require("})");
}

CapacityUsageStats CapacityUsageStats::fromStrep(std::string_view text) {
   Orv::CharRange in(text);
   CapacityUsageStats s(in);
   in.requireEnd();
   return s;
}

std::string CapacityUsageStats::valueToStrep() const {
   // For 5 used of 10 this gives Value('Hardware::ZelkTunnel::CapacityUsageStats', ** {'used': 5,
   // 'max': 10}).
   return fmt::format("{}'used': {}, 'max': {}}})", statsType, used_, max_);
}

std::ostream& operator<<(std::ostream& os, const CapacityKey& k) {
   return os << k.valueToStrep();
}
std::ostream& operator<<(std::ostream& os, const CapacityUsageStats& s) {
   return os << s.valueToStrep();
}

namespace {

struct CapacityTypes {
   Orv::TypeModule module{"ZelkTunnelCapacity"};
   std::vector<const Orv::TypeDescriptor*> types;

   CapacityTypes() {
      // The order is a contract: capacityType(5), (7) and (8) pick the feature map and the two
      // state machines by position. A name inserted in the middle would shift those after it.
      for (const char* name : {
               "Hardware::ZelkTunnel::CapacityTableNames",
               "Hardware::ZelkTunnel::CapacityFeatureStrings",
               "Hardware::ZelkTunnel::CapacityTable",
               "Hardware::ZelkTunnel::CapacityFeature",
               "Hardware::ZelkTunnel::CapacityKey",
               "Hardware::ZelkTunnel::CapacityTableFeatureMap",
               "Hardware::ZelkTunnel::CapacityUsageStats",
               "Hardware::ZelkTunnel::ZelkTunnelCapacitySm",
               "Hardware::ZelkTunnel::InLifCapacitySm",
           }) {
         // The module receives the descriptor; the list keeps the plain pointer typeIs returns,
         // for lookup by index.
         types.push_back(
             module.typeIs(std::make_unique<Orv::TypeDescriptor>(name, nullptr)));
      }
   }
};

CapacityTypes& capacityTypes() {
   // Never destroyed: objects of these types may outlive the statics of
   // this unit at exit.
   static CapacityTypes* types = new CapacityTypes;
   return *types;
}

} // namespace

const Orv::TypeModule& capacityTypeModule() {
   return capacityTypes().module;
}

const Orv::TypeDescriptor* capacityType(std::size_t index) noexcept {
   // The index is not checked and must be below the nine names registered.
   return capacityTypes().types[index];
}

CapacityTableFeatureMap::~CapacityTableFeatureMap() {
   // Notifications go off before the set is emptied, so the clearing happens on an inactive
   // object.
   hasNotificationActiveIs(false);
   feature_.clear();
}

const Orv::TypeDescriptor* CapacityTableFeatureMap::fwkType() const noexcept {
   // Position of this class in the name list of CapacityTypes.
   return capacityType(5);
}

} // namespace Hardware::ZelkTunnel

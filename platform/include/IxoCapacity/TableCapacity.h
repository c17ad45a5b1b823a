#pragma once
// The capacity output table that agents publish how full their hardware
// tables are into: the features each owner registers per table, and one entry
// of figures per table, feature and FAP.
#include "Orv/Entity.h"
#include "Velto/String.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace IxoCapacity {

// An empty FAP name keys a system-wide figure.
struct TableKey {
   Velto::String table;
   Velto::String feature;
   Velto::String fapName;

   friend bool operator==(const TableKey&, const TableKey&) = default;
   friend std::strong_ordering operator<=>(const TableKey& a, const TableKey& b) {
      if (auto c = a.table <=> b.table; c != 0) {
         return c;
      }
      if (auto c = a.feature <=> b.feature; c != 0) {
         return c;
      }
      return a.fapName <=> b.fapName;
   }
};

struct TableKeyHash {
   std::size_t operator()(const TableKey& k) const noexcept {
      const std::hash<Velto::String> h;
      std::size_t seed = h(k.table);
      seed ^= h(k.feature) + 0x9e3779b97f4a7c15u + (seed << 6) + (seed >> 2);
      seed ^= h(k.fapName) + 0x9e3779b97f4a7c15u + (seed << 6) + (seed >> 2);
      return seed;
   }
};

struct TableEntry {
   TableKey key;
   std::uint32_t used = 0;
   std::uint32_t free = 0;
   // Kept as the writer gives it; the tunnel agent always writes 0.
   std::uint32_t reserved = 0;
   std::uint32_t max = 0;

   friend bool operator==(const TableEntry&, const TableEntry&) = default;
};

class TableCapacity : public Orv::Entity {
public:
   // Changes are keyed by the table name.
   static constexpr Orv::AttrId entryAttrId = 130;
   static constexpr Orv::AttrId featureAttrId = 131;

   struct Feature {
      Velto::String table;
      Velto::String feature;
      Velto::String owner;

      friend bool operator==(const Feature&, const Feature&) = default;
   };

   explicit TableCapacity(Velto::String name = {})
       : Orv::Entity(std::move(name)) {}

   // The registered (table, feature) pairs in the order first registered,
   // each with its owner; registering a pair again only changes its owner.
   const std::vector<Feature>& features() const noexcept { return features_; }
   void featureIs(const Velto::String& table, const Velto::String& feature,
                  const Velto::String& owner);

   // In no particular order: a table of every FAP's figures is rewritten on
   // every refresh, so a write must not cost more as FAPs are added.
   using Entries = std::unordered_map<TableKey, TableEntry, TableKeyHash>;
   const Entries& entries() const noexcept { return entries_; }
   std::optional<TableEntry> entry(const TableKey& key) const;
   // Writes or replaces the entry under its key; an unchanged entry notifies
   // nothing.
   void entryIs(const TableEntry& entry);
   // The removed entry, or an empty one under the key when there was none.
   TableEntry entryDel(const TableKey& key);

private:
   std::vector<Feature> features_;
   Entries entries_;
};

// One row per FAP, table and feature, with used, max and the percentage in
// use; the system-wide rows (no FAP) come last.
std::string capacityTableText(const TableCapacity& table);

} // namespace IxoCapacity

/*
 * Stores the features and usage entries of capacity tables and notifies when one is added, changed
 * or removed. Notifications carry just the table name, so a subscriber must look up which feature
 * or entry moved.
 */
#include "IxoCapacity/TableCapacity.h"

#include <algorithm>

namespace IxoCapacity {

void TableCapacity::featureIs(const Velto::String& table, const Velto::String& feature,
                              const Velto::String& owner) {
   auto it = std::find_if(features_.begin(), features_.end(), [&](const Feature& f) {
      // Table and feature name identify a record; the owner is only its value, so a new owner
      // updates the record in place.
      return f.table == table && f.feature == feature;
   });
   if (it == features_.end()) {
      features_.push_back(Feature{table, feature, owner});
   } else if (it->owner == owner) {
      return;
   } else {
      it->owner = owner;
   }
   notify(featureAttrId, Velto::AttrKey::of(table.view()));
}

std::optional<TableEntry> TableCapacity::entry(const TableKey& key) const {
   auto it = entries_.find(key);
   if (it == entries_.end()) {
      return std::nullopt;
   }
   return it->second;
}

void TableCapacity::entryIs(const TableEntry& e) {
   auto [it, added] = entries_.try_emplace(e.key, e);
   if (!added) {
      if (it->second == e) {
         return;
      }
      it->second = e;
   }
   notify(entryAttrId, Velto::AttrKey::of(e.key.table.view()));
}

TableEntry TableCapacity::entryDel(const TableKey& key) {
   auto it = entries_.find(key);
   if (it == entries_.end()) {
      // A missing key gives back an entry holding just that key, without a notification.
      return TableEntry{key};
   }
   // Moved out first, because erasing destroys the stored entry.
   TableEntry old = std::move(it->second);
   entries_.erase(it);
   notify(entryAttrId, Velto::AttrKey::of(key.table.view()));
   return old;
}

} // namespace IxoCapacity

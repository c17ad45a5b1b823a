// The capacity table as a person reads it: one row per FAP, table and
// feature with used, max and the share in use.
#include "IxoCapacity/TableCapacity.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <vector>

namespace IxoCapacity {

std::string capacityTableText(const TableCapacity& table) {
   std::vector<const TableEntry*> rows;
   rows.reserve(table.entries().size());
   for (const auto& [key, entry] : table.entries()) {
      rows.push_back(&entry);
   }
   // A person reads a FAP's tables together, with the figures of the whole
   // system after every FAP's.
   std::sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) {
      const bool aSystem = a->key.fapName.empty();
      const bool bSystem = b->key.fapName.empty();
      if (aSystem != bSystem) {
         return bSystem;
      }
      return std::tie(a->key.fapName, a->key.table, a->key.feature) <
             std::tie(b->key.fapName, b->key.table, b->key.feature);
   });
   std::size_t fapWidth = 6;
   std::size_t tableWidth = 5;
   std::size_t featureWidth = 7;
   for (const auto* e : rows) {
      fapWidth = std::max(fapWidth, e->key.fapName.size());
      tableWidth = std::max(tableWidth, e->key.table.size());
      featureWidth = std::max(featureWidth, e->key.feature.size());
   }
   fmt::memory_buffer out;
   auto it = std::back_inserter(out);
   fmt::format_to(it, "{:<{}}  {:<{}}  {:<{}}  {:>10}  {:>10}  {:>6}\n", "FAP", fapWidth,
                  "Table", tableWidth, "Feature", featureWidth, "Used", "Max", "Used%");
   for (const auto* e : rows) {
      const std::string share =
          e->max == 0 ? std::string("-")
                      : fmt::format("{:.1f}", 100.0 * static_cast<double>(e->used) /
                                                  static_cast<double>(e->max));
      fmt::format_to(it, "{:<{}}  {:<{}}  {:<{}}  {:>10}  {:>10}  {:>6}\n",
                     e->key.fapName.empty() ? "system" : e->key.fapName.view(), fapWidth,
                     e->key.table.view(), tableWidth, e->key.feature.view(), featureWidth,
                     e->used, e->max, share);
   }
   return fmt::to_string(out);
}

} // namespace IxoCapacity

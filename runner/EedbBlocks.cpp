/*
 * Reads the allocated EEDB blocks from a JSON array and later passes them, in the same order, to
 * the sibling hooks. `hostStart` publishes them before it creates the agent.
 */
#include "EedbBlocks.h"

#include "ScenarioReader.h"
#include "Siblings/ScenarioHooks.h"

#include <fmt/format.h>

namespace Runner {

std::vector<ScenarioEedbBlock>
readEedbBlocks(const ScenarioReader& r, const nlohmann::json& bs, const std::string& at) {
   if (!bs.is_array()) {
      r.fail(at, "expected an array, got " + ScenarioReader::typeOf(bs));
   }
   std::vector<ScenarioEedbBlock> blocks;
   for (std::size_t i = 0; i < bs.size(); ++i) {
      const std::string ba = fmt::format("{}/{}", at, i);
      // No key is required: an empty object gives FAP 0, block 0, phase 7 and no entries.
      const nlohmann::json& b =
          r.object(bs[i], ba, {"fap", "block", "phase", "firstEntry", "entries"});
      ScenarioEedbBlock allocated;
      if (b.contains("fap")) {
         // Read apart from the loop below, whose pointers are to 32-bit fields; the limit of 255
         // fits the 8-bit field.
         allocated.fap =
             static_cast<std::uint8_t>(r.unsignedInt(b["fap"], ba + "/fap", 255));
      }
      // Pairs each key with its field and largest value; the pointers aim into `allocated`, so it
      // is copied into the list only after the loop.
      for (auto [key, field, max] : {std::tuple{"block", &allocated.block, 0xffffffffu},
                                     {"phase", &allocated.phase, 7u},
                                     {"firstEntry", &allocated.firstEntry, 0xffffffffu},
                                     {"entries", &allocated.entries, 0xffffffffu}}) {
         if (b.contains(key)) {
            *field =
                static_cast<std::uint32_t>(r.unsignedInt(b[key], ba + "/" + key, max));
         }
      }
      blocks.push_back(allocated);
   }
   return blocks;
}

void publishEedbBlocks(const std::vector<ScenarioEedbBlock>& blocks,
                       const Siblings::ScenarioHooks* hooks) {
   if (!hooks) {
      return;
   }
   for (const auto& b : blocks) {
      hooks->eedbBlockIs(b.fap, b.block, b.phase, b.firstEntry, b.entries);
   }
}

} // namespace Runner

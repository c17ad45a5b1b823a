/*
 * Turns the scenario's array of out-AC entries into structs while the file is read, and later
 * hands each one to the sibling hooks to be written. Shape and range are checked in the reading
 * half, against a JSON path that grows with each step down, so that a message can name the exact
 * value. The writing half repeats none of those checks and reports only the entries that could not
 * be written.
 */
#include "OutAcEntries.h"

#include "Counted.h"
#include "Play.h"
#include "ScenarioReader.h"
#include "Siblings/ScenarioHooks.h"

#include <fmt/format.h>

#include <utility>

namespace Runner {

std::vector<ScenarioOutAcEntry> readOutAcEntries(const ScenarioReader& r,
                                                 const nlohmann::json& es,
                                                 const std::string& at) {
   if (!es.is_array()) {
      r.fail(at, "expected an array, got " + ScenarioReader::typeOf(es));
   }
   std::vector<ScenarioOutAcEntry> entries;
   for (std::size_t i = 0; i < es.size(); ++i) {
      const std::string ea = fmt::format("{}/{}", at, i);
      // word1 and word2 are listed here but not among the required keys, so an entry may leave
      // them out and they stay 0.
      r.object(es[i], ea, {"pool", "index", "faps", "word1", "word2"});
      r.requireKeys(es[i], ea, {"pool", "index", "faps"});
      ScenarioOutAcEntry e;
      e.pool = static_cast<std::uint32_t>(r.unsignedInt(es[i]["pool"], ea + "/pool", 2));
      e.index = static_cast<std::uint32_t>(
          r.unsignedInt(es[i]["index"], ea + "/index", 0xffffffffu));
      const nlohmann::json& faps = es[i]["faps"];
      if (!faps.is_array() || faps.empty()) {
         r.fail(ea + "/faps", "expected a non-empty array of FAP ids");
      }
      for (std::size_t f = 0; f < faps.size(); ++f) {
         e.faps.push_back(static_cast<std::uint8_t>(
             r.unsignedInt(faps[f], fmt::format("{}/faps/{}", ea, f), 127)));
      }
      // The pairs hold pointers into e, so this has to run before e is moved into the vector.
      for (auto [key, word] : {std::pair{"word1", &e.word1}, {"word2", &e.word2}}) {
         if (es[i].contains(key)) {
            *word = static_cast<std::uint32_t>(
                r.unsignedInt(es[i][key], ea + "/" + key, 0xffffffffu));
         }
      }
      entries.push_back(std::move(e));
   }
   return entries;
}

void writeOutAcEntries(const EventPlayer& p) {
   const auto& entries = p.scenario.outAcEntries;
   if (entries.empty()) {
      return;
   }
   std::size_t written = 0;
   for (const auto& e : entries) {
      // An empty result means the entry was written; a string is the reason it was not. Without
      // hooks each entry gets the fixed reason, and the count printed at the end stays 0.
      const std::optional<std::string> why =
          p.hooks ? p.hooks->outAcEntryIs(e.pool, e.index, e.faps, e.word1, e.word2)
                  : "the agent library cannot write out-AC entries";
      if (why) {
         fmt::print(stderr,
                    "zelk-agent-runner: scenario {}: out-AC entry {} of pool {} not "
                    "written: {}\n",
                    p.scenario.source, e.index, e.pool, *why);
      } else {
         ++written;
      }
   }
   fmt::print(p.out, "wrote {} into the out-AC pool tables\n",
              counted(written, "out-AC entry", "out-AC entries"));
}

} // namespace Runner

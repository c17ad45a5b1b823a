#pragma once
// The out-AC entries a scenario writes into their pools' tables once start-up
// is complete ("outAcEntries"), as the out-AC state machine would have: what
// the show-eedb-outac command then lists.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Runner {

class ScenarioReader;
struct EventPlayer;

struct ScenarioOutAcEntry {
   std::uint32_t pool = 0;
   std::uint32_t index = 0;
   std::vector<std::uint8_t> faps; // FAP ids; the entry is listed under the first
   std::uint32_t word1 = 0;
   std::uint32_t word2 = 0;
};

std::vector<ScenarioOutAcEntry>
readOutAcEntries(const ScenarioReader& r, const nlohmann::json& v, const std::string& at);

// Writes the scenario's entries and says how many were written; an entry the
// agent has no place for is named and passed over.
void writeOutAcEntries(const EventPlayer& player);

} // namespace Runner

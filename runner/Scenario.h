#pragma once
// A scenario: the chip family and FAPs, the state-database entities to
// publish and the timeline the runner plays. Loading validates the whole file
// first; a scenario with any fault is rejected with one clear error.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Runner {

struct ScenarioError : std::runtime_error {
   using std::runtime_error::runtime_error;
};

struct FapSpec {
   std::string name;
   std::uint8_t id = 0;
   std::uint8_t type = 0;
};

struct ChipSpec {
   std::uint8_t oldestFapInSystem = 0;
   std::uint32_t numCores = 1;
   std::uint32_t isemASize = 0;
   std::uint32_t isemBSize = 0;
   std::uint32_t esemSize = 0;
   std::string tcamProfileName;
   std::vector<FapSpec> faps;
};

struct EntitySpec {
   std::string path;
   std::string type;
};

struct CommandSpec {
   std::string type;            // the command type, "dumpState"
   std::string command;         // the command text, "DebugAgentState"
   std::string format = "text"; // the answer's output format, "text" or "json"
};

// A change the routing agent publishes in its hardware route status.
struct RouteStatusChange {
   std::uint32_t nnRemPrefixLen = 0; // the non-nibble-aligned REM prefix length
   std::uint32_t remUpdate = 0;
};

// An out-AC entry the scenario writes into its pool's table once start-up
// is complete, as the out-AC state machine would have: what the
// show-eedb-outac command then lists.
struct OutAcEntrySpec {
   std::uint32_t pool = 0;
   std::uint32_t index = 0;
   std::vector<std::uint8_t> faps; // FAP ids; the entry is listed under the first
   std::uint32_t word1 = 0;
   std::uint32_t word2 = 0;
};

struct EventSpec {
   double at = 0;
   std::string trace; // a line the runner prints at that time
   std::optional<CommandSpec> command;
   std::optional<RouteStatusChange> routeStatus;
};

struct Scenario {
   std::string source; // file name, or "(embedded default)"
   std::string description;
   std::string agentName = "ZelkTunnel";
   std::uint16_t cellId = 1;
   std::string rootPath;
   std::optional<ChipSpec> chip; // absent: no raw chip status is published
   std::uint8_t mdbSystemProfile = 0;
   bool mountSuccess = true;
   bool fastUpgradeActive = false; // the fast-upgrade status's flag and mode
   std::uint8_t fastUpgradeMode = 0;
   std::vector<EntitySpec> entities;
   std::vector<OutAcEntrySpec> outAcEntries;
   std::vector<EventSpec> timeline;
   std::vector<CommandSpec> commands; // run after start-up, answers printed
};

// Parses and validates; throws ScenarioError naming the source, the place
// (line and column, or the JSON pointer of the value) and the problem.
Scenario scenarioParse(const std::string& text, const std::string& source);
Scenario scenarioLoad(const std::string& path);
Scenario scenarioDefault();
extern const char* const defaultScenarioText;

const char* fapTypeName(std::uint8_t type);

} // namespace Runner

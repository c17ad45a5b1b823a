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
   std::uint32_t isemDivergentSize = 0;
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

// Entries written into the agent's LIF and pool-0 out-AC shadows, in place of
// the hosted state machines: rounds of LIF entries 0 to lif - 1 and out-AC
// entries 0 to outAc - 1, each round with other contents.
struct ShadowEntries {
   std::uint32_t lif = 0;
   std::uint32_t outAc = 0;
   std::uint32_t rounds = 1;
};

// A block of the chip's EEDB that the platform holds allocated; it outlives
// the agent process, as the chip's allocation does.
struct ScenarioEedbBlock {
   std::uint8_t fap = 0;
   std::uint32_t block = 0;
   std::uint32_t phase = 7; // the allocation phase, 0 to 7
   std::uint32_t firstEntry = 0;
   std::uint32_t entries = 0;
};

// An entry the agent's writers would put into a table shadow; it reaches no
// FAP until a download rewrites the table.
struct ShadowEntry {
   std::string table; // the shadow's name, "ivect"
   std::uint32_t index = 0;
   std::vector<std::uint8_t> bytes;
};

// One FAP's copy of a table entry goes bad: it no longer holds the shadow's
// bytes.
struct CorruptEntry {
   std::string fap; // one of the chip's FAPs
   std::string table;
   std::uint32_t index = 0;
};

// A parity interrupt the chip reports on one FAP.
struct ParityInterrupt {
   std::uint32_t id = 0;
   std::string fap;
};

// An out-AC entry the scenario writes into its pool's table once start-up
// is complete, as the out-AC state machine would have: what the
// show-eedb-outac command then lists.
struct ScenarioOutAcEntry {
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
   std::optional<ShadowEntries> shadowEntries;
   std::optional<ShadowEntry> shadowEntry;
   std::optional<CorruptEntry> corruptEntry;
   std::optional<ParityInterrupt> parityInterrupt;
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
   std::vector<ScenarioEedbBlock> eedbBlocks;
   std::vector<ScenarioOutAcEntry> outAcEntries;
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

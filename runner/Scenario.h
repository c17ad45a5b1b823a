#pragma once
// A scenario: the chip family and FAPs, the state-database entities to
// publish and the timeline the runner plays. Loading validates the whole file
// first; a scenario with any fault is rejected with one clear error.
#include "AgentCommandEvent.h"
#include "CorruptEntryEvent.h"
#include "EedbBlocks.h"
#include "OutAcEntries.h"
#include "ParityInterruptEvent.h"
#include "RouteStatusEvent.h"
#include "RoutingHardware.h"
#include "ShadowEntriesEvent.h"
#include "ShadowEntryEvent.h"
#include "SharedEntriesEvent.h"
#include "TcamKeyVersionEvent.h"
#include "ToggleFiles.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Runner {

struct ScenarioError : std::runtime_error {
   using std::runtime_error::runtime_error;
};

struct ScenarioFap {
   std::string name;
   std::uint8_t id = 0;
   std::uint8_t type = 0;
};

// What the chip-family status the platform publishes says.
struct ScenarioChip {
   std::uint8_t oldestFapInSystem = 0;
   std::uint32_t numCores = 1;
   std::uint32_t isemASize = 0;
   std::uint32_t isemDivergentSize = 0;
   std::uint32_t esemSize = 0;
   std::string tcamProfileName;
   std::uint8_t ipsecSupportMode = 0;
   std::vector<ScenarioFap> faps;
};

// An entity the scenario publishes in the state database, of a registered
// type.
struct PublishedEntity {
   std::string path;
   std::string type;
};

// What happens at one time of the timeline: a line printed and any of the
// kinds of events of EventKind.h, played in that order.
struct TimedEvent {
   double at = 0;
   std::string trace; // a line the runner prints at that time
   std::optional<AgentCommandEvent> command;
   std::optional<RouteStatusChange> routeStatus;
   std::optional<TcamKeyVersionChange> tcamKeyVersion;
   std::optional<ShadowEntries> shadowEntries;
   std::optional<SharedEntries> sharedEntries;
   std::optional<ShadowEntry> shadowEntry;
   std::optional<CorruptEntry> corruptEntry;
   std::optional<ParityInterrupt> parityInterrupt;
};

// A day: later than any scenario has a reason to play an event.
inline constexpr double latestEventSeconds = 86400;

struct Scenario {
   std::string source; // file name, or "(embedded default)"
   std::string description;
   std::string agentName = "ZelkTunnel";
   std::uint16_t cellId = 1;
   std::string rootPath;
   std::optional<ScenarioChip> chip; // absent: no raw chip status is published
   // Absent: no routing hardware status is shared.
   std::optional<ScenarioRoutingHardware> routingHardware;
   std::uint8_t mdbSystemProfile = 0;
   bool mountSuccess = true;
   bool fastUpgradeActive = false; // the fast-upgrade status's flag and mode
   std::uint8_t fastUpgradeMode = 0;
   std::vector<PublishedEntity> entities;
   // Toggle files the agent reads instead of those of ZELK_TOGGLE_DIR.
   std::vector<ScenarioToggleFile> toggleFiles;
   std::vector<ScenarioEedbBlock> eedbBlocks;
   std::vector<ScenarioOutAcEntry> outAcEntries;
   std::vector<TimedEvent> timeline;
   std::vector<AgentCommandEvent> commands; // run after start-up, answers printed
};

// Parses and validates; throws ScenarioError naming the source, the place
// (line and column, or the JSON pointer of the value) and the problem.
Scenario scenarioParse(const std::string& text, const std::string& source);
Scenario scenarioLoad(const std::string& path);
Scenario scenarioDefault();
extern const char* const defaultScenarioText;

const char* fapTypeName(std::uint8_t type);

} // namespace Runner

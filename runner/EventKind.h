#pragma once
// One key of a timeline event: how its value is read into the event, and how
// the event plays it once the agent is up. Each kind lives in a file of its
// own, its reading, playing and printing together.
#include <nlohmann/json_fwd.hpp>

#include <span>
#include <string>

namespace Runner {

class ScenarioReader;
struct Scenario;
struct TimedEvent;
struct EventPlayer;

struct EventKind {
   const char* key;
   // Reads the key's value `v`, at `at`, into `event`; `scenario` holds what
   // the file gave before the timeline.
   void (*read)(const ScenarioReader& r, const nlohmann::json& v, const std::string& at,
                const Scenario& scenario, TimedEvent& event);
   // Plays the event's value of the key, when it has one.
   void (*play)(const EventPlayer& player, const TimedEvent& event);
};

// Every kind, in the order an event's keys are read and played.
std::span<const EventKind* const> eventKinds();

} // namespace Runner

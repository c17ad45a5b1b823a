#pragma once
// What playing a scenario reaches once the agent is up: where the runner
// prints, the scenario, the state database, the sibling stand-ins' hooks and
// the agent's command directory; and the names the printed lines give FAPs
// and tables.
#include "Agent/AgentCommand.h"
#include "Cordb/EntityManager.h"
#include "Scenario.h"
#include "Siblings/HwTableAccess.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Siblings {
struct ScenarioHooks;
}

namespace Runner {

class ParityRepairs;

struct EventPlayer {
   std::FILE* out = nullptr;
   const Scenario& scenario;
   Cordb::EntityManager& em;
   // Null when the loaded library brings no sibling stand-ins.
   const Siblings::ScenarioHooks* hooks = nullptr;
   Velto::Ptr<Agent::AgentCommandRequestDirSm> commands;
   // Prints what the agent traced since the last call and sends everything
   // printed on to the reader, as the event loop is about to wait.
   std::function<void()> flushOutput;
   // While the timeline plays: where each raised parity interrupt waits for
   // its repair to be judged.
   ParityRepairs* parityRepairs = nullptr;

   // Says on stderr that the event is not played, and why.
   void notPlayed(const TimedEvent& ev, const std::string& why) const;
};

// The kind of the event's `member`: `read` gives its value from the file,
// `play` plays an event that has one.
template <auto member, auto read, auto play>
constexpr EventKind eventKindOf(const char* key) {
   return {
       key,
       [](const ScenarioReader& r, const nlohmann::json& v, const std::string& at,
          const Scenario& s, TimedEvent& e) { e.*member = read(r, v, at, s); },
       [](const EventPlayer& p, const TimedEvent& e) {
          if (e.*member) {
             play(p, e);
          }
       },
   };
}

// The id of the chip's FAP of that name; empty for a name the chip lacks.
std::optional<std::uint8_t> fapIdNamed(const Scenario& s, std::string_view name);
// "FAP 1 (Jericho3/1)", or "FAP 1" for an id the chip lacks.
std::string fapLabel(const Scenario& s, std::uint8_t id);

// The newest hardware-access object's tables, rings and simulated hardware;
// empty without one.
std::optional<Hardware::ZelkTunnel::ScenarioHardware>
scenarioHardware(const EventPlayer& p);
const SchanAccel::HwTableBase*
tableNamed(const Hardware::ZelkTunnel::ScenarioHardware& hw, std::string_view name);
const SchanAccel::HwTableBase*
tableWithId(const Hardware::ZelkTunnel::ScenarioHardware& hw, std::uint32_t tableId);
// The table's name, or its id in hexadecimal for a table of no shadow.
std::string tableLabel(const Hardware::ZelkTunnel::ScenarioHardware& hw,
                       std::uint32_t tableId);

} // namespace Runner

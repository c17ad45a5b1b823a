#pragma once
// An agent command the scenario runs, at a time of its timeline ("command")
// or after it ("commands"): sent through the agent's command directory, its
// answer printed.
#include "EventKind.h"

#include <string>

namespace Runner {

struct AgentCommandEvent {
   std::string type;            // the command type, "dumpState"
   std::string command;         // the command text, "DebugAgentState"
   std::string format = "text"; // the answer's output format, "text" or "json"
};

AgentCommandEvent readAgentCommand(const ScenarioReader& r, const nlohmann::json& v,
                                   const std::string& at, const Scenario& scenario);
void playAgentCommand(const EventPlayer& player, const AgentCommandEvent& c);

extern const EventKind agentCommandEvent;

} // namespace Runner

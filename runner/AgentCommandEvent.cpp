/*
 * Reads a command from a scenario's JSON, checks it, and on play runs it and prints a heading and
 * the answer to the player's output. agentCommandEvent hands the reader and the player to
 * eventKindOf with TimedEvent's command member. playCommandEvent dereferences that member
 * unchecked, so it must be set before the event is played.
 */
#include "AgentCommandEvent.h"

#include "Agent/CommandSocket.h"
#include "Play.h"
#include "ScenarioReader.h"
#include "Serve.h"

#include <fmt/format.h>

namespace Runner {

AgentCommandEvent readAgentCommand(const ScenarioReader& r, const nlohmann::json& v,
                                   const std::string& at, const Scenario&) {
   r.object(v, at, {"type", "command", "format"});
   r.requireKeys(v, at, {"type", "command"});
   // The format is not given here, so it stays "text" unless the key is present.
   AgentCommandEvent c{r.string(v["type"], at + "/type"),
                       r.string(v["command"], at + "/command")};
   if (c.type.empty()) {
      r.fail(at + "/type", "the command type must not be empty");
   }
   if (v.contains("format")) {
      c.format = r.string(v["format"], at + "/format");
      if (!Agent::outputFormatNamed(c.format)) {
         r.fail(at + "/format",
                fmt::format("the output format must be \"text\" or \"json\", not \"{}\"",
                            c.format));
      }
   }
   return c;
}

void playAgentCommand(const EventPlayer& player, const AgentCommandEvent& c) {
   // For json the heading ends in " (json):"; for text no format is shown.
   fmt::print(player.out, "agent command {} {}{}:\n", c.type, c.command,
              c.format == "text" ? "" : " (" + c.format + ")");
   std::string answer =
       runCommand(player.commands, c.type, c.command,
                  Agent::outputFormatNamed(c.format).value_or(Agent::outputFormatText));
   fmt::print(player.out, "{}", answer);
   // Ends an unfinished last line; an empty answer gets no blank line.
   if (!answer.empty() && answer.back() != '\n') {
      fmt::print(player.out, "\n");
   }
}

namespace {

void playCommandEvent(const EventPlayer& p, const TimedEvent& ev) {
   playAgentCommand(p, *ev.command);
}

} // namespace

const EventKind agentCommandEvent =
    eventKindOf<&TimedEvent::command, readAgentCommand, playCommandEvent>("command");

} // namespace Runner

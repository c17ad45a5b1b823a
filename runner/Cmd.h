#pragma once
// `zelk-agent-runner cmd`: one agent command sent to a serving runner, its
// answer printed and told apart by the exit status. Nothing of it needs the
// platform library, so the runner's front program answers `cmd` without
// loading it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace Runner {

// The runner's subcommand that sends one agent command.
inline constexpr char cmdSubcommand[] = "cmd";

// "$XDG_RUNTIME_DIR/zelk-agent/<agent>.sock", or under "/tmp/zelk-agent-<uid>"
// without a runtime directory: a directory only this user may write.
std::string defaultSocketPath(const std::string& agentName);

// The agent name of the embedded default scenario, taken from it at build
// time, so that `cmd` need not read the scenario to find the socket.
extern const char* const defaultScenarioAgentName;

// What `cmd` was given on the command line.
struct CommandRequestOptions {
   std::string socket;
   std::string type;
   std::string command;
   std::string format = "text";
   std::optional<double> timeout;

   bool operator==(const CommandRequestOptions&) const = default;
};

// Sends the command and prints its answer; returns the exit status of `cmd`
// (documented in the README). `agentName` names the default socket.
int commandRun(const CommandRequestOptions& options, const std::string& agentName);

// What either program of the runner does first: whatever it creates is for
// this user alone, whatever umask started it, and standard output and error
// stop printing once their reader has gone away, instead of ending the
// process with SIGPIPE or failing every later write; standard output is
// buffered but for a terminal, and goes out before each write to standard
// error; an abort still flushes what was printed.
void processStarts();

} // namespace Runner

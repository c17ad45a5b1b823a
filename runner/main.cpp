// zelk-agent-host: the runner's host program, started by zelk-agent-runner
// in its own process with the command line it parsed. It hosts the ZelkTunnel agent on
// the stand-in platform as the switch's agent runner would, sends agent commands that
// need a scenario file to find their socket, and prints the agent's ring-buffer trace
// files.
#include "CommandLine.h"
#include "Host.h"
#include "Scenario.h"
#include "Serve.h"
#include "Wisplog/Wisplog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The agent library beside the runner's own build directory, when there.
std::string defaultAgentLibrary() {
   std::error_code ec;
   auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
   if (!ec) {
      auto candidate = self.parent_path().parent_path() / "lib" / "libZelkTunnelAgent.so";
      if (std::filesystem::exists(candidate, ec)) {
         return candidate.string();
      }
   }
   return "libZelkTunnelAgent.so";
}

int printTrace(const std::string& file) {
   try {
      for (const auto& r : Wisplog::readFile(file)) {
         fmt::print("{:>8} [{}] {}\n", r.seq, r.level, r.text);
      }
      return 0;
   } catch (const std::exception& e) {
      fmt::print(stderr, "zelk-agent-runner trace: {}\n", e.what());
      return 2;
   }
}

} // namespace

int main(int argc, char** argv) {
   // What the agent traces and keeps in its chunk is for this user alone.
   Runner::processStarts();
   Runner::CommandLine line;
   if (!line.readHandedOn(argc, argv)) {
      fmt::print(stderr, "zelk-agent-host: start it through zelk-agent-runner\n");
      return 2;
   }

   if (line.trace) {
      return printTrace(line.traceFile);
   }

   Runner::Scenario scenario;
   bool needScenario = !line.cmd || line.command.socket.empty();
   if (needScenario) {
      try {
         scenario = line.scenarioFile.empty() ? Runner::scenarioDefault()
                                              : Runner::scenarioLoad(line.scenarioFile);
      } catch (const Runner::ScenarioError& e) {
         fmt::print(stderr, "zelk-agent-runner: {}\n", e.what());
         return 2;
      }
   }
   if (line.cmd) {
      return Runner::commandRun(line.command, scenario.agentName);
   }

   Runner::HostOptions options;
   options.agentLibrary =
       line.agentLibrary.empty() ? defaultAgentLibrary() : line.agentLibrary;
   options.verbose = line.verbose;
   options.journalFile = line.journalFile;
   options.serve = line.serve;
   options.socketPath =
       line.socket.empty() ? Runner::defaultSocketPath(scenario.agentName) : line.socket;
   try {
      return Runner::hostAgent(scenario, options, stdout);
   } catch (const std::exception& e) {
      fmt::print(stderr, "zelk-agent-runner: the agent failed: {}\n", e.what());
      return 1;
   }
}

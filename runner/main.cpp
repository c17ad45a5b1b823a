// zelk-agent-runner: hosts the ZelkTunnel agent on the stand-in platform as
// the switch's agent runner would.
#include "Host.h"
#include "Scenario.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <filesystem>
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

} // namespace

int main(int argc, char** argv) {
   CLI::App app{"zelk-agent-runner: hosts the ZelkTunnel agent on the stand-in platform"};
   std::string scenarioFile;
   Runner::HostOptions options;
   options.agentLibrary = defaultAgentLibrary();
   app.add_option("--scenario", scenarioFile, "scenario file (JSON); the embedded default if none");
   app.add_option("--agent-library", options.agentLibrary, "path of libZelkTunnelAgent.so");
   try {
      app.parse(argc, argv);
   } catch (const CLI::ParseError& e) {
      return app.exit(e) == 0 ? 0 : 2;
   }

   Runner::Scenario scenario;
   try {
      scenario = scenarioFile.empty() ? Runner::scenarioDefault() : Runner::scenarioLoad(scenarioFile);
   } catch (const Runner::ScenarioError& e) {
      fmt::print(stderr, "zelk-agent-runner: {}\n", e.what());
      return 2;
   }
   try {
      return Runner::hostAgent(scenario, options, stdout);
   } catch (const std::exception& e) {
      std::fflush(stdout);
      fmt::print(stderr, "zelk-agent-runner: the agent failed: {}\n", e.what());
      return 1;
   }
}

// zelk-agent-runner: answers `cmd` itself and hands everything else, in the
// same process, to the host program beside it (zelk-agent-host), which loads
// the platform and the agent. A script that asks the agent a command so
// pays for neither: this program is linked statically, with no shared
// library to load.
#include "CommandLine.h"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
   Runner::processStarts();
   {
      Runner::CommandLine line;
      if (const auto ended = line.parse(argc, argv)) {
         return *ended;
      }
      // The agent name of another scenario is in its file, which the host
      // reads.
      if (*line.cmd && (!line.command.socket.empty() || line.scenarioFile.empty())) {
         return Runner::commandRun(line.command, Runner::defaultScenarioAgentName);
      }
   }
   char self[PATH_MAX];
   const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
   std::string host = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : argv[0];
   host = host.substr(0, host.rfind('/') + 1) + ZELK_HOST_PROGRAM;
   ::execv(host.c_str(), argv);
   fmt::print(stderr, "zelk-agent-runner: cannot start {}: {}\n", host,
              std::strerror(errno));
   return 1;
}

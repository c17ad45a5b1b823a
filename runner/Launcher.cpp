// zelk-agent-runner: answers `cmd` itself and hands everything else, in the
// same process, to the host program beside it (zelk-agent-host), which loads
// the platform and the agent. A script that asks the agent a command so
// pays for neither: this program links nothing but the C library.
#include "CommandLine.h"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
   ::umask(077);
   Runner::outputIsSet();
   {
      Runner::CommandLine line;
      try {
         line.app.parse(argc, argv);
      } catch (const CLI::ParseError& e) {
         return line.app.exit(e) == 0 ? 0 : 2;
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

// zelk-agent-runner: parses the command line, answers `cmd` itself and hands
// everything else, parsed and in the same process, to the host program beside
// it (zelk-agent-host), which loads the platform and the agent. A script that
// asks the agent a command so pays for neither: this program is linked
// statically, with no shared library to load.
#include "CommandLine.h"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The host program in this program's directory (else in that of argv[0]);
// false, with errno set, when its path does not fit.
bool hostPath(char (&path)[PATH_MAX], const char* argv0) {
   ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
   if (n <= 0) {
      n = static_cast<ssize_t>(std::strlen(argv0));
      if (static_cast<std::size_t>(n) >= sizeof path) {
         errno = ENAMETOOLONG;
         return false;
      }
      std::memcpy(path, argv0, static_cast<std::size_t>(n));
   }
   path[n] = '\0';
   char* slash = std::strrchr(path, '/');
   const std::size_t dir = slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
   if (dir + sizeof ZELK_HOST_PROGRAM > sizeof path) {
      errno = ENAMETOOLONG;
      return false;
   }
   std::memcpy(path + dir, ZELK_HOST_PROGRAM, sizeof ZELK_HOST_PROGRAM);
   return true;
}

} // namespace

int main(int argc, char** argv) {
   Runner::processStarts();
   Runner::CommandLine line;
   if (const auto ended = line.parse(argc, argv)) {
      return *ended;
   }
   // The agent name of another scenario is in its file, which the host
   // reads.
   if (line.cmd && (!line.command.socket.empty() || line.scenarioFile.empty())) {
      return Runner::commandRun(line.command, Runner::defaultScenarioAgentName);
   }
   char host[PATH_MAX];
   if (hostPath(host, argv[0])) {
      std::vector<std::string> values = line.handedOn();
      std::vector<char*> args{argv[0]};
      for (std::string& v : values) {
         args.push_back(v.data());
      }
      args.push_back(nullptr);
      // Whatever was printed goes out before the host's own output.
      std::fflush(stdout);
      ::execv(host, args.data());
   }
   fmt::print(stderr, "zelk-agent-runner: cannot start {}: {}\n",
              errno == ENAMETOOLONG ? ZELK_HOST_PROGRAM : host, std::strerror(errno));
   return 1;
}

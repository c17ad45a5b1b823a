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
#include <unistd.h>

namespace {

// The subcommand is chosen only by an argument that is exactly its name. A
// line without one is the host's to parse: it reads the same command line and
// reports its errors and its help itself, with the same exit statuses.
bool mayAskCmd(int argc, char** argv) {
   for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], Runner::cmdSubcommand) == 0) {
         return true;
      }
   }
   return false;
}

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

#ifdef ZELK_LAUNCHER_HANDS_ON_EARLY
// Everything but `cmd` goes to the host before the C++ library and CLI11 run
// their static initialisers here: the host runs its own. Nothing before this
// has touched the process but the C library's start. Should the exec fail,
// main starts and reports it.
void handOnEarly(int argc, char** argv, char**) {
   if (char host[PATH_MAX]; !mayAskCmd(argc, argv) && hostPath(host, argv[0])) {
      ::execv(host, argv);
   }
}
[[gnu::section(".preinit_array"), gnu::used]] void (*earlyHandOn)(int, char**,
                                                                  char**) = handOnEarly;
#endif

} // namespace

int main(int argc, char** argv) {
   Runner::processStarts();
   if (mayAskCmd(argc, argv)) {
      Runner::CommandLine line;
      if (const auto ended = line.parse(argc, argv)) {
         return *ended;
      }
      // The agent name of another scenario is in its file, which the host
      // reads.
      if (line.cmd && (!line.command.socket.empty() || line.scenarioFile.empty())) {
         return Runner::commandRun(line.command, Runner::defaultScenarioAgentName);
      }
   }
   char host[PATH_MAX];
   if (hostPath(host, argv[0])) {
      ::execv(host, argv);
   }
   fmt::print(stderr, "zelk-agent-runner: cannot start {}: {}\n",
              errno == ENAMETOOLONG ? ZELK_HOST_PROGRAM : host, std::strerror(errno));
   return 1;
}

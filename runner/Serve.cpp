/*
 * Runs agent commands, either those arriving on a socket or a single one directly. serveCommands
 * blocks in the shared event loop, which serves both the command socket and the stop signals,
 * until SIGINT or SIGTERM arrives; runCommand passes one command straight to dir and returns the
 * answer as a string.
 */
#include "Serve.h"

#include "Agent/CommandSocket.h"
#include "Orv/Activity.h"
#include "Orv/Fd.h"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/signalfd.h>
#include <unistd.h>

namespace Runner {

void serveCommands(const Velto::Ptr<Agent::AgentCommandRequestDirSm>& dir,
                   const std::string& socketPath, std::FILE* out,
                   const std::function<void()>& afterEach) {
   auto& loop = Orv::ActivityManager::instance();
   Agent::CommandSocketServer server(socketPath, dir, loop);
   server.afterRequestIs([&] {
      if (afterEach) {
         afterEach();
      }
      std::fflush(out);
   });

   // The signals arrive as readable data on the event loop, not as handlers
   // that interrupt it.
   sigset_t signals;
   sigemptyset(&signals);
   sigaddset(&signals, SIGINT);
   sigaddset(&signals, SIGTERM);
   // Blocking comes before signalfd, since an unblocked SIGTERM would still take its default
   // action and end the process. The old mask is kept to be put back on return.
   sigset_t previous;
   ::sigprocmask(SIG_BLOCK, &signals, &previous);
   Orv::Fd sfd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
   if (sfd.get() < 0) {
      ::sigprocmask(SIG_SETMASK, &previous, nullptr);
      throw Agent::CommandSocketError(fmt::format("signalfd: {}", std::strerror(errno)));
   }

   int stopSignal = 0;
   // Declared after sfd, so it is destroyed first, while the descriptor is still open.
   Orv::FdReactor stopper(loop, sfd.get(), [&] {
      signalfd_siginfo info;
      // The descriptor is non-blocking, so a wake-up with nothing to read yields -1 and the loop
      // goes on.
      if (::read(sfd.get(), &info, sizeof info) == sizeof info) {
         stopSignal = static_cast<int>(info.ssi_signo);
         loop.stop();
      }
   });
   fmt::print(out, "serving agent commands on {} (SIGINT or SIGTERM stops)\n",
              socketPath);
   std::fflush(out);
   loop.run();
   fmt::print(out, "{} received: stopping\n",
              stopSignal == SIGTERM ? "SIGTERM" : "SIGINT");
   ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

std::string runCommand(const Velto::Ptr<Agent::AgentCommandRequestDirSm>& dir,
                       const std::string& commandType, const std::string& command,
                       std::uint32_t outputFormat) {
   return Agent::commandAnswerCollect(*dir, {commandType, command, outputFormat},
                                      outputFormat,
                                      Agent::CommandSocketLimits{}.answerBytesMax);
}

} // namespace Runner

#include "Serve.h"

#include "Agent/CommandSocket.h"
#include "Orv/Activity.h"
#include "Orv/Fd.h"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace Runner {

std::string defaultSocketPath(const std::string& agentName) {
   const char* runtime = std::getenv("XDG_RUNTIME_DIR");
   std::string dir = runtime && *runtime ? std::string(runtime) + "/zelk-agent"
                                         : fmt::format("/tmp/zelk-agent-{}", ::getuid());
   return dir + "/" + agentName + ".sock";
}

void serveCommands(const Velto::Ptr<Agent::AgentCommandRequestDirSm>& dir,
                   const std::string& socketPath, std::FILE* out,
                   const std::function<void()>& afterEach) {
   Agent::CommandSocketServer server(socketPath, dir);

   // The signals arrive as readable data on the event loop, not as handlers
   // that interrupt it.
   sigset_t signals;
   sigemptyset(&signals);
   sigaddset(&signals, SIGINT);
   sigaddset(&signals, SIGTERM);
   sigset_t previous;
   ::sigprocmask(SIG_BLOCK, &signals, &previous);
   Orv::Fd sfd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
   if (sfd.get() < 0) {
      ::sigprocmask(SIG_SETMASK, &previous, nullptr);
      throw Agent::CommandSocketError(fmt::format("signalfd: {}", std::strerror(errno)));
   }

   auto& loop = Orv::ActivityManager::instance();
   int stopSignal = 0;
   Orv::FdReactor commands(loop, server.fd(), [&] {
      server.handleReadable();
      if (afterEach) {
         afterEach();
      }
      std::fflush(out);
   });
   Orv::FdReactor stopper(loop, sfd.get(), [&] {
      signalfd_siginfo info;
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
                       const std::string& commandType, const std::string& command) {
   // A memory file takes the whole answer without blocking the handler.
   Orv::Fd answer(::memfd_create("zelk-command-answer", MFD_CLOEXEC));
   if (answer.get() < 0) {
      return fmt::format("Error: cannot run the command: {}\n", std::strerror(errno));
   }
   dir->handleCommandRequest(commandType, command,
                             static_cast<std::uint32_t>(answer.get()));
   std::string text;
   char buf[4096];
   ::lseek(answer.get(), 0, SEEK_SET);
   ssize_t n;
   while ((n = ::read(answer.get(), buf, sizeof buf)) > 0) {
      text.append(buf, static_cast<std::size_t>(n));
   }
   return text;
}

} // namespace Runner

#include "Serve.h"

#include "Agent/CommandSocket.h"
#include "Orv/Activity.h"
#include "Orv/Fd.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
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
   sigset_t previous;
   ::sigprocmask(SIG_BLOCK, &signals, &previous);
   Orv::Fd sfd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
   if (sfd.get() < 0) {
      ::sigprocmask(SIG_SETMASK, &previous, nullptr);
      throw Agent::CommandSocketError(fmt::format("signalfd: {}", std::strerror(errno)));
   }

   int stopSignal = 0;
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

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void timedOut(const std::string& socketPath,
                           std::chrono::milliseconds timeout, const char* what) {
   throw CommandTimeout(fmt::format("no answer from {} within {} ms ({})", socketPath,
                                    timeout.count(), what));
}

// Waits for `events` on `fd` until `deadline`; false once the deadline passed.
bool waitFor(int fd, short events, Clock::time_point deadline) {
   for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
         return false;
      }
      pollfd p{fd, events, 0};
      const int ready =
          ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (ready > 0) {
         return true;
      }
      if (ready < 0 && errno != EINTR) {
         throw Agent::CommandSocketError(fmt::format("poll: {}", std::strerror(errno)));
      }
   }
}

CommandAnswer::Kind answerKind(std::string_view text) {
   if (text.starts_with(Agent::unknownCommandTypeAnswer)) {
      return CommandAnswer::Kind::unknownCommandType;
   }
   // A transport error is the whole answer; a callback that failed has its
   // error line after whatever it had written.
   std::string_view last = text;
   if (last.ends_with('\n')) {
      last.remove_suffix(1);
   }
   const auto lineStart = last.rfind('\n');
   last = lineStart == std::string_view::npos ? last : last.substr(lineStart + 1);
   return text.starts_with(Agent::errorAnswer) || last.starts_with(Agent::errorAnswer)
              ? CommandAnswer::Kind::error
              : CommandAnswer::Kind::answer;
}

} // namespace

CommandAnswer askAgent(const std::string& socketPath, const std::string& commandType,
                       const std::string& command, std::chrono::milliseconds timeout,
                       std::uint32_t outputFormat) {
   const auto deadline = Clock::now() + timeout;
   // A command that cannot be framed is refused before anything connects.
   const std::string request =
       Agent::commandRequestLine(commandType, command, outputFormat);

   sockaddr_un addr{};
   addr.sun_family = AF_UNIX;
   if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) {
      throw Agent::CommandSocketError(
          fmt::format("agent command socket path '{}' must have 1 to {} bytes",
                      socketPath, sizeof addr.sun_path - 1));
   }
   std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
   Orv::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
   if (fd.get() < 0) {
      throw Agent::CommandSocketError(
          fmt::format("cannot create a socket: {}", std::strerror(errno)));
   }
   // A local connect waits only while the server's backlog is full, and then
   // no longer than the send timeout allows.
   timeval tv{};
   tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
   tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
   ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
   int rc;
   do {
      rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
   } while (rc != 0 && errno == EINTR && Clock::now() < deadline);
   if (rc != 0) {
      if (errno == EAGAIN || errno == EINTR || errno == ETIMEDOUT) {
         timedOut(socketPath, timeout, "its backlog stayed full");
      }
      throw Agent::CommandSocketError(
          fmt::format("cannot connect to agent command socket '{}': {}", socketPath,
                      std::strerror(errno)));
   }
   ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);

   std::string_view rest = request;
   while (!rest.empty()) {
      const ssize_t n = ::send(fd.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n >= 0) {
         rest.remove_prefix(static_cast<std::size_t>(n));
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
         if (!waitFor(fd.get(), POLLOUT, deadline)) {
            timedOut(socketPath, timeout, "it did not take the request");
         }
      } else if (errno == EPIPE || errno == ECONNRESET) {
         // The server answered before taking the whole request (a refusal
         // or an over-long command); its answer is still there to read.
         break;
      } else if (errno != EINTR) {
         throw Agent::CommandSocketError(
             fmt::format("cannot send the agent command: {}", std::strerror(errno)));
      }
   }
   ::shutdown(fd.get(), SHUT_WR);

   std::string answer;
   char chunk[8192];
   for (;;) {
      const ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
      if (n > 0) {
         answer.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno == ECONNRESET) {
         // A server that closes with part of the request unread resets the
         // connection after its answer.
         break;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
         if (!waitFor(fd.get(), POLLIN, deadline)) {
            timedOut(socketPath, timeout,
                     answer.empty() ? "nothing was read" : "the answer did not end");
         }
      } else if (errno != EINTR) {
         throw Agent::CommandSocketError(
             fmt::format("cannot read the agent's answer: {}", std::strerror(errno)));
      }
   }
   return CommandAnswer{answerKind(answer), std::move(answer)};
}

std::string runCommand(const Velto::Ptr<Agent::AgentCommandRequestDirSm>& dir,
                       const std::string& commandType, const std::string& command,
                       std::uint32_t outputFormat) {
   return Agent::commandAnswerCollect(*dir, {commandType, command, outputFormat},
                                      outputFormat,
                                      Agent::CommandSocketLimits{}.answerBytesMax);
}

} // namespace Runner

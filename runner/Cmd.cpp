#include "Cmd.h"

#include "Agent/CommandClient.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace Runner {

std::string defaultSocketPath(const std::string& agentName) {
   const char* runtime = std::getenv("XDG_RUNTIME_DIR");
   std::string dir = runtime && *runtime ? std::string(runtime) + "/zelk-agent"
                                         : fmt::format("/tmp/zelk-agent-{}", ::getuid());
   return dir + "/" + agentName + ".sock";
}

namespace {

// The exit status of `cmd`, for scripts; documented in the README.
enum CommandExit : int {
   commandAnswered = 0,
   commandNotSent = 1, // no such server, or a command that cannot be framed
   commandUsage = 2,
   commandErrorAnswer = 3,
   commandUnknownType = 4,
   commandIncomplete = 5, // no whole answer: a timeout, or a cut stream
   commandUnknown = 6,
};

constexpr double commandTimeoutDefault =
    std::chrono::duration<double>(Agent::commandClientTimeout).count();

// Seconds from the command line, else from ZELK_CMD_TIMEOUT, else the
// default; empty for a value that is not a positive number of seconds.
std::optional<std::chrono::milliseconds> commandTimeout(std::optional<double> given) {
   double seconds = commandTimeoutDefault;
   if (given) {
      seconds = *given;
   } else if (const char* env = std::getenv("ZELK_CMD_TIMEOUT"); env && *env) {
      char* end = nullptr;
      errno = 0;
      seconds = std::strtod(env, &end);
      if (errno != 0 || *end != '\0') {
         return std::nullopt;
      }
   }
   // A day is longer than anyone waits for an answer, and fits the clock.
   if (!(seconds > 0 && seconds <= 86400)) {
      return std::nullopt;
   }
   return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

int sendCommand(const std::string& socket, const std::string& type,
                const std::string& command, std::chrono::milliseconds timeout,
                std::uint32_t outputFormat) {
   Agent::CommandAnswer answer;
   try {
      answer = Agent::commandAsk(socket, type, command, timeout, outputFormat);
   } catch (const Agent::CommandIncomplete& e) {
      fmt::print(stderr, "zelk-agent-runner cmd: {}\n", e.what());
      return commandIncomplete;
   } catch (const std::exception& e) {
      fmt::print(stderr, "zelk-agent-runner cmd: {}\n", e.what());
      return commandNotSent;
   }
   fmt::print("{}", answer.text);
   if (!answer.text.empty() && answer.text.back() != '\n') {
      fmt::print("\n");
   }
   switch (answer.kind) {
   case Agent::CommandAnswer::Kind::answer:
      return commandAnswered;
   case Agent::CommandAnswer::Kind::error:
      return commandErrorAnswer;
   case Agent::CommandAnswer::Kind::unknownCommand:
      return commandUnknown;
   case Agent::CommandAnswer::Kind::unknownCommandType:
      break;
   }
   return commandUnknownType;
}

} // namespace

int commandRun(const CommandRequestOptions& options, const std::string& agentName) {
   auto timeout = commandTimeout(options.timeout);
   if (!timeout) {
      fmt::print(stderr, "zelk-agent-runner cmd: the timeout must be a number of seconds "
                         "above 0 and at most a day\n");
      return commandUsage;
   }
   return sendCommand(
       options.socket.empty() ? defaultSocketPath(agentName) : options.socket,
       options.type, options.command, *timeout,
       Agent::outputFormatNamed(options.format).value_or(Agent::outputFormatText));
}

namespace {

// Standard output and error stop printing once their reader has gone away,
// instead of ending the runner with SIGPIPE or failing every later write: an
// agent that serves on does not depend on who still reads what it prints.
struct Sink {
   int fd;
   // Sent on before each write here: where standard output and error go to
   // one reader, their lines keep the order they were printed in.
   std::FILE** before = nullptr;
   bool gone = false;
};
Sink stdoutSink{STDOUT_FILENO};
Sink stderrSink{STDERR_FILENO, &stdout};

ssize_t sinkWrite(void* cookie, const char* data, std::size_t size) {
   auto* sink = static_cast<Sink*>(cookie);
   if (sink->before) {
      std::fflush(*sink->before);
   }
   std::size_t done = 0;
   while (!sink->gone && done < size) {
      const ssize_t n = ::write(sink->fd, data + done, size - done);
      if (n >= 0) {
         done += static_cast<std::size_t>(n);
      } else if (errno == EPIPE) {
         sink->gone = true;
      } else if (errno != EINTR) {
         return done > 0 ? static_cast<ssize_t>(done) : -1;
      }
   }
   return static_cast<ssize_t>(size);
}

void replaceByStoppingStream(std::FILE*& stream, Sink& sink, int buffering) {
   cookie_io_functions_t io{};
   io.write = sinkWrite;
   if (std::FILE* f = ::fopencookie(&sink, "w", io)) {
      std::setvbuf(f, nullptr, buffering, BUFSIZ);
      stream = f;
   }
}

// An abort (an assertion of the agent, an exception nothing caught) does not
// flush stdio; what was printed but still buffered goes out before it ends
// the process. The abort may have come from inside stdio itself, but the
// process is ending either way and losing the output is the worse outcome.
void flushBeforeAbort(int) {
   std::fflush(stdout);
   std::fflush(stderr);
}

} // namespace

void processStarts() {
   ::umask(077);
   std::signal(SIGPIPE, SIG_IGN);
   // glibc keeps the standard streams in assignable variables. Standard
   // output goes out a line at a time only to a person watching a terminal;
   // to a pipe or a file it goes out when the runner is about to wait, to
   // hand over to the agent, to write to standard error, to abort or to end.
   replaceByStoppingStream(stdout, stdoutSink, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF);
   replaceByStoppingStream(stderr, stderrSink, _IONBF);
   struct sigaction abortAction {};
   abortAction.sa_handler = flushBeforeAbort;
   sigemptyset(&abortAction.sa_mask);
   ::sigaction(SIGABRT, &abortAction, nullptr);
}

} // namespace Runner

// zelk-agent-runner: hosts the ZelkTunnel agent on the stand-in platform as
// the switch's agent runner would, sends agent commands to a serving runner
// and prints the agent's ring-buffer trace files.
#include "Agent/CommandClient.h"
#include "Host.h"
#include "Scenario.h"
#include "Serve.h"
#include "Wisplog/Wisplog.h"

#include <CLI/CLI.hpp>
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

// Standard output and error stop printing once their reader has gone away,
// instead of ending the runner with SIGPIPE or failing every later write: an
// agent that serves on does not depend on who still reads what it prints.
struct Sink {
   int fd;
   bool gone = false;
};
Sink stdoutSink{STDOUT_FILENO};
Sink stderrSink{STDERR_FILENO};

ssize_t sinkWrite(void* cookie, const char* data, std::size_t size) {
   auto* sink = static_cast<Sink*>(cookie);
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

void outputIsSet() {
   std::signal(SIGPIPE, SIG_IGN);
   // glibc keeps the standard streams in assignable variables.
   replaceByStoppingStream(stdout, stdoutSink, _IOFBF);
   replaceByStoppingStream(stderr, stderrSink, _IONBF);
   struct sigaction abortAction {};
   abortAction.sa_handler = flushBeforeAbort;
   sigemptyset(&abortAction.sa_mask);
   ::sigaction(SIGABRT, &abortAction, nullptr);
}

} // namespace

int main(int argc, char** argv) {
   // What the agent traces and keeps in its chunk, and whatever else the
   // runner or the agent creates, is for this user alone, whatever umask
   // started the runner.
   ::umask(077);
   outputIsSet();
   CLI::App app{"zelk-agent-runner: hosts the ZelkTunnel agent on the stand-in platform"};
   app.require_subcommand(0, 1);
   std::string scenarioFile;
   std::string socket;
   bool serve = false;
   Runner::HostOptions options;
   options.agentLibrary = defaultAgentLibrary();
   app.add_option("--scenario", scenarioFile,
                  "scenario file (JSON); the embedded default if none");
   app.add_option("--agent-library", options.agentLibrary,
                  "path of libZelkTunnelAgent.so");
   app.add_flag(
       "--serve", serve,
       "keep the agent running after the scenario and serve agent commands until "
       "SIGINT or SIGTERM");
   app.add_option("--socket", socket,
                  "agent command socket (default under the runtime directory)");
   app.add_flag(
       "--verbose", options.verbose,
       "also print the mount table, the chunk sizing, every entity published "
       "and the start of each boot stage and the objects of each creation stage");
   app.add_option("--journal", options.journalFile,
                  "write the creation journal after start-up to FILE, one JSON object "
                  "a line");

   auto* cmd = app.add_subcommand("cmd", "send one agent command to a serving runner");
   std::string cmdSocket, cmdType, cmdCommand;
   cmd->add_option("--socket", cmdSocket, "the serving runner's socket");
   cmd->add_option("TYPE", cmdType, "command type, e.g. dumpState")->required();
   cmd->add_option("COMMAND", cmdCommand, "command, e.g. DebugAgentState")->required();
   std::string cmdFormat = "text";
   cmd->add_option("--format", cmdFormat, "output format of the answer")
       ->check(CLI::IsMember({"text", "json"}));
   std::optional<double> cmdTimeout;
   cmd->add_option("--timeout", cmdTimeout,
                   fmt::format("seconds to wait for the whole answer (else "
                               "ZELK_CMD_TIMEOUT, else {})",
                               commandTimeoutDefault));

   auto* trace = app.add_subcommand("trace", "print a ring-buffer trace file in order");
   std::string traceFile;
   trace->add_option("FILE", traceFile, "trace file, e.g. ZelkTunnel.wl")->required();

   try {
      app.parse(argc, argv);
   } catch (const CLI::ParseError& e) {
      return app.exit(e) == 0 ? 0 : 2;
   }

   if (*trace) {
      return printTrace(traceFile);
   }

   Runner::Scenario scenario;
   bool needScenario = !*cmd || cmdSocket.empty();
   if (needScenario) {
      try {
         scenario = scenarioFile.empty() ? Runner::scenarioDefault()
                                         : Runner::scenarioLoad(scenarioFile);
      } catch (const Runner::ScenarioError& e) {
         fmt::print(stderr, "zelk-agent-runner: {}\n", e.what());
         return 2;
      }
   }
   if (*cmd) {
      auto timeout = commandTimeout(cmdTimeout);
      if (!timeout) {
         fmt::print(stderr,
                    "zelk-agent-runner cmd: the timeout must be a number of seconds "
                    "above 0 and at most a day\n");
         return commandUsage;
      }
      return sendCommand(
          cmdSocket.empty() ? Runner::defaultSocketPath(scenario.agentName) : cmdSocket,
          cmdType, cmdCommand, *timeout,
          Agent::outputFormatNamed(cmdFormat).value_or(Agent::outputFormatText));
   }

   // The agent restarts with _exit, which drops whatever stdio still holds:
   // each line goes out whole as soon as it is printed, pipe or terminal.
   std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
   options.serve = serve;
   options.socketPath =
       socket.empty() ? Runner::defaultSocketPath(scenario.agentName) : socket;
   try {
      return Runner::hostAgent(scenario, options, stdout);
   } catch (const std::exception& e) {
      std::fflush(stdout);
      fmt::print(stderr, "zelk-agent-runner: the agent failed: {}\n", e.what());
      return 1;
   }
}

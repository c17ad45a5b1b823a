#include "Host.h"

#include "Agent/CommandSocket.h"
#include "CreationReport.h"
#include "HostStart.h"
#include "Mirvane/Mirvane.h"
#include "Orv/Activity.h"
#include "Orv/Fd.h"
#include "Play.h"
#include "Serve.h"
#include "StartReport.h"
#include "Timeline.h"
#include "Wisplog/Wisplog.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Runner {

namespace {

// The process of a server that accepts connections on `path`: 0 when none
// does (a stale file with no listener is no server), -1 when one does but the
// kernel does not say which.
pid_t socketServer(const std::string& path) {
   sockaddr_un addr{};
   addr.sun_family = AF_UNIX;
   if (path.size() >= sizeof addr.sun_path) {
      return 0;
   }
   std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
   const Orv::Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
   if (probe.get() < 0 || ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr),
                                    sizeof addr) != 0) {
      return 0;
   }
   ucred cred{};
   socklen_t len = sizeof cred;
   if (::getsockopt(probe.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      return -1;
   }
   return cred.pid;
}

} // namespace

int hostAgent(const Scenario& scenario, const HostOptions& options, std::FILE* out) {
   fmt::print(out, "scenario {}{}{}\n", scenario.source,
              scenario.description.empty() ? "" : ": ", scenario.description);

   // One agent per name and chunk directory, and per name and trace
   // directory: a second start is refused before it touches the chunk, the
   // trace file or the socket of the one that runs. With WISPLOGDIR set the
   // agent's trace file has a fixed name (else its name carries the process
   // id), so agents sharing that directory would replace each other's file.
   // The claims are held until the agent is gone.
   std::vector<std::string> lockDirectories = {
       Mirvane::MirvaneManagerBase::chunkDirectory()};
   if (std::getenv("WISPLOGDIR")) {
      lockDirectories.push_back(Wisplog::directory());
   }
   std::vector<Mirvane::ChunkLock> instance;
   for (const auto& directory : lockDirectories) {
      try {
         instance.push_back(
             Mirvane::ChunkLock::claim(directory, "zelk-agent-" + scenario.agentName));
      } catch (const Mirvane::ChunkInUse& e) {
         fmt::print(stderr,
                    "zelk-agent-runner: agent \"{}\" already runs {} ({}); not started\n",
                    scenario.agentName,
                    e.holder() > 0 ? fmt::format("as process {}", e.holder())
                                   : std::string("in another process"),
                    e.what());
         return 1;
      } catch (const Mirvane::ChunkError& e) {
         fmt::print(stderr, "zelk-agent-runner: agent \"{}\" not started: {}\n",
                    scenario.agentName, e.what());
         return 1;
      }
   }
   if (options.serve) {
      // A socket that cannot be served is found before the agent is loaded,
      // not after its whole start; the message is the server's own.
      Agent::commandSocketPathCheck(options.socketPath);
      if (pid_t server = socketServer(options.socketPath); server != 0) {
         fmt::print(stderr,
                    "zelk-agent-runner: agent commands on {} are served by {}; "
                    "not started\n",
                    options.socketPath,
                    server > 0 ? fmt::format("process {}", server) : "another process");
         return 1;
      }
   }

   // Start-up is timed on the event loop's clock, from loading the agent.
   const Velto::Ptr<Orv::Clock> clock = Orv::ActivityManager::instance().clock();
   const double loading = clock->now();
   TracePrinter traces(out, options.verbose);
   StartReport report(out, options.verbose, scenario, options.agentLibrary, traces);
   HostedAgent hosted;
   try {
      hosted = hostStart(scenario, {.agentLibrary = options.agentLibrary}, report);
   } catch (const HostStartError& e) {
      fmt::print(stderr, "zelk-agent-runner: {}\n", e.what());
      return 2;
   }
   if (hosted.booted) {
      fmt::print(out, "start-up complete in {:.1f} ms\n", (clock->now() - loading) * 1e3);
   }
   printStartSpans(out, hosted.hooks, options.verbose);
   printCreationPass(out, creationStages(hosted.hooks), options.verbose);
   int exitStatus = 0;
   if (std::string error; !options.journalFile.empty() &&
                          !writeJournal(options.journalFile, hosted.hooks, error)) {
      fmt::print(stderr, "zelk-agent-runner: journal {}: {}\n", options.journalFile,
                 error);
      exitStatus = 2;
   }
   printCapacity(out, *hosted.em);

   EventPlayer player{.out = out,
                      .scenario = scenario,
                      .em = *hosted.em,
                      .hooks = hosted.hooks,
                      .commands = hosted.commands,
                      .flushOutput = [&] {
                         traces.flush();
                         std::fflush(out);
                      }};
   writeOutAcEntries(player);
   playTimeline(player);
   for (const auto& c : scenario.commands) {
      playAgentCommand(player, c);
   }
   traces.flush();
   fmt::print(out, "scenario done\n");
   if (options.serve) {
      // Traces are printed after each command, so a long-serving runner
      // keeps none of them.
      serveCommands(hosted.commands, options.socketPath, out, [&] { traces.flush(); });
      traces.flush();
   }
   // The agent is torn down; its chunk file stays for the next start. What
   // was printed goes out before the agent's teardown runs.
   fmt::print(out, "agent stopped; chunk files kept\n");
   std::fflush(out);
   hosted.agent.reset();
   hosted.em.reset();
   return exitStatus;
}

} // namespace Runner

#include "Host.h"

#include "AgentBase/Agent.h"
#include "AgentBase/Stages.h"
#include "Cordb/EntityManager.h"
#include "HardwareZelk/Status.h"
#include "Mirvane/Mirvane.h"
#include "Orv/Activity.h"
#include "Orv/Entity.h"
#include "Orv/Fd.h"
#include "Orv/Trace.h"
#include "Publish.h"
#include "Serve.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Runner {

namespace {

constexpr const char* agentTypeName = "Hardware::ZelkTunnel::ZelkTunnelAgent";

// Agent lines that repeat a step the runner prints itself.
constexpr std::string_view restatedByRunner[] = {"Creating agent ", "doStage stage = "};

// What the runner prints of the agent's traces: its own level-0 lines and,
// when verbose, the chunk sizing. Everything else stays in the agent's trace
// file.
class TracePrinter {
public:
   TracePrinter(std::FILE* out, bool verbose)
       : out_(out)
       , verbose_(verbose) {}
   void flush() {
      for (const auto& l : capture_.lines()) {
         if (l.handle == "MirvaneStaticChunk") {
            if (verbose_) {
               fmt::print(out_, "  chunk sizing: {}\n", trimmed(l.text));
            }
         } else if (l.handle == "ZelkTunnel" && l.level == 0) {
            if (verbose_ || !restated(l.text)) {
               fmt::print(out_, "  agent: {}\n", l.text);
            }
         } else if (l.handle == "ZelkTunnel" &&
                    l.text == "ZelkTunnelAgent::doMountsCompletePhase2") {
            fmt::print(out_, "chip-family status ready: start-up phase 2 runs\n");
         }
      }
      capture_.clear();
   }

private:
   static std::string_view trimmed(std::string_view s) {
      while (!s.empty() && s.front() == ' ') {
         s.remove_prefix(1);
      }
      return s;
   }
   static bool restated(std::string_view text) {
      for (auto prefix : restatedByRunner) {
         if (text.substr(0, prefix.size()) == prefix) {
            return true;
         }
      }
      return false;
   }
   std::FILE* out_;
   bool verbose_;
   Orv::TraceCapture capture_;
};

const char* kindName(Cordb::MountKind k) {
   switch (k) {
   case Cordb::MountKind::group:
      return "group";
   case Cordb::MountKind::profile:
      return "profile";
   case Cordb::MountKind::path:
      break;
   }
   return "mount";
}

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
   return fmt::format("{} {}", n, n == 1 ? one : many);
}

void printMounts(std::FILE* out, const Cordb::EntityManager& em, AgentBase::CAgent& agent,
                 bool verbose) {
   std::size_t paths = 0, groups = 0, profiles = 0;
   for (const auto& m : em.mounts()) {
      switch (m.kind) {
      case Cordb::MountKind::path:
         ++paths;
         break;
      case Cordb::MountKind::group:
         ++groups;
         break;
      case Cordb::MountKind::profile:
         ++profiles;
         break;
      }
   }
   const auto& shared = agent.getShmemMountGroup()->mounts();
   fmt::print(out, "mounts declared by the agent: {}, {}, {}, {}, {}; {}\n",
              counted(paths, "path mount", "path mounts"),
              counted(groups, "mount group", "mount groups"),
              counted(profiles, "mount profile", "mount profiles"),
              counted(shared.size(), "shared-memory mount", "shared-memory mounts"),
              counted(em.localEntities().size(), "local entity", "local entities"),
              counted(em.closes().size(), "mount group closed", "mount groups closed"));
   if (!verbose) {
      return;
   }
   for (const auto& m : em.mounts()) {
      if (m.kind == Cordb::MountKind::path) {
         fmt::print(out, "  mount    {:<48} {:<52} \"{}\"\n", m.path, m.typeName, m.mode);
      } else {
         fmt::print(out, "  {:<8} {}\n", kindName(m.kind), m.path);
      }
   }
   for (const auto& m : shared) {
      fmt::print(out, "  shared-memory mount {} ({})\n", m.path, m.typeName);
   }
   for (const auto& l : em.localEntities()) {
      fmt::print(out, "  local entity {} at {} ({})\n", l.name, l.path, l.typeName);
   }
   for (const auto& c : em.closes()) {
      fmt::print(out, "  closed mount group {}\n", c.mountGroup);
   }
}

void printChunks(std::FILE* out) {
   for (const auto* m : Mirvane::MirvaneManagerBase::managers()) {
      for (const auto& c : m->chunks()) {
         const std::string origin =
             c->origin() == Mirvane::ChunkOrigin::created ? std::string("created")
             : c->origin() == Mirvane::ChunkOrigin::reopened
                 ? std::string("reopened, bytes kept")
                 : "recreated: the file found there " + c->recreatedBecause();
         fmt::print(out, "chunk \"{}\" of manager \"{}\": {} bytes in {} ({}), {}\n",
                    c->name(), m->name(), c->size(), c->path(), origin,
                    c->ready() ? "ready" : "not ready");
      }
   }
}

// Once hardware access is on, the hardware-access object drains its rings on
// the event loop; the runner lets it finish, then prints each ring's enqueue
// version and the commands its reader completed. The stand-ins are reached by
// name, as the route-status change is.
void printRings(std::FILE* out, Orv::ActivityManager& loop) {
   using Drained = bool (*)();
   using Each = void (*)(void*, const char*, std::uint64_t, std::uint64_t);
   using Rings = bool (*)(Each, void*);
   const auto drained =
       reinterpret_cast<Drained>(dlsym(RTLD_DEFAULT, "zelkScenarioRingsDrained"));
   const auto rings = reinterpret_cast<Rings>(dlsym(RTLD_DEFAULT, "zelkScenarioRings"));
   if (!drained || !rings) {
      return;
   }
   if (!loop.runUntil(drained, 1.0)) {
      fmt::print(out, "  rings not drained within a second\n");
   }
   rings(
       [](void* context, const char* ring, std::uint64_t version,
          std::uint64_t completed) {
          fmt::print(static_cast<std::FILE*>(context),
                     "  ring {}: enqueue version {}, {} commands completed\n", ring,
                     version, completed);
       },
       out);
}

// The boot stages in order, each only after the agent completed the one
// before, as the platform's stage progression does. Start-up is complete once
// the agent has completed the last of them. What the agent says during a
// stage is printed under the line of that stage.
bool driveBootStages(std::FILE* out, AgentBase::CAgent& agent, TracePrinter& traces,
                     bool verbose, Orv::ActivityManager& loop) {
   AgentBase::StageDriver driver(&agent, "bootStageClass",
                                 {"Zelk_1", "ShadowTableReconcile", "BulkDownload"});
   for (;;) {
      auto step = driver.step();
      using Kind = AgentBase::StageDriver::Step::Kind;
      if (step.kind == Kind::started) {
         if (verbose) {
            fmt::print(out, "boot stage {} started\n", step.stage);
            traces.flush();
         }
      } else if (step.kind == Kind::completed) {
         fmt::print(out, "boot stage {} completed by the agent\n", step.stage);
         traces.flush();
         if (step.stage == "BulkDownload") {
            printRings(out, loop);
         }
      } else if (step.kind == Kind::waiting) {
         fmt::print(
             out, "boot stage {}: the agent has not completed it; the boot stops here\n",
             driver.currentStage());
         traces.flush();
         return false;
      } else {
         return true;
      }
   }
}

constexpr const char* routeStatusPath = "routing/hardware/route/status";

// Plays a change of the routing agent's route status. The agent may decide
// to restart on it: it then ends this process with exit status 0, as it would
// end its own agent process, so everything is written out before the change.
void playRouteStatus(std::FILE* out, const Cordb::EntityManager& em,
                     const std::string& source, const EventSpec& ev) {
   using RouteStatusIs = bool (*)(Orv::Entity*, std::uint32_t, std::uint32_t);
   const auto routeStatusIs =
       reinterpret_cast<RouteStatusIs>(dlsym(RTLD_DEFAULT, "zelkScenarioRouteStatusIs"));
   const auto entity = em.getEntity(routeStatusPath);
   const RouteStatusChange& rs = *ev.routeStatus;
   if (!entity || !routeStatusIs) {
      fmt::print(
          stderr,
          "zelk-agent-runner: scenario {}: event at {:.3f}s: no route status at {}; "
          "the change is not played\n",
          source, ev.at, routeStatusPath);
      return;
   }
   fmt::print(
       out,
       "[{:.3f}s] route status changes: non-nibble-aligned REM prefix length {}, REM "
       "update {}\n",
       ev.at, rs.nnRemPrefixLen, rs.remUpdate);
   std::fflush(out);
   if (!routeStatusIs(entity.ptr(), rs.nnRemPrefixLen, rs.remUpdate)) {
      fmt::print(stderr,
                 "zelk-agent-runner: scenario {}: event at {:.3f}s: {} is not a route "
                 "status; the change is not played\n",
                 source, ev.at, routeStatusPath);
      return;
   }
   fmt::print(out, "  the agent stays up\n");
}

// Writes the scenario's out-AC entries into the agent's pool tables; an
// entry the agent has no place for is named and passed over.
void writeOutAcEntries(std::FILE* out, const Scenario& scenario) {
   if (scenario.outAcEntries.empty()) {
      return;
   }
   using OutAcEntryIs = const char* (*)(std::uint32_t, std::uint32_t, const std::uint8_t*,
                                        std::size_t, std::uint32_t, std::uint32_t);
   const auto entryIs =
       reinterpret_cast<OutAcEntryIs>(dlsym(RTLD_DEFAULT, "zelkScenarioOutAcEntryIs"));
   std::size_t written = 0;
   for (const auto& e : scenario.outAcEntries) {
      const char* why = entryIs ? entryIs(e.pool, e.index, e.faps.data(), e.faps.size(),
                                          e.word1, e.word2)
                                : "the agent library cannot write out-AC entries";
      if (why) {
         fmt::print(stderr,
                    "zelk-agent-runner: scenario {}: out-AC entry {} of pool {} not "
                    "written: {}\n",
                    scenario.source, e.index, e.pool, why);
      } else {
         ++written;
      }
   }
   fmt::print(out, "wrote {} into the out-AC pool tables\n",
              counted(written, "out-AC entry", "out-AC entries"));
}

void printCommand(std::FILE* out, const Velto::Ptr<Agent::AgentCommandRequestDirSm>& dir,
                  const CommandSpec& c) {
   fmt::print(out, "agent command {} {}{}:\n", c.type, c.command,
              c.format == "text" ? "" : " (" + c.format + ")");
   std::string answer =
       runCommand(dir, c.type, c.command,
                  Agent::outputFormatNamed(c.format).value_or(Agent::outputFormatText));
   fmt::print(out, "{}", answer);
   if (!answer.empty() && answer.back() != '\n') {
      fmt::print(out, "\n");
   }
}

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

   // One agent per name and chunk directory: a second start is refused
   // before it touches the chunk, the trace file or the socket of the one that
   // runs. The claim is held until the agent is gone.
   Mirvane::ChunkLock instance;
   try {
      instance = Mirvane::ChunkLock::claim(Mirvane::MirvaneManagerBase::chunkDirectory(),
                                           "zelk-agent-" + scenario.agentName);
   } catch (const Mirvane::ChunkInUse& e) {
      fmt::print(stderr,
                 "zelk-agent-runner: agent \"{}\" already runs as process {} ({}); "
                 "not started\n",
                 scenario.agentName, e.holder(), e.what());
      return 1;
   } catch (const Mirvane::ChunkError& e) {
      fmt::print(stderr, "zelk-agent-runner: agent \"{}\" not started: {}\n",
                 scenario.agentName, e.what());
      return 1;
   }
   if (options.serve) {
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
   auto& loop = Orv::ActivityManager::instance();
   const Velto::Ptr<Orv::Clock> clock = loop.clock();
   const double loading = clock->now();

   void* lib = dlopen(options.agentLibrary.c_str(), RTLD_NOW | RTLD_GLOBAL);
   if (!lib) {
      fmt::print(stderr, "zelk-agent-runner: cannot load the agent library {}: {}\n",
                 options.agentLibrary, dlerror());
      return 2;
   }
   // Every entity type of the scenario must be known before anything runs.
   for (const auto& e : scenario.entities) {
      if (!Orv::TypeRegistry::instance().type(e.type)) {
         fmt::print(stderr,
                    "zelk-agent-runner: scenario {}: entity {}: unknown type '{}'\n",
                    scenario.source, e.path, e.type);
         return 2;
      }
   }

   TracePrinter traces(out, options.verbose);
   auto created = Orv::TypeRegistry::instance().create(agentTypeName, scenario.agentName);
   Velto::Ptr<Hardware::Zelk::FeatureAgent> agent(
       dynamic_cast<Hardware::Zelk::FeatureAgent*>(created.ptr()));
   if (!agent) {
      fmt::print(stderr, "zelk-agent-runner: {} does not register the type {}\n",
                 options.agentLibrary, agentTypeName);
      return 2;
   }
   created.reset();
   fmt::print(out, "loaded {}; created {} \"{}\" by its type name\n",
              options.agentLibrary, agentTypeName, scenario.agentName);

   Velto::Ptr<Cordb::EntityManager> em(new Cordb::EntityManager);
   agent->entityManagerIs(em);
   agent->cellIdIs(scenario.cellId);
   agent->rootPathIs(scenario.rootPath);
   auto commandDir = Agent::AgentCommandRequestDirSm::AgentCommandRequestDirSmIs();
   agent->commandRequestDirSmIs(commandDir);

   agent->doInit();
   traces.flush();
   printMounts(out, *em, *agent, options.verbose);

   if (scenario.chip) {
      em->entityIs("hardware/zelk/system/status/zelk", chipStatus(*scenario.chip));
      fmt::print(out, "published the chip-family status: oldest FAP {}, {} FAPs\n",
                 fapTypeName(scenario.chip->oldestFapInSystem),
                 scenario.chip->faps.size());
   } else {
      fmt::print(out, "no chip-family status published\n");
   }
   Velto::Ptr<Hardware::Zelk::MdbStatus> mdb(new Hardware::Zelk::MdbStatus("mdbStatus"));
   mdb->systemProfileIs(
       static_cast<Hardware::Zelk::MdbSystemProfile>(scenario.mdbSystemProfile));
   em->entityIs("hardware/zelk/system/status/mdbStatus", mdb);
   publishPlatformEntities(*em, scenario);
   for (const auto& e : scenario.entities) {
      em->createEntity(e.path, e.type);
      if (options.verbose) {
         fmt::print(out, "published {} ({})\n", e.path, e.type);
      }
   }
   if (!options.verbose && !scenario.entities.empty()) {
      fmt::print(out, "published {} of the scenario\n",
                 counted(scenario.entities.size(), "entity", "entities"));
   }

   auto status = scenario.mountSuccess ? Cordb::mountSuccess_ : Cordb::mountFailure_;
   fmt::print(out, "mounts complete: {}\n",
              scenario.mountSuccess ? "success" : "failure");
   em->doMountsComplete(status);
   traces.flush();
   printChunks(out);
   if (driveBootStages(out, *agent, traces, options.verbose, loop)) {
      fmt::print(out, "start-up complete in {:.1f} ms\n", (clock->now() - loading) * 1e3);
   }
   writeOutAcEntries(out, scenario);

   // The timeline plays on the real event loop; the runner ends after its
   // last event.
   double start = loop.clock()->now();
   std::vector<std::unique_ptr<Orv::Timer>> timers;
   std::size_t pending = scenario.timeline.size();
   for (const auto& ev : scenario.timeline) {
      auto t = std::make_unique<Orv::Timer>(loop, [&, ev] {
         if (!ev.trace.empty()) {
            fmt::print(out, "[{:.3f}s] {}\n", ev.at, ev.trace);
         }
         if (ev.command) {
            printCommand(out, commandDir, *ev.command);
         }
         if (ev.routeStatus) {
            playRouteStatus(out, *em, scenario.source, ev);
         }
         traces.flush();
         --pending;
      });
      t->timeIs(start + ev.at);
      timers.push_back(std::move(t));
   }
   loop.runUntil([&] { return pending == 0; });
   traces.flush();
   timers.clear();
   for (const auto& c : scenario.commands) {
      printCommand(out, commandDir, c);
   }
   traces.flush();
   fmt::print(out, "scenario done\n");
   if (options.serve) {
      // Traces are printed after each command, so a long-serving runner
      // keeps none of them.
      serveCommands(commandDir, options.socketPath, out, [&] { traces.flush(); });
      traces.flush();
   }
   // The agent is torn down; its chunk file stays for the next start.
   fmt::print(out, "agent stopped; chunk files kept\n");
   agent.reset();
   em.reset();
   return 0;
}

} // namespace Runner

/*
 * Prints the agent's start step by step, from the callbacks it gets as the host goes through
 * mounts, publishing and boot stages. The agent's traces are captured as they arise and printed
 * only when a callback flushes them, so the place of each flush decides which step they appear
 * under. Tables of mounts, chunks, collections and rings are read from the live objects at the
 * moment of printing. Output is flushed before points where the agent may end the process.
 */
#include "StartReport.h"

#include "Counted.h"
#include "IxoCapacity/TableCapacity.h"
#include "Mirvane/Mirvane.h"
#include "Orv/Activity.h"
#include "OrvSharedMem/EntityManager.h"
#include "OrvSharedMem/SharedCollection.h"
#include "Siblings/ScenarioHooks.h"

#include <fmt/format.h>

namespace Runner {

namespace {

constexpr const char* capacityTablePath = "hardware/capacity/status/tunnel";

// The level of the agent's line that says phase 2 runs.
constexpr int phase2Level = 8;

// Agent lines that repeat a step the runner prints itself.
constexpr std::string_view restatedByRunner[] = {"Creating agent ", "doStage stage = "};

// Strips leading spaces only; tabs and trailing spaces stay. The result views the caller's text,
// so it must not outlive it.
std::string_view trimmed(std::string_view s) {
   while (!s.empty() && s.front() == ' ') {
      s.remove_prefix(1);
   }
   return s;
}

// A text shorter than the prefix is compared whole and simply does not match. "doStage stage = X"
// matches the second prefix whatever X is.
bool restated(std::string_view text) {
   for (auto prefix : restatedByRunner) {
      if (text.substr(0, prefix.size()) == prefix) {
         return true;
      }
   }
   return false;
}

// The path kind shares the fallback with values outside the enumeration. printMounts prints path
// mounts in a format of their own and asks here only for the others.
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

void printMounts(std::FILE* out, const Cordb::EntityManager& em, AgentBase::CAgent& agent,
                 bool verbose) {
   // The mounts are counted in a pass of their own because the summary line comes before the list
   // and is printed without verbose as well.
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
   // Shared-memory mounts are kept by the agent's own mount group and not by the entity manager,
   // so they are counted and listed apart from the three kinds above.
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
         // A recreated chunk also carries the reason its old file was not kept, which completes
         // the phrase "the file found there".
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

// What the agent rebuilt from its predecessor's shadows at start.
void printRecovered(std::FILE* out, const Siblings::ScenarioHooks* hooks) {
   // Without hooks, or when the hooks have no recovery to tell of, nothing is printed.
   const auto r = hooks ? hooks->recovered() : std::nullopt;
   if (!r) {
      return;
   }
   fmt::print(
       out,
       "recovered from the shadows: LIF index map of {} entries ({} as written), "
       "start-up out-AC status of {} out-ACs ({} as written) from {} EEDB blocks\n",
       r->lifEntries, r->lifAsWritten, r->outAcs, r->outAcsAsWritten, r->outAcBlocks);
}

// The shared-memory collections homed in files: what an earlier process left
// in each, and what it holds once the agent's start has dealt with it.
void printSharedCollections(std::FILE* out, const Cordb::EntityManager& em) {
   // With a shared-memory manager of another type the cast gives null and the whole section is
   // left out.
   const auto* shared =
       dynamic_cast<const OrvSharedMem::EntityManager*>(em.sharedMemManager().ptr());
   if (!shared) {
      return;
   }
   for (const auto& m : shared->mounts()) {
      const auto* c = dynamic_cast<const OrvKresh::SharedCollection*>(m.table.ptr());
      // A collection without a home file gets a line only if it has an error to show for it; one
      // that simply lives in process memory is passed over, as is a table of another type.
      if (!c || c->homeOrigin() == OrvKresh::HomeOrigin::none) {
         if (c && !c->homeError().empty()) {
            fmt::print(out, "shared-memory collection {}: in process memory ({})\n",
                       m.path, c->homeError());
         }
         continue;
      }
      const auto origin = c->homeOrigin();
      // The two counts are separate: entries found in the file, and entries held now. Found 5 and
      // now 0 means that none of the five is held any more.
      fmt::print(out,
                 "shared-memory collection {} in {} ({}): {} left by an earlier "
                 "process, {} now\n",
                 m.path, c->homeFile(),
                 origin == OrvKresh::HomeOrigin::created    ? "created"
                 : origin == OrvKresh::HomeOrigin::reopened ? "reopened"
                                                            : "recreated",
                 counted(c->entriesFoundAtHome(), "entry", "entries"),
                 counted(c->entryCount(), "entry", "entries"));
   }
}

// Once hardware access is on, the hardware-access object drains its rings on
// the event loop; the runner lets it finish, then prints each ring's enqueue
// version and the commands its reader completed.
void printRings(std::FILE* out, const Siblings::ScenarioHooks* hooks) {
   if (!hooks) {
      return;
   }
   // The wait below runs the event loop, and agent code with it, so the lines so far are written
   // out first.
   std::fflush(out);
   // The wait ends as soon as the rings are drained, or after one second. A timeout is only
   // reported: the rings are still printed, with the figures reached by then.
   if (!Orv::ActivityManager::instance().runUntil(hooks->ringsDrained, 1.0)) {
      fmt::print(out, "  rings not drained within a second\n");
   }
   const auto hw = hooks->hardware();
   if (!hw) {
      return;
   }
   // A ring without a configuration is skipped. One without a status is printed with 0 completed
   // commands.
   for (const auto& ring : hw->rings) {
      if (ring.config) {
         fmt::print(out, "  ring {}: enqueue version {}, {} commands completed\n",
                    ring.config->name(), ring.config->enqueueVersion(),
                    ring.status ? ring.status->completedCmds() : 0);
      }
   }
}

} // namespace

// The capture must take both level 0 and the phase 2 level for ZelkTunnel, since flush looks for
// lines of each.
TracePrinter::TracePrinter(std::FILE* out, bool verbose)
    : out_(out)
    , verbose_(verbose)
    , capture_{{.handle = "ZelkTunnel", .levels = Orv::traceLevels({0, phase2Level})},
               {.handle = "MirvaneStaticChunk",
                .levels = verbose ? Orv::traceLevelsAll : Orv::TraceLevels{0}}} {}

// Lines come out in the order captured. Of the phase 2 level just one exact text is turned into a
// line of the runner's own, and the other lines of that level are dropped.
void TracePrinter::flush() {
   for (const auto& l : capture_.lines()) {
      if (l.handle == "MirvaneStaticChunk") {
         if (verbose_) {
            fmt::print(out_, "  chunk sizing: {}\n", trimmed(l.text));
         }
      } else if (l.handle == "ZelkTunnel" && l.level == 0) {
         // Verbose output keeps even the agent lines that repeat a step of the runner.
         if (verbose_ || !restated(l.text)) {
            fmt::print(out_, "  agent: {}\n", l.text);
         }
      } else if (l.handle == "ZelkTunnel" && l.level == phase2Level &&
                 l.text == "ZelkTunnelAgent::doMountsCompletePhase2") {
         fmt::print(out_, "chip-family status ready: start-up phase 2 runs\n");
      }
   }
   // Lines that were not printed are cleared as well, so a later flush sees only what was traced
   // after this one.
   capture_.clear();
}

void StartReport::created(const HostedAgent&) {
   fmt::print(out_, "loaded {}; created {} \"{}\" by its type name\n", agentLibrary_,
              agentTypeName, scenario_.agentName);
}

// The flush comes first, so what the agent traced while it was created and initialized stands
// above the mount summary.
void StartReport::initialized(const HostedAgent& hosted) {
   traces_.flush();
   printMounts(out_, *hosted.em, *hosted.agent, verbose_);
}

void StartReport::platformPublished(const HostedAgent&) {
   if (scenario_.chip) {
      fmt::print(out_, "published the chip-family status: oldest FAP {}, {} FAPs\n",
                 fapTypeName(scenario_.chip->oldestFapInSystem),
                 scenario_.chip->faps.size());
   } else {
      fmt::print(out_, "no chip-family status published\n");
   }
}

void StartReport::entityPublished(const HostedAgent&, const PublishedEntity& e) {
   if (verbose_) {
      fmt::print(out_, "published {} ({})\n", e.path, e.type);
   }
}

// With verbose, entityPublished has already printed a line for each entity, so the total is given
// only without it. A scenario without entities gets no such line.
void StartReport::mountsCompleting(const HostedAgent&) {
   if (!verbose_ && !scenario_.entities.empty()) {
      fmt::print(out_, "published {} of the scenario\n",
                 counted(scenario_.entities.size(), "entity", "entities"));
   }
   fmt::print(out_, "mounts complete: {}\n",
              scenario_.mountSuccess ? "success" : "failure");
   // The agent's start-up phase 2 and its boot stages may restart it with
   // _exit, which drops what stdio holds.
   std::fflush(out_);
}

// Flushing first puts the agent's lines from mount completion, the phase 2 line among them, ahead
// of the tables that show its results.
void StartReport::mountsCompleted(const HostedAgent& hosted) {
   traces_.flush();
   printChunks(out_);
   printRecovered(out_, hosted.hooks);
   printSharedCollections(out_, *hosted.em);
}

// What the agent says during a stage is printed under the line of that
// stage.
void StartReport::bootStep(const HostedAgent& hosted,
                           const AgentBase::StageDriver::Step& step) {
   using Kind = AgentBase::StageDriver::Step::Kind;
   // Without verbose a started stage prints nothing and leaves its traces captured, so they come
   // out under the completed or waiting line that follows. With verbose those traced up to the
   // start are printed under the started line.
   switch (step.kind) {
   case Kind::started:
      if (verbose_) {
         fmt::print(out_, "boot stage {} started\n", step.stage);
         traces_.flush();
      }
      break;
   case Kind::completed:
      fmt::print(out_, "boot stage {} completed by the agent\n", step.stage);
      traces_.flush();
      // The rings are looked at only after this stage, and after its traces, so the ring lines
      // close the stage's block.
      if (step.stage == "BulkDownload") {
         printRings(out_, hosted.hooks);
      }
      break;
   case Kind::waiting:
      fmt::print(out_,
                 "boot stage {}: the agent has not completed it; the boot stops here\n",
                 step.stage);
      traces_.flush();
      break;
   case Kind::finished:
      break;
   }
   std::fflush(out_);
}

// The capacity state machines register their tables as they start; before
// any has, there is no figure to show.
void printCapacity(std::FILE* out, const Cordb::EntityManager& em) {
   const auto table = em.getEntity<IxoCapacity::TableCapacity>(capacityTablePath);
   // A missing table and one without features are reported alike.
   if (!table || table->features().empty()) {
      fmt::print(out, "table capacity: no capacity state machines yet\n");
      return;
   }
   fmt::print(out, "table capacity ({}):\n{}", capacityTablePath,
              IxoCapacity::capacityTableText(*table));
}

} // namespace Runner

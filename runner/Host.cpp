#include "Host.h"

#include "AgentBase/Agent.h"
#include "AgentBase/Stages.h"
#include "Cordb/EntityManager.h"
#include "CreationReport.h"
#include "HardwareZelk/Status.h"
#include "Interrupts/Interrupts.h"
#include "IxoCapacity/TableCapacity.h"
#include "Mirvane/Mirvane.h"
#include "Orv/Activity.h"
#include "Orv/Entity.h"
#include "Orv/Fd.h"
#include "Orv/Trace.h"
#include "Publish.h"
#include "SchanAccel/HwTable.h"
#include "Serve.h"
#include "Siblings/HwTableAccess.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Runner {

namespace {

constexpr const char* agentTypeName = "Hardware::ZelkTunnel::ZelkTunnelAgent";
constexpr const char* capacityTablePath = "hardware/capacity/status/tunnel";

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

// What the stand-ins of the hosted state machines would write into the
// agent's shadows, round by round; each round is reported as it ends, so
// whoever reads the output knows the writing goes on.
void playShadowEntries(std::FILE* out, const std::string& source, const EventSpec& ev) {
   using EntriesIs = bool (*)(std::uint32_t, std::uint32_t, std::uint32_t);
   const auto entriesIs =
       reinterpret_cast<EntriesIs>(dlsym(RTLD_DEFAULT, "zelkScenarioShadowEntriesIs"));
   const ShadowEntries& se = *ev.shadowEntries;
   for (std::uint32_t round = 0; round < se.rounds; ++round) {
      if (!entriesIs || !entriesIs(se.lif, se.outAc, round)) {
         fmt::print(stderr,
                    "zelk-agent-runner: scenario {}: event at {:.3f}s: no LIF or out-AC "
                    "shadow; no entries written\n",
                    source, ev.at);
         return;
      }
      fmt::print(out,
                 "[{:.3f}s] shadow entries: round {} of {} written ({} LIF, {} out-AC)\n",
                 ev.at, round + 1, se.rounds, se.lif, se.outAc);
      std::fflush(out);
   }
}

struct Recovered {
   std::uint64_t lifEntries;
   std::uint64_t lifAsWritten;
   std::uint64_t outAcs;
   std::uint64_t outAcsAsWritten;
   std::uint64_t outAcBlocks;
};

// What the agent rebuilt from its predecessor's shadows at start.
void printRecovered(std::FILE* out) {
   using RecoveredOf = bool (*)(Recovered*);
   const auto recovered =
       reinterpret_cast<RecoveredOf>(dlsym(RTLD_DEFAULT, "zelkScenarioRecovered"));
   Recovered r{};
   if (!recovered || !recovered(&r)) {
      return;
   }
   fmt::print(
       out,
       "recovered from the shadows: LIF index map of {} entries ({} as written), "
       "start-up out-AC status of {} out-ACs ({} as written) from {} EEDB blocks\n",
       r.lifEntries, r.lifAsWritten, r.outAcs, r.outAcsAsWritten, r.outAcBlocks);
}

// The chip's EEDB blocks, which the platform holds before any agent starts.
void publishEedbBlocks(const Scenario& scenario) {
   using BlockIs =
       void (*)(std::uint8_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
   const auto blockIs =
       reinterpret_cast<BlockIs>(dlsym(RTLD_DEFAULT, "zelkScenarioEedbBlockIs"));
   if (!blockIs) {
      return;
   }
   for (const auto& b : scenario.eedbBlocks) {
      blockIs(b.fap, b.block, b.phase, b.firstEntry, b.entries);
   }
}

// The capacity state machines register their tables as they start; before
// any has, there is no figure to show.
void printCapacity(std::FILE* out, const Cordb::EntityManager& em) {
   const auto table = em.getEntity<IxoCapacity::TableCapacity>(capacityTablePath);
   if (!table || table->features().empty()) {
      fmt::print(out, "table capacity: no capacity state machines yet\n");
      return;
   }
   fmt::print(out, "table capacity ({}):\n{}", capacityTablePath,
              IxoCapacity::capacityTableText(*table));
}

constexpr const char* routeStatusPath = "routing/hardware/route/status";
constexpr const char* interruptStatusPath = "hardware/zelk/interrupt/fap";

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

// A parity error as a person meets it on a switch: entries in the shadows,
// one FAP's copy of one going bad, the chip's interrupt, and what the agent
// rewrites. The tables, rings and simulated hardware belong to the
// hardware-access stand-in, reached by name as the route status is.
std::optional<Hardware::ZelkTunnel::ScenarioHardware> scenarioHardware() {
   using Find = bool (*)(Hardware::ZelkTunnel::ScenarioHardware*);
   const auto find = reinterpret_cast<Find>(dlsym(RTLD_DEFAULT, "zelkScenarioHardware"));
   Hardware::ZelkTunnel::ScenarioHardware hw;
   if (!find || !find(&hw)) {
      return std::nullopt;
   }
   return hw;
}

const SchanAccel::HwTableBase*
tableNamed(const Hardware::ZelkTunnel::ScenarioHardware& hw, std::string_view name) {
   for (const auto* t : hw.tables) {
      if (t->name().view() == name) {
         return t;
      }
   }
   return nullptr;
}

const SchanAccel::HwTableBase*
tableWithId(const Hardware::ZelkTunnel::ScenarioHardware& hw, std::uint32_t tableId) {
   for (const auto* t : hw.tables) {
      if (t->tableId() == tableId) {
         return t;
      }
   }
   return nullptr;
}

std::string tableLabel(const Hardware::ZelkTunnel::ScenarioHardware& hw,
                       std::uint32_t tableId) {
   const auto* t = tableWithId(hw, tableId);
   return t ? std::string(t->name().view()) : fmt::format("{:#x}", tableId);
}

std::optional<std::uint8_t> fapIdNamed(const Scenario& s, std::string_view name) {
   if (s.chip) {
      for (const auto& f : s.chip->faps) {
         if (f.name == name) {
            return f.id;
         }
      }
   }
   return std::nullopt;
}

std::string fapLabel(const Scenario& s, std::uint8_t id) {
   if (s.chip) {
      for (const auto& f : s.chip->faps) {
         if (f.id == id) {
            return fmt::format("FAP {} ({})", id, f.name);
         }
      }
   }
   return fmt::format("FAP {}", id);
}

void eventNotPlayed(const Scenario& s, const EventSpec& ev, const std::string& why) {
   fmt::print(stderr, "zelk-agent-runner: scenario {}: event at {:.3f}s: {}\n", s.source,
              ev.at, why);
}

void playShadowEntry(std::FILE* out, const Scenario& s, const EventSpec& ev) {
   const ShadowEntry& e = *ev.shadowEntry;
   const auto hw = scenarioHardware();
   const auto table = hw && hw->shadows ? hw->shadows->table(e.table) : nullptr;
   if (!table) {
      eventNotPlayed(
          s, ev, fmt::format("no table shadow '{}'; the entry is not written", e.table));
      return;
   }
   if (e.index >= table->capacity() || e.bytes.size() > table->entryBytes()) {
      eventNotPlayed(s, ev,
                     fmt::format("entry {} of {} bytes does not fit the shadow '{}' ({} "
                                 "entries of {} bytes); the entry is not written",
                                 e.index, e.bytes.size(), e.table, table->capacity(),
                                 table->entryBytes()));
      return;
   }
   table->entryIs(e.index, std::as_bytes(std::span(e.bytes)));
   fmt::print(out, "[{:.3f}s] shadow {}: entry {} written\n", ev.at, e.table, e.index);
}

void playCorruptEntry(std::FILE* out, const Scenario& s, const EventSpec& ev) {
   const CorruptEntry& c = *ev.corruptEntry;
   const auto hw = scenarioHardware();
   const auto* table = hw ? tableNamed(*hw, c.table) : nullptr;
   const auto fap = fapIdNamed(s, c.fap);
   if (!table || !fap) {
      eventNotPlayed(
          s, ev,
          fmt::format("no table '{}' on FAP {}; nothing goes bad", c.table, c.fap));
      return;
   }
   if (c.index >= table->capacity()) {
      eventNotPlayed(
          s, ev,
          fmt::format("table '{}' has {} entries, no entry {}; nothing goes bad", c.table,
                      table->capacity(), c.index));
      return;
   }
   // Every bit of the shadow's entry flipped: never what the shadow holds.
   std::vector<std::byte> bad(table->entryBytes(), std::byte{0xff});
   const auto shadow = table->entry(c.index);
   for (std::size_t i = 0; i < shadow.size() && i < bad.size(); ++i) {
      bad[i] = ~shadow[i];
   }
   (*hw->hardware)[*fap][{table->tableId(), c.index}] = std::move(bad);
   fmt::print(out, "[{:.3f}s] {} table {}: entry {} goes bad\n", ev.at, fapLabel(s, *fap),
              c.table, c.index);
}

// What an interrupt's repair is judged by once the rings are drained.
struct RepairCheck {
   double at = 0;
   std::optional<std::uint8_t> fap;   // the reporting FAP, when the chip has it
   std::vector<std::uint32_t> tables; // written to it, in the order enqueued
   std::map<std::uint8_t, Hardware::ZelkTunnel::HwTableAccessBase::SimulatedTable> before;
};

// Raises the interrupt and prints what the repair enqueued, ring by ring,
// per table and FAP; the repair runs within the raise.
std::optional<RepairCheck> playParityInterrupt(std::FILE* out,
                                               const Cordb::EntityManager& em,
                                               const Scenario& s, const EventSpec& ev,
                                               double now) {
   const ParityInterrupt& pi = *ev.parityInterrupt;
   const auto status =
       em.getEntity<Zelk::Interrupts::ZelkInterruptStatus>(interruptStatusPath);
   const auto hw = scenarioHardware();
   if (!status || !hw) {
      eventNotPlayed(s, ev,
                     status
                         ? std::string("no hardware-access object; the interrupt is not "
                                       "raised")
                         : fmt::format("no interrupt status at {}; the interrupt is not "
                                       "raised",
                                       interruptStatusPath));
      return std::nullopt;
   }
   fmt::print(out, "[{:.3f}s] parity interrupt {:#x} on FAP {}\n", ev.at, pi.id, pi.fap);
   RepairCheck check{ev.at, fapIdNamed(s, pi.fap), {}, *hw->hardware};
   std::vector<std::size_t> queued;
   for (const auto& ring : hw->rings) {
      queued.push_back(ring.config ? ring.config->queuedBatches().size() : 0);
   }
   status->interruptRaisedIs({pi.fap, Zelk::Interrupts::ZelkInterruptId(pi.id)}, now);

   bool any = false;
   for (std::size_t r = 0; r < hw->rings.size(); ++r) {
      const auto& config = hw->rings[r].config;
      if (!config) {
         continue;
      }
      const auto& batches = config->queuedBatches();
      const auto& cmds = config->queuedCmds();
      const auto payload = config->queuedPayload();
      // Consecutive commands for the same table and FAP make one line.
      std::optional<std::pair<std::uint32_t, std::uint8_t>> run;
      std::size_t count = 0;
      const auto flush = [&] {
         if (run) {
            fmt::print(out, "  enqueued on {}: table {}, {} for {}\n", config->name(),
                       tableLabel(*hw, run->first), counted(count, "command", "commands"),
                       fapLabel(s, run->second));
            if (check.fap == run->second &&
                std::find(check.tables.begin(), check.tables.end(), run->first) ==
                    check.tables.end()) {
               check.tables.push_back(run->first);
            }
            any = true;
         }
         count = 0;
      };
      for (std::size_t b = queued[r]; b < batches.size(); ++b) {
         const auto& batch = batches[b];
         const auto bytes = payload.subspan(batch.payloadFirst, batch.payloadBytes);
         for (std::size_t c = batch.firstCmd; c < batch.firstCmd + batch.count; ++c) {
            const auto w = SchanAccel::TableWriteCmd::decoded(bytes, cmds[c]);
            const std::pair key{w.tableId, w.fap.value()};
            if (run != key) {
               flush();
               run = key;
            }
            ++count;
         }
      }
      flush();
   }
   if (!any) {
      fmt::print(out, "  the repair enqueued nothing\n");
   }
   return check;
}

// After the drain: whether the reporting FAP holds each table the repair
// wrote exactly as its shadow does, and whether any other FAP was written.
void printRepairCheck(std::FILE* out, const Scenario& s, const RepairCheck& check) {
   const auto hw = scenarioHardware();
   if (!hw) {
      return;
   }
   const auto& hardware = *hw->hardware;
   for (const std::uint32_t id : check.tables) {
      const auto* table = tableWithId(*hw, id);
      if (!table) {
         continue;
      }
      static const Hardware::ZelkTunnel::HwTableAccessBase::SimulatedTable none;
      const auto it = hardware.find(*check.fap);
      const auto& held = it == hardware.end() ? none : it->second;
      std::size_t matching = 0;
      std::size_t differing = 0;
      for (const auto& [key, bytes] : held) {
         if (key.first != id) {
            continue;
         }
         // A write past the shadow's end holds nothing the shadow does.
         const auto shadow = key.second < table->capacity()
                                 ? table->entry(key.second)
                                 : std::span<const std::byte>();
         (std::equal(bytes.begin(), bytes.end(), shadow.begin(), shadow.end()) &&
                  !shadow.empty()
              ? matching
              : differing)++;
      }
      // An entry of the shadow that the FAP lacks differs as well.
      const std::size_t valid = table->validCount();
      differing += valid - matching;
      if (differing == 0) {
         fmt::print(out, "  {} table {} equals its shadow ({})\n",
                    fapLabel(s, *check.fap), table->name(),
                    counted(valid, "entry", "entries"));
      } else {
         fmt::print(out, "  {} table {} differs from its shadow in {}\n",
                    fapLabel(s, *check.fap), table->name(),
                    counted(differing, "entry", "entries"));
      }
   }
   std::vector<std::string> written;
   const auto changed = [&](std::uint8_t fap) {
      const auto a = check.before.find(fap);
      const auto b = hardware.find(fap);
      const bool hadNone = a == check.before.end() || a->second.empty();
      const bool hasNone = b == hardware.end() || b->second.empty();
      return hadNone != hasNone || (!hadNone && a->second != b->second);
   };
   std::set<std::uint8_t> faps;
   for (const auto* m : {&check.before, &hardware}) {
      for (const auto& [fap, table] : *m) {
         faps.insert(fap);
      }
   }
   for (const std::uint8_t fap : faps) {
      if (fap != check.fap && changed(fap)) {
         written.push_back(fapLabel(s, fap));
      }
   }
   if (written.empty()) {
      fmt::print(out, "  {}\n",
                 check.fap ? "the other FAPs' tables were not written"
                           : "no FAP's tables were written");
   } else {
      fmt::print(out, "  written as well: {}\n", fmt::join(written, ", "));
   }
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

   publishEedbBlocks(scenario);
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
   printRecovered(out);
   if (driveBootStages(out, *agent, traces, options.verbose, loop)) {
      fmt::print(out, "start-up complete in {:.1f} ms\n", (clock->now() - loading) * 1e3);
   }
   const auto journal = creationJournal();
   printCreationPass(out, journal, options.verbose);
   int exitStatus = 0;
   if (std::string error; !options.journalFile.empty() &&
                          !writeJournal(options.journalFile, journal, error)) {
      fmt::print(stderr, "zelk-agent-runner: journal {}: {}\n", options.journalFile,
                 error);
      exitStatus = 2;
   }
   printCapacity(out, *em);
   writeOutAcEntries(out, scenario);

   // The timeline plays on the real event loop; the runner ends after its
   // last event.
   double start = loop.clock()->now();
   std::vector<std::unique_ptr<Orv::Timer>> timers;
   std::size_t pending = scenario.timeline.size();
   // A repair is judged once the hardware-access object has drained the
   // rings, which it does in later turns of the loop; the scenario waits for
   // that, a second at most.
   using Drained = bool (*)();
   const auto drained =
       reinterpret_cast<Drained>(dlsym(RTLD_DEFAULT, "zelkScenarioRingsDrained"));
   std::vector<std::unique_ptr<Orv::Timer>> drainChecks;
   const auto awaitDrain = [&](RepairCheck check) {
      ++pending;
      auto t = std::make_unique<Orv::Timer>(loop, nullptr);
      Orv::Timer* timer = t.get();
      const double deadline = clock->now() + 1.0;
      timer->callbackIs([&, timer, check = std::move(check), deadline] {
         if (drained && !drained() && clock->now() < deadline) {
            timer->timeIs(clock->now());
            return;
         }
         if (drained && !drained()) {
            fmt::print(out, "  [{:.3f}s] rings not drained within a second\n", check.at);
         } else {
            printRepairCheck(out, scenario, check);
         }
         traces.flush();
         --pending;
      });
      timer->timeIs(clock->now());
      drainChecks.push_back(std::move(t));
   };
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
         if (ev.shadowEntries) {
            playShadowEntries(out, scenario.source, ev);
         }
         if (ev.shadowEntry) {
            playShadowEntry(out, scenario, ev);
         }
         if (ev.corruptEntry) {
            playCorruptEntry(out, scenario, ev);
         }
         if (ev.parityInterrupt) {
            if (auto check = playParityInterrupt(out, *em, scenario, ev, clock->now())) {
               awaitDrain(std::move(*check));
            }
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
   drainChecks.clear();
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
   return exitStatus;
}

} // namespace Runner

// A parity repair from interrupt to commands on the VXLAN ring: the chip
// reports an EDB parity interrupt on one FAP, the interrupt library passes it
// to AgentSm, which rewrites the out-AC table of pool 0, 64K entries all
// valid, to that FAP. Beside it, `memcpy` of the same shadow bytes in the
// same iterations, so the ratio holds on a noisy machine.
#include "Cordb/EntityManager.h"
#include "ErrdisableLib/ErrdisableLib.h"
#include "HardwareZelk/SwTable.h"
#include "Interrupts/Interrupts.h"
#include "IxoCapacity/TableCapacity.h"
#include "Mirvane/Mirvane.h"
#include "Qok/TaskScheduler.h"
#include "SchanAccel/Coprocessor.h"
#include "Siblings/EedbAc.h"
#include "Siblings/Mdb.h"
#include "Siblings/ProbeTables.h"
#include "Siblings/Startup.h"
#include "Siblings/TcamDbStatus.h"
#include "ZelkTunnel/ParityInterrupts.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"
#include "generated/Chip.gen.h"
#include "generated/Common.gen.h"
#include "generated/Interface.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/Pseudowire.gen.h"
#include "generated/Timestamp.gen.h"
#include "generated/Tunnel.gen.h"
#include "generated/VlanTrans.gen.h"

#include "BenchSupport.h"
#include "generated/Capacity.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Routing.gen.h"
#include "generated/TapAgg.gen.h"
#include "generated/Tcam.gen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

using Bench::Clock;
using Bench::seconds;

// An agent started on a Jericho2-family chip status with FAPs Fap0 to
// Fap<faps - 1>, its VXLAN ring and interrupts in place, and its traces off.
struct StartedAgent {
   explicit StartedAgent(std::uint16_t faps) {
      in.mirvaneChunk = manager->createChunk(
          "ZelkTunnel", 4096, Mirvane::ChunkMode::fixedSize, Mirvane::DmamemMode::none);
      status->oldestFapInSystemIs(Hardware::Zelk::fapTypeJericho2_);
      for (std::uint16_t f = 0; f < faps; ++f) {
         status->fapIdIs("Fap" + std::to_string(f), f);
      }
      in.zelkStatus = status;
      in.mdbStatus = Velto::make<Hardware::Zelk::MdbStatus>("mdbStatus");
      in.zelkInterruptStatus = interrupts;
      // What the agent's mounts and phase 2 publish before AgentSm exists,
      // without which its creation pass asserts.
      in.em = Velto::make<Cordb::EntityManager>();
      in.em->entityIs("interface/errdisable/cause/tpid",
                      Velto::make<Errdisable::CauseStatus>("tpid"));
      in.em->entityIs("hardware/zelk/feature/config/maclearning",
                      Velto::make<Hardware::Zelk::Feature::MacLearning>("maclearning"));
      for (const std::string_view path :
           {"bridging/vlanTagFormatDrop/status", "bridging/vlanxlate/requiredstatus"}) {
         in.em->entityIs(std::string(path), Velto::make<Orv::Dir>(std::string(
                                                path.substr(path.rfind('/') + 1))));
      }
      // The PMF information with its slice collection, which the start
      // sequence and the in-LIF feature machines take as given.
      in.pmfInfo = Velto::make<Orv::Dir>("pmfInfo");
      in.pmfInfo->entityIs(
          Velto::make<ZelkTcam::TcamDbStatusDirBySlice>("tcamDbStatusDirBySlice"));
      Orv::traceLevelIs("ZelkTunnelAgentSm", -1);
      sm = Hardware::ZelkTunnel::AgentSm::AgentSmIs(in);
      sm->vxlanCmdRingConfigIs("vxlanCmdRingConfig");
   }

   Bench::ChunkDir dir{"parity"};
   Velto::Ptr<Mirvane::MirvaneManager> manager =
       Velto::make<Mirvane::MirvaneManager>("ZelkTunnel", std::uint16_t{1});
   Velto::Ptr<Hardware::Zelk::Status> status =
       Velto::make<Hardware::Zelk::Status>("status");
   Velto::Ptr<Zelk::Interrupts::ZelkInterruptStatus> interrupts =
       Velto::make<Zelk::Interrupts::ZelkInterruptStatus>("fap");
   Hardware::ZelkTunnel::AgentSmInputs in;
   Velto::Ptr<Hardware::ZelkTunnel::AgentSm> sm;
};

void fill(SchanAccel::HwTableBase& table, std::uint32_t entries) {
   std::vector<std::byte> entry(table.entryBytes());
   for (std::uint32_t i = 0; i < entries && i < table.capacity(); ++i) {
      std::memcpy(entry.data(), &i, sizeof i);
      table.entryIs(i, entry);
   }
}

void BM_ParityRepairOneFap(benchmark::State& state) {
   benchmark::DoNotOptimize(Bench::warmHeap());
   StartedAgent agent(2);
   const auto& sm = agent.sm;
   const auto& interrupts = agent.interrupts;
   if (!sm->initialized()) {
      state.SkipWithError("the agent did not start");
      return;
   }
   const auto table = Hardware::ZelkTunnel::j2EedbAcTableFactory(
       "outAc", agent.status, Hardware::ZelkTunnel::fapRevPropertiesFactory(), 64 * 1024);
   const std::uint32_t entries = table->capacity();
   fill(*table, entries);
   sm->eedbAcInfoIs()->acInfoIs(0, 0, table);
   sm->doInitInterruptData();

   const auto& ring = sm->vxlanCmdRingConfig();
   const Zelk::Interrupts::ZelkInterruptData report(
       "Fap1", Zelk::Interrupts::ZelkInterruptId(0x7655));
   const auto source = table->entry(0);
   std::vector<std::byte> copy(std::size_t{entries} * table->entryBytes());
   double now = 0.0;
   double repairSeconds = 0.0;
   double memcpySeconds = 0.0;
   for (auto _ : state) {
      ring->queuedCmdsDel();
      now += sm->interruptQuietPeriod();
      const auto t0 = Clock::now();
      interrupts->interruptRaisedIs(report, now);
      const auto t1 = Clock::now();
      std::memcpy(copy.data(), source.data(), copy.size());
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
      const auto t2 = Clock::now();
      if (ring->queuedCmds().size() != entries) {
         state.SkipWithError("the repair did not reach the ring");
         break;
      }
      repairSeconds += seconds(t0, t1);
      memcpySeconds += seconds(t1, t2);
      state.SetIterationTime(seconds(t0, t1));
   }
   const double runs = static_cast<double>(state.iterations());
   state.SetItemsProcessed(static_cast<std::int64_t>(runs * entries));
   state.counters["entries"] = entries;
   state.counters["repair_us"] = repairSeconds / runs * 1e6;
   state.counters["memcpy_us"] = memcpySeconds / runs * 1e6;
   state.counters["ratio"] = memcpySeconds > 0.0 ? repairSeconds / memcpySeconds : 0.0;
}

BENCHMARK(BM_ParityRepairOneFap)->UseManualTime();

struct Filler : ZelkMdb::ManagedTableCacheFiller {};

// Every registered interrupt on 16 FAPs at once, every source filled: each
// report is repaired within its own notification, so a report in a storm
// costs what it costs alone, however many reports arrive. The bound is the
// costliest id's median report alone on one FAP, measured in the same run
// (`bound_us`); held to it is the costliest id's median report in the storms
// (`costliest_in_storm_us`; `bound_ratio` is the one over the other, at most
// about 1). A storm's longest report (`longest_us`, and its median over the
// storms) is the worst of 2,528 and shows the scheduler's preemptions, not
// the repair: it is no figure to hold to a typical repair. One repair of one
// table times the most tables a report rewrites (`one_table_us` times
// `tables`) is reported beside the bound; it is no bound itself, since the
// tables of a row differ in width and capacity (the SEM shadow holds 32K
// entries, an MDB table 16K, the EVEC table timed alone 4K). `ratio` is the
// storm's longest report over the longest single report alone.
void BM_ParityInterruptStorm(benchmark::State& state) {
   benchmark::DoNotOptimize(Bench::warmHeap());
   constexpr std::uint16_t faps = 16;
   constexpr std::uint32_t entries = 1024;
   StartedAgent agent(faps);
   const auto& sm = agent.sm;
   namespace Hz = Hardware::ZelkTunnel;
   const auto st = agent.status;
   const auto props = Hz::fapRevPropertiesFactory();
   fill(*sm->semShadowIs("semShadow"), entries);
   const auto outAc = Hz::j2EedbAcTableFactory("outAc", st, props, entries);
   fill(*outAc, entries);
   sm->eedbAcInfoIs()->acInfoIs(0, 0, outAc);
   fill(*sm->epniIsidShadowIs(Hz::AradEpniIsidTableInputs{
            .name = "isid", .zelkStatus = st, .fapRevProperties = props}),
        entries);
   fill(*sm->evecShadowIs(Hz::AradEvecTableInputs{
            .name = "evec", .zelkStatus = st, .fapRevProperties = props}),
        entries);
   fill(*sm->lifShadowIs(Hz::AradIhpLifTableInputs{
            .name = "lif", .zelkStatus = st, .fapRevProperties = props}),
        entries);
   fill(*sm->ivectShadowIs(Hz::IvectTableInputs{
            .name = "ivect", .zelkStatus = st, .fapRevProperties = props}),
        entries);
   fill(*sm->defaultPortLifShadowIs(Hz::DefaultPortLifTableInputs{
            .name = "dpl", .zelkStatus = st, .fapRevProperties = props}),
        entries);
   fill(*sm->iVlanDomainShadowIs(Hz::IngressVlanDomainTableInputs{
            .name = "ivd", .zelkStatus = st, .fapRevProperties = props}),
        entries);
   fill(*sm->tunnelTerminationTcamShadowIs(Hz::TunnelTerminationTcamTableInputs{
            .name = "ttTcam", .zelkStatus = st, .fapRevProperties = props}),
        entries);
   fill(*sm->tunnelTerminationTcamActionShadowIs(Hz::TunnelTerminationActionTableInputs{
            .name = "ttAction", .zelkStatus = st, .fapRevProperties = props}),
        entries);
   fill(*sm->ip6VrfSelectionTcamShadowIs(Hz::Ip6VrfSelectionTcamTableInputs{
            .name = "vsTcam", .zelkStatus = st, .fapRevProperties = props}),
        entries);
   fill(*sm->ip6VrfSelectionActionShadowIs(Hz::Ip6VrfSelectionActionTableInputs{
            .name = "vsAction", .zelkStatus = st, .fapRevProperties = props}),
        entries);
   const auto tables = ZelkMdb::tableManagerFactory(4, st, agent.in.mdbStatus, nullptr);
   for (const std::uint32_t id : {0x17u, 0x18u, 0x19u}) {
      fill(*tables->manageDirectTable(id, Velto::make<Filler>(), 0), entries);
   }
   sm->mdbTableManagerIs(tables);
   sm->doInitInterruptData();
   const auto& ring = sm->vxlanCmdRingConfig();
   // Each id once: the start registered them already, and a repeat within
   // the quiet period would be held back, not repaired.
   namespace Pi = Hz::ParityInterrupts;
   std::vector<Zelk::Interrupts::ZelkInterruptId> ids;
   std::size_t rowTables = 0;
   for (const std::uint32_t id : Pi::registeredInterrupts) {
      ids.emplace_back(id);
      rowTables = std::max(rowTables, Pi::repairRow(*Pi::rowOf(id)).stepCount);
   }
   // The ETPPC block: the EVEC table alone.
   const Zelk::Interrupts::ZelkInterruptId oneTable(0x13c08);
   constexpr int oneTableRuns = 16;

   double now = 0.0;
   const auto raise = [&](const Velto::String& fap,
                          Zelk::Interrupts::ZelkInterruptId id) {
      const auto t0 = Clock::now();
      agent.interrupts->interruptRaisedIs({fap, id}, now);
      return seconds(t0, Clock::now());
   };
   // Every id on every FAP; returns the seconds of all the reports and
   // raises `longest` to the longest one.
   // The reports of each id, in storms and alone, over the whole run.
   std::vector<std::vector<double>> inStorm(ids.size());
   std::vector<std::vector<double>> alone(ids.size());
   const auto storm = [&](double& longest) {
      now += sm->interruptQuietPeriod();
      double total = 0.0;
      for (std::uint16_t f = 0; f < faps; ++f) {
         const Velto::String fap = "Fap" + std::to_string(f);
         for (std::size_t i = 0; i < ids.size(); ++i) {
            const double t = raise(fap, ids[i]);
            inStorm[i].push_back(t);
            longest = std::max(longest, t);
            total += t;
            // The ring's reader takes what is queued between two callbacks;
            // a ring nobody drains would measure its own growth instead.
            ring->queuedCmdsDel();
         }
      }
      return total;
   };
   // A first storm grows the heap and the ring to what the later ones reuse,
   // as a long-running agent's have; it is not counted.
   double warmUpLongest = 0.0;
   storm(warmUpLongest);
   for (auto& times : inStorm) {
      times.clear();
   }

   double singleLongest = 0.0;
   double stormLongest = 0.0;
   double stormSeconds = 0.0;
   double oneTableSeconds = 0.0;
   // The longest report of each storm: a report the scheduler preempted
   // marks one storm, a repair that grows with the storm marks every one.
   std::vector<double> longestOfStorm;
   for (auto _ : state) {
      for (int i = 0; i < oneTableRuns; ++i) {
         now += sm->interruptQuietPeriod();
         ring->queuedCmdsDel();
         oneTableSeconds += raise("Fap0", oneTable);
      }
      now += sm->interruptQuietPeriod();
      for (std::size_t i = 0; i < ids.size(); ++i) {
         ring->queuedCmdsDel();
         const double t = raise("Fap0", ids[i]);
         alone[i].push_back(t);
         singleLongest = std::max(singleLongest, t);
      }
      ring->queuedCmdsDel();
      double longest = 0.0;
      const double took = storm(longest);
      stormLongest = std::max(stormLongest, longest);
      longestOfStorm.push_back(longest);
      stormSeconds += took;
      state.SetIterationTime(took);
   }
   state.counters["reports"] = static_cast<double>(ids.size() * faps);
   state.counters["storm_ms"] =
       stormSeconds / static_cast<double>(state.iterations()) * 1e3;
   state.counters["longest_us"] = stormLongest * 1e6;
   state.counters["single_longest_us"] = singleLongest * 1e6;
   state.counters["ratio"] = singleLongest > 0.0 ? stormLongest / singleLongest : 0.0;
   const double oneTableUs =
       oneTableSeconds / static_cast<double>(state.iterations() * oneTableRuns) * 1e6;
   const auto medianUs = [](std::vector<double>& v) {
      std::sort(v.begin(), v.end());
      return v.empty() ? 0.0 : v[v.size() / 2] * 1e6;
   };
   // The costliest id by its median report: alone, the bound; in storms,
   // what is held to it.
   const auto costliestUs = [&](std::vector<std::vector<double>>& byId) {
      double most = 0.0;
      for (auto& times : byId) {
         most = std::max(most, medianUs(times));
      }
      return most;
   };
   const double boundUs = costliestUs(alone);
   const double inStormUs = costliestUs(inStorm);
   state.counters["one_table_us"] = oneTableUs;
   state.counters["tables"] = static_cast<double>(rowTables);
   state.counters["bound_us"] = boundUs;
   state.counters["storm_longest_median_us"] = medianUs(longestOfStorm);
   state.counters["costliest_in_storm_us"] = inStormUs;
   state.counters["bound_ratio"] = boundUs > 0.0 ? inStormUs / boundUs : 0.0;
}

BENCHMARK(BM_ParityInterruptStorm)->UseManualTime();

} // namespace

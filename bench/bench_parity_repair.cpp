// A parity repair from interrupt to commands on the VXLAN ring: the chip
// reports an EDB parity interrupt on one FAP, the interrupt library passes it
// to AgentSm, which rewrites the out-AC table of pool 0, 64K entries all
// valid, to that FAP. Beside it, `memcpy` of the same shadow bytes in the
// same iterations, so the ratio holds on a noisy machine.
#include "Interrupts/Interrupts.h"
#include "Mirvane/Mirvane.h"
#include "Siblings/EedbAc.h"
#include "Siblings/ProbeTables.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) {
   return std::chrono::duration<double>(to - from).count();
}

struct ChunkDir {
   ChunkDir() {
      std::string tmpl = (std::filesystem::temp_directory_path() / "bench-parity-XXXXXX");
      path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
      ::setenv("ZELK_CHUNK_DIR", path.c_str(), 1);
   }
   ~ChunkDir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
   }
   std::string path;
};

// As in the shadow benchmark: a long-running agent's heap keeps the
// megabytes a batch takes, so the figure is not the kernel's.
const bool warmHeap = [] {
   ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
   ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
   return true;
}();

void BM_ParityRepairOneFap(benchmark::State& state) {
   benchmark::DoNotOptimize(warmHeap);
   ChunkDir dir;
   auto manager = Velto::make<Mirvane::MirvaneManager>("ZelkTunnel", std::uint16_t{1});
   Hardware::ZelkTunnel::AgentSmInputs in;
   in.mirvaneChunk = manager->createChunk(
       "ZelkTunnel", 4096, Mirvane::ChunkMode::fixedSize, Mirvane::DmamemMode::none);
   auto status = Velto::make<Hardware::Zelk::Status>("status");
   status->oldestFapInSystemIs(Hardware::Zelk::fapTypeJericho2_);
   status->fapIdIs("Fap1", 1);
   in.zelkStatus = status;
   in.mdbStatus = Velto::make<Hardware::Zelk::MdbStatus>("mdbStatus");
   auto interrupts = Velto::make<Zelk::Interrupts::ZelkInterruptStatus>("fap");
   in.zelkInterruptStatus = interrupts;
   Orv::traceLevelIs("ZelkTunnelAgentSm", -1);
   auto sm = Hardware::ZelkTunnel::AgentSm::AgentSmIs(in);
   if (!sm->initialized()) {
      state.SkipWithError("the agent did not start");
      return;
   }
   sm->vxlanCmdRingConfigIs("vxlanCmdRingConfig");
   const auto table = Hardware::ZelkTunnel::j2EedbAcTableFactory(
       "outAc", status, Hardware::ZelkTunnel::fapRevPropertiesFactory(), 64 * 1024);
   const std::uint32_t entries = table->capacity();
   std::vector<std::byte> entry(table->entryBytes());
   for (std::uint32_t i = 0; i < entries; ++i) {
      std::memcpy(entry.data(), &i, sizeof i);
      table->entryIs(i, entry);
   }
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

} // namespace

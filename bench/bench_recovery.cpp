// Rebuilding a LIF index map from a LIF shadow of 64K entries, as a restarted
// agent does at start, beside `memcpy` of the same entry bytes measured in
// the same iterations, so the ratio holds on a noisy machine. The shadow
// lives in a real chunk, every entry valid.
#include "HardwareZelk/Status.h"
#include "Mirvane/Mirvane.h"
#include "SchanAccel/HwTable.h"
#include "Siblings/LifBookkeeping.h"
#include "Siblings/ProbeTables.h"

#include "generated/Lif.gen.h"
#include "generated/ShadowTables.gen.h"

#include "BenchSupport.h"
#include "generated/Capacity.gen.h"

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

// Sets the fill loop, the size of the copy and the item count alike, so rebuild and baseline cover
// the same 65536 entries.
constexpr std::uint32_t entries = 64 * 1024;

using Bench::Clock;
using Bench::seconds;

void BM_RecoverLifIndexMap(benchmark::State& state) {
   using namespace Hardware::ZelkTunnel;
   benchmark::DoNotOptimize(Bench::warmHeap());
   Bench::ChunkDir dir{"recovery"};
   auto status = Velto::make<Hardware::Zelk::Status>("zelkStatus");
   status->oldestFapInSystemIs(Hardware::Zelk::fapTypeJericho_);
   auto table = aradIhpLifTableFactory(
       AradIhpLifTableInputs{.name = "arad-lif",
                             .zelkStatus = status,
                             .fapRevProperties = fapRevPropertiesFactory()});
   // The fill writes up to index 65535 and the baseline reads 64K entries in one go, so a smaller
   // table would be overrun.
   if (table->capacity() < entries) {
      state.SkipWithError("the LIF shadow holds fewer than 64K entries");
      return;
   }
   auto manager = Velto::make<Mirvane::MirvaneManager>("ZelkTunnel", std::uint16_t{1});
   auto shadow = Velto::make<SchanAccel::HwShadow>("ZelkTunnelShadow");
   // The chunk has to hold the shadow's directory as well as the table's region, and it is set
   // before the table is added.
   shadow->chunkIs(manager->createChunk(
       "ZelkTunnel", SchanAccel::HwShadow::directoryBytes + table->regionBytes(),
       Mirvane::ChunkMode::fixedSize, Mirvane::DmamemMode::none));
   shadow->tableIs(table);
   if (!table->chunk()) {
      state.SkipWithError("the shadow is not in the chunk");
      return;
   }
   for (std::uint32_t i = 0; i < entries; ++i) {
      // Key and outLif differ in each entry: index 5 gets vsi 5, key 5 and outLif 0xFFFFFFFA.
      table->entryIs(
          i, AradLifEntry{.appId = 4, .vsi = i, .key = i, .outLif = ~i}.encoded());
   }
   // The baseline reads on from entry 0 through all the others, which relies on the entries lying
   // back to back in the region.
   const auto source = table->entry(0);
   std::vector<std::byte> copy(std::size_t{entries} * AradLifEntry::bytes);

   double recoverSeconds = 0.0;
   double memcpySeconds = 0.0;
   for (auto _ : state) {
      // Each iteration rebuilds into a new map, since one already filled would make later runs do
      // different work.
      state.PauseTiming();
      auto map = Velto::make<LifIndexToEntry>("ZelkTunnelLifIndexToEntryRestart");
      state.ResumeTiming();
      const auto t0 = Clock::now();
      table->recoverLifIndexToEntryFromShadow(map);
      benchmark::DoNotOptimize(map->size());
      const auto t1 = Clock::now();
      std::memcpy(copy.data(), source.data(), copy.size());
      benchmark::DoNotOptimize(copy.data());
      // Nothing reads the copy, so without this barrier the compiler could drop the `memcpy`.
      benchmark::ClobberMemory();
      const auto t2 = Clock::now();
      recoverSeconds += seconds(t0, t1);
      memcpySeconds += seconds(t1, t2);
      // Only the rebuild counts as the iteration's time; the `memcpy` shows up in the counters
      // alone.
      state.SetIterationTime(seconds(t0, t1));
      state.PauseTiming();
      map.reset();
      state.ResumeTiming();
   }
   const double runs = static_cast<double>(state.iterations());
   state.SetItemsProcessed(static_cast<std::int64_t>(runs * entries));
   // Mean per iteration in microseconds: 0.002 s over 4 runs gives 500.
   state.counters["recover_us"] = recoverSeconds / runs * 1e6;
   state.counters["memcpy_us"] = memcpySeconds / runs * 1e6;
   state.counters["ratio"] = memcpySeconds > 0.0 ? recoverSeconds / memcpySeconds : 0.0;
}

BENCHMARK(BM_RecoverLifIndexMap)->UseManualTime();

} // namespace

// Re-downloading a table shadow to one FAP, as a parity repair or a restart
// does, beside `memcpy` of the same entry bytes measured in the same
// iterations, so the ratio holds on a noisy machine. The shadow lives in a
// real chunk, every entry valid; the argument is the entry width in bytes.
#include "Mirvane/Mirvane.h"
#include "SchanAccel/HwTable.h"

#include "BenchSupport.h"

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

constexpr std::uint32_t entries = 64 * 1024;

using Bench::Clock;
using Bench::seconds;

void BM_ShadowDownloadOneFap(benchmark::State& state) {
   benchmark::DoNotOptimize(Bench::warmHeap());
   const auto width = static_cast<std::uint32_t>(state.range(0));
   Bench::ChunkDir dir("shadow");
   auto manager = Velto::make<Mirvane::MirvaneManager>("ZelkTunnel", std::uint16_t{1});
   auto table = Velto::make<SchanAccel::HwTableBase>("lif", 3u, entries, width);
   auto shadow = Velto::make<SchanAccel::HwShadow>("ZelkTunnelShadow");
   shadow->chunkIs(manager->createChunk(
       "ZelkTunnel", SchanAccel::HwShadow::headerBytes + table->regionBytes(),
       Mirvane::ChunkMode::fixedSize, Mirvane::DmamemMode::none));
   shadow->tableIs(table);
   if (!table->chunk()) {
      state.SkipWithError("the shadow is not in the chunk");
      return;
   }
   std::vector<std::byte> entry(width);
   for (std::uint32_t i = 0; i < entries; ++i) {
      std::memcpy(entry.data(), &i, std::min<std::size_t>(sizeof i, width));
      table->entryIs(i, entry);
   }
   const SchanAccel::Fapmask mask(SchanAccel::FapId(1));
   const auto source = table->entry(0);
   std::vector<std::byte> copy(std::size_t{entries} * width);

   double downloadSeconds = 0.0;
   double memcpySeconds = 0.0;
   for (auto _ : state) {
      const auto t0 = Clock::now();
      auto batch = table->download("fap1", mask);
      benchmark::DoNotOptimize(batch->count());
      const auto t1 = Clock::now();
      std::memcpy(copy.data(), source.data(), copy.size());
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
      const auto t2 = Clock::now();
      downloadSeconds += seconds(t0, t1);
      memcpySeconds += seconds(t1, t2);
      state.SetIterationTime(seconds(t0, t1));
   }
   const double runs = static_cast<double>(state.iterations());
   state.SetItemsProcessed(static_cast<std::int64_t>(runs * entries));
   state.counters["download_us"] = downloadSeconds / runs * 1e6;
   state.counters["memcpy_us"] = memcpySeconds / runs * 1e6;
   state.counters["ratio"] = memcpySeconds > 0.0 ? downloadSeconds / memcpySeconds : 0.0;
}

BENCHMARK(BM_ShadowDownloadOneFap)->Arg(8)->Arg(16)->Arg(32)->UseManualTime();

} // namespace

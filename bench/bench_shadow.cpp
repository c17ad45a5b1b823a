// Re-downloading a table shadow to one FAP, as a parity repair or a restart
// does, beside `memcpy` of the bytes that download writes (a command per
// entry and the entries' bytes) measured in the same iterations, so the ratio
// holds on a noisy machine. A repair reads a shadow nobody touched lately, so
// both the shadow and the baseline's source are dropped from the caches
// before each is read. The shadow lives in a real chunk, every entry valid,
// at the size of the real 8-byte tables; the argument is the entry width in
// bytes.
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

using Bench::Clock;
using Bench::seconds;

constexpr std::uint32_t entries = 16 * 1024;
// The baseline is the faster of two copies of the same bytes: one `memcpy`
// of them all, and one in pieces that glibc moves with vector loads and
// stores. At some sizes a whole copy takes its `rep movsb` path, which on
// AMD Zen reads cold memory at a fifth of the speed and is no limit; at
// others the whole copy is the faster.
constexpr std::size_t copyPiece = 2048;

// Seconds to copy `from` into `to` from a cold source, the faster way.
double coldCopySeconds(const std::vector<std::byte>& from, std::vector<std::byte>& to) {
   Bench::evict(from.data(), from.size());
   const auto t0 = Clock::now();
   std::memcpy(to.data(), from.data(), from.size());
   benchmark::DoNotOptimize(to.data());
   benchmark::ClobberMemory();
   const auto t1 = Clock::now();
   Bench::evict(from.data(), from.size());
   const auto t2 = Clock::now();
   for (std::size_t at = 0; at < from.size(); at += copyPiece) {
      std::memcpy(to.data() + at, from.data() + at,
                  std::min(copyPiece, from.size() - at));
   }
   benchmark::DoNotOptimize(to.data());
   benchmark::ClobberMemory();
   const auto t3 = Clock::now();
   return std::min(seconds(t0, t1), seconds(t2, t3));
}

void BM_ShadowDownloadOneFap(benchmark::State& state) {
   benchmark::DoNotOptimize(Bench::warmHeap());
   const auto width = static_cast<std::uint32_t>(state.range(0));
   Bench::ChunkDir dir("shadow");
   auto manager = Velto::make<Mirvane::MirvaneManager>("ZelkTunnel", std::uint16_t{1});
   auto table = Velto::make<SchanAccel::HwTableBase>("lif", 3u, entries, width);
   auto shadow = Velto::make<SchanAccel::HwShadow>("ZelkTunnelShadow");
   shadow->chunkIs(manager->createChunk(
       "ZelkTunnel", SchanAccel::HwShadow::directoryBytes + table->regionBytes(),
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
   const std::byte* region = table->chunk()->base() + table->chunkOffset();
   {
      const auto probe = table->download("fap1", mask);
      if (probe->count() != entries ||
          probe->payload().size() != std::size_t{entries} * width) {
         state.SkipWithError("the download writes other bytes than the baseline copies");
         return;
      }
   }
   const std::size_t written =
       std::size_t{entries} * (sizeof(SchanAccel::SchanCmd) + width);
   std::vector<std::byte> source(written, std::byte{0x5a});
   std::vector<std::byte> copy(written);

   double downloadSeconds = 0.0;
   double memcpySeconds = 0.0;
   for (auto _ : state) {
      Bench::evict(region, table->regionBytes());
      const auto t0 = Clock::now();
      auto batch = table->download("fap1", mask);
      benchmark::DoNotOptimize(batch->count());
      const auto t1 = Clock::now();
      memcpySeconds += coldCopySeconds(source, copy);
      downloadSeconds += seconds(t0, t1);
      state.SetIterationTime(seconds(t0, t1));
   }
   const double runs = static_cast<double>(state.iterations());
   state.SetItemsProcessed(static_cast<std::int64_t>(runs * entries));
   state.counters["download_us"] = downloadSeconds / runs * 1e6;
   state.counters["memcpy_us"] = memcpySeconds / runs * 1e6;
   state.counters["bytes_written"] = static_cast<double>(written);
   state.counters["ratio"] = memcpySeconds > 0.0 ? downloadSeconds / memcpySeconds : 0.0;
}

BENCHMARK(BM_ShadowDownloadOneFap)->Arg(8)->Arg(16)->Arg(32)->UseManualTime();

} // namespace

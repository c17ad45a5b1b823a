// One chip status change carried into the consistent copy by
// `ConsistentZelkStatusSm`, against the same change made on a status nobody
// watches, measured in the same iterations. The change walks the FAPs in
// turn, so the copy meets every FAP; its cost per change should not grow with
// the number of FAPs.
#include "HardwareZelk/StatusSm.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace {

using namespace Hardware::Zelk;
using Bench::Clock;
using Bench::seconds;

constexpr int minChanges = 256;

Velto::Ptr<Status> chip(int faps) {
   auto s = Velto::make<Status>("raw");
   for (int i = 0; i < faps; ++i) {
      s->fapIdIs("Fap" + std::to_string(i), static_cast<FapId>(i));
      s->fapTypeIs(static_cast<FapId>(i), fapTypeJericho2_);
   }
   s->numCoresIs(2);
   s->isemASizeIs(64 * 1024);
   s->isemDivergentSizeIs(64 * 1024);
   s->esemSizeIs(32 * 1024);
   s->tcamProfileNameIs("default");
   s->oldestFapInSystemIs(fapTypeJericho2_);
   return s;
}

void BM_StatusChange(benchmark::State& state) {
   const int faps = static_cast<int>(state.range(0));
   auto raw = chip(faps);
   auto copy = Velto::make<Status>("consistentZelkStatus");
   auto sm = ConsistentZelkStatusSm::ConsistentZelkStatusSmIs(raw, copy);
   sm->hasNotificationActiveIs(true);
   auto alone = chip(faps);

   // An even number of passes over every FAP, each setting the other type,
   // so that every call is a change and an iteration ends where it began.
   const int passes = 2 * ((minChanges + 2 * faps - 1) / (2 * faps));
   auto walk = [&](Status& s) {
      for (int p = 0; p < passes; ++p) {
         const FapType type = p % 2 == 0 ? fapTypeQux_ : fapTypeJericho2_;
         for (int f = 0; f < faps; ++f) {
            s.fapTypeIs(static_cast<FapId>(f), type);
         }
      }
   };
   double smSeconds = 0.0;
   double aloneSeconds = 0.0;
   for (auto _ : state) {
      const auto t0 = Clock::now();
      walk(*raw);
      const auto t1 = Clock::now();
      walk(*alone);
      const auto t2 = Clock::now();
      smSeconds += seconds(t0, t1);
      aloneSeconds += seconds(t1, t2);
      state.SetIterationTime(seconds(t0, t1));
   }
   benchmark::DoNotOptimize(copy->fapType(0));

   const double changes = static_cast<double>(state.iterations()) * passes * faps;
   state.SetItemsProcessed(static_cast<std::int64_t>(changes));
   state.counters["change_ns"] = smSeconds / changes * 1e9;
   state.counters["unsubscribed_ns"] = aloneSeconds / changes * 1e9;
   state.counters["ratio"] = aloneSeconds > 0.0 ? smSeconds / aloneSeconds : 0.0;
   sm->hasNotificationActiveIs(false);
}

BENCHMARK(BM_StatusChange)->Arg(8)->Arg(32)->Arg(128)->UseManualTime();

} // namespace

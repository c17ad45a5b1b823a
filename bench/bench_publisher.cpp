// Adding N subscribers to one publisher and removing them again in the order
// they were added, against a hashed set of the same pointers filled and
// emptied in the same iterations. The counters are per subscriber: flat in N
// means adding and removing cost the same at 1k as at 30k.
#include "Velto/Publisher.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace {

using Bench::Clock;
using Bench::seconds;

struct Quiet : Velto::Subscriber {
   void onAttribute(Velto::AttrId, const Velto::AttrKey&) override {}
};

void BM_SubscriberAddRemove(benchmark::State& state) {
   const auto n = static_cast<std::size_t>(state.range(0));
   std::vector<Quiet> subs(n);

   double addSeconds = 0.0;
   double removeSeconds = 0.0;
   double setSeconds = 0.0;
   for (auto _ : state) {
      Velto::Publisher pub;
      std::unordered_set<const Velto::Subscriber*> set;
      const auto t0 = Clock::now();
      for (auto& s : subs) {
         pub.subscriberAdd(&s);
      }
      const auto t1 = Clock::now();
      for (auto& s : subs) {
         pub.subscriberRemove(&s);
      }
      const auto t2 = Clock::now();
      for (auto& s : subs) {
         set.insert(&s);
      }
      for (auto& s : subs) {
         set.erase(&s);
      }
      const auto t3 = Clock::now();
      benchmark::DoNotOptimize(pub.subscribers());
      benchmark::DoNotOptimize(set.size());
      addSeconds += seconds(t0, t1);
      removeSeconds += seconds(t1, t2);
      setSeconds += seconds(t2, t3);
      state.SetIterationTime(seconds(t0, t2));
   }

   const double each = static_cast<double>(state.iterations()) * static_cast<double>(n);
   state.SetItemsProcessed(static_cast<std::int64_t>(each));
   state.counters["add_ns"] = addSeconds / each * 1e9;
   state.counters["remove_ns"] = removeSeconds / each * 1e9;
   state.counters["hashed_set_ns"] = setSeconds / each * 1e9;
   state.counters["ratio"] =
       setSeconds > 0.0 ? (addSeconds + removeSeconds) / setSeconds : 0.0;
}

BENCHMARK(BM_SubscriberAddRemove)->Arg(1000)->Arg(10000)->Arg(30000)->UseManualTime();

} // namespace

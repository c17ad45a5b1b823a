// Notification dispatch along the path the generated code takes: a publisher
// tells each `Orv::Slot::Subscription`, which calls its owner's dispatcher;
// the dispatcher checks the attribute id and the owner's deletion mark, then
// calls the handler. The baseline is a direct virtual call of the same handler
// measured in the same iterations, so the ratio holds on a noisy machine. One
// iteration is a batch of notifications; the counters are per notification
// and per call.
#include "Orv/PtrInterface.h"
#include "Orv/Slot.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

// Outside an anonymous namespace so the compiler cannot prove that Owner is
// the only Handler and turn the baseline into an inlined increment.
namespace dispatchbench {

struct Handler {
   virtual ~Handler() = default;
   virtual void handleChange() = 0;
};

constexpr Orv::AttrId changedAttr = 258;

// Shaped as a generated class: one subscription member per watched slot and
// an out-of-line dispatcher that serves one attribute.
struct Owner : Orv::PtrInterface, Handler {
   long handled = 0;
   void handleChange() override { ++handled; }
   [[gnu::noinline]] void changeDispatch(Orv::AttrId id,
                                         const Velto::AttrKey& key) noexcept {
      if ((id != changedAttr) || markedForDeletion()) {
         return;
      }
      (void)key;
      handleChange();
   }
   Orv::Slot::Subscription<Owner> changeSubscription_{this, &Owner::changeDispatch};
};

} // namespace dispatchbench

namespace {

using dispatchbench::changedAttr;
using dispatchbench::Handler;
using dispatchbench::Owner;

constexpr int batch = 1000;

struct Source : Orv::PtrInterface {};

using Bench::Clock;
using Bench::seconds;

void BM_NotifyDispatch(benchmark::State& state) {
   const auto subscribers = static_cast<std::size_t>(state.range(0));
   Velto::Ptr<Source> source(new Source);
   std::vector<Velto::Ptr<Owner>> owners;
   // Hidden from the optimiser so the baseline stays a real virtual call.
   std::vector<Handler*> direct;
   for (std::size_t i = 0; i < subscribers; ++i) {
      owners.emplace_back(new Owner);
      owners.back()->changeSubscription_.subscribe(source.ptr());
      direct.push_back(owners.back().ptr());
   }
   benchmark::DoNotOptimize(direct.data());
   const Source* src = source.ptr();
   benchmark::DoNotOptimize(src);

   double dispatchSeconds = 0.0;
   double directSeconds = 0.0;
   for (auto _ : state) {
      const auto t0 = Clock::now();
      for (int i = 0; i < batch; ++i) {
         src->notify(changedAttr);
      }
      const auto t1 = Clock::now();
      for (int i = 0; i < batch; ++i) {
         for (Handler* h : direct) {
            h->handleChange();
            benchmark::ClobberMemory();
         }
      }
      const auto t2 = Clock::now();
      dispatchSeconds += seconds(t0, t1);
      directSeconds += seconds(t1, t2);
      state.SetIterationTime(seconds(t0, t1));
   }
   for (auto& o : owners) {
      benchmark::DoNotOptimize(o->handled);
   }

   const double notifies = static_cast<double>(state.iterations()) * batch;
   const double calls = notifies * static_cast<double>(subscribers);
   state.SetItemsProcessed(static_cast<std::int64_t>(notifies));
   state.counters["notify_ns"] = dispatchSeconds / notifies * 1e9;
   state.counters["per_subscriber_ns"] = dispatchSeconds / calls * 1e9;
   state.counters["direct_call_ns"] = directSeconds / calls * 1e9;
   state.counters["ratio"] = directSeconds > 0.0 ? dispatchSeconds / directSeconds : 0.0;
}

BENCHMARK(BM_NotifyDispatch)->Arg(1)->Arg(10)->Arg(100)->UseManualTime();

} // namespace

// Notification dispatch from a publisher to reactors that call a handle...
// operation, against a direct virtual call of the same handler measured in
// the same iterations, so the ratio holds on a noisy machine. One iteration
// is a batch of notifications; the counters are per notification and per call.
#include "Orv/PtrInterface.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// Outside an anonymous namespace so the compiler cannot prove that Owner is
// the only Handler and turn the baseline into an inlined increment.
namespace dispatchbench {

struct Handler {
   virtual ~Handler() = default;
   virtual void handleChange() = 0;
};

struct Owner : Orv::PtrInterface, Handler {
   long handled = 0;
   void handleChange() override { ++handled; }
};

} // namespace dispatchbench

namespace {

using dispatchbench::Handler;
using dispatchbench::Owner;

constexpr Orv::AttrId changedAttr = 258;
constexpr int batch = 1000;

struct Source : Orv::PtrInterface {};

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) {
   return std::chrono::duration<double>(to - from).count();
}

void BM_NotifyDispatch(benchmark::State& state) {
   const auto subscribers = static_cast<int>(state.range(0));
   Velto::Ptr<Source> source(new Source);
   Velto::Ptr<Owner> owner(new Owner);
   std::vector<std::unique_ptr<Orv::Reactor<Owner>>> reactors;
   for (int i = 0; i < subscribers; ++i) {
      reactors.push_back(std::make_unique<Orv::Reactor<Owner>>(owner.ptr(), changedAttr,
                                                               &Owner::handleChange));
      source->notifieeList()->subscriberAdd(reactors.back().get());
   }
   // Hidden from the optimiser so the baseline stays a real virtual call.
   Handler* direct = owner.ptr();
   benchmark::DoNotOptimize(direct);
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
         for (int s = 0; s < subscribers; ++s) {
            direct->handleChange();
            benchmark::ClobberMemory();
         }
      }
      const auto t2 = Clock::now();
      dispatchSeconds += seconds(t0, t1);
      directSeconds += seconds(t1, t2);
      state.SetIterationTime(seconds(t0, t1));
   }
   benchmark::DoNotOptimize(owner->handled);

   const double notifies = static_cast<double>(state.iterations()) * batch;
   const double calls = notifies * subscribers;
   state.SetItemsProcessed(static_cast<std::int64_t>(notifies));
   state.counters["notify_ns"] = dispatchSeconds / notifies * 1e9;
   state.counters["per_subscriber_ns"] = dispatchSeconds / calls * 1e9;
   state.counters["direct_call_ns"] = directSeconds / calls * 1e9;
   state.counters["ratio"] = directSeconds > 0.0 ? dispatchSeconds / directSeconds : 0.0;

   for (auto& r : reactors) {
      source->notifieeList()->subscriberRemove(r.get());
   }
}

BENCHMARK(BM_NotifyDispatch)->Arg(1)->Arg(10)->Arg(100)->UseManualTime();

} // namespace

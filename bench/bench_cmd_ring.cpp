// Enqueueing command batches on the VXLAN ring through the agent's writer
// `cmdBatchesEnqAndInc`, against appending the same commands to a
// std::vector in the same iterations, so the ratio holds on a noisy machine.
// One iteration writes one collection of batches of the given size, about
// 4096 commands in all, and then lets the ring's reader (or the vector) take
// them, so neither grows across iterations. The counters are per command.
#include "HardwareZelk/SwTable.h"
#include "Interrupts/Interrupts.h"
#include "IxoCapacity/TableCapacity.h"
#include "Qok/TaskScheduler.h"
#include "SchanAccel/CmdRing.h"
#include "SchanAccel/Coprocessor.h"
#include "Siblings/Startup.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"
#include "generated/Chip.gen.h"
#include "generated/Common.gen.h"
#include "generated/Interface.gen.h"
#include "generated/Pseudowire.gen.h"
#include "generated/Routing.gen.h"
#include "generated/TapAgg.gen.h"
#include "generated/Tcam.gen.h"
#include "generated/Timestamp.gen.h"
#include "generated/Tunnel.gen.h"
#include "generated/VlanTrans.gen.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t commandsPerIteration = 4096;

using Bench::Clock;
using Bench::seconds;

void BM_CmdBatchesEnqAndInc(benchmark::State& state) {
   const auto batchSize = static_cast<std::uint32_t>(state.range(0));
   const std::uint32_t batchCount = (commandsPerIteration + batchSize - 1) / batchSize;

   // Without a ready chunk the agent stops at its start gate: nothing but the
   // ring slot is needed here.
   const auto sm =
       Hardware::ZelkTunnel::AgentSm::AgentSmIs(Hardware::ZelkTunnel::AgentSmInputs{});
   const auto ring = sm->vxlanCmdRingConfigIs("vxlanCmdRingConfig");
   ring->enqueueVersionIs(1);

   auto batches = Velto::make<SchanAccel::SchanCmdBatches>();
   for (std::uint32_t b = 0; b < batchCount; ++b) {
      auto cmds = Velto::make<SchanAccel::SchanCmds>();
      for (std::uint32_t i = 0; i < batchSize; ++i) {
         cmds->cmdAppend({.opcode = 3, .address = b * batchSize + i, .data = i});
      }
      batches->batchAppend(cmds);
   }
   std::vector<SchanAccel::SchanCmd> baseline;

   double ringSeconds = 0.0;
   double vectorSeconds = 0.0;
   for (auto _ : state) {
      const auto t0 = Clock::now();
      sm->cmdBatchesEnqAndInc(batches);
      benchmark::DoNotOptimize(ring->queuedCmds().data());
      ring->queuedCmdsDel();
      const auto t1 = Clock::now();
      for (const auto& b : batches->batches()) {
         baseline.insert(baseline.end(), b->cmds().begin(), b->cmds().end());
      }
      benchmark::DoNotOptimize(baseline.data());
      baseline.clear();
      const auto t2 = Clock::now();
      ringSeconds += seconds(t0, t1);
      vectorSeconds += seconds(t1, t2);
      state.SetIterationTime(seconds(t0, t1));
   }

   const double commands = static_cast<double>(state.iterations()) * batchCount *
                           static_cast<double>(batchSize);
   state.SetItemsProcessed(static_cast<std::int64_t>(commands));
   state.counters["ring_ns_per_cmd"] = ringSeconds / commands * 1e9;
   state.counters["vector_ns_per_cmd"] = vectorSeconds / commands * 1e9;
   state.counters["ratio"] = vectorSeconds > 0.0 ? ringSeconds / vectorSeconds : 0.0;
   sm->hasNotificationActiveIs(false);
}

BENCHMARK(BM_CmdBatchesEnqAndInc)->Arg(1)->Arg(8)->Arg(64)->Arg(512)->UseManualTime();

} // namespace

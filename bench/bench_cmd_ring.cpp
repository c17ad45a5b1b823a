// Enqueueing command batches on the VXLAN ring through the agent's writer
// `cmdBatchesEnqAndInc`, against appending the same commands to a
// std::vector in the same iterations, so the ratio holds on a noisy machine.
// As in the agent, the hardware-access object watches the ring's version:
// every enqueue notifies it, and it takes what was queued on its next turn
// of the event loop, which runs between iterations, untimed, as the vector's
// reader takes the vector. One iteration writes one collection of batches of
// the given size, about 4096 commands in all, so neither grows across
// iterations. The counters are per command and per batch.
#include "HardwareZelk/SwTable.h"
#include "Interrupts/Interrupts.h"
#include "IxoCapacity/TableCapacity.h"
#include "Orv/Activity.h"
#include "Qok/TaskScheduler.h"
#include "SchanAccel/CmdRing.h"
#include "SchanAccel/Coprocessor.h"
#include "Siblings/Startup.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"
#include "generated/Chip.gen.h"
#include "generated/Common.gen.h"
#include "generated/HwTableAccess.gen.h"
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
   const auto access = Velto::make<Hardware::ZelkTunnel::HwTableAccess>(
       Hardware::ZelkTunnel::HwTableAccessInputs{
           .name = "ZelkTunnelHwTableAccess",
           .vxlanCmdRingConfig = ring,
           .vxlanCmdRingStatus = sm->vxlanCmdRingStatusIs("vxlanCmdRingStatus")});
   access->hasNotificationActiveIs(true);
   access->accessHardwareIs(true);
   auto& loop = Orv::ActivityManager::instance();
   const auto taken = [&] {
      return loop.runUntil([&] { return access->drained(); }, 5.0);
   };

   auto batches = Velto::make<SchanAccel::SchanCmdBatches>();
   for (std::uint32_t b = 0; b < batchCount; ++b) {
      auto cmds = Velto::make<SchanAccel::SchanCmds>();
      for (std::uint32_t i = 0; i < batchSize; ++i) {
         cmds->cmdAppend({.opcode = 3, .address = b * batchSize + i, .data = i});
      }
      batches->batchAppend(cmds);
   }
   std::vector<SchanAccel::SchanCmd> baseline;
   std::vector<SchanAccel::SchanCmd> baselineTaken;

   double ringSeconds = 0.0;
   double vectorSeconds = 0.0;
   for (auto _ : state) {
      const auto t0 = Clock::now();
      sm->cmdBatchesEnqAndInc(batches);
      benchmark::DoNotOptimize(ring->queuedCmds().data());
      const auto t1 = Clock::now();
      if (!taken()) {
         state.SkipWithError("the hardware-access object did not take the batches");
         break;
      }
      const auto t2 = Clock::now();
      for (const auto& b : batches->batches()) {
         baseline.insert(baseline.end(), b->cmds().begin(), b->cmds().end());
      }
      benchmark::DoNotOptimize(baseline.data());
      const auto t3 = Clock::now();
      // Taken whole, as the ring's reader takes the ring's.
      baselineTaken.assign(baseline.begin(), baseline.end());
      baseline.clear();
      ringSeconds += seconds(t0, t1);
      vectorSeconds += seconds(t2, t3);
      state.SetIterationTime(seconds(t0, t1));
   }

   const double commands = static_cast<double>(state.iterations()) * batchCount *
                           static_cast<double>(batchSize);
   state.SetItemsProcessed(static_cast<std::int64_t>(commands));
   state.counters["ring_ns_per_cmd"] = ringSeconds / commands * 1e9;
   state.counters["vector_ns_per_cmd"] = vectorSeconds / commands * 1e9;
   const double batchesWritten = static_cast<double>(state.iterations()) * batchCount;
   state.counters["ring_ns_per_batch"] = ringSeconds / batchesWritten * 1e9;
   state.counters["vector_ns_per_batch"] = vectorSeconds / batchesWritten * 1e9;
   state.counters["ratio"] = vectorSeconds > 0.0 ? ringSeconds / vectorSeconds : 0.0;
   access->accessHardwareIs(false);
   access->hasNotificationActiveIs(false);
   sm->hasNotificationActiveIs(false);
}

BENCHMARK(BM_CmdBatchesEnqAndInc)->Arg(1)->Arg(8)->Arg(64)->Arg(512)->UseManualTime();

} // namespace

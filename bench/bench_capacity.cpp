// One capacity update pass over the agent's own objects, on each chip
// family: a system of one FAP and one of 128 FAPs, each pass of the one
// timed beside a pass of the other in the same iteration. The 128-FAP pass
// should cost at most 128 times the one-FAP pass.
#include "ZelkTunnel/ZelkTunnelCapacity.h"

#include "Orv/Clock.h"
#include "Siblings/EedbAc.h"
#include "generated/Interface.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/ShadowTables.gen.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>

namespace {

using namespace Hardware::ZelkTunnel;
using Hardware::Zelk::FapId;

// Entries of every table a tenth full, on every FAP: the SEM trackers count
// per FAP, the SEM shadow holds entries of every key type per FAP beside
// those all FAPs share, each FAP has its out-AC manager and EEDB entries.
struct System {
   static constexpr std::uint32_t semEntriesPerFap = 56;
   static constexpr std::uint32_t sharedSemEntries = 1024;

   Velto::Ptr<IxoCapacity::TableCapacity> table{new IxoCapacity::TableCapacity("tunnel")};
   Velto::Ptr<Hardware::Zelk::Status> status{new Hardware::Zelk::Status("status")};
   Velto::Ptr<EedbAcInfo> pools{new EedbAcInfo("eedbAcInfo")};
   Velto::Ptr<FapOutAcManagerSet> managers{new FapOutAcManagerSet};
   Velto::Ptr<ZelkMdb::EedbEntryAllocSm> alloc{new ZelkMdb::EedbEntryAllocSm};
   Velto::Ptr<ZelkMdb::MdbLocalStatus> local{new ZelkMdb::MdbLocalStatus};
   Velto::Ptr<ZelkMdb::CapabilitiesConfig> config{new ZelkMdb::CapabilitiesConfig};
   Velto::Ptr<ZelkMdb::CapabilitiesStatus> caps{new ZelkMdb::CapabilitiesStatus};
   Velto::Ptr<ZelkMdb::CapabilitiesSm> capsSm;
   Velto::Ptr<SemShadow> semShadow{new SemShadow("semShadow")};
   Velto::Ptr<Gen3SemTracker> trackers[3] = {
       Velto::make<Gen3SemTracker>(32768u, 16384u, SemTableType::iSemA),
       Velto::make<Gen3SemTracker>(32768u, 16384u, SemTableType::iSemB),
       Velto::make<Gen3SemTracker>(65536u, 0u, SemTableType::eSem)};
   Velto::Ptr<ProtectionPointerMgr> pointers{
       new ProtectionPointerMgr(ProtectionPointerMgrInputs{})};
   Velto::Ptr<ZelkTunnelCapacitySm> sm;

   System(Hardware::Zelk::FapType family, int faps) {
      status->oldestFapInSystemIs(family);
      const auto props = fapRevPropertiesFactory();
      for (OutAcPool pool : {outAcCommonPool, outAcSviEgressPool}) {
         pools->acInfoIs(pool, pool,
                         jerichoEedbAcTableFactory(fmt::format("eedb-ac-{}", pool),
                                                   status, props, 4096));
      }
      std::uint32_t index = 0;
      for (int i = 0; i < faps; ++i) {
         const auto id = static_cast<FapId>(i);
         status->fapIdIs(fmt::format("Fap{}", i), id);
         status->fapTypeIs(id, family);
         Velto::Ptr<FapOutAcManager> mgr(new FapOutAcManager(4096));
         mgr->bitmapIs(outAcCommonPool, Velto::make<OutAcFreeBmp>(3686u));
         mgr->bitmapIs(outAcSviEgressPool, Velto::make<OutAcFreeBmp>(3686u));
         managers->managerIs(id, mgr);
         alloc->numUsedEntriesIs(id, 409);
         for (auto& t : trackers) {
            t->usedCountIs(SchanAccel::FapId(static_cast<std::uint32_t>(i)), 3276);
         }
         for (std::uint32_t e = 0; e < semEntriesPerFap; ++e) {
            const SemShadowEntry entry{static_cast<std::uint8_t>(e % semKeyTypeCount),
                                       id};
            semShadow->entryIs(index++, entry.bytes());
         }
      }
      for (std::uint32_t e = 0; e < sharedSemEntries; ++e) {
         const SemShadowEntry entry{static_cast<std::uint8_t>(e % semKeyTypeCount)};
         semShadow->entryIs(index++, entry.bytes());
      }
      for (ZelkMdb::PhysicalTableId id :
           {ZelkMdb::iSem1PhysicalTableId, ZelkMdb::iSem2PhysicalTableId,
            ZelkMdb::iSem3PhysicalTableId, ZelkMdb::eSemPhysicalTableId}) {
         config->tableIs(id);
      }
      local->localStatusIs(status.get(), Hardware::Zelk::MdbSystemProfile::balanced);
      capsSm = ZelkMdb::capabilitiesSmFactory(local, config, caps);
      sm = ZelkTunnelCapacitySm::ZelkTunnelCapacitySmIs(
          {.capacityStatus = table,
           .clock = Velto::Ptr<const Orv::Clock>(new Orv::ManualClock),
           .name = "ZelkTunnelCapacity",
           .zelkSystemStatus = status,
           .eedbAcInfo = pools,
           .fapOutAcManagerSet = managers,
           .mdbEedbEntryAllocSm = alloc,
           .mdbCapabilitiesStatus = caps,
           .mdbLocalStatus = local,
           .semShadow = semShadow,
           .iSemATracker = trackers[0],
           .iSemBTracker = trackers[1],
           .eSemTracker = trackers[2],
           .protectionPointerMgr = pointers});
   }

   // One pass with a figure that moves, so the pass writes rather than
   // finds its entries unchanged; its time in seconds.
   double pass(std::uint32_t n) {
      pointers->pointerPool()->inUseIs(n % 8000);
      const auto start = std::chrono::steady_clock::now();
      sm->updateCapacityTable();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
   }
};

constexpr int manyFaps = 128;

void BM_UpdatePass(benchmark::State& state) {
   const auto family = state.range(0) == 3 ? Hardware::Zelk::fapTypeJericho2_
                                           : Hardware::Zelk::fapTypeJericho_;
   System one(family, 1);
   System many(family, manyFaps);
   double oneSeconds = 0;
   double manySeconds = 0;
   std::uint32_t n = 0;
   for (auto _ : state) {
      ++n;
      const double a = one.pass(n);
      const double b = many.pass(n);
      oneSeconds += a;
      manySeconds += b;
      state.SetIterationTime(a + b);
   }
   const auto iterations = static_cast<double>(state.iterations());
   state.counters["oneFap_us"] = oneSeconds / iterations * 1e6;
   state.counters["faps128_us"] = manySeconds / iterations * 1e6;
   state.counters["ratio"] = oneSeconds > 0 ? manySeconds / oneSeconds : 0;
   state.counters["goal"] = manyFaps;
   state.counters["entries128"] = static_cast<double>(many.table->entries().size());
}

BENCHMARK(BM_UpdatePass)->Arg(2)->Arg(3)->ArgName("family")->UseManualTime();

} // namespace

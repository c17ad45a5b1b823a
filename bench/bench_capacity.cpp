// One capacity update pass over 1, 16 and 128 FAPs of each chip family,
// beside writing the same entries straight into the capacity table. The
// pass should cost about the same per FAP however many FAPs there are.
#include "ZelkTunnel/ZelkTunnelCapacity.h"

#include "Orv/Clock.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <vector>

namespace {

using namespace Hardware::ZelkTunnel;

// Every table full to a tenth, on every FAP.
class Sources final : public CapacitySources {
public:
   std::uint32_t trackerUsedCount(Tracker, SchanAccel::FapId fap) const override {
      return fap.value() + 10u;
   }
   std::uint32_t trackerTableSize(Tracker) const override { return 32768; }
   std::uint32_t trackerDivergentSize(Tracker) const override { return 16384; }
   ZelkMdb::PhysicalTableId physicalTableIdForKeyType(std::uint32_t k) const override {
      static constexpr ZelkMdb::PhysicalTableId tables[] = {0x40, 0x41, 0x42, 0x25};
      return tables[k % 4];
   }
   std::uint32_t entryTypeForKeyType(std::uint32_t k, std::uint32_t,
                                     ZelkMdb::PhysicalTableId) const override {
      return k % 2;
   }
   std::uint32_t semShadowUsedEntries(std::uint32_t k, std::uint32_t fap) const override {
      return k + fap;
   }
   std::optional<std::uint32_t> mdbProfileId(std::uint32_t) const override { return 1; }
   bool profileCapabilitiesHas(std::uint32_t) const override { return true; }
   std::optional<MdbTable> profileTable(std::uint32_t,
                                        ZelkMdb::PhysicalTableId) const override {
      return MdbTable{120, 16384};
   }
   std::optional<PointerPool> pointerPool() const override { return pointers; }
   std::optional<std::uint32_t> outAcTableBank(OutAcPool pool) const override {
      if (pool == outAcL3SubinterfacePool) {
         return std::nullopt;
      }
      return 0;
   }

   PointerPool pointers{8192, 0};
};

struct Bench {
   Velto::Ptr<IxoCapacity::TableCapacity> table{new IxoCapacity::TableCapacity("tunnel")};
   Velto::Ptr<Hardware::Zelk::Status> status{new Hardware::Zelk::Status("status")};
   Velto::Ptr<FapOutAcManagerSet> managers{new FapOutAcManagerSet};
   Velto::Ptr<ZelkMdb::EedbEntryAllocSm> alloc{new ZelkMdb::EedbEntryAllocSm};
   std::shared_ptr<Sources> sources = std::make_shared<Sources>();
   Velto::Ptr<ZelkTunnelCapacitySm> sm;

   Bench(Hardware::Zelk::FapType family, int faps) {
      status->oldestFapInSystemIs(family);
      for (int i = 0; i < faps; ++i) {
         const auto id = static_cast<Hardware::Zelk::FapId>(i);
         status->fapIdIs(fmt::format("Fap{}", i), id);
         status->fapTypeIs(id, family);
         Velto::Ptr<FapOutAcManager> mgr(new FapOutAcManager(4096));
         mgr->bitmapIs(outAcCommonPool, Velto::make<OutAcFreeBmp>(3000u));
         mgr->bitmapIs(outAcSviEgressPool, Velto::make<OutAcFreeBmp>(4000u));
         managers->managerIs(id, mgr);
         alloc->numUsedEntriesIs(id, 100);
      }
      sm = ZelkTunnelCapacitySm::ZelkTunnelCapacitySmIs(
          {.capacityStatus = table,
           .clock = Velto::Ptr<const Orv::Clock>(new Orv::ManualClock),
           .name = "ZelkTunnelCapacity",
           .zelkSystemStatus = status,
           .fapOutAcManagerSet = managers,
           .mdbEedbEntryAllocSm = alloc},
          sources);
   }
};

Hardware::Zelk::FapType familyOf(const benchmark::State& state) {
   return state.range(0) == 3 ? Hardware::Zelk::fapTypeJericho2_
                              : Hardware::Zelk::fapTypeJericho_;
}

void BM_UpdatePass(benchmark::State& state) {
   const int faps = static_cast<int>(state.range(1));
   Bench b(familyOf(state), faps);
   std::uint32_t inUse = 0;
   for (auto _ : state) {
      // A figure that moves, so the pass writes rather than finds it unchanged.
      b.sources->pointers.inUse = ++inUse % 8000;
      b.sm->updateCapacityTable();
   }
   state.counters["entries"] = static_cast<double>(b.table->entries().size());
   state.counters["perFap"] = benchmark::Counter(
       static_cast<double>(faps),
       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same entries, with the same figures, written straight into the table.
void BM_EntryWritesBaseline(benchmark::State& state) {
   const int faps = static_cast<int>(state.range(1));
   Bench b(familyOf(state), faps);
   std::vector<IxoCapacity::TableEntry> entries;
   for (const auto& [key, e] : b.table->entries()) {
      entries.push_back(e);
   }
   std::uint32_t n = 0;
   for (auto _ : state) {
      ++n;
      for (auto& e : entries) {
         e.used = n;
         b.table->entryIs(e);
      }
   }
   state.counters["entries"] = static_cast<double>(entries.size());
   state.counters["perFap"] = benchmark::Counter(
       static_cast<double>(faps),
       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void families(benchmark::internal::Benchmark* b) {
   for (int family : {2, 3}) {
      for (int faps : {1, 16, 128}) {
         b->Args({family, faps});
      }
   }
   b->ArgNames({"family", "faps"});
}

BENCHMARK(BM_UpdatePass)->Apply(families);
BENCHMARK(BM_EntryWritesBaseline)->Apply(families);

} // namespace

// The "show-eedb-outac" report of 128 FAPs with 4096 out-ACs each, through
// the handler as the command socket calls it, in text and structured form,
// beside fmt::format_to of the same bytes measured in the same iterations,
// so the ratio holds on a noisy machine. Both write to /dev/null in portions
// of 64 KiB. A second benchmark reports the report's peak heap for 64K and
// for 512K entries: the report holds one byte per entry and its printer's
// portion, whatever else the tables hold.
#include "HardwareZelk/Status.h"
#include "SchanAccel/HwTable.h"
#include "Siblings/EedbAcEntry.h"
#include "Siblings/ProbeTables.h"
#include "ZelkTunnel/ZelkTunnelCommands.h"
#include "clitext/Printer.h"
#include "generated/Lif.gen.h"
#include "generated/Svi.gen.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// The heap in use and its high-water mark, for the peak memory figure.
namespace {
// Both counters work in usable block sizes as malloc reports them, not in requested sizes, so what
// an allocation adds is what its release takes away. They cover memory taken through the operators
// below; a direct malloc does not count.
std::atomic<std::size_t> heapNow{0};
std::atomic<std::size_t> heapPeak{0};
void* tracked(std::size_t size) {
   // malloc may answer a request for zero bytes with null, which would look like a failure here,
   // while operator new must return a distinct pointer; so one byte is asked for.
   void* p = std::malloc(size == 0 ? 1 : size);
   if (!p) {
      throw std::bad_alloc();
   }
   // The sum comes from the atomic addition itself, so each thread compares the peak with a total
   // that really occurred.
   const std::size_t now = heapNow += ::malloc_usable_size(p);
   std::size_t peak = heapPeak.load();
   // A failed exchange loads the current peak into `peak`, and the loop tries again only while
   // this thread's total is still higher. A larger peak set by another thread is therefore not
   // lowered.
   while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
   }
   return p;
}
void untracked(void* p) noexcept {
   if (p) {
      // The size has to be read before the block is freed; afterwards the pointer may not be asked
      // about.
      heapNow -= ::malloc_usable_size(p);
      std::free(p);
   }
}
} // namespace

// These replacements hold for the whole program, so the timed benchmark pays for the counting too,
// in the report and in the baseline alike.
void* operator new(std::size_t size) {
   return tracked(size);
}
void* operator new[](std::size_t size) {
   return tracked(size);
}
void operator delete(void* p) noexcept {
   untracked(p);
}
void operator delete[](void* p) noexcept {
   untracked(p);
}
// The sized forms ignore the size they are given, since the counters go by the block's usable
// size.
void operator delete(void* p, std::size_t) noexcept {
   untracked(p);
}
void operator delete[](void* p, std::size_t) noexcept {
   untracked(p);
}

namespace {

using Bench::Clock;
using Bench::seconds;
constexpr std::uint32_t faps = 128;
constexpr std::uint32_t entriesPerFap = 4096;
constexpr Hardware::ZelkTunnel::EedbBank bank = 1;

// The product wraps modulo 2^32 and spreads the index over all fields of the word. Entry 1 gives
// 0x9e3779b1: VLAN1 0x9b1 = 2481, VLAN2 0x377 = 887, OutLIF profile 0x1e = 30, drop set, OAM
// clear.
std::uint32_t word1Of(std::uint32_t i) {
   return i * 2654435761u;
}
// Entry 1 gives 40510 = 0x9e3e: PCP-DEI profile 14, VLAN-Edit profile 35, stat object 39, command
// 0.
std::uint32_t word2Of(std::uint32_t i) {
   return i * 40503u + 7;
}

// A Jericho2 system of `perFap` out-ACs on each FAP in pool 0, interleaved
// over the indexes: entry i is on FAP i % 128. Only the Jericho2 family's
// entries are wide enough for the masks of 128 FAPs.
struct System {
   explicit System(std::uint32_t perFap)
       : entries(faps * perFap) {
      for (std::uint32_t f = 0; f < faps; ++f) {
         // Two FAPs share a linecard number, starting at 3: FAP 0 is Linecard3/0, FAP 5 is
         // Linecard5/1. The baseline builds the same names by the same formula, so both must
         // change together.
         status->fapIdIs(fmt::format("Linecard{}/{}", f / 2 + 3, f % 2),
                         static_cast<Hardware::Zelk::FapId>(f));
         status->fapTypeIs(static_cast<Hardware::Zelk::FapId>(f),
                           Hardware::Zelk::fapTypeJericho2_);
      }
      table = Hardware::ZelkTunnel::j2EedbAcTableFactory("j2-eedb-ac", status, nullptr,
                                                         entries);
      for (std::uint32_t i = 0; i < entries; ++i) {
         // The width is asked of the table, so the encoded bytes fit its entries.
         table->entryIs(i, Hardware::ZelkTunnel::eedbAcEntryBytes(
                               SchanAccel::Fapmask(SchanAccel::FapId(i % faps)),
                               word1Of(i), word2Of(i), table->entryBytes()));
      }
      info->acInfoIs(0, bank, table);
      handler = Hardware::ZelkTunnel::showEedbOutAcCommandHandlerFactory(
          "show-eedb-outac", status,
          Velto::Ptr<Hardware::ZelkTunnel::OutAcStatus>(
              new Hardware::ZelkTunnel::OutAcStatus("outAcStatus")),
          info, nullptr);
   }
   // The handler takes the descriptor as its socket, so a report can go to a memory file or to
   // /dev/null as well.
   void report(int fd, std::uint32_t format) {
      handler->handleCommand(static_cast<std::uint32_t>(fd), "show-eedb-outac", format);
   }

   std::uint32_t entries;
   Velto::Ptr<Hardware::Zelk::Status> status{new Hardware::Zelk::Status("status")};
   Velto::Ptr<Hardware::ZelkTunnel::J2EedbAcTable> table;
   Velto::Ptr<Hardware::ZelkTunnel::EedbAcInfo> info{
       new Hardware::ZelkTunnel::EedbAcInfo("eedbAcInfo")};
   Velto::Ptr<Hardware::ZelkTunnel::ShowEedbOutAcCommandHandler> handler;
};

// The same bytes with fmt::format_to alone, the rows known beforehand.
void baseline(const System& sys, int fd, bool json) {
   fmt::memory_buffer out;
   // Called after each row, so a portion exceeds the limit by at most what was formatted since the
   // last check. The last call writes whatever remains. Clearing keeps the buffer's capacity, so
   // later portions need no new growth.
   auto flushed = [&](bool last) {
      if (out.size() >= clitext::Renderer::streamBytes || last) {
         if (::write(fd, out.data(), out.size()) < 0) {
            std::abort();
         }
         out.clear();
      }
   };
   // The iterator refers to the buffer and holds no position, so it stays usable after a clear,
   // and the iterators format_to returns can be dropped.
   auto it = std::back_inserter(out);
   const std::uint32_t base = Hardware::ZelkTunnel::outlifBase(bank);
   if (json) {
      fmt::format_to(it, "{{\"faps\":{{");
   }
   for (std::uint32_t f = 0; f < faps; ++f) {
      const std::string name = fmt::format("Linecard{}/{}", f / 2 + 3, f % 2);
      if (json) {
         fmt::format_to(it, "{}\"{}\":{{\"pools\":{{\"outAcPool0\":{{\"outAcIndices\":{{",
                        f == 0 ? "" : ",", name);
      } else {
         fmt::format_to(
             it,
             "OutAc Egress Encapsulation DB - {} (fapId {}) - outAcPool0:\n\n"
             "{:<8} {:>7} {:>8} {:>8} {:>9} {:>9} {:>9} {:<7} {:<7} {:>7}{:>8}\n"
             "{:<8} {:>7} {:>8} {:>8} {:>9} {:>9} {:>9} {:<7} {:<7} {:>7}{:>8}\n"
             "-------- ------- -------- -------- --------- --------- --------- ------- "
             "------- ------- -------\n",
             name, f, "Bank/", "OutAc", "VLAN1", "VLAN2", "OutLIF", "VLAN-Edit",
             "PCP-DEI", "Drop", "OAM-LIF", "Stat-", "Object  ", "Offset", "", "(outer)",
             "(inner)", "Profile", "Profile", "Profile", "", "", "ID", " Command");
      }
      // The stride follows the interleaving of the entries: FAP 2 has 2, 130, 258 and so on. The
      // baseline thus reaches a FAP's rows without searching or reading the table.
      for (std::uint32_t i = f; i < sys.entries; i += faps) {
         // The words are computed again from the index; the shifts below must match the fields the
         // report decodes, or sameBytes fails.
         const std::uint32_t w1 = word1Of(i), w2 = word2Of(i);
         const std::string bankOffset = fmt::format("{}/{}", bank, i);
         const std::string hex = fmt::format("0x{:x}", std::uint64_t{base} + i);
         const bool drop = (w1 >> 31) != 0, oam = ((w1 >> 30) & 1) != 0;
         if (json) {
            fmt::format_to(it,
                           "{}\"{}\":{{\"bankOffset\":\"{}\",\"outAcHexStr\":\"{}\","
                           "\"vid1\":{},\"vid2\":{},\"outlifProfileId\":{},"
                           "\"vlanEditProfileId\":{},\"pcpDeiProfileId\":{},"
                           "\"dropAction\":{},\"oamLif\":{},\"bank\":{},\"offset\":{},"
                           "\"outAcIndex\":{},\"statObjectId\":{},\"statObjectCmd\":{}}}",
                           i == f ? "" : ",", i, bankOffset, hex, w1 & 0xfff,
                           (w1 >> 12) & 0xfff, (w1 >> 24) & 0x3f, (w2 >> 4) & 0x3f,
                           w2 & 0xf, drop, oam, bank, i, std::uint64_t{base} + i,
                           (w2 >> 10) & 0xfff, (w2 >> 22) & 0x1f);
         } else {
            fmt::format_to(
                it, "{:<8} {:>7} {:>8} {:>8} {:>9} {:>9} {:>9} {:<7} {:<7} {:>7} {:>7}\n",
                bankOffset, hex, w1 & 0xfff, (w1 >> 12) & 0xfff, (w1 >> 24) & 0x3f,
                (w2 >> 4) & 0x3f, w2 & 0xf, drop ? "True" : "False",
                oam ? "True" : "False", (w2 >> 10) & 0xfff, (w2 >> 22) & 0x1f);
         }
         flushed(false);
      }
      // The braces are an argument here, not part of the format string, so all four are printed.
      // They close outAcIndices, outAcPool0, pools and the FAP; the two after the loop close faps
      // and the whole object.
      fmt::format_to(it, "{}", json ? "}}}}" : "\n");
   }
   fmt::format_to(it, "{}", json ? "}}" : "\n");
   flushed(true);
}

std::string fileText(int fd) {
   // Seeking to the end yields the length; pread then reads from offset 0 whatever the file
   // position is.
   std::string text(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
   if (::pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
      std::abort();
   }
   return text;
}

// Both outputs once into memory files: the figures compare equal bytes.
bool sameBytes(System& sys, std::uint32_t format) {
   const int a = ::memfd_create("report", MFD_CLOEXEC);
   const int b = ::memfd_create("baseline", MFD_CLOEXEC);
   sys.report(a, format);
   baseline(sys, b, format == clitext::outputFormatStructured);
   const bool same = fileText(a) == fileText(b);
   ::close(a);
   ::close(b);
   return same;
}

void BM_OutAcReport(benchmark::State& state) {
   const auto format = static_cast<std::uint32_t>(state.range(0));
   System sys(entriesPerFap);
   // Checked once before any timing, because a ratio between different outputs would mean nothing.
   if (!sameBytes(sys, format)) {
      state.SkipWithError("the report and the baseline wrote different bytes");
      return;
   }
   const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
   double reportSeconds = 0.0;
   double fmtSeconds = 0.0;
   for (auto _ : state) {
      const auto t0 = Clock::now();
      sys.report(sink, format);
      // This instant ends the report and starts the baseline, so the two run back to back in each
      // iteration.
      const auto t1 = Clock::now();
      baseline(sys, sink, format == clitext::outputFormatStructured);
      const auto t2 = Clock::now();
      reportSeconds += seconds(t0, t1);
      fmtSeconds += seconds(t1, t2);
      // Only the report's time counts as the iteration's; the baseline shows up in the counters
      // alone.
      state.SetIterationTime(seconds(t0, t1));
   }
   ::close(sink);
   const double runs = static_cast<double>(state.iterations());
   state.SetItemsProcessed(static_cast<std::int64_t>(runs * sys.entries));
   state.counters["report_ms"] = reportSeconds / runs * 1e3;
   state.counters["format_to_ms"] = fmtSeconds / runs * 1e3;
   state.counters["ratio"] = fmtSeconds > 0.0 ? reportSeconds / fmtSeconds : 0.0;
}

BENCHMARK(BM_OutAcReport)
    ->ArgName("format")
    ->Arg(clitext::outputFormatText)
    ->Arg(clitext::outputFormatStructured)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The heap the report adds above what the system holds, in KiB.
double reportPeakKiB(std::uint32_t perFap, std::uint32_t format) {
   System sys(perFap);
   const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
   // Taken once the tables are built and the sink is open, so their memory is not charged to the
   // report.
   const std::size_t before = heapNow.load();
   // Building the system may have pushed the peak higher than what is in use now. Starting again
   // from `before` removes that, and since the peak only rises from here, the subtraction below
   // cannot go under zero.
   heapPeak = before;
   sys.report(sink, format);
   ::close(sink);
   return static_cast<double>(heapPeak.load() - before) / 1024.0;
}

void BM_OutAcReportPeakMemory(benchmark::State& state) {
   const auto format = static_cast<std::uint32_t>(state.range(0));
   double small = 0.0, large = 0.0;
   for (auto _ : state) {
      // 512 out-ACs on 128 FAPs are 65536 entries, 4096 are 524288. Each call builds its own
      // system and releases it on return, so the small one is gone before the large one is
      // measured.
      small = reportPeakKiB(512, format);
      large = reportPeakKiB(entriesPerFap, format);
   }
   // One byte for each of the 458752 additional entries would show as 448 KiB of growth.
   state.counters["peak_64K_KiB"] = small;
   state.counters["peak_512K_KiB"] = large;
   // The goal: at most 1024.
   state.counters["growth_KiB"] = large - small;
}

BENCHMARK(BM_OutAcReportPeakMemory)
    ->ArgName("format")
    ->Arg(clitext::outputFormatText)
    ->Arg(clitext::outputFormatStructured)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

// "show-eedb-outac" on any command text and any FAP names: the tokens select
// a set of FAPs and the handler answers, never with a crash or a sanitizer
// report, and the structured answer is always valid JSON.
//
// Input: the FAP names of the chip status, separated by '\t', up to the first
// line end; then the command. The first byte's low bit picks the format.
#include "ZelkTunnel/ZelkTunnelCommands.h"
#include "ZelkTunnel/ZelkTunnelOutAcReport.h"

#include "HardwareZelk/Status.h"
#include "Orv/Trace.h"
#include "Siblings/EedbAcEntry.h"
#include "Siblings/ProbeTables.h"
#include "fixtures/OutAcReportTable.h"
#include "generated/Common.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Svi.gen.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using Hardware::ZelkTunnel::OutAcIndex;
using Hardware::ZelkTunnel::OutAcPool;

// Entries of pools 0 and 2 scattered over indexes and FAP masks, past 2^31
// too, in one out-AC status.
Hardware::ZelkTunnel::OutAcStatus& outAcs() {
   static Hardware::ZelkTunnel::OutAcStatus* const status =
       new Hardware::ZelkTunnel::OutAcStatus("outAcStatus");
   return *status;
}

const Fixtures::OutAcReportTable& poolTable(OutAcPool pool) {
   static const auto tables = [] {
      std::array<std::unique_ptr<Fixtures::OutAcReportTable>, 3> t;
      for (const OutAcPool p : {0u, 2u}) {
         t[p] =
             std::make_unique<Fixtures::OutAcReportTable>(-1, 0xfffffff0u, outAcs(), p);
         for (std::uint32_t i = 0; i < 32; ++i) {
            SchanAccel::Fapmask mask;
            mask.fapIs(SchanAccel::FapId(i % 8), true);
            mask.fapIs(SchanAccel::FapId((i * 7) % 17), true);
            t[p]->entryIs(i * 2654435761u, mask, i * 0x9e3779b9u, ~i * 0x85ebca6bu);
         }
      }
      return t;
   }();
   return *tables[pool];
}

class Svi : public Hardware::ZelkTunnel::OutAcReportSvi {
public:
   std::uint16_t sviVlan(OutAcIndex index, Hardware::Zelk::FapId) const override {
      return static_cast<std::uint16_t>(index);
   }
   std::uint32_t sviUsers(OutAcIndex index, Hardware::Zelk::FapId) const override {
      return index;
   }
};

int answerFile() {
   static const int fd = [] {
      const int f = ::memfd_create("fuzz-outac", MFD_CLOEXEC);
      if (f < 0) {
         std::perror("memfd_create");
         std::abort();
      }
      return f;
   }();
   return fd;
}

std::string answerTaken() {
   std::string out;
   char buf[65536];
   ssize_t n;
   off_t at = 0;
   while ((n = ::pread(answerFile(), buf, sizeof buf, at)) > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      at += n;
   }
   if (::ftruncate(answerFile(), 0) != 0) {
      std::abort();
   }
   ::lseek(answerFile(), 0, SEEK_SET);
   return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
   static const bool quiet = (Orv::traceLevelIs("ZelkTunnelCommands", -1), true);
   (void)quiet;
   const std::string_view input(reinterpret_cast<const char*>(data), size);
   const auto lineEnd = input.find('\n');
   const std::string_view names = input.substr(0, lineEnd);
   const std::string_view command =
       lineEnd == std::string_view::npos ? std::string_view{} : input.substr(lineEnd + 1);
   const std::uint32_t format = size > 0 && (data[0] & 1)
                                    ? clitext::outputFormatStructured
                                    : clitext::outputFormatText;

   Velto::Ptr<Hardware::Zelk::Status> status(new Hardware::Zelk::Status("status"));
   // Sixteen FAPs at most keep the runs quick; a seventeenth name is a FAP id
   // beyond the mask's range.
   std::uint8_t id = 0;
   for (std::size_t start = 0; start <= names.size() && id <= 16; ++id) {
      const auto tab = names.find('\t', start);
      const std::string_view name = names.substr(start, tab - start);
      status->fapIdIs(Velto::String(name), id == 16 ? 129 : id);
      status->fapTypeIs(id, id % 3 == 0 ? Hardware::Zelk::fapTypeJericho2_
                                        : Hardware::Zelk::fapTypeJericho_);
      start = tab == std::string_view::npos ? names.size() + 1 : tab + 1;
   }

   SchanAccel::Fapmask mask;
   try {
      mask = Hardware::ZelkTunnel::showEedbOutAcFapmask(command, *status);
   } catch (const Orv::RangeException&) {
      // A name of FAP id 128 or more: refused, as the handler refuses it.
      return 0;
   }
   static const Svi svi;
   Hardware::ZelkTunnel::OutAcReportInputs inputs;
   inputs.zelkStatus = status.ptr();
   inputs.status = &outAcs();
   inputs.table = [](OutAcPool pool) -> const Hardware::ZelkTunnel::OutAcReportTable* {
      return pool == 1 ? nullptr : &poolTable(pool);
   };
   inputs.svi = &svi;
   {
      clitext::Printer printer(answerFile(), format);
      printer.start();
      Hardware::ZelkTunnel::outAcReportWrite(printer, mask, inputs);
      printer.end();
   }
   const std::string answer = answerTaken();
   if (format == clitext::outputFormatStructured && !nlohmann::json::accept(answer)) {
      std::fprintf(stderr, "not JSON: %s\n", answer.c_str());
      std::abort();
   }

   // The handler over a pool 0 and a pool 2 whose tables are shadows, with
   // the out-AC status that lists what they hold.
   static const Velto::Ptr<Hardware::ZelkTunnel::OutAcStatus> handlerOutAcs(
       new Hardware::ZelkTunnel::OutAcStatus("outAcStatus"));
   static const auto info = [] {
      Velto::Ptr<Hardware::ZelkTunnel::EedbAcInfo> pools(
          new Hardware::ZelkTunnel::EedbAcInfo("eedbAcInfo"));
      for (const OutAcPool pool : {0u, 2u}) {
         auto shadow = Hardware::ZelkTunnel::j2EedbAcTableFactory("j2-eedb-ac", nullptr,
                                                                  nullptr, 256);
         for (std::uint32_t i = pool; i < 256; i += 3) {
            SchanAccel::Fapmask mask;
            mask.fapIs(SchanAccel::FapId(i % 17), true);
            mask.fapIs(SchanAccel::FapId(i % 5), true);
            shadow->entryIs(i, Hardware::ZelkTunnel::eedbAcEntryBytes(
                                   mask, i * 0x9e3779b9u, ~i, shadow->entryBytes()));
            handlerOutAcs->acEntryIs({.key = {.fapmask = mask,
                                              .word1 = i * 0x9e3779b9u,
                                              .word2 = ~i,
                                              .pool = pool},
                                      .index = i});
         }
         pools->acInfoIs(pool, pool == 0 ? 7 : Hardware::ZelkTunnel::eedbBankAll, shadow);
      }
      return pools;
   }();
   auto handler = Hardware::ZelkTunnel::showEedbOutAcCommandHandlerFactory(
       "show-eedb-outac", status, handlerOutAcs, info,
       size > 1 && (data[1] & 1)
           ? Hardware::ZelkTunnel::SwitchVirtualInterfaceSm::SwitchVirtualInterfaceSmIs(
                 {})
           : nullptr);
   try {
      handler->handleCommand(static_cast<std::uint32_t>(answerFile()),
                             Velto::String(command), format);
   } catch (const Orv::RangeException&) {
   }
   const std::string handled = answerTaken();
   if (format == clitext::outputFormatStructured && !handled.empty() &&
       !nlohmann::json::accept(handled)) {
      std::fprintf(stderr, "not JSON: %s\n", handled.c_str());
      std::abort();
   }
   return 0;
}

#pragma once
// The out-AC report of "show-eedb-outac": per FAP in id order and per out-AC
// pool in order, every EEDB out-AC entry of that FAP in ascending index, as
// the operator's text table or as structured output.
//
// The report reads what it lists through two small views, so that it holds
// no more than one byte per entry whatever the size of the tables: the EEDB
// AC table of each pool and, for the SVI-egress pool, the SVI columns.
#include "HardwareZelk/Status.h"
#include "SchanAccel/CmdRing.h"
#include "Siblings/EedbAc.h"
#include "clitext/Printer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Hardware::ZelkTunnel {

using OutAcIndex = std::uint32_t;
inline constexpr OutAcPool outAcPoolCount = 3;
inline constexpr OutAcPool outAcPoolSviEgress = 2;
std::string_view stringValue(OutAcPool pool) noexcept;

// The FAP names the command's tokens give, in token order, repeats kept;
// empty when no token names a FAP.
std::optional<std::vector<std::string_view>>
showEedbOutAcFapNames(std::string_view command);
// The FAPs the command selects: every FAP when no token names one, else the
// named FAPs the chip status knows. A FAP id above the null id raises the
// range exception.
SchanAccel::Fapmask showEedbOutAcFapmask(std::string_view command,
                                         const Hardware::Zelk::Status& zelkStatus);

SchanAccel::Fapmask allFaps() noexcept;
// The null id for an empty mask.
SchanAccel::FapId firstFap(const SchanAccel::Fapmask& mask) noexcept;
// "{0,3,17}".
std::string fapmaskString(const SchanAccel::Fapmask& mask);

// One out-AC: the FAPs it is on (it is listed under the first) and its
// hardware fields in two entry words.
struct OutAcEntryWords {
   SchanAccel::Fapmask fapmask;
   std::uint32_t word1 = 0;
   std::uint32_t word2 = 0;
};

// One pool's EEDB AC table, as the report reads it.
class OutAcReportTable {
public:
   virtual ~OutAcReportTable() = default;
   virtual std::int32_t bank() const = 0;
   virtual std::uint32_t outlifBase() const = 0;
   // Calls `visit` with every entry's index, ascending, reading no entry.
   virtual void indicesVisit(const std::function<void(OutAcIndex)>& visit) const = 0;
   virtual OutAcEntryWords entryWords(OutAcIndex index) const = 0;
   // A bound below which every index lies, when the table has one.
   virtual std::optional<OutAcIndex> indexBound() const { return std::nullopt; }
   // The first FAP of the entry's mask, which decides whose entry it is.
   virtual SchanAccel::FapId entryFirstFap(OutAcIndex index) const {
      return firstFap(entryWords(index).fapmask);
   }
};

// The SVI columns of the SVI-egress pool.
class OutAcReportSvi {
public:
   virtual ~OutAcReportSvi() = default;
   virtual std::uint16_t sviVlan(OutAcIndex index, Hardware::Zelk::FapId fapId) const = 0;
   virtual std::uint32_t sviUsers(OutAcIndex index,
                                  Hardware::Zelk::FapId fapId) const = 0;
};

struct OutAcReportInputs {
   const Hardware::Zelk::Status* zelkStatus = nullptr;
   // Null for a pool without an entry or a table.
   std::function<const OutAcReportTable*(OutAcPool)> table;
   // Null without an SVI state machine: the SVI-egress pool is left out.
   const OutAcReportSvi* svi = nullptr;
};

// The report a part at a time, so that a large one never holds the event
// loop: each call writes at most `rowsMax` rows and what lies between them.
// The printer and what the inputs point to must outlive the writer.
class OutAcReportWriter {
public:
   OutAcReportWriter(clitext::Printer& printer, const SchanAccel::Fapmask& fapmask,
                     OutAcReportInputs inputs);
   ~OutAcReportWriter();
   OutAcReportWriter(const OutAcReportWriter&) = delete;
   OutAcReportWriter& operator=(const OutAcReportWriter&) = delete;
   // True once the whole report is written.
   bool rowsWrite(std::size_t rowsMax);

private:
   struct State;
   std::unique_ptr<State> state_;
};

// Writes the report of the FAPs of `fapmask` between the printer's start and
// end, which are the caller's.
void outAcReportWrite(clitext::Printer& printer, const SchanAccel::Fapmask& fapmask,
                      const OutAcReportInputs& inputs);

} // namespace Hardware::ZelkTunnel

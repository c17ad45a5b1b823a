#pragma once
// The out-AC report of "show-eedb-outac": per FAP in id order and per out-AC
// pool in order, every EEDB out-AC entry of that FAP in ascending index, as
// the operator's text table or as structured output.
//
// The report lists the agent's out-AC status; it reads each pool's bank and,
// for the SVI-egress pool, the SVI columns through two small views.
#include "HardwareZelk/Status.h"
#include "SchanAccel/CmdRing.h"
#include "Siblings/EedbAc.h"
#include "Siblings/LifBookkeeping.h"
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

// One pool's EEDB AC table, as the report reads it: the bank that turns an
// index into an out-LIF.
class OutAcReportTable {
public:
   virtual ~OutAcReportTable() = default;
   virtual std::int32_t bank() const = 0;
   virtual std::uint32_t outlifBase() const = 0;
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
   // The agent's out-AC status, whose entries are listed; none without one.
   const OutAcEntries* status = nullptr;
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

#include "ZelkTunnel/ZelkTunnelOutAcReport.h"

#include "Agent/AgentCommand.h"
#include "Orv/Activity.h"
#include "Orv/Trace.h"
#include "SchanAccel/HwTable.h"
#include "Siblings/EedbAcEntry.h"
#include "Siblings/ProbeTables.h"
#include "ZelkTunnel/ZelkTunnelCommands.h"
#include "generated/Lif.gen.h"
#include "generated/Svi.gen.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

namespace Hardware::ZelkTunnel {

namespace {

Orv::TraceHandle& commandsTrace() {
   static Orv::TraceHandle& handle = Orv::TraceHandle::named("ZelkTunnelCommands");
   return handle;
}

constexpr std::string_view fapNameTag = "fapName:";

// Where an out-AC's hardware fields lie in its two entry words; bit 0 is the
// least significant.
struct OutAcField {
   bool secondWord;
   unsigned shift;
   unsigned width;
   constexpr std::uint32_t of(const OutAcEntryWords& w) const noexcept {
      return ((secondWord ? w.word2 : w.word1) >> shift) & ((1u << width) - 1);
   }
};
constexpr OutAcField vid1Field{false, 0, 12};
constexpr OutAcField vid2Field{false, 12, 12};
constexpr OutAcField outlifProfileIdField{false, 24, 6};
constexpr OutAcField oamLifField{false, 30, 1};
constexpr OutAcField dropActionField{false, 31, 1};
constexpr OutAcField pcpDeiProfileIdField{true, 0, 4};
constexpr OutAcField vlanEditProfileIdField{true, 4, 6};
constexpr OutAcField statObjectIdField{true, 10, 12};
constexpr OutAcField statObjectCmdField{true, 22, 5};

constexpr std::string_view title = "OutAc Egress Encapsulation DB";

// The FAP name of an id; empty when the status does not list it.
std::string_view fapNameOf(const Hardware::Zelk::Status& status,
                           Hardware::Zelk::FapId id) {
   for (const auto& [name, fap] : status.fapNameToId()) {
      if (fap == id) {
         return name.view();
      }
   }
   return {};
}

Hardware::Zelk::FapType fapTypeOf(const Hardware::Zelk::Status& status,
                                  Hardware::Zelk::FapId id) {
   return status.fapType(id).value_or(Hardware::Zelk::fapTypeUnknown_);
}

void showEedbOutAcHeader(clitext::Printer& printer, std::string_view fapName,
                         Hardware::Zelk::FapId fapId, OutAcPool pool, bool includeSvi,
                         bool includeStat) {
   commandsTrace().trace(
       7, "showEedbOutAcHeader: fapId {} pool {} includeSvi {} includeStat {}", fapId,
       pool, includeSvi, includeStat);
   printer.addFrills("{} - {} (fapId {}) - {}:\n\n", title, fapName, fapId,
                     stringValue(pool));
   printer.addFrills("{:<8} {:>7} {:>8} {:>8} {:>9} {:>9} {:>9} {:<7} {:<7}", "Bank/",
                     "OutAc", "VLAN1", "VLAN2", "OutLIF", "VLAN-Edit", "PCP-DEI", "Drop",
                     "OAM-LIF");
   if (includeSvi) {
      printer.addFrills(" {:>5} {:>5}", "SVI", "SVI");
   }
   if (includeStat) {
      printer.addFrills(" {:>7}{:>8}", "Stat-", "Object  ");
   }
   printer.addFrills("\n{:<8} {:>7} {:>8} {:>8} {:>9} {:>9} {:>9} {:<7} {:<7}", "Offset",
                     "", "(outer)", "(inner)", "Profile", "Profile", "Profile", "", "");
   if (includeSvi) {
      printer.addFrills(" {:>5} {:>5}", "VLAN", "Users");
   }
   if (includeStat) {
      printer.addFrills(" {:>7}{:>8}", "ID", " Command");
   }
   printer.addFrills("\n-------- ------- -------- -------- --------- "
                     "--------- --------- ------- -------");
   if (includeSvi) {
      printer.addFrills(" ----- -----");
   }
   if (includeStat) {
      printer.addFrills(" ------- -------");
   }
   printer.addFrills("\n");
}

void showEedbOutAcEntry(clitext::Printer& printer, const OutAcReportInputs& inputs,
                        Hardware::Zelk::FapId fapId, OutAcIndex index,
                        const OutAcReportTable& table, bool includeSvi,
                        bool includeStat) {
   const OutAcEntryWords words = table.entryWords(index);
   if (commandsTrace().enabled(7)) {
      commandsTrace().trace(7,
                            "showEedbOutAcEntry: fapId {} fapType {} acEntry index {} "
                            "words 0x{:08x} 0x{:08x}",
                            fapId,
                            static_cast<unsigned>(fapTypeOf(*inputs.zelkStatus, fapId)),
                            index, words.word1, words.word2);
   }
   printer.startDictEntry(clitext::IntAttrInfo("", index));
   const std::int32_t bank = table.bank();
   // The index is unsigned: as a signed number it would turn negative above
   // 2^31. The out-LIF value may pass 32 bits and is printed whole.
   const std::uint64_t outLif = std::uint64_t{table.outlifBase()} + index;
   fmt::basic_memory_buffer<char, 32> bankOffset;
   fmt::format_to(std::back_inserter(bankOffset), "{}/{}", bank, index);
   fmt::basic_memory_buffer<char, 32> outAcHex;
   fmt::format_to(std::back_inserter(outAcHex), "0x{:x}", outLif);
   printer.addAttributes(
       "{:<8} {:>7} {:>8} {:>8} {:>9} {:>9} {:>9} {:<7} {:<7}",
       clitext::StringAttrInfo("bankOffset", {bankOffset.data(), bankOffset.size()}),
       clitext::StringAttrInfo("outAcHexStr", {outAcHex.data(), outAcHex.size()}),
       clitext::IntAttrInfo("vid1", vid1Field.of(words)),
       clitext::IntAttrInfo("vid2", vid2Field.of(words)),
       clitext::IntAttrInfo("outlifProfileId", outlifProfileIdField.of(words)),
       clitext::IntAttrInfo("vlanEditProfileId", vlanEditProfileIdField.of(words)),
       clitext::IntAttrInfo("pcpDeiProfileId", pcpDeiProfileIdField.of(words)),
       clitext::BoolAttrInfo("dropAction", dropActionField.of(words) != 0),
       clitext::BoolAttrInfo("oamLif", oamLifField.of(words) != 0));
   printer.addAttributesJson(
       clitext::IntAttrInfo("bank", bank), clitext::IntAttrInfo("offset", index),
       clitext::IntAttrInfo("outAcIndex", static_cast<std::int64_t>(outLif)));
   if (includeSvi && inputs.svi) {
      printer.addAttributes(
          " {:>5} {:>5}",
          clitext::IntAttrInfo("sviVlan", inputs.svi->sviVlan(index, fapId)),
          clitext::IntAttrInfo("sviUsers", inputs.svi->sviUsers(index, fapId)));
   }
   if (includeStat) {
      printer.addAttributes(
          " {:>7} {:>7}",
          clitext::IntAttrInfo("statObjectId", statObjectIdField.of(words)),
          clitext::IntAttrInfo("statObjectCmd", statObjectCmdField.of(words)));
   }
   printer.endDictEntry();
   printer.addFrills("\n");
}

// The first FAP of every entry of one pool's table, one byte per entry, so
// that each FAP's rows are found without reading the entries again. A table
// whose indexes lie below a bound that a shadow can have keeps the bytes by
// index; any other keeps them in index order beside the indexes.
class PoolFirstFaps {
public:
   explicit PoolFirstFaps(const OutAcReportTable& table) {
      const auto bound = table.indexBound();
      byIndex_ = bound && *bound <= denseIndexesMax;
      if (byIndex_) {
         firstFaps_.assign(*bound, SchanAccel::FapId::null);
      }
      table.indicesVisit([&](OutAcIndex index) {
         const SchanAccel::FapId fap = table.entryFirstFap(index);
         if (byIndex_) {
            firstFaps_[index] = fap.value();
         } else {
            firstFaps_.push_back(fap.value());
            indices_.push_back(index);
         }
         present_.fapIs(fap, true);
      });
      firstFaps_.shrink_to_fit();
      indices_.shrink_to_fit();
   }

   // The first row of `fap` at or after `position`, and the position after
   // it; none once the FAP has no more rows.
   struct Row {
      OutAcIndex index;
      std::size_t next;
   };
   std::optional<Row> rowFrom(SchanAccel::FapId fap, std::size_t position) const {
      if (!present_.fap(fap) || position >= firstFaps_.size()) {
         return std::nullopt;
      }
      const auto* begin = firstFaps_.data();
      const auto* at = static_cast<const std::uint8_t*>(
          std::memchr(begin + position, fap.value(), firstFaps_.size() - position));
      if (!at) {
         return std::nullopt;
      }
      const auto found = static_cast<std::size_t>(at - begin);
      return Row{byIndex_ ? static_cast<OutAcIndex>(found) : indices_[found], found + 1};
   }

private:
   static constexpr OutAcIndex denseIndexesMax = SchanAccel::TableWriteCmd::maxIndex + 1;

   bool byIndex_ = false;
   std::vector<std::uint8_t> firstFaps_;
   // Without a bound, the index of each position.
   std::vector<OutAcIndex> indices_;
   SchanAccel::Fapmask present_;
};

} // namespace

std::string_view stringValue(OutAcPool pool) noexcept {
   static constexpr std::array<std::string_view, outAcPoolCount> names = {
       "outAcPool0", "outAcPool1", "outAcPool2"};
   return pool < names.size() ? names[pool] : "outAcPoolInvalid";
}

std::optional<std::vector<std::string_view>>
showEedbOutAcFapNames(std::string_view command) {
   std::vector<std::string_view> names;
   bool named = false;
   std::size_t start = 0;
   while (start < command.size()) {
      const auto comma = command.find(',', start);
      const std::string_view token =
          command.substr(start, comma == std::string_view::npos ? comma : comma - start);
      start = comma == std::string_view::npos ? command.size() : comma + 1;
      // "fapName:" after other characters (a blank after the comma, the
      // command word with a blank instead of a comma) still names the FAP
      // after it: an operator who asked for one FAP never gets them all.
      const auto tag = token.find(fapNameTag);
      if (tag == std::string_view::npos) {
         continue;
      }
      commandsTrace().trace(7, "Found a fap {}", token);
      named = true;
      names.push_back(token.substr(tag + fapNameTag.size()));
   }
   if (!named) {
      return std::nullopt;
   }
   return names;
}

SchanAccel::Fapmask showEedbOutAcFapmask(std::string_view command,
                                         const Hardware::Zelk::Status& zelkStatus) {
   const auto names = showEedbOutAcFapNames(command);
   if (!names) {
      return allFaps();
   }
   SchanAccel::Fapmask mask;
   for (const std::string_view name : *names) {
      const auto it = zelkStatus.fapNameToId().find(Velto::String(name));
      if (it != zelkStatus.fapNameToId().end()) {
         mask.fapIs(SchanAccel::FapId(it->second), true);
      }
   }
   return mask;
}

SchanAccel::Fapmask allFaps() noexcept {
   SchanAccel::Fapmask mask;
   for (std::uint32_t id = SchanAccel::FapId::min; id < SchanAccel::FapId::null; ++id) {
      mask.fapIs(SchanAccel::FapId(id), true);
   }
   return mask;
}

SchanAccel::FapId firstFap(const SchanAccel::Fapmask& mask) noexcept {
   for (std::uint32_t id = SchanAccel::FapId::min; id < SchanAccel::FapId::null; ++id) {
      if (mask.fap(SchanAccel::FapId(id))) {
         return SchanAccel::FapId(id);
      }
   }
   return {};
}

std::string fapmaskString(const SchanAccel::Fapmask& mask) {
   std::string text = "{";
   for (std::uint32_t id = SchanAccel::FapId::min; id < SchanAccel::FapId::null; ++id) {
      if (mask.fap(SchanAccel::FapId(id))) {
         fmt::format_to(std::back_inserter(text), "{}{}", text.size() > 1 ? "," : "", id);
      }
   }
   return text + "}";
}

struct OutAcReportWriter::State {
   enum class Step { begin, nextFap, nextPool, rows, finished };

   State(clitext::Printer& p, const SchanAccel::Fapmask& mask, OutAcReportInputs in)
       : printer(p)
       , fapmask(mask)
       , inputs(std::move(in)) {}

   // Without a chip status no FAP has a name, and nothing is listed.
   const Hardware::Zelk::Status& status() const {
      static const Hardware::Zelk::Status noStatus;
      return inputs.zelkStatus ? *inputs.zelkStatus : noStatus;
   }

   clitext::Printer& printer;
   const SchanAccel::Fapmask fapmask;
   const OutAcReportInputs inputs;
   // Built on first use and kept for the report: each pool's table is read
   // once for all FAPs.
   std::array<std::optional<PoolFirstFaps>, outAcPoolCount> firstFaps;
   Step step = Step::begin;
   std::uint32_t id = SchanAccel::FapId::min;
   std::string_view fapName;
   bool jericho2 = false;
   OutAcPool pool = 0;
   const OutAcReportTable* table = nullptr;
   std::size_t position = 0;
};

OutAcReportWriter::OutAcReportWriter(clitext::Printer& printer,
                                     const SchanAccel::Fapmask& fapmask,
                                     OutAcReportInputs inputs)
    : state_(std::make_unique<State>(printer, fapmask, std::move(inputs))) {}

OutAcReportWriter::~OutAcReportWriter() = default;

bool OutAcReportWriter::rowsWrite(std::size_t rowsMax) {
   State& st = *state_;
   clitext::Printer& printer = st.printer;
   using Step = State::Step;
   for (;;) {
      switch (st.step) {
      case Step::begin:
         commandsTrace().trace(7, "fapmask {}", fapmaskString(st.fapmask));
         printer.startDict("faps");
         st.step = Step::nextFap;
         break;
      case Step::nextFap: {
         while (st.id < SchanAccel::FapId::null &&
                !st.fapmask.fap(SchanAccel::FapId(st.id))) {
            ++st.id;
         }
         if (st.id >= SchanAccel::FapId::null) {
            printer.endDict();
            printer.addFrills("\n");
            st.step = Step::finished;
            break;
         }
         const auto fapId = static_cast<Hardware::Zelk::FapId>(st.id);
         commandsTrace().trace(7, "fapId {}", fapId);
         st.fapName = fapNameOf(st.status(), fapId);
         if (st.fapName.empty()) {
            ++st.id;
            break;
         }
         printer.startDictEntry(clitext::StringAttrInfo("", st.fapName));
         st.jericho2 = fapTypeOf(st.status(), fapId) == Hardware::Zelk::fapTypeJericho2_;
         printer.startDict("pools");
         st.pool = 0;
         st.step = Step::nextPool;
         break;
      }
      case Step::nextPool: {
         if (st.pool >= outAcPoolCount) {
            printer.endDict();
            printer.endDictEntry();
            ++st.id;
            st.step = Step::nextFap;
            break;
         }
         const OutAcPool pool = st.pool;
         if (pool == outAcPoolSviEgress && !st.inputs.svi) {
            commandsTrace().trace(7, "SVI SM not initialized, bypassing {}", pool);
            ++st.pool;
            break;
         }
         if (st.jericho2 && pool != 0) {
            commandsTrace().trace(7, "Pool not supported for J2, bypassing {}", pool);
            ++st.pool;
            break;
         }
         // A pool that was never registered (pool 1 on every chip) has no
         // table to read.
         st.table = st.inputs.table ? st.inputs.table(pool) : nullptr;
         if (!st.table) {
            commandsTrace().trace(7, "No EEDB AC table, bypassing {}", pool);
            ++st.pool;
            break;
         }
         showEedbOutAcHeader(printer, st.fapName,
                             static_cast<Hardware::Zelk::FapId>(st.id), pool,
                             pool == outAcPoolSviEgress, st.jericho2);
         printer.startDictEntry(clitext::StringAttrInfo("", stringValue(pool)));
         printer.startDict("outAcIndices");
         if (!st.firstFaps[pool]) {
            st.firstFaps[pool].emplace(*st.table);
         }
         st.position = 0;
         st.step = Step::rows;
         break;
      }
      case Step::rows: {
         const SchanAccel::FapId fap(st.id);
         const bool includeSvi = st.pool == outAcPoolSviEgress;
         for (;;) {
            const auto row = st.firstFaps[st.pool]->rowFrom(fap, st.position);
            if (!row) {
               break;
            }
            if (rowsMax == 0) {
               return false;
            }
            --rowsMax;
            showEedbOutAcEntry(printer, st.inputs,
                               static_cast<Hardware::Zelk::FapId>(st.id), row->index,
                               *st.table, includeSvi, st.jericho2);
            st.position = row->next;
         }
         printer.endDict();
         printer.endDictEntry();
         printer.addFrills("\n");
         ++st.pool;
         st.step = Step::nextPool;
         break;
      }
      case Step::finished:
         return true;
      }
   }
}

void outAcReportWrite(clitext::Printer& printer, const SchanAccel::Fapmask& fapmask,
                      const OutAcReportInputs& inputs) {
   OutAcReportWriter(printer, fapmask, inputs)
       .rowsWrite(std::numeric_limits<std::size_t>::max());
}

namespace {

// A pool's table shadow with the bank its entry in the EEDB AC info gives.
class ShadowPoolTable : public OutAcReportTable {
public:
   ShadowPoolTable(const SchanAccel::HwTableBase& table, EedbBank bank)
       : table_(table)
       , bank_(bank) {}
   // The bank prints as the signed number it is on the chip.
   std::int32_t bank() const override { return static_cast<std::int32_t>(bank_); }
   std::uint32_t outlifBase() const override {
      return Hardware::ZelkTunnel::outlifBase(bank_);
   }
   void indicesVisit(const std::function<void(OutAcIndex)>& visit) const override {
      for (OutAcIndex index = 0; index < table_.capacity(); ++index) {
         if (table_.valid(index)) {
            visit(index);
         }
      }
   }
   OutAcEntryWords entryWords(OutAcIndex index) const override {
      const auto entry = table_.entry(index);
      return {eedbAcEntryFapmask(entry),
              eedbAcEntryWord(entry, EedbAcEntryLayout::word1Offset),
              eedbAcEntryWord(entry, EedbAcEntryLayout::word2Offset)};
   }
   std::optional<OutAcIndex> indexBound() const override { return table_.capacity(); }
   SchanAccel::FapId entryFirstFap(OutAcIndex index) const override {
      return eedbAcEntryFirstFap(table_.entry(index));
   }

private:
   const SchanAccel::HwTableBase& table_;
   EedbBank bank_;
};

// The SVI columns of an SVI state machine that keeps no SVI-egress counter
// key map (the stand-in's): every key reads the map's default row and has no
// users. A state machine that keeps one answers them itself.
class SviColumns : public OutAcReportSvi {
public:
   std::uint16_t sviVlan(OutAcIndex, Hardware::Zelk::FapId) const override { return 0; }
   std::uint32_t sviUsers(OutAcIndex, Hardware::Zelk::FapId) const override { return 0; }
};

} // namespace

// What one report reads: each pool's table, held for the report, and the SVI
// columns.
class OutAcReportSources {
public:
   explicit OutAcReportSources(const ShowEedbOutAcCommandHandler& handler) {
      // Pool 1 is never registered, and a pool may be registered without a
      // table: neither is listed.
      for (OutAcPool pool = 0; pool < outAcPoolCount && handler.eedbAcInfo(); ++pool) {
         const auto entry = handler.eedbAcInfo()->acInfo(pool);
         if (entry && entry->table()) {
            held_[pool] = entry->table();
            tables_[pool].emplace(*entry->table(), entry->bank());
         }
      }
      inputs_.zelkStatus = handler.zelkStatus().ptr();
      inputs_.table = [this](OutAcPool pool) -> const OutAcReportTable* {
         return pool < tables_.size() && tables_[pool] ? &*tables_[pool] : nullptr;
      };
      const auto* sviColumns = dynamic_cast<const OutAcReportSvi*>(handler.sviSm().ptr());
      inputs_.svi = sviColumns ? sviColumns : handler.sviSm() ? &svi_ : nullptr;
   }
   OutAcReportSources(const OutAcReportSources&) = delete;
   OutAcReportSources& operator=(const OutAcReportSources&) = delete;
   const OutAcReportInputs& inputs() const noexcept { return inputs_; }

private:
   std::array<Velto::Ptr<ZelkEedbAcTable>, outAcPoolCount> held_;
   std::array<std::optional<ShadowPoolTable>, outAcPoolCount> tables_;
   const SviColumns svi_;
   OutAcReportInputs inputs_;
};

// A report whose answer the command server waits for: a bounded number of
// rows per turn of the event loop, so that other clients, timers and
// reactions run between the turns. The handler owns it; it goes with the
// handler, and ends itself once written or once nobody takes the rest.
class OutAcReportJob {
public:
   // About one streamed portion of the printer per turn.
   static constexpr std::size_t rowsPerTurn = 1024;

   OutAcReportJob(ShowEedbOutAcCommandHandler& handler,
                  Velto::Ptr<Agent::AgentAsyncCommandRequestSm> answer,
                  std::uint32_t outputFormat, Velto::Ptr<ShowEedbOutAcInfo> info)
       : handler_(handler)
       , answer_(std::move(answer))
       , info_(std::move(info))
       , sources_(handler)
       , printer_(static_cast<int>(answer_->socket()), outputFormat)
       , writer_(printer_, info_ ? info_->fapmask() : SchanAccel::Fapmask(),
                 sources_.inputs())
       , turn_(answer_->loop(), [this] { handleTurn(); }) {
      printer_.start();
      turn_.timeIs(answer_->loop().clock()->now());
   }
   OutAcReportJob(const OutAcReportJob&) = delete;
   OutAcReportJob& operator=(const OutAcReportJob&) = delete;
   // However it ends, the answer ends with it: the client gets what was
   // written, never a connection left waiting. The request's record goes
   // too, interrupted or not; the map has let go of this report by now.
   ~OutAcReportJob() {
      turn_.cancel();
      answer_->answerDoneIs();
      handler_.showInfoRelease(answer_->socket(), info_);
   }

private:
   void handleTurn() {
      const std::uint32_t socket = answer_->socket();
      if (answer_->abandoned()) {
         commandsTrace().traceText(0, "handleCommand: sigint exception");
         handler_.showReportDel(socket);
         return;
      }
      try {
         if (!writer_.rowsWrite(rowsPerTurn)) {
            answer_->answerGrew();
            turn_.timeIs(answer_->loop().clock()->now());
            return;
         }
         commandsTrace().traceText(7, "Done, cleaning up.");
         printer_.end();
      } catch (const clitext::SigIntException&) {
         commandsTrace().traceText(0, "handleCommand: sigint exception");
      } catch (const std::exception& e) {
         // What the dispatch answers for a handler that fails within its call.
         Agent::commandSocketWrite(
             socket, fmt::format("{}command failed: {}\n", Agent::errorAnswer, e.what()));
      }
      handler_.showReportDel(socket);
   }

   ShowEedbOutAcCommandHandler& handler_;
   const Velto::Ptr<Agent::AgentAsyncCommandRequestSm> answer_;
   const Velto::Ptr<ShowEedbOutAcInfo> info_;
   const OutAcReportSources sources_;
   clitext::Printer printer_;
   OutAcReportWriter writer_;
   Orv::Timer turn_;
};

void ShowEedbOutAcCommandHandler::showEedbOutAc(std::uint32_t socket,
                                                std::uint32_t outputFormat) {
   commandsTrace().traceText(7, "showEedbOutAc");
   const Velto::Ptr<ShowEedbOutAcInfo> info = showInfo(socket);
   const SchanAccel::Fapmask fapmask = info ? info->fapmask() : SchanAccel::Fapmask();
   // A server that waits for the answer gets it a part per turn; whoever
   // collects it as the call returns gets it whole within the call.
   if (auto answer = Agent::commandAnswerDefer(socket)) {
      // A report still being written for this descriptor number ends first,
      // so that it cannot take this request's record along.
      showReportDel(socket);
      std::unique_ptr<OutAcReportJob, OutAcReportJobEnd> job(
          new OutAcReportJob(*this, std::move(answer), outputFormat, info));
      showReport_.emplace(socket, std::move(job));
      return;
   }
   // An interrupted report leaves from within a call to the printer; the
   // record goes on that way out as on the last step.
   struct Release {
      ShowEedbOutAcCommandHandler& handler;
      std::uint32_t socket;
      const Velto::Ptr<ShowEedbOutAcInfo>& info;
      ~Release() { handler.showInfoRelease(socket, info); }
   } release{*this, socket, info};
   const OutAcReportSources sources(*this);
   clitext::Printer printer(static_cast<int>(socket), outputFormat);
   printer.start();
   outAcReportWrite(printer, fapmask, sources.inputs());
   commandsTrace().traceText(7, "Done, cleaning up.");
   printer.end();
   // The socket stays open: the command server that lent it closes it once
   // the answer is sent, which ends the answer for the client.
}

void OutAcReportJobEnd::operator()(OutAcReportJob* job) const noexcept {
   delete job;
}

void ShowEedbOutAcCommandHandler::showReportDel(std::uint32_t socket) {
   // Released after the map lets go of it: a report ends itself from its own
   // turn, which the loop keeps alive for the call.
   std::unique_ptr<OutAcReportJob, OutAcReportJobEnd> ended;
   if (const auto it = showReport_.find(socket); it != showReport_.end()) {
      ended = std::move(it->second);
      showReport_.erase(it);
   }
}

} // namespace Hardware::ZelkTunnel

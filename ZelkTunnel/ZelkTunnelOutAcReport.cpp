#include "ZelkTunnel/ZelkTunnelOutAcReport.h"

#include "Agent/AgentCommand.h"
#include "Orv/Activity.h"
#include "Orv/Trace.h"
#include "Siblings/EedbAcEntry.h"
#include "Siblings/ProbeTables.h"
#include "ZelkTunnel/ZelkTunnelCommands.h"
#include "generated/Lif.OutAcStatus.h"
#include "generated/Svi.SviEgressCounterHwKeyMapTable.h"
#include "generated/Svi.SwitchVirtualInterfaceSm.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <map>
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
   constexpr std::uint32_t of(const OutAcContentKey& k) const noexcept {
      return ((secondWord ? k.word2 : k.word1) >> shift) & ((1u << width) - 1);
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
                        Hardware::Zelk::FapId fapId, const OutAcEntry& entry,
                        const OutAcReportTable& table, bool includeSvi,
                        bool includeStat) {
   const OutAcIndex index = entry.index;
   const OutAcContentKey& words = entry.key;
   if (commandsTrace().enabled(7)) {
      commandsTrace().trace(
          7,
          "showEedbOutAcEntry: fapId {} fapType {} acEntry index {} "
          "pool {} words 0x{:08x} 0x{:08x} faps {}",
          fapId, static_cast<unsigned>(fapTypeOf(*inputs.zelkStatus, fapId)), index,
          words.pool, words.word1, words.word2, fapmaskString(words.fapmask));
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
   Step step = Step::begin;
   std::uint32_t id = SchanAccel::FapId::min;
   std::string_view fapName;
   bool jericho2 = false;
   OutAcPool pool = 0;
   const OutAcReportTable* table = nullptr;
   // The rows of the FAP and pool being written, by ascending index, and the
   // next one to write.
   std::map<OutAcIndex, OutAcContentKey> rows;
   std::map<OutAcIndex, OutAcContentKey>::const_iterator next;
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
         // The status has no index by FAP or pool: one walk of it for each
         // printed FAP and pool. An index that two entries share gives one row.
         st.rows.clear();
         if (st.inputs.status) {
            const SchanAccel::FapId fap(st.id);
            for (const auto& [key, entry] : st.inputs.status->acEntry()) {
               if (key.pool == pool && firstFap(key.fapmask) == fap) {
                  st.rows.insert_or_assign(entry.index, key);
               }
            }
         }
         st.next = st.rows.begin();
         st.step = Step::rows;
         break;
      }
      case Step::rows: {
         const bool includeSvi = st.pool == outAcPoolSviEgress;
         for (; st.next != st.rows.end(); ++st.next) {
            if (rowsMax == 0) {
               return false;
            }
            // Looked up again by its key: an entry gone since the walk (the
            // loop ran between two parts) is not listed.
            const auto entry = st.inputs.status->acEntry(st.next->second);
            if (!entry) {
               continue;
            }
            --rowsMax;
            showEedbOutAcEntry(printer, st.inputs,
                               static_cast<Hardware::Zelk::FapId>(st.id), *entry,
                               *st.table, includeSvi, st.jericho2);
         }
         st.rows.clear();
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

// A pool's bank, as its entry in the EEDB AC info gives it.
class PoolBank : public OutAcReportTable {
public:
   explicit PoolBank(EedbBank bank)
       : bank_(bank) {}
   // The bank prints as the signed number it is on the chip.
   std::int32_t bank() const override { return static_cast<std::int32_t>(bank_); }
   std::uint32_t outlifBase() const override {
      return Hardware::ZelkTunnel::outlifBase(bank_);
   }

private:
   EedbBank bank_;
};

// The SVI columns from the SVI state machine: the VLAN of the counter key's
// row in its counter key map, users from its per-key counts.
class SviColumns : public OutAcReportSvi {
public:
   explicit SviColumns(const SwitchVirtualInterfaceSm& sm)
       : sm_(sm) {}
   std::uint16_t sviVlan(OutAcIndex index, Hardware::Zelk::FapId fapId) const override {
      const auto table = sm_.sviEgressCounterHwKeyMapTable();
      if (!table) {
         return Hardware::Zelk::SviEgressCounterKeyMap::defaultRow().vlanId;
      }
      try {
         return table->row({index, fapId}).vlanId;
      } catch (const Velto::CorruptionDetectedException& e) {
         // The table deals with its corruption; the row reads as the default
         // and the report goes on.
         table->doCorruptionDetected(e.msg());
         return Hardware::Zelk::SviEgressCounterKeyMap::defaultRow().vlanId;
      }
   }
   std::uint32_t sviUsers(OutAcIndex index, Hardware::Zelk::FapId fapId) const override {
      const auto counts = sm_.counterHwKeyCount();
      const auto it = counts.find({index, fapId});
      return it == counts.end() ? 0 : it->second;
   }

private:
   const SwitchVirtualInterfaceSm& sm_;
};

} // namespace

// What one report reads: each pool's table, held for the report, and the SVI
// columns.
class OutAcReportSources {
public:
   explicit OutAcReportSources(const ShowEedbOutAcCommandHandler& handler)
       : status_(handler.status())
       , sviSm_(handler.sviSm()) {
      // Pool 1 is never registered, and a pool may be registered without a
      // table: neither is listed.
      for (OutAcPool pool = 0; pool < outAcPoolCount && handler.eedbAcInfo(); ++pool) {
         const auto entry = handler.eedbAcInfo()->acInfo(pool);
         if (entry && entry->table()) {
            banks_[pool].emplace(entry->bank());
         }
      }
      inputs_.zelkStatus = handler.zelkStatus().ptr();
      inputs_.status = status_.ptr();
      inputs_.table = [this](OutAcPool pool) -> const OutAcReportTable* {
         return pool < banks_.size() && banks_[pool] ? &*banks_[pool] : nullptr;
      };
      if (sviSm_) {
         svi_.emplace(*sviSm_);
         inputs_.svi = &*svi_;
      }
   }
   OutAcReportSources(const OutAcReportSources&) = delete;
   OutAcReportSources& operator=(const OutAcReportSources&) = delete;
   const OutAcReportInputs& inputs() const noexcept { return inputs_; }

private:
   // Held for the report, which may outlast a turn of the loop.
   const Velto::Ptr<const OutAcStatus> status_;
   const Velto::Ptr<const SwitchVirtualInterfaceSm> sviSm_;
   std::array<std::optional<PoolBank>, outAcPoolCount> banks_;
   std::optional<SviColumns> svi_;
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
   // The answer stays with the command server that lent its buffer: the
   // server sends it with its end line, which ends the answer for the client.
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

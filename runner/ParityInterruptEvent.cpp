#include "ParityInterruptEvent.h"

#include "Counted.h"
#include "Interrupts/Interrupts.h"
#include "Play.h"
#include "ScenarioReader.h"
#include "SchanAccel/HwTable.h"
#include "Siblings/ScenarioHooks.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>

namespace Runner {

namespace {

constexpr const char* interruptStatusPath = "hardware/zelk/interrupt/fap";

// The chips' documents number interrupts in hexadecimal, which JSON has no
// numbers for: "0x13b20" or 80672.
std::uint32_t readInterruptId(const ScenarioReader& r, const nlohmann::json& v,
                              const std::string& at) {
   if (!v.is_string()) {
      return static_cast<std::uint32_t>(r.unsignedInt(v, at, 0xffffffffu));
   }
   const std::string s = v.get<std::string>();
   const bool hex = s.size() > 2 && s.size() <= 10 && s[0] == '0' &&
                    (s[1] == 'x' || s[1] == 'X') &&
                    std::all_of(s.begin() + 2, s.end(), [](char c) {
                       return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                    });
   if (!hex) {
      r.fail(at, fmt::format("'{}' is not an interrupt id: a number, or up to eight "
                             "hexadecimal digits after \"0x\"",
                             s));
   }
   return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16));
}

ParityInterrupt readParityInterrupt(const ScenarioReader& r, const nlohmann::json& v,
                                    const std::string& at, const Scenario&) {
   r.object(v, at, {"id", "fap"});
   r.requireKeys(v, at, {"id", "fap"});
   // Any FAP name: the chip may report one the agent does not know.
   return ParityInterrupt{readInterruptId(r, v["id"], at + "/id"),
                          r.string(v["fap"], at + "/fap")};
}

// Only while a timeline plays is there anywhere to judge the repair.
void raiseParityInterrupt(const EventPlayer& p, const TimedEvent& ev) {
   if (p.parityRepairs) {
      p.parityRepairs->raise(ev);
   }
}

} // namespace

const EventKind parityInterruptEvent =
    eventKindOf<&TimedEvent::parityInterrupt, readParityInterrupt, raiseParityInterrupt>(
        "parityInterrupt");

// What an interrupt's repair is judged by once the rings are drained.
struct ParityRepairs::Check {
   double at = 0;
   std::optional<std::uint8_t> fap;   // the reporting FAP, when the chip has it
   std::vector<std::uint32_t> tables; // written to it, in the order enqueued
   std::map<std::uint8_t, Hardware::ZelkTunnel::HwTableAccessBase::SimulatedTable> before;
   double deadline = 0;
};

ParityRepairs::ParityRepairs(EventPlayer& player)
    : player_(player)
    , turn_([this] { watch(); }) {
   player_.parityRepairs = this;
}

ParityRepairs::~ParityRepairs() {
   player_.parityRepairs = nullptr;
}

bool ParityRepairs::judged() const noexcept {
   return next_ == checks_.size();
}

void ParityRepairs::raise(const TimedEvent& ev) {
   const ParityInterrupt& pi = *ev.parityInterrupt;
   const auto& s = player_.scenario;
   const auto status =
       player_.em.getEntity<Zelk::Interrupts::ZelkInterruptStatus>(interruptStatusPath);
   const auto hw = scenarioHardware(player_);
   if (!status || !hw) {
      player_.notPlayed(
          ev, status
                  ? std::string("no hardware-access object; the interrupt is not raised")
                  : fmt::format("no interrupt status at {}; the interrupt is not raised",
                                interruptStatusPath));
      return;
   }
   fmt::print(player_.out, "[{:.3f}s] parity interrupt {:#x} on FAP {}\n", ev.at, pi.id,
              pi.fap);
   const auto clock = Orv::activityManager()->clock();
   Check check{ev.at, fapIdNamed(s, pi.fap), {}, *hw->hardware, 0};
   std::vector<std::size_t> queued;
   for (const auto& ring : hw->rings) {
      queued.push_back(ring.config ? ring.config->queuedBatches().size() : 0);
   }
   status->interruptRaisedIs({pi.fap, Zelk::Interrupts::ZelkInterruptId(pi.id)},
                             clock->now());

   bool any = false;
   for (std::size_t r = 0; r < hw->rings.size(); ++r) {
      if (hw->rings[r].config) {
         any = noteEnqueued(*hw, hw->rings[r].config, queued[r], check) || any;
      }
   }
   if (!any) {
      fmt::print(player_.out, "  the repair enqueued nothing\n");
   }
   check.deadline = clock->now() + 1.0;
   checks_.push_back(std::move(check));
   if (!turn_.pending()) {
      turn_.timeIs(clock->now());
   }
}

bool ParityRepairs::noteEnqueued(const Hardware::ZelkTunnel::ScenarioHardware& hw,
                                 const Velto::Ptr<SchanAccel::CmdRingConfig>& ring,
                                 std::size_t first, Check& check) const {
   const auto& batches = ring->queuedBatches();
   if (batches.size() <= first) {
      return false;
   }
   const auto& cmds = ring->queuedCmds();
   const auto payload = ring->queuedPayload();
   std::optional<std::pair<std::uint32_t, std::uint8_t>> run;
   std::size_t count = 0;
   const auto flush = [&] {
      if (run) {
         fmt::print(player_.out, "  enqueued on {}: table {}, {} for {}\n", ring->name(),
                    tableLabel(hw, run->first), counted(count, "command", "commands"),
                    fapLabel(player_.scenario, run->second));
         if (check.fap == run->second &&
             std::find(check.tables.begin(), check.tables.end(), run->first) ==
                 check.tables.end()) {
            check.tables.push_back(run->first);
         }
      }
      count = 0;
   };
   for (std::size_t b = first; b < batches.size(); ++b) {
      const auto& batch = batches[b];
      const auto bytes = payload.subspan(batch.payloadFirst, batch.payloadBytes);
      for (std::size_t c = batch.firstCmd; c < batch.firstCmd + batch.count; ++c) {
         const auto w = SchanAccel::TableWriteCmd::decoded(bytes, cmds[c]);
         const std::pair key{w.tableId, w.fap.value()};
         if (run != key) {
            flush();
            run = key;
         }
         ++count;
      }
   }
   flush();
   return true;
}

void ParityRepairs::watch() {
   const double now = Orv::activityManager()->clock()->now();
   const bool drained = player_.hooks->ringsDrained();
   while (next_ < checks_.size()) {
      const Check& check = checks_[next_];
      if (drained) {
         judge(check);
      } else if (now >= check.deadline) {
         fmt::print(player_.out, "  [{:.3f}s] rings not drained within a second\n",
                    check.at);
      } else {
         break;
      }
      ++next_;
      player_.flushTraces();
   }
   if (!judged()) {
      turn_.timeIs(now);
   }
}

// Whether the reporting FAP holds each table the repair wrote exactly as its
// shadow does, and whether any other FAP was written.
void ParityRepairs::judge(const Check& check) const {
   const auto& s = player_.scenario;
   const auto hw = scenarioHardware(player_);
   if (!hw) {
      return;
   }
   const auto& hardware = *hw->hardware;
   for (const std::uint32_t id : check.tables) {
      const auto* table = tableWithId(*hw, id);
      if (!table) {
         continue;
      }
      static const Hardware::ZelkTunnel::HwTableAccessBase::SimulatedTable none;
      const auto it = hardware.find(*check.fap);
      const auto& held = it == hardware.end() ? none : it->second;
      std::size_t matching = 0;
      std::size_t differing = 0;
      for (const auto& [key, bytes] : held) {
         if (key.first != id) {
            continue;
         }
         // A write past the shadow's end holds nothing the shadow does.
         const auto shadow = key.second < table->capacity()
                                 ? table->entry(key.second)
                                 : std::span<const std::byte>();
         (std::equal(bytes.begin(), bytes.end(), shadow.begin(), shadow.end()) &&
                  !shadow.empty()
              ? matching
              : differing)++;
      }
      // An entry of the shadow that the FAP lacks differs as well.
      const std::size_t valid = table->validCount();
      differing += valid - matching;
      if (differing == 0) {
         fmt::print(player_.out, "  {} table {} equals its shadow ({})\n",
                    fapLabel(s, *check.fap), table->name(),
                    counted(valid, "entry", "entries"));
      } else {
         fmt::print(player_.out, "  {} table {} differs from its shadow in {}\n",
                    fapLabel(s, *check.fap), table->name(),
                    counted(differing, "entry", "entries"));
      }
   }
   std::vector<std::string> written;
   const auto changed = [&](std::uint8_t fap) {
      const auto a = check.before.find(fap);
      const auto b = hardware.find(fap);
      const bool hadNone = a == check.before.end() || a->second.empty();
      const bool hasNone = b == hardware.end() || b->second.empty();
      return hadNone != hasNone || (!hadNone && a->second != b->second);
   };
   std::set<std::uint8_t> faps;
   for (const auto* m : {&check.before, &hardware}) {
      for (const auto& [fap, table] : *m) {
         faps.insert(fap);
      }
   }
   for (const std::uint8_t fap : faps) {
      if (fap != check.fap && changed(fap)) {
         written.push_back(fapLabel(s, fap));
      }
   }
   if (written.empty()) {
      fmt::print(player_.out, "  {}\n",
                 check.fap ? "the other FAPs' tables were not written"
                           : "no FAP's tables were written");
   } else {
      fmt::print(player_.out, "  written as well: {}\n", fmt::join(written, ", "));
   }
}

} // namespace Runner

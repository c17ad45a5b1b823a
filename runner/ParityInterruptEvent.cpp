/*
 * Raises a scenario's parity interrupts and checks whether the repair each one sets off leaves the
 * simulated hardware equal to the table shadows. raise() compares the rings' queues before and
 * after the interrupt to find the repair's commands, and stores a Check with the command counts to
 * wait for. A timer then runs watch(), which takes the checks in order, judging those whose counts
 * are reached and passing over those the wait has given up on. While a check is open the timer is
 * set again; after that the next raise starts it.
 */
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
   // Three to ten characters means one to eight digits after the prefix, which is as much as 32
   // bits hold. "0x13b20" has seven characters and gives 80672.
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

void RingWait::restart(double now, std::uint64_t applied) noexcept {
   applied_ = applied;
   until_ = now + patienceSeconds;
}

bool RingWait::givenUp(double now, std::uint64_t applied) noexcept {
   // Progress since the last call moves the deadline to a second from now. Restarted at 5.0 with
   // 40 applied, a call at 5.5 with 41 moves it to 6.5; if the count is still 41 at 6.5, the wait
   // is over.
   if (applied != applied_) {
      restart(now, applied);
   }
   return now >= until_;
}

// What one interrupt's repair is judged by: the commands it enqueued.
struct ParityRepairs::Check {
   double at = 0;
   std::optional<std::uint8_t> fap;   // the reporting FAP, when the chip has it
   std::vector<std::uint32_t> tables; // written to it, in the order enqueued
   std::set<std::uint8_t> others;     // the other FAPs written
   // Per ring the repair enqueued on: how many commands the ring had
   // carried once the repair's were on it. They are applied once the ring
   // has applied as many.
   std::vector<std::pair<Velto::Ptr<SchanAccel::CmdRingConfig>, std::uint64_t>> ends;
};

// Registers itself with the player, which is how raiseParityInterrupt finds it. The player must
// outlive this object, whose destructor clears the pointer again.
ParityRepairs::ParityRepairs(EventPlayer& player)
    : player_(player)
    , turn_([this] { watch(); }) {
   player_.parityRepairs = this;
}

ParityRepairs::~ParityRepairs() {
   player_.parityRepairs = nullptr;
}

// Checks are not removed once settled; next_ moves past them instead, so reaching the size means
// none is open.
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
   Check check{ev.at, fapIdNamed(s, pi.fap), {}, {}, {}};
   // Queue lengths from before the raise, with 0 for a ring without a config so that the positions
   // match hw->rings. Batches from these lengths on are the repair's, which is why this must come
   // before interruptRaisedIs.
   std::vector<std::size_t> queued;
   for (const auto& ring : hw->rings) {
      queued.push_back(ring.config ? ring.config->queuedBatches().size() : 0);
   }
   const auto clock = Orv::activityManager()->clock();
   status->interruptRaisedIs({pi.fap, Zelk::Interrupts::ZelkInterruptId(pi.id)},
                             clock->now());

   bool any = false;
   for (std::size_t r = 0; r < hw->rings.size(); ++r) {
      if (hw->rings[r].config) {
         // noteEnqueued stands first because || would otherwise skip it once any is true, and the
         // later rings would be missing from the check.
         any = noteEnqueued(*hw, hw->rings[r].config, queued[r], check) || any;
      }
   }
   if (!any) {
      fmt::print(player_.out, "  the repair enqueued nothing\n");
   }
   // Asked before the new check is added, since afterwards judged() would be false. While earlier
   // repairs are open the running wait goes on, so a new interrupt gives stalled rings no extra
   // time.
   if (judged()) {
      wait_.restart(clock->now(), appliedCmds());
   }
   // A repair that enqueued nothing is added too: with no ring to wait for, applied() holds at
   // once and watch() judges it in its turn.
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
   // The first call finds no run yet and only resets the count. When the reporting FAP is not one
   // of the chip's, check.fap is empty and equals no id, so each write is noted under others.
   const auto flush = [&] {
      if (run) {
         fmt::print(player_.out, "  enqueued on {}: table {}, {} for {}\n", ring->name(),
                    tableLabel(hw, run->first), counted(count, "command", "commands"),
                    fapLabel(player_.scenario, run->second));
         if (check.fap == run->second) {
            if (std::find(check.tables.begin(), check.tables.end(), run->first) ==
                check.tables.end()) {
               check.tables.push_back(run->first);
            }
         } else {
            check.others.insert(run->second);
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
         // A new line starts when the table or the FAP changes: two commands for table 7 on FAP 1,
         // then one for table 7 on FAP 2, are printed as a 2 and a 1.
         if (run != key) {
            flush();
            run = key;
         }
         ++count;
      }
   }
   flush();
   // Read after the repair has enqueued. If the ring had carried 40 commands and the repair added
   // 3, its part on this ring is done once 43 are applied.
   check.ends.emplace_back(ring, player_.hooks->ringProgress(*ring).enqueuedCmds);
   return true;
}

bool ParityRepairs::applied(const Check& check) const {
   return std::all_of(check.ends.begin(), check.ends.end(), [&](const auto& end) {
      return player_.hooks->ringProgress(*end.first).appliedCmds >= end.second;
   });
}

std::uint64_t ParityRepairs::appliedCmds() const {
   std::uint64_t applied = 0;
   if (const auto hw = scenarioHardware(player_)) {
      for (const auto& ring : hw->rings) {
         if (ring.config) {
            applied += player_.hooks->ringProgress(*ring.config).appliedCmds;
         }
      }
   }
   return applied;
}

void ParityRepairs::watch() {
   const double now = Orv::activityManager()->clock()->now();
   // One reading serves the whole turn, so once the wait has run out, each later check that is
   // still unapplied is given up in this same turn.
   const std::uint64_t appliedNow = appliedCmds();
   while (next_ < checks_.size()) {
      const Check& check = checks_[next_];
      if (applied(check)) {
         judge(check);
      } else if (wait_.givenUp(now, appliedNow)) {
         fmt::print(player_.out,
                    "  [{:.3f}s] the repair's commands were not applied: the rings "
                    "applied nothing for a second\n",
                    check.at);
      } else {
         // Later repairs are not looked at until this one is settled, even if theirs are applied,
         // which keeps the output in the order raised.
         break;
      }
      ++next_;
      player_.flushOutput();
   }
   if (!judged()) {
      // Due at once, so the event loop calls watch() again. Looping here instead would keep the
      // loop from running anything else.
      turn_.timeIs(now);
   }
}

// Whether the reporting FAP holds each table the repair wrote exactly as its
// shadow does, and which other FAPs the repair's commands wrote.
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
      // Stands in for a FAP the simulated hardware has no record of, which then counts as holding
      // no entries.
      static const Hardware::ZelkTunnel::HwTableAccessBase::SimulatedTable none;
      // check.tables is filled only by writes that matched check.fap, so within this loop
      // check.fap has a value.
      const auto it = hardware.find(*check.fap);
      const auto& held = it == hardware.end() ? none : it->second;
      std::size_t matching = 0;
      std::size_t differing = 0;
      // The map holds the entries of the FAP's tables together, keyed by table id and then index,
      // so those of other tables are skipped.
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
   for (const std::uint8_t fap : check.others) {
      written.push_back(fapLabel(s, fap));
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

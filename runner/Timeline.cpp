/*
 * Sets one timer per event, then runs the event loop until all have fired and the parity repairs
 * are judged. The timers refer to local variables and to the scenario's events, so both must stay
 * in place until the loop returns.
 */
#include "Timeline.h"

#include "Orv/Activity.h"
#include "ScenarioReader.h"

#include <fmt/format.h>

#include <memory>
#include <vector>

namespace Runner {

namespace {

// A line the runner prints at the event's time ("trace").
const EventKind traceEvent{
    "trace",
    [](const ScenarioReader& r, const nlohmann::json& v, const std::string& at,
       const Scenario&, TimedEvent& e) { e.trace = r.string(v, at); },
    [](const EventPlayer& p, const TimedEvent& e) {
       if (!e.trace.empty()) {
          fmt::print(p.out, "[{:.3f}s] {}\n", e.at, e.trace);
       }
    },
};

// Each event is offered to every kind in this order, so a kind has to pass over events that carry
// nothing for it, as the trace kind does with empty text.
constexpr const EventKind* kinds[] = {
    &traceEvent,          &agentCommandEvent,    &routeStatusEvent,
    &tcamKeyVersionEvent, &shadowEntriesEvent,   &shadowEntryEvent,
    &corruptEntryEvent,   &parityInterruptEvent, &sharedEntriesEvent,
};

} // namespace

std::span<const EventKind* const> eventKinds() {
   return kinds;
}

void playTimeline(EventPlayer& player) {
   auto& loop = Orv::ActivityManager::instance();
   ParityRepairs repairs(player);
   // The clock is read once, so all events share one origin: at a start of 100, events at 0.5 and
   // 2 are due at 100.5 and 102.
   const double start = loop.clock()->now();
   std::size_t pending = player.scenario.timeline.size();
   std::vector<std::unique_ptr<Orv::Timer>> timers;
   for (const auto& ev : player.scenario.timeline) {
      auto t = std::make_unique<Orv::Timer>(loop, [&player, &pending, &ev] {
         for (const EventKind* k : kinds) {
            k->play(player, ev);
         }
         player.flushOutput();
         --pending;
      });
      t->timeIs(start + ev.at);
      timers.push_back(std::move(t));
   }
   if (pending != 0) {
      player.flushOutput();
   }
   loop.runUntil([&] { return pending == 0 && repairs.judged(); });
   player.flushOutput();
}

} // namespace Runner

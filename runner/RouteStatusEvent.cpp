/*
 * Turns the routeStatus key of a timeline entry into a change of the entity at routeStatusPath.
 * The reading half checks the numbers and fills a RouteStatusChange; the playing half takes it
 * from the event, looks the entity up and hands both numbers to a scenario hook. An EventKind ties
 * the two halves to the key and to the field of TimedEvent.
 */
#include "RouteStatusEvent.h"

#include "Play.h"
#include "ScenarioReader.h"
#include "Siblings/ScenarioHooks.h"

#include <fmt/format.h>

namespace Runner {

namespace {

constexpr const char* routeStatusPath = "routing/hardware/route/status";

RouteStatusChange readRouteStatusChange(const ScenarioReader& r, const nlohmann::json& v,
                                        const std::string& at, const Scenario&) {
   r.object(v, at, {"nnRemPrefixLen", "remUpdate"});
   // A key left out keeps its 0, which is still passed to the hook.
   RouteStatusChange change;
   if (v.contains("nnRemPrefixLen")) {
      // 128 is the longest IPv6 prefix, so the bound also makes the cast to 32 bits lossless.
      change.nnRemPrefixLen = static_cast<std::uint32_t>(
          r.unsignedInt(v["nnRemPrefixLen"], at + "/nnRemPrefixLen", 128));
   }
   if (v.contains("remUpdate")) {
      change.remUpdate = static_cast<std::uint32_t>(
          r.unsignedInt(v["remUpdate"], at + "/remUpdate", 0xffffffffu));
   }
   return change;
}

// The agent that restarts on the change ends this process with exit status
// 0, as it would end its own agent process, so everything is written out
// before the change.
void playRouteStatusChange(const EventPlayer& p, const TimedEvent& ev) {
   const auto entity = p.em.getEntity(routeStatusPath);
   const RouteStatusChange& rs = *ev.routeStatus;
   if (!entity || !p.hooks) {
      p.notPlayed(ev, fmt::format("no route status at {}; the change is not played",
                                  routeStatusPath));
      return;
   }
   fmt::print(
       p.out,
       "[{:.3f}s] route status changes: non-nibble-aligned REM prefix length {}, REM "
       "update {}\n",
       ev.at, rs.nnRemPrefixLen, rs.remUpdate);
   std::fflush(p.out);
   if (!p.hooks->routeStatusIs(*entity, rs.nnRemPrefixLen, rs.remUpdate)) {
      p.notPlayed(ev, fmt::format("{} is not a route status; the change is not played",
                                  routeStatusPath));
      return;
   }
   // Reached only when the hook returns true, so this line tells that the change was taken without
   // ending the process.
   fmt::print(p.out, "  the agent stays up\n");
}

} // namespace

const EventKind routeStatusEvent =
    eventKindOf<&TimedEvent::routeStatus, readRouteStatusChange, playRouteStatusChange>(
        "routeStatus");

} // namespace Runner

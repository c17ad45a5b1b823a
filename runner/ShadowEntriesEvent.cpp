#include "ShadowEntriesEvent.h"

#include "Play.h"
#include "ScenarioReader.h"
#include "Siblings/ScenarioHooks.h"

#include <fmt/format.h>

namespace Runner {

namespace {

// Every round is written within one turn of the event loop. A restart test
// needs a writer still busy when it is killed, which a few hundred rounds
// give; more only hold the loop longer.
constexpr std::uint32_t maxRounds = 1000;

ShadowEntries readShadowEntries(const ScenarioReader& r, const nlohmann::json& v,
                                const std::string& at, const Scenario&) {
   r.object(v, at, {"lif", "outAc", "rounds"});
   ShadowEntries entries;
   if (v.contains("lif")) {
      entries.lif =
          static_cast<std::uint32_t>(r.unsignedInt(v["lif"], at + "/lif", 1u << 20));
   }
   if (v.contains("outAc")) {
      entries.outAc =
          static_cast<std::uint32_t>(r.unsignedInt(v["outAc"], at + "/outAc", 1u << 20));
   }
   if (v.contains("rounds")) {
      entries.rounds = static_cast<std::uint32_t>(
          r.unsignedInt(v["rounds"], at + "/rounds", maxRounds));
   }
   return entries;
}

// Each round is reported as it ends, so whoever reads the output knows the
// writing goes on.
void playShadowEntries(const EventPlayer& p, const TimedEvent& ev) {
   const ShadowEntries& se = *ev.shadowEntries;
   for (std::uint32_t round = 0; round < se.rounds; ++round) {
      if (!p.hooks || !p.hooks->shadowEntriesIs(se.lif, se.outAc, round)) {
         p.notPlayed(ev, "no LIF or out-AC shadow; no entries written");
         return;
      }
      fmt::print(p.out,
                 "[{:.3f}s] shadow entries: round {} of {} written ({} LIF, {} out-AC)\n",
                 ev.at, round + 1, se.rounds, se.lif, se.outAc);
      std::fflush(p.out);
   }
}

} // namespace

const EventKind shadowEntriesEvent =
    eventKindOf<&TimedEvent::shadowEntries, readShadowEntries, playShadowEntries>(
        "shadowEntries");

} // namespace Runner

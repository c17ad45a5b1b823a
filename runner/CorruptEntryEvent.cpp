/*
 * Reads a "corruptEntry" value from the scenario and, when the event is played, stores a damaged
 * copy of one table entry for one FAP. The FAP's name is checked against the scenario's chip while
 * reading; the table and the index are checked only at play, against the hardware found then. A
 * check that fails at play is reported through `notPlayed` and changes nothing.
 */
#include "CorruptEntryEvent.h"

#include "Play.h"
#include "ScenarioReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Runner {

namespace {

CorruptEntry readCorruptEntry(const ScenarioReader& r, const nlohmann::json& v,
                              const std::string& at, const Scenario& scenario) {
   r.object(v, at, {"fap", "table", "index"});
   r.requireKeys(v, at, {"fap", "table", "index"});
   CorruptEntry c{r.string(v["fap"], at + "/fap"), r.string(v["table"], at + "/table"),
                  r.tableIndex(v["index"], at + "/index")};
   // Only a FAP of the chip has a copy that can go bad.
   const auto& chip = scenario.chip;
   // A scenario without a chip has no FAPs, so any name is refused.
   const bool known =
       chip && std::any_of(chip->faps.begin(), chip->faps.end(),
                           [&](const ScenarioFap& f) { return f.name == c.fap; });
   if (!known) {
      r.fail(at + "/fap", fmt::format("'{}' is not a FAP of the chip", c.fap));
   }
   return c;
}

void playCorruptEntry(const EventPlayer& p, const TimedEvent& ev) {
   const CorruptEntry& c = *ev.corruptEntry;
   const auto hw = scenarioHardware(p);
   const auto* table = hw ? tableNamed(*hw, c.table) : nullptr;
   const auto fap = fapIdNamed(p.scenario, c.fap);
   // One message covers missing hardware, an unknown table and an unknown FAP.
   if (!table || !fap) {
      p.notPlayed(
          ev, fmt::format("no table '{}' on FAP {}; nothing goes bad", c.table, c.fap));
      return;
   }
   // Valid indexes end at capacity - 1: with 1024 entries, 1024 is refused. This comes before the
   // entry is looked up.
   if (c.index >= table->capacity()) {
      p.notPlayed(ev,
                  fmt::format("table '{}' has {} entries, no entry {}; nothing goes bad",
                              c.table, table->capacity(), c.index));
      return;
   }
   // Every bit of the shadow's entry flipped: never what the shadow holds.
   std::vector<std::byte> bad(table->entryBytes(), std::byte{0xff});
   // A shadow byte 0x0f becomes 0xf0; bytes past the shadow's end keep 0xff, the inverse of zero.
   const auto shadow = table->entry(c.index);
   for (std::size_t i = 0; i < shadow.size() && i < bad.size(); ++i) {
      bad[i] = ~shadow[i];
   }
   (*hw->hardware)[*fap][{table->tableId(), c.index}] = std::move(bad);
   fmt::print(p.out, "[{:.3f}s] {} table {}: entry {} goes bad\n", ev.at,
              fapLabel(p.scenario, *fap), c.table, c.index);
}

} // namespace

const EventKind corruptEntryEvent =
    eventKindOf<&TimedEvent::corruptEntry, readCorruptEntry, playCorruptEntry>(
        "corruptEntry");

} // namespace Runner

/*
 * Turns an event naming a table shadow, an index and bytes in hexadecimal into a single write to
 * that shadow. Reading checks only the form of the values. Whether the table exists and the entry
 * fits is decided when the event plays, against the shadows the hardware has at that time. An
 * entry that fails either check is reported as not played and leaves the shadow untouched.
 */
#include "ShadowEntryEvent.h"

#include "Play.h"
#include "ScenarioReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <span>

namespace Runner {

namespace {

// Entry bytes as hexadecimal digits, two per byte: "0a1b".
std::vector<std::uint8_t> readHexBytes(const ScenarioReader& r, const nlohmann::json& v,
                                       const std::string& at) {
   const std::string hex = r.string(v, at);
   const auto digit = [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) != 0;
   };
   // Empty text is refused too, so an entry that passes has at least one byte and the loop below
   // can take two digits at each step.
   if (hex.empty() || hex.size() % 2 != 0 ||
       !std::all_of(hex.begin(), hex.end(), digit)) {
      r.fail(at, fmt::format("'{}' is not entry bytes as pairs of hexadecimal digits "
                             "(\"0a1b\")",
                             hex));
   }
   std::vector<std::uint8_t> bytes;
   // For "0a1b" the steps take "0a" and then "1b", giving the bytes 10 and 27 in the order
   // written.
   for (std::size_t i = 0; i < hex.size(); i += 2) {
      bytes.push_back(
          static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
   }
   return bytes;
}

ShadowEntry readShadowEntry(const ScenarioReader& r, const nlohmann::json& v,
                            const std::string& at, const Scenario&) {
   r.object(v, at, {"table", "index", "bytes"});
   r.requireKeys(v, at, {"table", "index", "bytes"});
   return ShadowEntry{r.string(v["table"], at + "/table"),
                      r.tableIndex(v["index"], at + "/index"),
                      readHexBytes(r, v["bytes"], at + "/bytes")};
}

void playShadowEntry(const EventPlayer& p, const TimedEvent& ev) {
   const ShadowEntry& e = *ev.shadowEntry;
   const auto hw = scenarioHardware(p);
   const auto table = hw && hw->shadows ? hw->shadows->table(e.table) : nullptr;
   if (!table) {
      p.notPlayed(ev,
                  fmt::format("no table shadow '{}'; the entry is not written", e.table));
      return;
   }
   // Indexes count from 0, so an index equal to the capacity is already outside. Fewer bytes than
   // an entry holds are let through.
   if (e.index >= table->capacity() || e.bytes.size() > table->entryBytes()) {
      p.notPlayed(ev, fmt::format("entry {} of {} bytes does not fit the shadow '{}' ({} "
                                  "entries of {} bytes); the entry is not written",
                                  e.index, e.bytes.size(), e.table, table->capacity(),
                                  table->entryBytes()));
      return;
   }
   table->entryIs(e.index, std::as_bytes(std::span(e.bytes)));
   fmt::print(p.out, "[{:.3f}s] shadow {}: entry {} written\n", ev.at, e.table, e.index);
}

} // namespace

const EventKind shadowEntryEvent =
    eventKindOf<&TimedEvent::shadowEntry, readShadowEntry, playShadowEntry>(
        "shadowEntry");

} // namespace Runner

/*
 * Fills a mounted shared-memory collection with predictable entries when the event plays. The path
 * is looked up only then, so the agent must have mounted the collection by the event's time. The
 * line printed at the end sets the entries written against those asked for.
 */
#include "SharedEntriesEvent.h"

#include "OrvSharedMem/EntityManager.h"
#include "OrvSharedMem/SharedCollection.h"
#include "Play.h"
#include "ScenarioReader.h"

#include <fmt/format.h>

namespace Runner {

namespace {

// The collections the agent mounts hold at most a few thousand entries.
constexpr std::uint32_t maxEntries = 1u << 16;

SharedEntries readSharedEntries(const ScenarioReader& r, const nlohmann::json& v,
                                const std::string& at, const Scenario&) {
   r.object(v, at, {"path", "entries"});
   SharedEntries entries;
   entries.path = r.string(v["path"], at + "/path");
   if (v.contains("entries")) {
      entries.entries = static_cast<std::uint32_t>(
          r.unsignedInt(v["entries"], at + "/entries", maxEntries));
   }
   return entries;
}

void playSharedEntries(const EventPlayer& p, const TimedEvent& ev) {
   const SharedEntries& se = *ev.sharedEntries;
   const auto* shared =
       dynamic_cast<const OrvSharedMem::EntityManager*>(p.em.sharedMemManager().ptr());
   // A null from any step here, be it another kind of manager, an unknown path or a table of
   // another type, ends in the one check below.
   const auto table = shared ? shared->getEntity(Velto::String(se.path)) : nullptr;
   auto* collection = dynamic_cast<OrvKresh::SharedCollection*>(table.ptr());
   if (!collection) {
      p.notPlayed(ev, fmt::format("no shared-memory collection mounted at {}", se.path));
      return;
   }
   std::uint32_t written = 0;
   // Key k gets the value k + 1, so three entries are 0:1, 1:2 and 2:3. The first write refused
   // ends the loop, and written then counts those before it.
   while (written < se.entries && collection->entryIs(written, written + 1)) {
      ++written;
   }
   fmt::print(p.out,
              "[{:.3f}s] shared-memory collection {}: {} of {} entries written, "
              "{} held\n",
              ev.at, se.path, written, se.entries, collection->entryCount());
   std::fflush(p.out);
}

} // namespace

const EventKind sharedEntriesEvent =
    eventKindOf<&TimedEvent::sharedEntries, readSharedEntries, playSharedEntries>(
        "sharedEntries");

} // namespace Runner

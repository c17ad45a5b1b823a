// How the journal describes a shared-memory mount, and a toggle read.
#include "ZelkTunnelJournaledSteps.h"

namespace Hardware::ZelkTunnel::Steps {

std::string
mountDescription(std::uint8_t kind,
                 std::initializer_list<OrvKresh::CollectionInfo> collections) {
   std::string text = fmt::format("kind {}", kind);
   // Kind 3 without collections gives "kind 3, no collection"; otherwise each collection adds its
   // own clause, in list order.
   if (collections.size() == 0) {
      return text + ", no collection";
   }
   for (const auto& c : collections) {
      text += fmt::format(", collection {} of {} entries, option {}", c.name.view(),
                          c.size, c.option);
   }
   return text;
}

// Returns its argument unchanged, so ZELK_CACHED_TOGGLE can journal each ask and return the cached
// value in one statement.
bool journaledToggle(const char* name, const char* file, bool on) {
   Siblings::Journal::instance().toggleIs(name, file, on);
   return on;
}

} // namespace Hardware::ZelkTunnel::Steps

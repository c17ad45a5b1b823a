#pragma once
// Entries written into a shared-memory collection the agent mounted, in place
// of the sibling library that fills it ("sharedEntries"): keys 0 to
// entries - 1, for a later process on the same chunk directory to find.
#include "EventKind.h"

#include <cstdint>
#include <string>

namespace Runner {

struct SharedEntries {
   std::string path;
   std::uint32_t entries = 0;
};

extern const EventKind sharedEntriesEvent;

} // namespace Runner

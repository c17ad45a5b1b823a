#pragma once
// An entry the agent's writers would put into a table shadow
// ("shadowEntry"); it reaches no FAP until a download rewrites the table.
#include "EventKind.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Runner {

struct ShadowEntry {
   std::string table; // the shadow's name, "ivect"
   std::uint32_t index = 0;
   std::vector<std::uint8_t> bytes;
};

extern const EventKind shadowEntryEvent;

} // namespace Runner

#pragma once
// A change the routing agent publishes in its hardware route status
// ("routeStatus"), played on the route status the scenario publishes. The
// agent may decide to restart on it.
#include "EventKind.h"

#include <cstdint>

namespace Runner {

struct RouteStatusChange {
   std::uint32_t nnRemPrefixLen = 0; // the non-nibble-aligned REM prefix length
   std::uint32_t remUpdate = 0;
};

extern const EventKind routeStatusEvent;

} // namespace Runner

#pragma once
// The library's catalogue log messages, built when the library is loaded,
// before any agent object exists. (Each unit registers its own type module
// from its own load-time initialisation; its header names the module.)
#include "Orv/Log.h"

#include <string_view>

namespace Hardware::ZelkTunnel {

// The catalogue of 72 handles, in construction order.
const Orv::LogCatalogue& logCatalogue();

// "ZELK_EXPECTED_AGENT_EXIT" of the catalogue, logged by the restart watcher.
const Orv::LogHandle& expectedAgentExitLog();
// "ZELK_ROUTING_OPTIMIZE_CONFIG_CHANGED", the top-level state machine's own
// handle, outside the catalogue.
const Orv::LogHandle& routingOptimizeConfigChangedLog();

} // namespace Hardware::ZelkTunnel

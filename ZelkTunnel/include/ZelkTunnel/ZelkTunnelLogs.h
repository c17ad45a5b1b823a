#pragma once
// What the library sets up when it is loaded, before any agent object exists:
// its reflected types, registered in the agent's type module, and its
// catalogue log messages.
//
// Each source unit registers its own types through typeModule() from its own
// load-time initialisation; ZelkTunnelLogs.cpp runs that initialisation for
// the units that have no static state of their own.
#include "Orv/Entity.h"
#include "Orv/Log.h"

#include <string_view>

namespace Hardware::ZelkTunnel {

// The agent library's type module (ZelkTunnelModule.cpp).
Orv::TypeModule& typeModule();

// The catalogue of 72 handles, in construction order.
const Orv::LogCatalogue& logCatalogue();

// "ZELK_EXPECTED_AGENT_EXIT" of the catalogue, logged by the restart watcher.
const Orv::LogHandle& expectedAgentExitLog();
// "ZELK_ROUTING_OPTIMIZE_CONFIG_CHANGED", the top-level state machine's own
// handle, outside the catalogue.
const Orv::LogHandle& routingOptimizeConfigChangedLog();

} // namespace Hardware::ZelkTunnel

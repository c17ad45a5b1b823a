#pragma once
// Where the runner finds the sibling stand-ins: their one exported table of
// hooks, which arrives with the agent library that depends on them.
#include "HostStart.h"

namespace Siblings {
struct ScenarioHooks;
}

namespace Runner {

// The table of the loaded sibling library; null when no loaded library
// exports one. Throws HostStartError for a table of another version or size
// than this runner's header gives.
const Siblings::ScenarioHooks* siblingHooks();

} // namespace Runner

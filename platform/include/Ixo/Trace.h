#pragma once
// The Ixo library's shared L3 trace handle, named after the agent using it.
#include "Orv/Trace.h"
#include "Velto/String.h"

namespace Ixo {

void initializeIxoL3MiscWlHandle(const Velto::String& agentName);
// Null until initialised.
Orv::TraceHandle* ixoL3MiscWlHandle() noexcept;

} // namespace Ixo

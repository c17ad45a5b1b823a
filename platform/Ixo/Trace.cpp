/*
 * Holds one process-wide trace handle, null until initialized; initializing again replaces it.
 */
#include "Ixo/Trace.h"

namespace Ixo {

namespace {
Orv::TraceHandle* handle = nullptr;
}

void initializeIxoL3MiscWlHandle(const Velto::String& agentName) {
   handle = &Orv::TraceHandle::named(agentName.str() + "-IxoL3Misc");
}

Orv::TraceHandle* ixoL3MiscWlHandle() noexcept {
   return handle;
}

} // namespace Ixo

#pragma once
// The helpers of AgentSm that need no AgentSm: its trace handle and the chip
// test its steps share. Apart from ZelkTunnelAgentSm.h, which includes this,
// so that a file that only traces on the handle or asks the chip need not
// read the whole class.
#include "Velto/Ptr.h"

#include <cstdint>
#include <string_view>

namespace Orv {
class TraceHandle;
}
namespace Hardware::Zelk {
class Status;
enum FapType : std::uint8_t;
} // namespace Hardware::Zelk

namespace Hardware::ZelkTunnel {

// The trace handle "ZelkTunnelAgentSm" of AgentSm and its helpers.
Orv::TraceHandle& agentSmTrace();

// Says, on agentSmTrace(), that an operation of AgentSm is not built yet and
// did nothing: a step of the start at level 0, so a person starting the agent
// sees what was skipped; a reaction, which may run often, at level 1.
enum class NotBuiltKind { startStep, reaction };
void traceNotBuiltYet(std::string_view operation, NotBuiltKind kind);

// True when some FAP of the status has the type; the status must be present.
bool isFapTypeSupported(const Velto::Ptr<const Hardware::Zelk::Status>& status,
                        Hardware::Zelk::FapType fapType);

} // namespace Hardware::ZelkTunnel

#pragma once
// The agent's broken preconditions: an assertion names the system's source
// path of the component it sits in, so the reports read the same whichever
// file of a component the check lives in.
#include "Orv/Errors.h"

namespace Hardware::ZelkTunnel {

enum class ZelkSource {
   agent,
   agentSm,
   capacity,
   commands,
   mplsIpLookupBackupWrapper,
   ixoEvpnWrapper
};

constexpr const char* sourcePathOf(ZelkSource source) noexcept {
   switch (source) {
   case ZelkSource::agent:
      return "/src/ZelkTunnel/ZelkTunnelAgent";
   case ZelkSource::agentSm:
      return "/src/ZelkTunnel/ZelkTunnelAgentSm";
   case ZelkSource::capacity:
      return "/src/ZelkTunnel/ZelkTunnelCapacity";
   case ZelkSource::commands:
      return "/src/ZelkTunnel/ZelkTunnelCommands";
   case ZelkSource::mplsIpLookupBackupWrapper:
      return "/src/ZelkTunnel/MplsIpLookupBackupWrapper";
   case ZelkSource::ixoEvpnWrapper:
      return "/src/ZelkTunnel/IxoEvpnWrapper";
   }
   return "/src/ZelkTunnel";
}

// Aborts with "assertion failed: EXPR (PATH:LINE)", then " in FUNCTION" and
// ": MESSAGE" when given.
[[noreturn]] inline void assertionFailedIn(ZelkSource source, const char* expr, int line,
                                           const char* function = nullptr,
                                           const char* message = nullptr) noexcept {
   Orv::assertionFailed(expr, sourcePathOf(source), line, function, message);
}

} // namespace Hardware::ZelkTunnel

#define ZELK_ASSERT(source, expr)                                                        \
   do {                                                                                  \
      if (!(expr)) {                                                                     \
         ::Hardware::ZelkTunnel::assertionFailedIn(                                      \
             ::Hardware::ZelkTunnel::ZelkSource::source, #expr, __LINE__);               \
      }                                                                                  \
   } while (0)

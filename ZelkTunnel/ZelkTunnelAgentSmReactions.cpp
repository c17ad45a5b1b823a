// AgentSm: its own reactions to the route status, the tap-aggregation
// configuration, the tunnel hardware status and the EVPN status, and the
// command hookup.
#include "Siblings/Routing.h"
#include "Wisplog/Wisplog.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"
#include "ZelkTunnel/ZelkTunnelLogs.h"

#include <cstdlib>
#include <unistd.h>

namespace Hardware::ZelkTunnel {

void AgentSm::handleRoutesInExactMatch() {
   const auto routeStatus = routingHwRouteStatus();
   const std::uint32_t configured =
       nonNibbleAlignedRemPrefixLength(routeStatus, zelkStatus());
   const std::uint32_t encoded = encodedEntryPrefixLen();
   agentSmTrace().trace(8,
                        "handleRoutesInExactMatch, nnRemPrefixLen configured {}, "
                        "encodedEntryPrefixLen() {}",
                        configured, encoded);
   const auto status = zelkStatus();
   if (configured != encoded && status &&
       status->oldestFapInSystem() == Hardware::Zelk::fapTypeJericho_) {
      constexpr const char* exiting =
          "handleRoutesInExactMatch, ZelkTunnel agent is exiting to "
          "handle  new non-nibble aligned REM configuration.";
      agentSmTrace().traceText(2, exiting);
      Wisplog::messageText(1, exiting);
      Orv::log(routingOptimizeConfigChangedLog());
      if (!std::getenv("NO_NN_REM_RESTART")) {
         ::_exit(0);
      }
      agentSmTrace().trace(2,
                           "handleRoutesInExactMatch, skipping ZelkTunnel hitful restart "
                           "because NO_NN_REM_RESTART env variable is set");
      nofRestartsInc(1);
      return;
   }
   const auto rem = remStatus();
   if (routeStatus && rem) {
      rem->remStatusUpdateIs(routeStatus->remUpdate());
   }
}

void AgentSm::handleTapAggCliConfig() {}

void AgentSm::handleTunnelHwStatusChange() {}

void AgentSm::handleEvpnEncapType() {}

void AgentSm::handleAgentCommandSm() {
   agentSmTrace().trace(8, "AgentSm::handleAgentCommandSm");
   // The handler needs the out-AC state machine of the VLAN-translation
   // object; until the creation pass builds that, the command stays
   // unregistered.
   agentSmTrace().trace(8,
                        "Bypassing command handler setup due to missing configuration.");
}

void AgentSm::dumpState() {}

} // namespace Hardware::ZelkTunnel

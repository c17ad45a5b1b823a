#include "Siblings/Routing.h"

namespace Hardware::ZelkTunnel {

std::uint32_t nonNibbleAlignedRemPrefixLength(
    Velto::Ptr<const Routing::Hardware::RouteStatus> routeStatus,
    Velto::Ptr<const Hardware::Zelk::Status> status) {
   (void)status;
   return routeStatus ? routeStatus->nnRemPrefixLen() : 0;
}

} // namespace Hardware::ZelkTunnel

// The runner plays the routing agent's changes of its route status from a
// scenario. It knows the sibling stand-ins only through the platform, so it
// finds this entry by its name once the agent library has brought them in.
extern "C" bool zelkScenarioRouteStatusIs(Orv::Entity* entity,
                                          std::uint32_t nnRemPrefixLen,
                                          std::uint32_t remUpdate) {
   auto* status = dynamic_cast<Routing::Hardware::RouteStatus*>(entity);
   if (!status) {
      return false;
   }
   status->nnRemPrefixLenIs(nnRemPrefixLen);
   status->remUpdateIs(remUpdate);
   status->notify(Routing::Hardware::routeStatusChangeAttrId);
   return true;
}

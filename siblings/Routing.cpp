#include "Siblings/Routing.h"

namespace Hardware::ZelkTunnel {

std::uint32_t nonNibbleAlignedRemPrefixLength(
    Velto::Ptr<const Routing::Hardware::RouteStatus> routeStatus,
    Velto::Ptr<const Hardware::Zelk::Status> status) {
   (void)status;
   return routeStatus ? routeStatus->nnRemPrefixLen() : 0;
}

} // namespace Hardware::ZelkTunnel

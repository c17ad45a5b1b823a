/*
 * Reads one figure from a route status and builds the helper for SRv6 endpoints. The factory that
 * takes a struct only unpacks it into the one that takes five arguments, so a helper is put
 * together in one place.
 */
#include "Siblings/Routing.h"

#include "Orv/Slot.h"
#include "generated/Lif.gen.h"
#include "generated/Tunnel.gen.h"

namespace Hardware::ZelkTunnel {

std::uint32_t nonNibbleAlignedRemPrefixLength(
    Velto::Ptr<const Routing::Hardware::RouteStatus> routeStatus,
    Velto::Ptr<const Hardware::Zelk::Status> status) {
   (void)status;
   // A null route status yields 0, the same as a status that holds 0, so a caller cannot tell the
   // two apart.
   return routeStatus ? routeStatus->nnRemPrefixLen() : 0;
}

Velto::Ptr<Srv6EndpointHelper>
srv6EndpointHelperFactory(const Velto::Ptr<Kresh::Ixo::Srv6DecapConfig>& srv6DecapConfig,
                          const Velto::Ptr<Ip6TunnelDipConfigDir>& ip6TunnelDipConfigDir,
                          const Velto::Ptr<Ip6TunnelDipStatusDir>& ip6TunnelDipStatusDir,
                          const Velto::Ptr<LifAppConfigDir>& lifAppConfigDir,
                          const Velto::Ptr<LifAppStatusDir>& lifAppStatusDir) {
   auto helper = Orv::Slot::construct<Srv6EndpointHelper>(
       srv6DecapConfig, ip6TunnelDipConfigDir, ip6TunnelDipStatusDir, lifAppConfigDir,
       lifAppStatusDir);
   // The four objects made from here on are new for each helper and share one name; the
   // directories go to the constructor only.
   helper->ip6TunnelDipConfigIs(Velto::make<Ip6TunnelDipConfig>("srv6Endpoint"));
   helper->ip6TunnelDipStatusIs(Velto::make<Ip6TunnelDipStatus>("srv6Endpoint"));
   helper->lifAppConfigIs(Velto::make<LifAppConfig>("srv6Endpoint"));
   helper->lifAppStatusIs(Velto::make<LifAppStatus>("srv6Endpoint"));
   return helper;
}

Velto::Ptr<Srv6EndpointHelper>
srv6EndpointHelperFactory(const Srv6EndpointHelperInputs& in) {
   return srv6EndpointHelperFactory(in.srv6DecapConfig, in.ip6TunnelDipConfigDir,
                                    in.ip6TunnelDipStatusDir, in.lifAppConfigDir,
                                    in.lifAppStatusDir);
}

} // namespace Hardware::ZelkTunnel

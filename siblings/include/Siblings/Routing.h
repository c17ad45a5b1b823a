#pragma once
// What the routing library computes from its hardware route status.
#include "HardwareZelk/Status.h"
#include "Siblings/Api.h"
#include "generated/Routing.gen.h"

#include <cstdint>

namespace Routing::Hardware {

// What the route status notifies when the routes it describes changed.
inline constexpr Orv::AttrId routeStatusChangeAttrId = 391;

} // namespace Routing::Hardware

namespace Hardware::ZelkTunnel {

// The non-nibble-aligned REM prefix length that the route status asks for on
// the chip family of `status`; 0 without a route status.
ZELK_SIBLINGS_API std::uint32_t nonNibbleAlignedRemPrefixLength(
    Velto::Ptr<const Routing::Hardware::RouteStatus> routeStatus,
    Velto::Ptr<const Hardware::Zelk::Status> status);

// The SRv6 endpoint helper, with the IPv6 tunnel destination configuration
// and status and the LIF application configuration and status that it owns;
// not switched on.
ZELK_SIBLINGS_API Velto::Ptr<Srv6EndpointHelper>
srv6EndpointHelperFactory(const Velto::Ptr<Kresh::Ixo::Srv6DecapConfig>& srv6DecapConfig,
                          const Velto::Ptr<Ip6TunnelDipConfigDir>& ip6TunnelDipConfigDir,
                          const Velto::Ptr<Ip6TunnelDipStatusDir>& ip6TunnelDipStatusDir,
                          const Velto::Ptr<LifAppConfigDir>& lifAppConfigDir,
                          const Velto::Ptr<LifAppStatusDir>& lifAppStatusDir);
ZELK_SIBLINGS_API Velto::Ptr<Srv6EndpointHelper>
srv6EndpointHelperFactory(const Srv6EndpointHelperInputs& in);

} // namespace Hardware::ZelkTunnel

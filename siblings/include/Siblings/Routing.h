#pragma once
// What the routing library computes from its hardware route status.
#include "HardwareZelk/Status.h"
#include "generated/Routing.gen.h"

#include <cstdint>

namespace Routing::Hardware {

// What the route status notifies when the routes it describes changed.
inline constexpr Orv::AttrId routeStatusChangeAttrId = 391;

} // namespace Routing::Hardware

namespace Hardware::ZelkTunnel {

// The non-nibble-aligned REM prefix length that the route status asks for on
// the chip family of `status`; 0 without a route status.
std::uint32_t nonNibbleAlignedRemPrefixLength(
    Velto::Ptr<const Routing::Hardware::RouteStatus> routeStatus,
    Velto::Ptr<const Hardware::Zelk::Status> status);

} // namespace Hardware::ZelkTunnel

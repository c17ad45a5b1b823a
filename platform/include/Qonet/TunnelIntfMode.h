#pragma once
// The tunnel interface modes the routing hardware reports support for.
#include <cstdint>

namespace Qonet {

enum TunnelIntfMode : std::uint8_t {
   tunnelIntfModeUnknown = 0,
   tunnelIntfModeGre = 1,
   tunnelIntfModeIpIp = 2,
   tunnelIntfModeIpsec = 3,
};

} // namespace Qonet

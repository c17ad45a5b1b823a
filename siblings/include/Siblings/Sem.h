#pragma once
// The entry types whose keys live in an ISEM table. The SEM table mapper
// answers, for each, the configuration and status of the ISEM table that
// holds it: the VLAN and VNI lookups that classify a packet to a service go
// to ISEM A, the tunnel-termination and label lookups to ISEM B.
#include <cstdint>

namespace Hardware::ZelkTunnel {

enum class ISemEntryType : std::uint8_t {
   // ISEM A
   vlanTagToVsi,
   vxlanVni,
   evpnMplsFlooding,
   // ISEM B
   greTunnelTermination,
   ipsecTunnelTermination,
   decapGroup,
   mplsIpLookupBackup,
};

} // namespace Hardware::ZelkTunnel

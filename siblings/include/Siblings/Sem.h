#pragma once
// The entry types whose keys live in an ISEM table. The SEM table mapper
// answers, for each, the configuration and status of the ISEM table that
// holds it: the VLAN and VNI lookups that classify a packet to a service go
// to ISEM A, the tunnel-termination and label lookups to ISEM B.
#include "Orv/PtrInterface.h"
#include "SchanAccel/CmdRing.h"
#include "Siblings/Api.h"

#include <array>
#include <cstdint>

namespace Hardware::ZelkTunnel {

// What a SEM table state machine does itself rather than record: switched on
// for the first time, it programs its table's configuration registers on the
// chips, one register write per FAP of the chip status on its command ring,
// which raises the ring's enqueue version by as many.
class ZELK_SIBLINGS_API SemTableSmBase : public Orv::PtrInterface {
public:
   // A configuration register write; no table entry, so the ring's reader
   // completes it without changing a table.
   static constexpr std::uint32_t configWriteOpcode = 0x2;

   ZELK_SIBLINGS_HIDDEN void hasNotificationActiveIs(bool active) override;

protected:
   virtual void programTable() = 0;

private:
   bool programmed_ = false;
};

// The entries a SEM table of the Jericho family holds per FAP, by the
// one-byte FAP id (0 to 128); FAP 127 holds those every FAP shares.
class ZELK_SIBLINGS_API Gen3SemTrackerBase : public Orv::PtrInterface {
public:
   std::uint32_t usedCount(SchanAccel::FapId fap) const noexcept {
      return usedCount_[fap.value()];
   }
   void usedCountIs(SchanAccel::FapId fap, std::uint32_t n) noexcept {
      usedCount_[fap.value()] = n;
   }

private:
   std::array<std::uint32_t, std::size_t{SchanAccel::FapId::null} + 1> usedCount_{};
};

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
   // The pseudowire wrapper's entries; the agent asks for them by number.
   pseudowire = 7,
};

} // namespace Hardware::ZelkTunnel

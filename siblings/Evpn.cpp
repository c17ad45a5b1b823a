// The EVPN-MPLS port-map helper's switch of sub-interface SPPID change
// notification, journaled where the agent calls it.
#include "Siblings/Journal.h"
#include "generated/Evpn.gen.h"

namespace Hardware::ZelkTunnel {

void EvpnMplsPortMapHelper::notifyOnSubIntfSppidChangeIs(bool on) {
   subIntfSppidChangeNotifiedIs(on);
   Siblings::Journal::instance().setIs(
       "Hardware::ZelkTunnel::EvpnMplsPortMapHelper", Siblings::Journal::id(this),
       Siblings::Journal::input("notifyOnSubIntfSppidChange", on));
}

} // namespace Hardware::ZelkTunnel

// The out-AC features wrapper's own behaviour: the feature objects it hands
// out, each made the first time it is asked for and kept.
#include "HardwareZelk/Status.h"
#include "generated/Common.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Svi.gen.h"
#include "generated/VlanTrans.gen.h"

namespace Hardware::ZelkTunnel {

namespace {

template <typename T, typename Get, typename Set>
Velto::Ptr<T> heldOrMade(const char* name, Get get, Set set) {
   auto held = get();
   if (!held) {
      held = Velto::make<T>(name);
      set(held);
   }
   return held;
}

} // namespace

#define ZELK_OUT_AC_FEATURE(NAME, TYPE, HELD)                                            \
   Velto::Ptr<TYPE> OutAcFeaturesWrapper::NAME() {                                       \
      return heldOrMade<TYPE>(                                                           \
          #NAME, [this] { return HELD(); }, [this](const auto& p) { HELD##Is(p); });     \
   }

ZELK_OUT_AC_FEATURE(tpidVtOutAcConfig, TpidVtOutAcConfig, heldTpidVtOutAcConfig)
ZELK_OUT_AC_FEATURE(tpidVtOutAcStatus, TpidVtOutAcStatus, heldTpidVtOutAcStatus)
ZELK_OUT_AC_FEATURE(vlanMappingOutAcConfig, VlanMappingOutAcConfig,
                    heldVlanMappingOutAcConfig)
ZELK_OUT_AC_FEATURE(vlanMappingOutAcStatus, VlanMappingOutAcStatus,
                    heldVlanMappingOutAcStatus)
ZELK_OUT_AC_FEATURE(sviEgressMappingConfig, SviEgressMappingConfig,
                    heldSviEgressMappingConfig)
ZELK_OUT_AC_FEATURE(pcpDeiOutAcConfig, PcpDeiOutAcConfig, heldPcpDeiOutAcConfig)

#undef ZELK_OUT_AC_FEATURE

// Without a PCP-DEI profile status there is nothing for the helper to follow
// across port changes, so the wrapper offers none.
Velto::Ptr<PcpDeiPortMapHelper> OutAcFeaturesWrapper::pcpDeiPortMapHelper() {
   if (!heldPcpDeiPortMapHelper() && pcpDeiProfileStatus()) {
      auto helper = Velto::Ptr<PcpDeiPortMapHelper>(new PcpDeiPortMapHelper());
      helper->hasNotificationActiveIs(true);
      heldPcpDeiPortMapHelperIs(helper);
   }
   return heldPcpDeiPortMapHelper();
}

} // namespace Hardware::ZelkTunnel

// The restart watcher: the share lengths of the two qualifiers over the TCAM
// slices, the extended VRF-selection feature of the active profile, and the
// restart when a TCAM key version change brings other values.
#include "ZelkTunnel/ZelkTunnelRestartSm.h"

#include "Orv/Log.h"
#include "Orv/Trace.h"
#include "ZelkTunnel/ZelkTunnelLogs.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace Hardware::ZelkTunnel {

namespace {

struct UnitTypes {
   Orv::TypeModule module{"ZelkTunnelRestartSm"};
   // Built only from its three inputs, never by name alone.
   const Orv::TypeDescriptor* restartSm =
       module.typeIs(std::make_unique<Orv::TypeDescriptor>(
           "Hardware::ZelkTunnel::ZelkTunnelRestartSm", nullptr));
};

const UnitTypes& unitTypes() {
   static const UnitTypes types;
   return types;
}

[[maybe_unused]] const UnitTypes& typesAtLoad = unitTypes();

// The watcher writes to the agent's channel, whose lines the ring-buffer
// trace file keeps for whoever looks into a restart afterwards.
Orv::TraceHandle& restartTrace() {
   static Orv::TraceHandle& handle = Orv::TraceHandle::named("ZelkTunnel");
   return handle;
}

constexpr int sliceTraceLevel = 7;
constexpr int restartTraceLevel = 1;

} // namespace

const Orv::TypeModule& zelkTunnelRestartSmTypeModule() {
   return unitTypes().module;
}

const Orv::TypeDescriptor* ZelkTunnelRestartSm::fwkType() const noexcept {
   return unitTypes().restartSm;
}

ZelkTunnelRestartSm::ZelkTunnelRestartSm(
    ORV_INPUT_PARAMS_Hardware_ZelkTunnel_ZelkTunnelRestartSm)
    : ORV_INPUT_INITS_Hardware_ZelkTunnel_ZelkTunnelRestartSm {
   // Subscribed before the creator switches notifications on, so a key
   // version change between the two is not lost.
   orvSubscribeInputs();
   handleInitialized();
}

Velto::Ptr<ZelkTunnelRestartSm> zelkTunnelRestartSmFactory(
    const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus,
    const Velto::Ptr<const ZelkTcam::TcamDbStatusDirBySlice>& bySlice,
    const Velto::Ptr<const IxoTcam::TcamProfileConfigDir>& profiles) {
   return ZelkTunnelRestartSm::ZelkTunnelRestartSmIs(zelkStatus, bySlice, profiles);
}

std::uint8_t
ZelkTunnelRestartSm::getQualShareLength(ZelkTcam::TcamQualifier qualifier) const {
   // A watcher built through reflection has no collection: no slice at all.
   const auto bySlice = tcamDbStatusDirBySlice();
   if (!bySlice || bySlice->tcamDbStatusDirs().empty()) {
      return 0;
   }
   std::uint16_t currentVal = 255;
   for (const auto& [slice, dir] : bySlice->tcamDbStatusDirs()) {
      if (!dir || !dir->valid()) {
         restartTrace().traceBoth(
             sliceTraceLevel, sliceTraceLevel,
             "ZelkTunnelRestartSm: Ignoring slice as tcamDbStatusDir is "
             "invalid for slice {}",
             slice);
         continue;
      }
      if (const auto info = dir->shareQualInfo(qualifier)) {
         currentVal = std::min(currentVal, info->shareLength);
      } else {
         currentVal = 0;
      }
      restartTrace().traceBoth(
          sliceTraceLevel, sliceTraceLevel,
          "ZelkTunnelRestartSm: currentVal for qualifier {} set to {}", qualifier,
          currentVal);
   }
   return static_cast<std::uint8_t>(currentVal & 0xffu);
}

std::uint8_t ZelkTunnelRestartSm::getVrfSelectionQualShareLength() const {
   return getQualShareLength(vrfSelectionQualifier);
}

std::uint8_t ZelkTunnelRestartSm::getUrpfLookupVrfQualShareLength() const {
   return getQualShareLength(urpfLookupVrfQualifier);
}

bool ZelkTunnelRestartSm::tcamProfileSupportsVrfSelectionExtended() const {
   const auto status = zelkStatus();
   const auto profiles = tcamProfileConfigDir();
   if (!status || !profiles) {
      return false;
   }
   const auto profile = profiles->profile(status->tcamProfileName());
   return profile && profile->feature(vrfSelectionExtendedFeature);
}

void ZelkTunnelRestartSm::handleInitialized() {
   prevSizeForVrfSelectionQualIs(getVrfSelectionQualShareLength());
   prevSizeForUrpfLookupVrfQualIs(getUrpfLookupVrfQualShareLength());
   prevVrfSelectionExtendedEnabledIs(tcamProfileSupportsVrfSelectionExtended());
}

void ZelkTunnelRestartSm::handleTcamKeyVersion() {
   const std::uint8_t vrfSelection = getVrfSelectionQualShareLength();
   const std::uint8_t urpfLookupVrf = getUrpfLookupVrfQualShareLength();
   const bool extended = tcamProfileSupportsVrfSelectionExtended();
   if (vrfSelection == prevSizeForVrfSelectionQual() &&
       urpfLookupVrf == prevSizeForUrpfLookupVrfQual() &&
       extended == prevVrfSelectionExtendedEnabled()) {
      return;
   }
   restartTrace().traceBoth(
       restartTraceLevel, restartTraceLevel,
       "VrfSelectionPolicy label or uRPF LookupVrf label or Ip6 VRF Selection with 320 "
       "bit has changed, restarting ZelkTunnel VrfSelectionPolicy label: {}/{} uRPF "
       "LookupVrf label: {}/{} VrfSelectionExtendedEnabled: {}/{}",
       prevSizeForVrfSelectionQual(), vrfSelection, prevSizeForUrpfLookupVrfQual(),
       urpfLookupVrf, prevVrfSelectionExtendedEnabled(), extended);
   Orv::log(expectedAgentExitLog(), "ZelkTunnel", "tcam profile changed");
   if (!std::getenv("SIMULATION_VMID")) {
      ::_exit(0);
   }
   // Simulations keep the start values, so every later change that still
   // differs from them is reported again.
}

} // namespace Hardware::ZelkTunnel

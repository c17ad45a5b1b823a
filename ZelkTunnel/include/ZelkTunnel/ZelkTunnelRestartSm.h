#pragma once
// The restart watcher. The agent programs its VRF-selection and uRPF
// lookup-VRF entries with the TCAM key layout in force when it started; three
// properties of that layout cannot change under a running agent. The watcher
// records them when it is built and, at every TCAM key version change of the
// chip status, ends the process (log message, exit status 0) when one of them
// differs, so that the platform restarts the agent with the new layout.
#include "Orv/AllocTrack.h"
#include "Orv/Entity.h"
#include "Orv/PtrInterface.h"
#include "Orv/Slot.h"
#include "Siblings/TcamDbStatus.h"
#include "Siblings/TcamProfile.h"
#include "generated/ZelkTunnelRestartSm.gen.h"

namespace Hardware::ZelkTunnel {

class ZelkTunnelRestartSm : public Orv::PtrInterface,
                            public Orv::AllocTracked<ZelkTunnelRestartSm> {
public:
   // The qualifiers whose share lengths the agent's entries depend on.
   static constexpr ZelkTcam::TcamQualifier vrfSelectionQualifier =
       ZelkTcam::vrfSelectionQualifier;
   static constexpr ZelkTcam::TcamQualifier urpfLookupVrfQualifier =
       ZelkTcam::urpfLookupVrfQualifier;
   static constexpr const char* vrfSelectionExtendedFeature =
       IxoTcam::vrfSelectionExtendedFeature;

#include "generated/ZelkTunnelRestartSm.members.h"

public:
   const Orv::TypeDescriptor* fwkType() const noexcept override;

private:
   // Only ZelkTunnelRestartSmIs builds one.
   explicit ZelkTunnelRestartSm(ORV_INPUT_PARAMS_Hardware_ZelkTunnel_ZelkTunnelRestartSm);
};

// The exported creator the platform reaches the watcher through.
Velto::Ptr<ZelkTunnelRestartSm> zelkTunnelRestartSmFactory(
    const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus,
    const Velto::Ptr<const ZelkTcam::TcamDbStatusDirBySlice>& bySlice,
    const Velto::Ptr<const IxoTcam::TcamProfileConfigDir>& profiles);

// This unit's type module, registered when the library is loaded: the
// watcher at index 0.
const Orv::TypeModule& zelkTunnelRestartSmTypeModule();

} // namespace Hardware::ZelkTunnel

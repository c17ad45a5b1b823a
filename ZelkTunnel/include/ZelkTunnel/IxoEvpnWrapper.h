#pragma once
// The EVPN-over-MPLS remote-information finder wrapper: it owns the finder
// that its start sequence builds from the L2 RIB flood set in shared memory
// and the remote information it is given. It reacts to nothing itself.
#include "Orv/AllocTrack.h"
#include "Orv/Entity.h"
#include "Orv/PtrInterface.h"
#include "Orv/Slot.h"
#include "generated/IxoEvpnWrapper.gen.h"

namespace Hardware::ZelkTunnel {

class EvpnRemoteInfoFinderSmWrapper
    : public Orv::PtrInterface,
      public Orv::AllocTracked<EvpnRemoteInfoFinderSmWrapper> {
public:
#include "generated/IxoEvpnWrapper.members.h"

public:
   EvpnRemoteInfoFinderSmWrapper(
       ORV_INPUT_PARAMS_Hardware_ZelkTunnel_EvpnRemoteInfoFinderSmWrapper);
   const Orv::TypeDescriptor* fwkType() const noexcept override;
};

// This unit's type module, registered when the library is loaded: the
// wrapper at index 0.
const Orv::TypeModule& ixoEvpnWrapperTypeModule();

} // namespace Hardware::ZelkTunnel

#pragma once
// The MPLS IP-lookup backup wrapper: the objects that carry MPLS
// decapsulation on the chips and its backup by an IP lookup, built from the
// wrapper's inputs by its start sequence when it is constructed. It reacts to
// nothing itself; the objects it hosts do.
#include "Orv/AllocTrack.h"
#include "Orv/Entity.h"
#include "Orv/PtrInterface.h"
#include "Orv/Slot.h"
#include "generated/MplsIpLookupBackupWrapper.gen.h"

namespace Hardware::ZelkTunnel {

class MplsIpLookupBackupWrapper : public Orv::PtrInterface,
                                  public Orv::AllocTracked<MplsIpLookupBackupWrapper> {
public:
#include "generated/MplsIpLookupBackupWrapper.members.h"

public:
   explicit MplsIpLookupBackupWrapper(
       ORV_INPUT_PARAMS_Hardware_ZelkTunnel_MplsIpLookupBackupWrapper);
   const Orv::TypeDescriptor* fwkType() const noexcept override;
};

// This unit's type module, registered when the library is loaded: the
// wrapper at index 0.
const Orv::TypeModule& mplsIpLookupBackupWrapperTypeModule();

} // namespace Hardware::ZelkTunnel

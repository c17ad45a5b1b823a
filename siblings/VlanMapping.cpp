// The VLAN-mapping wrapper: its state machines and the port-map helper that
// follows the FAP port data for them come into being when the wrapper is
// asked to make them, once; a helper set from outside is kept.
#include "Siblings/VlanMapping.h"

#include "generated/VlanTrans.gen.h"

#include "Siblings/Journal.h"

namespace Siblings {

namespace {

bool makesHelper = true;

} // namespace

VlanMappingHelperOff::VlanMappingHelperOff() {
   makesHelper = false;
}

VlanMappingHelperOff::~VlanMappingHelperOff() {
   makesHelper = true;
}

bool vlanMappingWrapperMakesHelper() {
   return makesHelper;
}

} // namespace Siblings

namespace Hardware::ZelkTunnel {

void VlanMappingWrapper::initializeSms() {
   Siblings::Journal::instance().noteIs("Hardware::ZelkTunnel::VlanMappingWrapper",
                                        Siblings::Journal::id(this), "initializeSms");
   if (!vlanMappingHelper() && Siblings::vlanMappingWrapperMakesHelper()) {
      vlanMappingHelperIs(Velto::make<Hardware::Zelk::ZelkPortMapHelper>());
   }
}

} // namespace Hardware::ZelkTunnel

#pragma once
// The VLAN-mapping wrapper's stand-in makes its port-map helper when its
// state machines are made; a test that needs a wrapper without one (the
// creation pass asserts on it) turns that off for the process while the
// setting lives.
#include "Siblings/Api.h"

namespace Siblings {

class ZELK_SIBLINGS_API VlanMappingHelperOff {
public:
   VlanMappingHelperOff();
   ~VlanMappingHelperOff();
   VlanMappingHelperOff(const VlanMappingHelperOff&) = delete;
   VlanMappingHelperOff& operator=(const VlanMappingHelperOff&) = delete;
};

bool vlanMappingWrapperMakesHelper();

} // namespace Siblings

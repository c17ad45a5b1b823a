#pragma once
// What the ARP-suppression state machine takes as its helper; the agent's
// helper derives from it.
#include "Orv/PtrInterface.h"
#include "Siblings/Api.h"

namespace IxoHelper {

class ZELK_SIBLINGS_API IxoHelperArpSuppressionSm : public Orv::PtrInterface {};

} // namespace IxoHelper

#pragma once
// What the ARP-suppression state machine takes as its helper; the agent's
// helper derives from it.
#include "Orv/PtrInterface.h"

namespace IxoHelper {

class IxoHelperArpSuppressionSm : public Orv::PtrInterface {};

} // namespace IxoHelper

#pragma once
// The timer wheel a state machine schedules its timeouts on. The agent only
// builds one and hands it along, so it carries nothing of its own here.
#include "Orv/PtrInterface.h"

namespace Qok {

class TimerWheel : public Orv::PtrInterface {};

} // namespace Qok

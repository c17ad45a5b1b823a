#pragma once
// The root of the agent process's task scheduler, handed to each agent by the
// framework. Everything here runs on the one event loop, so the root
// schedules nothing itself; it is passed along to who asks for it.
#include "Orv/PtrInterface.h"

namespace Qok {

class TaskSchedulerRoot : public Orv::PtrInterface {};

} // namespace Qok

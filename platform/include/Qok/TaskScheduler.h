#pragma once
// The root of the agent process's task scheduler, handed to each agent by the
// framework. Everything here runs on the one event loop, so the root
// schedules nothing itself; it is passed along to who asks for it.
#include "Orv/PtrInterface.h"

namespace Qok {

// What a state machine that only queues work is handed; the root is the
// scheduler the agent is given, and every state machine may take it as one.
class TaskScheduler : public Orv::PtrInterface {};
class TaskSchedulerRoot : public TaskScheduler {};

} // namespace Qok

#pragma once
// The timer wheel a state machine schedules its timeouts on. The agent only
// builds one and hands it along, so it keeps no more than what it was built
// with: its clock, the tick and slot sizes, the start flag and the capacity.
#include "Orv/Clock.h"
#include "Orv/PtrInterface.h"
#include "Velto/Ptr.h"

#include <cstdint>

namespace Qok {

class TimerWheel : public Orv::PtrInterface {
public:
   TimerWheel() = default;
   TimerWheel(const Velto::Ptr<Orv::Clock>& clock, std::uint32_t tick,
              std::uint32_t slots, bool started, std::uint32_t capacity)
       : clock_(clock)
       , tick_(tick)
       , slots_(slots)
       , started_(started)
       , capacity_(capacity) {}

   static Velto::Ptr<TimerWheel> TimerWheelIs(const Velto::Ptr<Orv::Clock>& clock,
                                              std::uint32_t tick, std::uint32_t slots,
                                              bool started, std::uint32_t capacity) {
      return Velto::Ptr<TimerWheel>(
          new TimerWheel(clock, tick, slots, started, capacity));
   }

   Velto::Ptr<const Orv::Clock> clock() const { return clock_; }
   std::uint32_t tick() const noexcept { return tick_; }
   std::uint32_t slots() const noexcept { return slots_; }
   bool started() const noexcept { return started_; }
   std::uint32_t capacity() const noexcept { return capacity_; }

private:
   Velto::Ptr<Orv::Clock> clock_;
   std::uint32_t tick_ = 0;
   std::uint32_t slots_ = 0;
   bool started_ = false;
   std::uint32_t capacity_ = 0;
};

} // namespace Qok

#pragma once
// A parity interrupt the chip reports on one FAP ("parityInterrupt"), raised
// through the interrupt status the scenario publishes. The runner prints what
// the repair enqueued and, once the rings are drained, judges it: does the
// reporting FAP hold each rewritten table as its shadow does, and was any
// other FAP written.
#include "EventKind.h"
#include "Orv/Activity.h"
#include "SchanAccel/CmdRing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Hardware::ZelkTunnel {
struct ScenarioHardware;
}

namespace Runner {

struct ParityInterrupt {
   std::uint32_t id = 0;
   std::string fap;
};

extern const EventKind parityInterruptEvent;

// The repairs of the interrupts raised while a timeline plays, judged in the
// order raised once the hardware-access object has drained the rings, which
// it does in later turns of the loop; each waits a second at most. The
// player raises its parity interrupts through it as long as it exists.
class ParityRepairs {
public:
   explicit ParityRepairs(EventPlayer& player);
   ParityRepairs(const ParityRepairs&) = delete;
   ParityRepairs& operator=(const ParityRepairs&) = delete;
   ~ParityRepairs();

   // Raises the event's interrupt and prints what its repair enqueued, ring
   // by ring, per table and FAP; the repair runs within the raise.
   void raise(const TimedEvent& ev);
   // Whether every repair raised so far has been judged.
   bool judged() const noexcept;

private:
   struct Check;
   // One turn of the event loop: judges the repairs in order once the rings
   // are drained.
   void watch();
   // Prints what the repair put on `ring` from its batch `first` on,
   // consecutive commands for the same table and FAP as one line, and notes
   // in `check` what they write; false when it put nothing there.
   bool noteEnqueued(const Hardware::ZelkTunnel::ScenarioHardware& hw,
                     const Velto::Ptr<SchanAccel::CmdRingConfig>& ring, std::size_t first,
                     Check& check) const;
   void judge(const Check& check) const;

   EventPlayer& player_;
   std::vector<Check> checks_;
   std::size_t next_ = 0;
   Orv::Timer turn_;
};

} // namespace Runner

#pragma once
// A parity interrupt the chip reports on one FAP ("parityInterrupt"), raised
// through the interrupt status the scenario publishes. The runner prints what
// the repair enqueued and, once those commands are applied, judges it: does
// the reporting FAP hold each rewritten table as its shadow does, and did the
// repair write any other FAP.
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

// How long repairs wait for the rings: until they have applied nothing for a
// second. A storm of repairs waits as long as the rings keep applying, however
// long ago its first interrupt was raised.
class RingWait {
public:
   static constexpr double patienceSeconds = 1.0;

   // The wait starts afresh at `now`, the rings having applied `applied`
   // commands in all.
   void restart(double now, std::uint64_t applied) noexcept;
   // Whether to give up at `now`, the rings having applied `applied`
   // commands in all.
   bool givenUp(double now, std::uint64_t applied) noexcept;

private:
   std::uint64_t applied_ = 0;
   double until_ = 0;
};

// The repairs of the interrupts raised while a timeline plays, judged in the
// order raised, each once the hardware-access object has applied the
// commands its repair enqueued. The player raises its parity interrupts
// through it as long as it exists.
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
   // One turn of the event loop: judges the repairs whose commands are
   // applied, in order.
   void watch();
   // Prints what the repair put on `ring` from its batch `first` on,
   // consecutive commands for the same table and FAP as one line, and notes
   // in `check` what they write; false when it put nothing there.
   bool noteEnqueued(const Hardware::ZelkTunnel::ScenarioHardware& hw,
                     const Velto::Ptr<SchanAccel::CmdRingConfig>& ring, std::size_t first,
                     Check& check) const;
   bool applied(const Check& check) const;
   // What the rings have applied in all.
   std::uint64_t appliedCmds() const;
   void judge(const Check& check) const;

   EventPlayer& player_;
   std::vector<Check> checks_;
   std::size_t next_ = 0;
   RingWait wait_;
   Orv::Timer turn_;
};

} // namespace Runner

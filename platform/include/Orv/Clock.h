#pragma once
// Clocks of the event loop. Objects that measure time are handed a clock and
// compare clocks by identity, so a clock is a reference-counted object.
#include "Orv/PtrInterface.h"

namespace Orv {

// A time or a span of time, in seconds.
using Seconds = double;

class Clock : public PtrInterface {
public:
   // Seconds since an arbitrary origin; never goes backwards.
   virtual double now() const = 0;
   // A manual clock only moves when told to, so the loop must not wait for it.
   virtual bool manual() const noexcept { return false; }
};

class MonotonicClock : public Clock {
public:
   double now() const override;
};

// Time for tests: it stands still until advanced and never sleeps.
class ManualClock : public Clock {
public:
   explicit ManualClock(double start = 0.0);

   double now() const override { return now_; }
   bool manual() const noexcept override { return true; }

   // Both throw std::invalid_argument rather than let time run backwards.
   void advance(double seconds);
   void nowIs(double t);

private:
   double now_;
};

} // namespace Orv

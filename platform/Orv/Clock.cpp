/*
 * Supplies time in seconds as a double, from the system's monotonic clock or from a value moved by
 * hand, which stays finite and never goes back.
 */
#include "Orv/Clock.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <stdexcept>

namespace Orv {

double MonotonicClock::now() const {
   timespec ts{};
   clock_gettime(CLOCK_MONOTONIC, &ts);
   // For example, 5 s and 250000000 ns give 5.25.
   return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

ManualClock::ManualClock(double start)
    : now_(start) {
   if (!std::isfinite(start)) {
      throw std::invalid_argument(
          fmt::format("ManualClock: start time {} is not a finite number", start));
   }
}

void ManualClock::advance(double seconds) {
   // The negation rejects NaN too; infinity passes here but is refused by nowIs().
   if (!(seconds >= 0.0)) {
      throw std::invalid_argument(fmt::format(
          "ManualClock::advance: {} is not a non-negative number of seconds", seconds));
   }
   nowIs(now_ + seconds);
}

void ManualClock::nowIs(double t) {
   if (!std::isfinite(t)) {
      throw std::invalid_argument(
          fmt::format("ManualClock::nowIs: {} is not a finite time", t));
   }
   if (t < now_) {
      throw std::invalid_argument(
          fmt::format("ManualClock::nowIs: {} is before the current time {}", t, now_));
   }
   now_ = t;
}

} // namespace Orv

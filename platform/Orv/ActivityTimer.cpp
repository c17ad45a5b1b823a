/*
 * Arms and cancels one-shot timers by entering them in the manager's ordered map, under a key
 * rebuilt from the timer's own time_ and seq_.
 */
#include "Orv/Activity.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

namespace Orv {

Timer::Timer(Callback callback)
    : Timer(ActivityManager::instance(), std::move(callback)) {}

Timer::Timer(ActivityManager& manager, Callback callback)
    : manager_(&manager)
    , callback_(ActivityManager::callbackOf(std::move(callback))) {}

Timer::~Timer() {
   cancel();
}

void Timer::callbackIs(Callback callback) {
   callback_ = ActivityManager::callbackOf(std::move(callback));
}

void Timer::timeIs(double t) {
   if (std::isnan(t)) {
      throw std::invalid_argument("Timer::timeIs: the time is not a number");
   }
   if (!manager_) {
      throw std::logic_error("Timer::timeIs: the timer's activity manager is gone");
   }
   // Must run before time_ and seq_ change, since they locate the old entry.
   cancel();
   time_ = t;
   // Keeps equal times apart: (5.0, 7) and (5.0, 8) both fit and fire in arming order.
   seq_ = manager_->nextTimerSeq_++;
   manager_->timers_.emplace(ActivityManager::TimerKey{time_, seq_}, this);
   pending_ = true;
}

void Timer::cancel() noexcept {
   if (pending_ && manager_) {
      manager_->timers_.erase(ActivityManager::TimerKey{time_, seq_});
   }
   pending_ = false;
}

} // namespace Orv

/*
 * Drives timers and file descriptor callbacks from one epoll loop. run() and runUntil() repeat
 * runOnce(), which waits no longer than the earliest timer allows, calls the reactors whose fds
 * are ready and then fires the timers that are due. Timers sit in a map ordered by due time and
 * arming number, reactors in one keyed by id. Callbacks may change both maps, so a pass looks
 * entries up again before calling them.
 */
#include "Orv/Activity.h"

#include "Orv/Errors.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <system_error>
#include <vector>

namespace Orv {

ActivityManagerConfig::ActivityManagerConfig()
    : clock_(new MonotonicClock) {}

ActivityManagerConfig::~ActivityManagerConfig() = default;

void ActivityManagerConfig::clockIs(Velto::Ptr<Clock> clock) {
   if (!clock) {
      throwMutatorArgNullPointerException("clock", "Orv::ActivityManagerConfig");
   }
   clock_ = std::move(clock);
}

ActivityManager::ActivityManager()
    : epollFd_(epoll_create1(EPOLL_CLOEXEC)) {
   if (epollFd_.get() < 0) {
      throw std::system_error(errno, std::generic_category(),
                              "ActivityManager: cannot create an epoll fd");
   }
}

// Timers and reactors may outlive their manager. With the back pointer cleared, their destructors
// skip the maps and the epoll fd that are going away.
ActivityManager::~ActivityManager() {
   for (auto& [key, timer] : timers_) {
      timer->manager_ = nullptr;
      timer->pending_ = false;
   }
   for (auto& [id, reactor] : reactors_) {
      reactor->manager_ = nullptr;
      reactor->inEpoll_ = false;
   }
}

ActivityManager& ActivityManager::instance() {
   // Never destroyed: timers and reactors in other static objects may outlive
   // any destruction order we could pick.
   static ActivityManager* const manager = new ActivityManager;
   return *manager;
}

ActivityManager* activityManager() {
   return &ActivityManager::instance();
}

ActivityManagerConfig* ActivityFacility::activityManagerConfig() {
   return ActivityManager::instance().config();
}

double ActivityManager::nextTimerTime() const noexcept {
   return timers_.empty() ? forever : timers_.begin()->first.first;
}

namespace {

int waitMilliseconds(double seconds) {
   // Written as a negation so that NaN also polls without blocking, as does the negative wait of
   // an overdue timer.
   if (!(seconds > 0.0)) {
      return 0;
   }
   if (seconds == ActivityManager::forever) {
      return -1;
   }
   // Rounded up so that a wait for a timer never ends just before it is due.
   const double ms = std::ceil(seconds * 1000.0);
   // For example, 0.0012 s becomes 1.2 and waits 2 ms. The cap comes before the cast, which is
   // undefined for values an int cannot hold.
   return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

} // namespace

std::size_t ActivityManager::runOnce(double maxWaitSeconds) {
   int timeoutMs = 0;
   // A manual clock does not advance while epoll sleeps, so the timeout stays 0 and the pass only
   // polls.
   if (!clock()->manual()) {
      double wait = std::isnan(maxWaitSeconds) ? 0.0 : maxWaitSeconds;
      if (!timers_.empty()) {
         wait = std::min(wait, nextTimerTime() - clock()->now());
      }
      timeoutMs = waitMilliseconds(wait);
   }
   // Fds go first, so a timer that an fd callback arms for a time already reached still fires in
   // this pass.
   std::size_t ran = dispatchFds(timeoutMs);
   ran += fireTimers();
   return ran;
}

std::size_t ActivityManager::dispatchFds(int timeoutMs) {
   constexpr int maxEvents = 64;
   epoll_event events[maxEvents];
   const int n = epoll_wait(epollFd_.get(), events, maxEvents, timeoutMs);
   if (n < 0) {
      if (errno == EINTR) {
         return 0;
      }
      throw std::system_error(errno, std::generic_category(),
                              "ActivityManager: epoll_wait failed");
   }
   std::size_t ran = 0;
   for (int i = 0; i < n; ++i) {
      // Reactors are found again by id before each call: an earlier callback
      // may have destroyed this one, or any other.
      const std::uint64_t id = events[i].data.u64;
      auto it = reactors_.find(id);
      if (it == reactors_.end()) {
         continue;
      }
      const std::uint32_t ev = events[i].events;
      // A hang-up or error goes to the read callback if reading is watched, otherwise to the write
      // callback. With both watched, EPOLLHUP alone calls only the read one.
      const bool broken = ev & (EPOLLHUP | EPOLLERR);
      const bool readable = it->second->watchReadable_;
      if (readable && (broken || (ev & (EPOLLIN | EPOLLPRI | EPOLLRDHUP)))) {
         ++ran;
         call(it->second->onReadable_);
         it = reactors_.find(id);
         if (it == reactors_.end()) {
            continue;
         }
      }
      // The write flag is read only now, so a read callback that has just switched writing off is
      // respected.
      if (it->second->watchWritable_ && ((ev & EPOLLOUT) || (broken && !readable))) {
         ++ran;
         call(it->second->onWritable_);
      }
   }
   return ran;
}

std::size_t ActivityManager::fireTimers() {
   if (timers_.empty()) {
      return 0;
   }
   const double now = clock()->now();
   const std::uint64_t armedBefore = nextTimerSeq_;
   // The keys are collected before any callback runs. A timer that a callback arms again gets a
   // new key and waits for the next pass even if already due, so it cannot keep this loop going.
   std::vector<TimerKey> due;
   for (const auto& [key, timer] : timers_) {
      if (key.first > now) {
         break;
      }
      if (key.second < armedBefore) {
         due.push_back(key);
      }
   }
   std::size_t ran = 0;
   for (const TimerKey& key : due) {
      // A callback may have cancelled, moved or destroyed a timer still to come.
      auto it = timers_.find(key);
      if (it == timers_.end()) {
         continue;
      }
      Timer* timer = it->second;
      // Taken out before the call, so that the callback can arm the same timer again. It may also
      // destroy the timer, which is why nothing touches it afterwards.
      timers_.erase(it);
      timer->pending_ = false;
      ++ran;
      call(timer->callback_);
   }
   return ran;
}

void ActivityManager::call(const ActivityCallback& callback) {
   // The local copy keeps the function alive while it runs, even if it replaces itself or destroys
   // the timer or reactor holding it.
   if (const ActivityCallback keep = callback) {
      (*keep)();
   }
}

ActivityCallback ActivityManager::callbackOf(std::function<void()> f) {
   return f ? std::make_shared<const std::function<void()>>(std::move(f))
            : ActivityCallback();
}

void ActivityManager::run() {
   while (!stopRequested_) {
      // With a manual clock, a pass that ran nothing ends the loop, since repeating it would only
      // spin.
      if (runOnce() == 0 && clock()->manual()) {
         break;
      }
   }
   // The request is used up here: one made before run() makes it return at once, and the next
   // run() starts afresh.
   stopRequested_ = false;
}

bool ActivityManager::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
   const double deadline =
       clock()->now() + (std::isnan(timeoutSeconds) ? 0.0 : timeoutSeconds);
   while (!done() && !stopRequested_) {
      const double left = deadline - clock()->now();
      if (left < 0.0) {
         break;
      }
      if (runOnce(left) == 0 && clock()->manual()) {
         break;
      }
   }
   stopRequested_ = false;
   // Asked once more even when a true answer ended the loop, so done() must bear repeated calls.
   return done();
}

} // namespace Orv

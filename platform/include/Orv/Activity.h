#pragma once
// The activity manager: the one event loop of a process. It watches file
// descriptors through epoll and fires one-shot timers at absolute times of its
// clock. Every callback runs on the thread that runs the loop.
#include "Orv/Clock.h"
#include "Orv/Fd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

namespace Orv {

class ActivityManager;

// Callbacks are held by shared pointer so that the loop keeps a running one
// alive when it destroys or replaces its own timer or reactor.
using ActivityCallback = std::shared_ptr<const std::function<void()>>;

// What the agent may set on the loop: the epoll switch and the clock.
class ActivityManagerConfig {
public:
   ActivityManagerConfig(const ActivityManagerConfig&) = delete;
   ActivityManagerConfig& operator=(const ActivityManagerConfig&) = delete;

   // The loop always waits in epoll; the flag records that the agent asked
   // for it, as it does at start.
   bool useEpoll() const noexcept { return useEpoll_; }
   void useEpollIs(bool use) noexcept { useEpoll_ = use; }

   Velto::Ptr<Clock> clock() const { return clock_; }
   // Pending timers keep their absolute times and are judged on the new clock.
   void clockIs(Velto::Ptr<Clock> clock);

protected:
   ActivityManagerConfig();
   ~ActivityManagerConfig();

private:
   Velto::Ptr<Clock> clock_;
   bool useEpoll_ = false;
};

// A one-shot timer. Arming it again moves it; destroying it cancels it.
// Timers due at the same time fire in the order they were armed.
class Timer {
public:
   using Callback = std::function<void()>;

   // On the process-wide loop.
   explicit Timer(Callback callback);
   Timer(ActivityManager& manager, Callback callback);
   ~Timer();
   Timer(const Timer&) = delete;
   Timer& operator=(const Timer&) = delete;

   // Fires the callback once the loop's clock reads `t` or later.
   void timeIs(double t);
   void cancel() noexcept;
   bool pending() const noexcept { return pending_; }
   // The time last armed.
   double time() const noexcept { return time_; }
   void callbackIs(Callback callback);

private:
   friend class ActivityManager;
   ActivityManager* manager_;
   ActivityCallback callback_;
   double time_ = 0.0;
   std::uint64_t seq_ = 0;
   bool pending_ = false;
};

// Readiness of one file descriptor, level-triggered. It does not own the
// descriptor: destroy the reactor before closing it. One reactor per
// descriptor and loop. A hang-up or error is reported as readable when
// readability is watched, else as writable.
class FdReactor {
public:
   using Callback = std::function<void()>;

   // Watches readability when `onReadable` is given, writability when
   // `onWritable` is. Throws std::system_error when epoll refuses the fd.
   FdReactor(int fd, Callback onReadable, Callback onWritable = {});
   FdReactor(ActivityManager& manager, int fd, Callback onReadable,
             Callback onWritable = {});
   // Watches what the two flags say from the start, each needing its
   // callback, so that the loop is told once.
   FdReactor(ActivityManager& manager, int fd, Callback onReadable, Callback onWritable,
             bool watchReadable, bool watchWritable);
   ~FdReactor();
   FdReactor(const FdReactor&) = delete;
   FdReactor& operator=(const FdReactor&) = delete;

   int fd() const noexcept { return fd_; }
   bool watchReadable() const noexcept { return watchReadable_; }
   bool watchWritable() const noexcept { return watchWritable_; }
   // Watching needs the matching callback (std::invalid_argument otherwise).
   void watchReadableIs(bool watch);
   void watchWritableIs(bool watch);

private:
   friend class ActivityManager;
   void update();
   ActivityManager* manager_;
   int fd_;
   std::uint64_t id_ = 0;
   ActivityCallback onReadable_;
   ActivityCallback onWritable_;
   bool watchReadable_ = false;
   bool watchWritable_ = false;
   bool inEpoll_ = false;
};

class ActivityManager : public ActivityManagerConfig {
public:
   static constexpr double forever = std::numeric_limits<double>::infinity();

   // Starts on a MonotonicClock. Throws std::system_error without an epoll fd.
   ActivityManager();
   // Detaches the timers and reactors still attached; they never fire again.
   ~ActivityManager();

   // The process-wide loop, which lives until the process exits.
   static ActivityManager& instance();

   ActivityManagerConfig* config() noexcept { return this; }

   // One pass: waits for readiness at most `maxWaitSeconds` and no later than
   // the next timer (not at all under a manual clock), runs the ready fd
   // callbacks, then fires the timers due. A timer armed by a timer callback
   // for a time already reached fires in the next pass, so a timer re-arming
   // itself cannot hold the loop. Returns the number of callbacks run.
   std::size_t runOnce(double maxWaitSeconds = forever);
   // Passes until stop(). Under a manual clock it also returns at the first
   // pass that runs nothing, since nothing else can move time on.
   void run();
   void stop() noexcept { stopRequested_ = true; }
   // Passes until `done()` holds, stop() is called or `timeoutSeconds` of the
   // clock have gone by; under a manual clock also at the first idle pass.
   // Returns `done()`.
   bool runUntil(const std::function<bool()>& done, double timeoutSeconds = forever);

   // The time of the earliest pending timer, or `forever`.
   double nextTimerTime() const noexcept;
   std::size_t timersPending() const noexcept { return timers_.size(); }
   std::size_t fdReactors() const noexcept { return reactors_.size(); }
   int epollFd() const noexcept { return epollFd_.get(); }

private:
   friend class Timer;
   friend class FdReactor;
   using TimerKey = std::pair<double, std::uint64_t>;

   std::size_t dispatchFds(int timeoutMs);
   std::size_t fireTimers();
   static void call(const ActivityCallback& callback);
   static ActivityCallback callbackOf(std::function<void()> f);

   Orv::Fd epollFd_;
   std::map<TimerKey, Timer*> timers_;
   std::uint64_t nextTimerSeq_ = 0;
   std::unordered_map<std::uint64_t, FdReactor*> reactors_;
   std::uint64_t nextReactorId_ = 0;
   bool stopRequested_ = false;
};

// The process-wide loop.
ActivityManager* activityManager();

class ActivityFacility {
public:
   static ActivityManagerConfig* activityManagerConfig();
};

} // namespace Orv

/*
 * Exercises the event loop with its timers, descriptor reactors and clocks, mostly on a clock that
 * the test moves by hand, so that no case has to sleep. A typical test arms timers or makes a
 * descriptor ready, sets the clock, runs one pass and compares the number of callbacks run with
 * what the callbacks logged as "what@time". The later cases build loops of their own or use the
 * process-wide one, to cover the real clock, rejected arguments and objects that outlive their
 * loop.
 */
#include "Orv/Activity.h"
#include "Orv/Errors.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Orv::ActivityManager;
using Orv::FdReactor;
using Orv::ManualClock;
using Orv::Timer;

// Owns both ends and closes them on destruction. The descriptors stay in blocking mode, so drain
// on an empty pipe with an open writer would hang; the tests call it from readable callbacks.
struct Pipe {
   int rd = -1;
   int wr = -1;
   Pipe() {
      int fds[2];
      if (pipe(fds) != 0) {
         throw std::system_error(errno, std::generic_category(), "pipe");
      }
      rd = fds[0];
      wr = fds[1];
   }
   ~Pipe() {
      closeWriter();
      close(rd);
   }
   // A failed assertion here returns from put alone: the failure is recorded, but the calling test
   // goes on.
   void put(char c) const { ASSERT_EQ(write(wr, &c, 1), 1); }
   void closeWriter() {
      if (wr >= 0) {
         close(wr);
         // Marks the end as closed, because the destructor calls closeWriter again and must not
         // close the same number twice.
         wr = -1;
      }
   }
   // Empty string at end of file.
   std::string drain() const {
      char buf[64];
      // One read of at most 64 bytes; a read error gives the empty string just as end of file
      // does.
      const ssize_t n = read(rd, buf, sizeof buf);
      return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
   }
};

class ManualLoop : public ::testing::Test {
protected:
   // The manual clock is in place before a test arms anything, so times such as 2.0 count from its
   // start at 0.
   ManualLoop() { loop.clockIs(clock); }
   std::string at(const std::string& what) const {
      return fmt::format("{}@{}", what, clock->now());
   }
   Velto::Ptr<ManualClock> clock{new ManualClock};
   ActivityManager loop;
   std::vector<std::string> log;
};

TEST_F(ManualLoop, TimerAndReadableFdRunInClockOrder) {
   Pipe p;
   FdReactor reader(loop, p.rd, [&] { log.push_back(at("fd:" + p.drain())); });
   Timer timer(loop, [&] {
      log.push_back(at("timer"));
      p.put('b');
   });
   timer.timeIs(2.0);
   p.put('a');

   EXPECT_EQ(loop.runOnce(), 1u);
   clock->advance(1.0);
   // At time 1 the timer for 2.0 is not due and the pipe has been drained, so the pass runs
   // nothing.
   EXPECT_EQ(loop.runOnce(), 0u);
   clock->advance(1.0);
   // Readiness is taken before the timers of a pass, so the byte the timer
   // writes is read in the next pass, at the same clock time.
   EXPECT_EQ(loop.runOnce(), 1u);
   EXPECT_EQ(loop.runOnce(), 1u);
   EXPECT_EQ(loop.runOnce(), 0u);
   EXPECT_EQ(log, (std::vector<std::string>{"fd:a@0", "timer@2", "fd:b@2"}));
}

TEST_F(ManualLoop, TimersFireInTimeOrderNeverEarly) {
   struct Arm {
      const char* name;
      double time;
   };
   // Armed in this order; equal times keep it.
   const std::vector<Arm> arms = {{"c", 3.0},  {"a", 1.0}, {"b1", 2.0}, {"zero", 0.0},
                                  {"b2", 2.0}, {"d", 2.5}, {"b3", 2.0}};
   // Keeps the timers alive until the end, since a destroyed timer no longer fires.
   std::vector<std::unique_ptr<Timer>> timers;
   for (const Arm& a : arms) {
      timers.push_back(
          std::make_unique<Timer>(loop, [&, name = a.name] { log.push_back(at(name)); }));
      timers.back()->timeIs(a.time);
   }
   // The earliest time counts, not the first one armed: "zero" is fourth in the list.
   EXPECT_DOUBLE_EQ(loop.nextTimerTime(), 0.0);
   // Nine passes at 0, 0.5 and so on up to 4.0. Running before advancing lets "zero" fire at 0,
   // and "c" fires in the pass of step 6. Multiples of 0.5 are exact in a double, so the logged
   // times are exact too.
   for (int step = 0; step <= 8; ++step) {
      loop.runOnce();
      clock->advance(0.5);
   }
   EXPECT_EQ(log, (std::vector<std::string>{"zero@0", "a@1", "b1@2", "b2@2", "b3@2",
                                            "d@2.5", "c@3"}));
   EXPECT_EQ(loop.timersPending(), 0u);
   EXPECT_EQ(loop.nextTimerTime(), ActivityManager::forever);
}

TEST_F(ManualLoop, ArmingAgainMovesTheTimer) {
   Timer t(loop, [&] { log.push_back(at("t")); });
   t.timeIs(1.0);
   // Replaces the first time instead of adding a second one: one timer stays pending, and nothing
   // fires at 2.0 although 1.0 has passed.
   t.timeIs(3.0);
   EXPECT_EQ(loop.timersPending(), 1u);
   clock->nowIs(2.0);
   loop.runOnce();
   EXPECT_TRUE(log.empty());
   EXPECT_TRUE(t.pending());
   clock->nowIs(3.0);
   loop.runOnce();
   EXPECT_FALSE(t.pending());
   EXPECT_EQ(log, (std::vector<std::string>{"t@3"}));
}

TEST_F(ManualLoop, TimerReArmedForNowFiresInTheNextPass) {
   int fired = 0;
   Timer t(loop, {});
   t.callbackIs([&] {
      ++fired;
      // Already due again when the callback returns. It has to wait for the next pass, or a single
      // runOnce would never end.
      t.timeIs(clock->now());
   });
   t.timeIs(0.0);
   EXPECT_EQ(loop.runOnce(), 1u);
   EXPECT_EQ(loop.runOnce(), 1u);
   EXPECT_EQ(fired, 2);
   // The second firing armed the timer once more, so without this the third pass would run it
   // again.
   t.cancel();
   EXPECT_EQ(loop.runOnce(), 0u);
}

TEST_F(ManualLoop, TimerCallbackDropsItsOwnTimerOrItself) {
   // The closures capture by value so that they live outside the timer and
   // would be freed under the running callback.
   const std::string tag = "a tag long enough to live on the heap";
   auto self = std::make_unique<Timer>(loop, Timer::Callback{});
   self->callbackIs([&self, this, tag] {
      // Destroys the timer whose callback is running. The log line after it still reads the
      // captured tag, so the loop must keep the closure alive until it returns.
      self.reset();
      log.push_back("destroyed " + tag);
   });
   Timer replaced(loop, {});
   replaced.callbackIs([&replaced, this, tag] {
      // Replaces the running closure with an empty callback and then arms the timer again; the
      // captures used below must survive that as well.
      replaced.callbackIs({});
      replaced.timeIs(1.0);
      log.push_back("replaced " + tag);
   });
   self->timeIs(0.0);
   replaced.timeIs(0.0);
   EXPECT_EQ(loop.runOnce(), 2u);
   clock->advance(1.0);
   // The timer with the empty callback still counts as one run, but the log does not grow.
   EXPECT_EQ(loop.runOnce(), 1u);
   EXPECT_EQ(log, (std::vector<std::string>{"destroyed " + tag, "replaced " + tag}));
}

TEST_F(ManualLoop, CancelledTimerNeverFires) {
   struct Case {
      const char* name;
      // Arms `victim` for time 1 and gets rid of it in its own way; `other`
      // is armed for time 1 before the victim.
      std::function<void(std::unique_ptr<Timer>& victim, Timer& other)> arrange;
   };
   const std::vector<Case> cases = {
       {"cancel", [](auto& victim, Timer&) { victim->cancel(); }},
       {"destroyed", [](auto& victim, Timer&) { victim.reset(); }},
       {"cancelled by a timer due in the same pass",
        [](auto& victim, Timer& other) {
           other.callbackIs([&victim] { victim->cancel(); });
        }},
       {"destroyed by a timer due in the same pass",
        [](auto& victim, Timer& other) {
           other.callbackIs([&victim] { victim.reset(); });
        }},
       {"moved past now by a timer due in the same pass",
        [](auto& victim, Timer& other) {
           other.callbackIs([&victim] { victim->timeIs(5.0); });
        }},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Each case gets its own loop and clock, so timers left by one cannot reach the next.
      ActivityManager am;
      auto clk = Velto::make<ManualClock>();
      am.clockIs(clk);
      bool victimFired = false;
      Timer other(am, {});
      // Equal times fire in arming order, so `other` runs first and acts on the victim when that
      // is already due in the same pass.
      other.timeIs(1.0);
      auto victim = std::make_unique<Timer>(am, [&] { victimFired = true; });
      victim->timeIs(1.0);
      c.arrange(victim, other);
      clk->nowIs(2.0);
      am.runOnce();
      // A second pass catches a victim that was merely put off; the one moved to 5.0 is still in
      // the future at 2.0.
      am.runOnce();
      EXPECT_FALSE(victimFired);
   }
}

TEST_F(ManualLoop, ReactorsRemovedFromCallbacks) {
   // Two ready reactors in one pass: whichever runs first removes both, so
   // exactly one runs; a reactor removing itself while also writable is not
   // called for writability.
   Pipe a, b;
   std::unique_ptr<FdReactor> ra, rb;
   int calls = 0;
   // Each reactor gets a copy of this closure, but the captures refer to the test's variables, so
   // both copies clear the same two pointers.
   auto removeBoth = [&] {
      ++calls;
      ra.reset();
      rb.reset();
   };
   ra = std::make_unique<FdReactor>(loop, a.rd, removeBoth);
   rb = std::make_unique<FdReactor>(loop, b.rd, removeBoth);
   a.put('x');
   b.put('y');
   EXPECT_EQ(loop.runOnce(), 1u);
   EXPECT_EQ(calls, 1);
   EXPECT_EQ(loop.fdReactors(), 0u);

   // A socket with a waiting byte and room to send is readable and writable at once, which a pipe
   // end is not.
   int sv[2];
   ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
   ASSERT_EQ(write(sv[1], "z", 1), 1);
   std::unique_ptr<FdReactor> both;
   int writable = 0;
   both = std::make_unique<FdReactor>(
       loop, sv[0], [&] { both.reset(); }, [&] { ++writable; });
   EXPECT_EQ(loop.runOnce(), 1u);
   EXPECT_EQ(writable, 0);
   EXPECT_EQ(loop.runOnce(), 0u);
   close(sv[0]);
   close(sv[1]);
}

TEST_F(ManualLoop, HangUpIsReadableAndWatchesSwitch) {
   Pipe p;
   std::optional<std::string> got;
   FdReactor r(loop, p.rd, [&] { got = p.drain(); });
   // With the watch off the byte stays in the pipe; switching it on again reports readiness that
   // arose in between.
   r.watchReadableIs(false);
   p.put('q');
   EXPECT_EQ(loop.runOnce(), 0u);
   r.watchReadableIs(true);
   EXPECT_EQ(loop.runOnce(), 1u);
   EXPECT_EQ(got, "q");

   p.closeWriter();
   // Cleared so that the empty string of the hang-up can be told from a callback that never ran.
   got.reset();
   EXPECT_EQ(loop.runOnce(), 1u);
   EXPECT_EQ(got, "");
   // This reactor was made without a writable callback, so there is nothing such a watch could
   // call.
   EXPECT_THROW(r.watchWritableIs(true), std::invalid_argument);
}

TEST(Activity, BadDescriptorsAreClearErrors) {
   ActivityManager am;
   int closed;
   {
      Pipe p;
      closed = p.rd;
   }
   const int regular = open("/proc/self/cmdline", O_RDONLY);
   ASSERT_GE(regular, 0);
   EXPECT_THROW(FdReactor(am, -1, [] {}), std::invalid_argument);
   EXPECT_THROW(FdReactor(am, closed, [] {}), std::system_error);
   // Regular files cannot be watched by epoll.
   EXPECT_THROW(FdReactor(am, regular, [] {}), std::system_error);
   close(regular);
   Pipe p;
   FdReactor first(am, p.rd, [] {});
   EXPECT_THROW(FdReactor(am, p.rd, [] {}), std::system_error);
   // The first reactor alone is counted: none of the four refused constructions left a
   // registration behind.
   EXPECT_EQ(am.fdReactors(), 1u);
}

TEST_F(ManualLoop, RunUntilAndRunStopAtIdle) {
   const int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
   ASSERT_GE(efd, 0);
   int reads = 0;
   auto bump = [efd] {
      const std::uint64_t one = 1;
      ASSERT_EQ(write(efd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
   };
   FdReactor r(loop, efd, [&] {
      std::uint64_t v;
      ASSERT_EQ(read(efd, &v, sizeof v), static_cast<ssize_t>(sizeof v));
      // Each of the first four reads makes the descriptor ready again, so one outside bump leads
      // to five reads in all.
      if (++reads < 5) {
         bump();
      }
   });
   bump();
   // Stops as soon as the goal holds. The third read has already bumped again, so the next call
   // continues with the fourth.
   EXPECT_TRUE(loop.runUntil([&] { return reads == 3; }));
   EXPECT_EQ(reads, 3);
   // Nothing can move a manual clock forward: an unreachable goal returns.
   EXPECT_FALSE(loop.runUntil([&] { return reads == 100; }));
   EXPECT_EQ(reads, 5);

   Timer t(loop, [&] { log.push_back(at("t")); });
   t.timeIs(1.0);
   // Returns although a timer is pending, because it is not due and the clock will not move by
   // itself.
   loop.run();
   EXPECT_TRUE(log.empty());
   clock->advance(1.0);
   loop.run();
   EXPECT_EQ(log, (std::vector<std::string>{"t@1"}));
   close(efd);
}

TEST(Activity, MonotonicClockPathsNeedNoWaiting) {
   ActivityManager am;
   ASSERT_FALSE(am.clock()->manual());
   const double start = am.clock()->now();
   EXPECT_LE(start, am.clock()->now());

   // A ready fd ends even an unbounded wait.
   const int efd = eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
   ASSERT_GE(efd, 0);
   int ready = 0;
   FdReactor r(am, efd, [&] {
      std::uint64_t v;
      ASSERT_EQ(read(efd, &v, sizeof v), static_cast<ssize_t>(sizeof v));
      ++ready;
   });
   EXPECT_EQ(am.runOnce(ActivityManager::forever), 1u);
   // The callback reset the event counter by reading it, and a zero timeout polls without waiting.
   EXPECT_EQ(am.runOnce(0.0), 0u);

   // A timer already due, whose callback stops the loop.
   Timer t(am, [&] { am.stop(); });
   t.timeIs(start - 1.0);
   am.run();
   EXPECT_FALSE(t.pending());
   EXPECT_EQ(ready, 1);
   EXPECT_FALSE(am.runUntil([] { return false; }, 0.0));
   close(efd);
}

TEST(Activity, ProcessWideLoopAndConfiguration) {
   ActivityManager& am = ActivityManager::instance();
   EXPECT_EQ(Orv::activityManager(), &am);
   EXPECT_EQ(Orv::ActivityFacility::activityManagerConfig(), am.config());

   Orv::ActivityFacility::activityManagerConfig()->useEpollIs(true);
   EXPECT_TRUE(Orv::activityManager()->useEpoll());
   EXPECT_EQ(am.clock(), Orv::activityManager()->config()->clock());
   EXPECT_THROW(am.clockIs(nullptr), Orv::NullPointerException);
   ASSERT_TRUE(am.clock());

   // The loop is shared by the whole process, so its clock is saved here and put back at the end;
   // otherwise later tests would run on a stopped clock.
   const Velto::Ptr<Orv::Clock> real = am.clock();
   auto manual = Velto::make<ManualClock>(10.0);
   am.clockIs(manual);
   EXPECT_EQ(Orv::activityManager()->clock(), manual);
   EXPECT_DOUBLE_EQ(Orv::activityManager()->clock()->now(), 10.0);
   am.clockIs(real);
}

TEST(Activity, ManualClockOnlyMovesForward) {
   ManualClock c(5.0);
   // Zero is a valid step; the clock refuses negative ones.
   c.advance(0.0);
   c.advance(1.5);
   EXPECT_DOUBLE_EQ(c.now(), 6.5);
   struct Bad {
      const char* name;
      std::function<void()> call;
   };
   const std::vector<Bad> bad = {
       {"negative advance", [&] { c.advance(-1.0); }},
       {"NaN advance", [&] { c.advance(std::nan("")); }},
       {"time in the past", [&] { c.nowIs(6.0); }},
       {"infinite time", [&] { c.nowIs(INFINITY); }},
       {"infinite start", [] { ManualClock{INFINITY}; }},
   };
   for (const Bad& b : bad) {
      SCOPED_TRACE(b.name);
      EXPECT_THROW(b.call(), std::invalid_argument);
   }
   // A refused call leaves the time as it was, at 5.0 + 1.5 = 6.5.
   EXPECT_DOUBLE_EQ(c.now(), 6.5);
}

TEST(Activity, TimersAndReactorsOutliveTheirLoop) {
   Pipe p;
   auto am = std::make_unique<ActivityManager>();
   Timer t(*am, [] {});
   t.timeIs(1.0);
   auto r = std::make_unique<FdReactor>(*am, p.rd, [] {});
   // The loop goes first, while its timer and reactor still exist. Afterwards the timer reads as
   // not pending and refuses to be armed, while switching or destroying the reactor does nothing
   // harmful.
   am.reset();
   EXPECT_FALSE(t.pending());
   EXPECT_THROW(t.timeIs(2.0), std::logic_error);
   EXPECT_NO_THROW(r->watchReadableIs(false));
   r.reset();
}

} // namespace

/*
 * Checks logging from the handle to the line that comes out: formatting, severity numbers, the
 * minimum interval between messages, and a catalogue that finds handles by name. Messages sent
 * through Orv::log are read back from an Orv::LogCapture, which has to exist before the call. The
 * log clock is shared state, so the interval test that sets its own clock also clears it again.
 */
#include "Orv/Errors.h"
#include "Orv/Log.h"

#include "Velto/String.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const Orv::LogHandle expectedAgentExit{
    "ZELK_EXPECTED_AGENT_EXIT",
    Orv::LogSeverity::Info,
    "Agent for %s will exit and restart because %s.",
    "Zelk agent will exit and restart. This may result in a brief traffic outage.",
    Orv::NoActionRequired,
    0,
    1.0,
    0,
    0};

// The interval defaults to 0, which lets messages through back to back, as the EVERY handle below
// shows.
Orv::LogHandle handle(std::string name, std::string format, Orv::Seconds seconds = 0) {
   return {std::move(name), Orv::LogSeverity::Warning, std::move(format), "", "",
           seconds};
}

TEST(Log, FormatsArgumentsForCaptureAndStderr) {
   Orv::LogCapture cap;
   ::testing::internal::CaptureStderr();
   Orv::log(expectedAgentExit, "ZelkTunnel", Velto::String("tcam profile changed"));
   // The stderr capture ends before the first ASSERT, because an early return would leave it
   // active and googletest allows only one at a time.
   const std::string err = ::testing::internal::GetCapturedStderr();
   ASSERT_EQ(cap.lines().size(), 1u);
   EXPECT_EQ(cap.lines()[0].name, "ZELK_EXPECTED_AGENT_EXIT");
   EXPECT_EQ(cap.lines()[0].severity, Orv::LogSeverity::Info);
   EXPECT_EQ(cap.lines()[0].text,
             "Agent for ZelkTunnel will exit and restart because tcam profile changed.");
   // Stderr gets the handle's name in front and a newline behind; the captured text has neither.
   EXPECT_EQ(err, "ZELK_EXPECTED_AGENT_EXIT: Agent for ZelkTunnel will exit and restart "
                  "because tcam profile changed.\n");
}

TEST(Log, SeveritiesCarryTheirCatalogueNumbers) {
   EXPECT_EQ(static_cast<int>(Orv::LogSeverity::Error), 3);
   EXPECT_EQ(static_cast<int>(Orv::LogSeverity::Warning), 4);
   EXPECT_EQ(static_cast<int>(Orv::LogSeverity::Info), 6);
   EXPECT_EQ(static_cast<int>(Orv::LogSeverity::Debug), 7);
}

// Surplus arguments are dropped: "100%% of %s" gives "100% of x" and leaves y and 4 unused.
// Missing ones are a failure: "%s %s %d %d" needs four values, and "{3}" asks for a fourth because
// fmt counts from zero.
TEST(Log, FormatTable) {
   struct Case {
      const char* what;
      Orv::LogHandle h;
      std::string expected;
   };
   // Every case logs the same three arguments.
   const Case cases[] = {
       {"printf directives", handle("A", "%s '%s' are %d, but should be 5"),
        "x 'y' are 4, but should be 5"},
       {"no placeholders", handle("B", "ZelkTunnel agent is restarting disruptively."),
        "ZelkTunnel agent is restarting disruptively."},
       {"fmt placeholders", handle("C", "{} and {} then {}"), "x and y then 4"},
       {"percent literal", handle("D", "100%% of %s"), "100% of x"},
       {"too few arguments", handle("E", "%s %s %d %d"),
        "%s %s %d %d [log: cannot format arguments"},
       {"argument of the wrong type", handle("F", "%d %s %s"),
        "%d %s %s [log: cannot format arguments"},
       {"bad directive", handle("G", "%q"), "%q [log: cannot format arguments"},
       {"dangling percent", handle("H", "%s at 50%"),
        "%s at 50% [log: cannot format arguments"},
       {"bad fmt placeholder", handle("I", "{} {:q}"),
        "{} {:q} [log: cannot format arguments"},
       {"fmt placeholder beyond the arguments", handle("J", "{3}"),
        "{3} [log: cannot format arguments"},
   };
   for (const Case& c : cases) {
      // A fresh capture for each case keeps the expected line count at one.
      Orv::LogCapture cap;
      ::testing::internal::CaptureStderr();
      EXPECT_NO_THROW(Orv::log(c.h, "x", std::string("y"), 4)) << c.what;
      ::testing::internal::GetCapturedStderr();
      ASSERT_EQ(cap.lines().size(), 1u) << c.what;
      // A failure keeps the raw format and adds a note (the note ends with
      // the formatter's own reason).
      EXPECT_EQ(cap.lines()[0].text.substr(0, c.expected.size()), c.expected) << c.what;
      // The prefix check alone would accept a good result with a note behind it, so successful
      // cases are compared whole.
      if (c.expected.find("[log:") == std::string::npos) {
         EXPECT_EQ(cap.lines()[0].text, c.expected) << c.what;
      }
   }
}

// The interval runs from the last message let through, not the last attempt, and its end is
// inclusive. With 60 seconds, 1000 passes, 1030 and 1059.9 are held back, 1060 passes, 1061 is
// held back and 1200 passes.
TEST(Log, MinimumIntervalFollowsTheLogClock) {
   double now = 1000;
   Orv::logClockIs([&now] { return now; });
   // Logged at the same moments without an interval, this handle shows that holding back one
   // handle does not silence another.
   const Orv::LogHandle every = handle("EVERY", "every time");
   const Orv::LogHandle spaced = handle("ETH_MACADDRBANKFULL", "bank full %d", 60);
   Orv::LogCapture cap;
   ::testing::internal::CaptureStderr();
   struct Step {
      double at;
      int arg;
   };
   for (Step s : {Step{1000, 1}, Step{1030, 2}, Step{1059.9, 3}, Step{1060, 4},
                  Step{1061, 5}, Step{1200, 6}}) {
      now = s.at;
      Orv::log(spaced, s.arg);
      Orv::log(every);
   }
   ::testing::internal::GetCapturedStderr();
   // The clock lambda refers to the local variable now, so it must be gone before this test
   // returns.
   Orv::logClockIs({});
   std::vector<std::string> spacedTexts;
   std::size_t everyCount = 0;
   for (const auto& l : cap.lines()) {
      if (l.name == "EVERY") {
         ++everyCount;
      } else {
         spacedTexts.push_back(l.text);
      }
   }
   EXPECT_EQ(everyCount, 6u);
   EXPECT_EQ(spacedTexts,
             (std::vector<std::string>{"bank full 1", "bank full 4", "bank full 6"}));
}

TEST(LogCatalogue, KeepsOrderLooksUpByNameAndReplacesByName) {
   const Orv::LogHandle a =
       handle("HARDWARE_ERROR_DETECTED", "Software has detected %s '%s'.");
   const Orv::LogHandle b = handle("HARDWARE_REG_ACCESS_FAILED", "x");
   const Orv::LogHandle c = handle("HARDWARE_CHIP_BAD_VERSION", "y");
   const Orv::LogHandle b2 = handle("HARDWARE_REG_ACCESS_FAILED", "z");
   Orv::LogCatalogue cat;
   cat.handleIs(&a);
   cat.handleIs(&b);
   cat.handleIs(&c);
   cat.handleIs(&b2);
   // The catalogue compares as addresses: b2 takes the middle place of b instead of going to the
   // end.
   EXPECT_EQ(cat.handles(), (std::vector<const Orv::LogHandle*>{&a, &b2, &c}));
   EXPECT_EQ(cat.handle("HARDWARE_CHIP_BAD_VERSION"), &c);
   EXPECT_EQ(cat.handle("HARDWARE_REG_ACCESS_FAILED"), &b2);
   EXPECT_EQ(cat.handle("NO_SUCH_HANDLE"), nullptr);
   EXPECT_THROW(cat.handleIs(nullptr), Orv::NullPointerException);
   // Still three: replacing b added no entry, and neither did the rejected null.
   EXPECT_EQ(cat.size(), 3u);
}

TEST(LogCapture, SeesOnlyMessagesOfItsLifetime) {
   ::testing::internal::CaptureStderr();
   // Sent before the capture exists, so it must not be counted.
   Orv::log(expectedAgentExit, "before", "capture");
   Orv::LogCapture cap;
   Orv::log(expectedAgentExit, "ZelkTunnel", "tcam profile changed");
   ::testing::internal::GetCapturedStderr();
   EXPECT_EQ(cap.lines().size(), 1u);
}

} // namespace

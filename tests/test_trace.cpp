/*
 * Exercises tracing through named handles: a line is checked against the level set for its name,
 * needs a sink such as a capture or stderr, and is formatted only when one takes it. traceBoth
 * also offers the line to a Wisplog ring-buffer file, which decides separately. FormatProbe counts
 * how often an argument is formatted, which makes skipped and repeated formatting visible. Level
 * settings belong to the name and outlast the handle, so a narrowed level stays in force until it
 * is set again.
 */
#include "Orv/Trace.h"

#include "Velto/String.h"
#include "Wisplog/Wisplog.h"
#include "fixtures/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct FormatProbe {
   // Shared by all tests that format a probe, so each of them sets it to zero before counting.
   static inline int calls = 0;
};

// Stands at global scope because a specialisation of fmt::formatter cannot be declared inside the
// unnamed namespace below. Deriving from the string_view formatter supplies the parsing of format
// specifications.
template <>
struct fmt::formatter<FormatProbe> : fmt::formatter<std::string_view> {
   auto format(const FormatProbe&, fmt::format_context& ctx) const {
      // Counts one for each time a probe is formatted, so a line with a single probe that was
      // formatted twice would show as 2.
      ++FormatProbe::calls;
      return fmt::formatter<std::string_view>::format("probe", ctx);
   }
};

namespace {

TEST(TraceHandle, AllLevelsEnabledUntilNarrowed) {
   Orv::TraceHandle h("TestTraceDefaults");
   // Levels run from 0 to 9 inclusive; the values just outside that range are never enabled, even
   // with nothing narrowed.
   for (int level = 0; level <= 9; ++level) {
      EXPECT_TRUE(h.enabled(level)) << level;
   }
   EXPECT_FALSE(h.enabled(-1));
   EXPECT_FALSE(h.enabled(10));
}

TEST(TraceHandle, LevelSettingIsSharedByNameAndReachesLaterHandles) {
   struct Case {
      int maxLevel;
      int firstOff; // lowest disabled level, 10 for none
   };
   // With a maximum of 5, levels 0 to 5 are on and 6 is the first one off. A maximum of -1 turns
   // everything off, and 42 acts like 9.
   for (Case c : {Case{-1, 0}, Case{0, 1}, Case{5, 6}, Case{9, 10}, Case{42, 10}}) {
      Orv::traceLevelIs("TestTraceShared", c.maxLevel);
      Orv::TraceHandle a("TestTraceShared");
      // From the second round on this is the handle made in the first, so it also shows that a new
      // setting reaches handles that already exist, while a is built after the setting each time.
      Orv::TraceHandle& b = Orv::TraceHandle::named("TestTraceShared");
      for (int level = 0; level <= 9; ++level) {
         EXPECT_EQ(a.enabled(level), level < c.firstOff) << c.maxLevel << "/" << level;
         EXPECT_EQ(b.enabled(level), level < c.firstOff) << c.maxLevel << "/" << level;
      }
   }
   // Opens this name fully, so that level 8 would come out disabled below if the other name's
   // limit of 2 leaked across.
   Orv::traceLevelIs("TestTraceShared", 9);
   // Other names keep their own settings.
   Orv::traceLevelIs("TestTraceOther", 2);
   EXPECT_TRUE(Orv::TraceHandle::named("TestTraceShared").enabled(8));
}

TEST(TraceHandle, NamedGivesOneHandlePerName) {
   Orv::TraceHandle& a = Orv::TraceHandle::named("ZelkTunnelCapacity");
   Orv::TraceHandle& b = Orv::TraceHandle::named("ZelkTunnelCapacity");
   // Addresses are compared, not names: the same object must come back, so callers can keep the
   // reference.
   EXPECT_EQ(&a, &b);
   EXPECT_EQ(a.name(), "ZelkTunnelCapacity");
   EXPECT_NE(&Orv::TraceHandle::named("ZelkTunnelCommands"), &a);
}

TEST(TraceCapture, CollectsEnabledLinesOnlyWithHandleAndLevel) {
   Orv::TraceHandle h("TestTraceCapture");
   // With the limit at 5, the line at level 8 is dropped and the one at exactly 5 still gets
   // through.
   Orv::traceLevelIs("TestTraceCapture", 5);
   Orv::TraceCapture cap;
   h.trace(0, "Creating agent {}", Velto::String("ZelkTunnel"));
   h.trace(8, "AgentSm::{}", "doInitSms");
   h.trace(5, "fapId: {} interrupt: {:#x}", 3, 0x28e4);
   ASSERT_EQ(cap.lines().size(), 2u);
   EXPECT_EQ(cap.lines()[0].handle, "TestTraceCapture");
   EXPECT_EQ(cap.lines()[0].level, 0);
   EXPECT_EQ(cap.lines()[0].text, "Creating agent ZelkTunnel");
   EXPECT_EQ(cap.lines()[1].level, 5);
   EXPECT_EQ(cap.lines()[1].text, "fapId: 3 interrupt: 0x28e4");
   EXPECT_FALSE(cap.contains("doInitSms"));
   // Undoes the narrowing, which would otherwise outlast this handle.
   Orv::traceLevelIs("TestTraceCapture", 9);
}

// A line longer than the stack buffer it is first formatted into arrives
// whole, as does one that fills that buffer exactly; a padded string keeps
// its width.
TEST(TraceCapture, LongLinesArriveWhole) {
   Orv::TraceHandle h("TestTraceLong");
   Orv::TraceCapture cap;
   for (const std::size_t size :
        {std::size_t{511}, std::size_t{512}, std::size_t{513}, std::size_t{5000}}) {
      // The size is that of the finished line: for 512, the body has 511 letters and the closing y
      // makes up the rest. Because the y comes last, a line cut short would lose it.
      const std::string body(size - 1, 'x');
      h.trace(0, "{}y", body);
      ASSERT_FALSE(cap.lines().empty());
      EXPECT_EQ(cap.lines().back().text, body + "y") << size;
   }
   // Width 6 with two letters gives four spaces in front, so Velto::String has to honour the width
   // and alignment of the format.
   h.trace(0, "[{:>6}]", Velto::String("ab"));
   EXPECT_EQ(cap.lines().back().text, "[    ab]");
}

TEST(TraceCapture, ContainsAndCountMatchPartsOfLines) {
   Orv::TraceHandle& h = Orv::TraceHandle::named("ZelkTunnelAgentSm");
   Orv::TraceCapture cap;
   // traceText takes finished text, so nothing in it is treated as a format.
   h.traceText(2, "handleInterrupt(): Received interrupt: 1 on fap: Fap0");
   h.traceText(2, "handleInterrupt(): Received interrupt: 2 on fap: Fap1");
   h.traceText(8, "AgentSm::handleInterrupt");
   // Matches may lie anywhere in a line: "handleInterrupt" opens the first two and follows
   // "AgentSm::" in the third, hence 3.
   EXPECT_EQ(cap.count("Received interrupt"), 2u);
   EXPECT_EQ(cap.count("handleInterrupt"), 3u);
   EXPECT_EQ(cap.count("Fap1"), 1u);
   EXPECT_EQ(cap.count("Fap2"), 0u);
   EXPECT_TRUE(cap.contains("AgentSm::"));
   cap.clear();
   EXPECT_TRUE(cap.lines().empty());
}

TEST(TraceCapture, NestedCapturesEachSeeLinesOfTheirLifetime) {
   Orv::TraceHandle& h = Orv::TraceHandle::named("ZelkTunnel");
   Orv::TraceCapture outer;
   h.traceText(0, "first");
   {
      // Begins after "first" and ends before "third", so it holds one line. The outer capture
      // still gets "second" too, since a line goes to all live captures and not just the newest.
      Orv::TraceCapture inner;
      h.traceText(0, "second");
      EXPECT_EQ(inner.lines().size(), 1u);
      EXPECT_EQ(inner.lines()[0].text, "second");
   }
   h.traceText(0, "third");
   ASSERT_EQ(outer.lines().size(), 3u);
   EXPECT_EQ(outer.lines()[2].text, "third");
}

// A capture that lists handles and levels takes only those lines, and a line
// no sink takes is not formatted; a capture of everything beside it still
// sees every line, and once it ends the narrower one's choice holds again,
// for handles made after it began too.
TEST(TraceCapture, ListedHandlesAndLevelsOnly) {
   FormatProbe::calls = 0;
   Fixtures::ScopedEnv env;
   // Stderr would be a further sink and would cause the dropped lines to be formatted, spoiling
   // the counts below.
   env.unset("ZELK_TRACE_STDERR");
   Orv::TraceHandle& kept = Orv::TraceHandle::named("TestTraceListedKept");
   Orv::TraceHandle& other = Orv::TraceHandle::named("TestTraceListedOther");
   // The first entry takes levels 0 and 8 only. The second names no levels and so takes them all,
   // for a handle that has not been made yet.
   Orv::TraceCapture listed{
       {.handle = "TestTraceListedKept", .levels = Orv::traceLevels({0, 8})},
       {.handle = "TestTraceListedLater"}};
   kept.trace(0, "kept {}", FormatProbe{});
   kept.trace(5, "dropped {}", FormatProbe{});
   other.trace(0, "dropped {}", FormatProbe{});
   // Of the three lines only the first was formatted: the second has an unlisted level, the third
   // an unlisted handle.
   EXPECT_EQ(FormatProbe::calls, 1);
   {
      // Has no list, so while it lives it makes every handle worth formatting for, including one
      // created inside this block.
      Orv::TraceCapture all;
      other.trace(0, "everything {}", FormatProbe{});
      Orv::TraceHandle("TestTraceListedMadeLater").traceText(3, "made later");
      EXPECT_EQ(all.lines().size(), 2u);
   }
   other.trace(0, "dropped {}", FormatProbe{});
   // The same name was captured a moment ago inside the block; with the wider capture gone, its
   // lines must be dropped again.
   Orv::TraceHandle("TestTraceListedMadeLater").traceText(3, "dropped");
   Orv::TraceHandle("TestTraceListedLater").traceText(9, "later");
   kept.traceText(8, "eight");
   // One for "kept" and one for "everything"; the last "dropped" line added nothing.
   EXPECT_EQ(FormatProbe::calls, 2);
   std::vector<std::string> texts;
   for (const auto& l : listed.lines()) {
      // Joins handle, level and text into one string, so a single comparison checks all three and
      // the order of arrival.
      texts.push_back(l.handle + "/" + std::to_string(l.level) + ": " + l.text);
   }
   EXPECT_EQ(texts, (std::vector<std::string>{"TestTraceListedKept/0: kept probe",
                                              "TestTraceListedLater/9: later",
                                              "TestTraceListedKept/8: eight"}));
}

TEST(TraceHandle, ClientTextWithBracesIsWrittenLiterally) {
   Orv::TraceHandle& h = Orv::TraceHandle::named("ZelkTunnelCommands");
   Orv::TraceCapture cap;
   // Mixes valid replacement fields, escaped braces, printf codes and a stray closing brace.
   // Parsed as a format, this would fail or be altered.
   const std::string client = "show {} {0} {:>10} {{ }} %s %n }";
   h.traceText(3, client);
   // Here the text is an argument, so only "command: {}" is parsed and the braces inside the value
   // are left alone.
   h.trace(3, "command: {}", client);
   ASSERT_EQ(cap.lines().size(), 2u);
   EXPECT_EQ(cap.lines()[0].text, client);
   EXPECT_EQ(cap.lines()[1].text, "command: " + client);
}

TEST(TraceHandle, FormatsOnlyWhenEnabledAndSomeoneListens) {
   FormatProbe::calls = 0;
   Orv::TraceHandle h("TestTraceLazy");
   // A precondition: no earlier test may have left the ring-buffer file open.
   ASSERT_FALSE(Wisplog::isOpen());
   Fixtures::ScopedEnv env;
   env.unset("ZELK_TRACE_STDERR");
   h.trace(1, "no sink {}", FormatProbe{});
   EXPECT_EQ(FormatProbe::calls, 0);

   // With a capture present there is now a listener, so the level alone decides: 1 is above the
   // limit of 0 and is not formatted, 0 is.
   Orv::TraceCapture cap;
   Orv::traceLevelIs("TestTraceLazy", 0);
   h.trace(1, "disabled {}", FormatProbe{});
   EXPECT_EQ(FormatProbe::calls, 0);
   h.trace(0, "enabled {}", FormatProbe{});
   EXPECT_EQ(FormatProbe::calls, 1);
   ASSERT_EQ(cap.lines().size(), 1u);
   EXPECT_EQ(cap.lines()[0].text, "enabled probe");
   Orv::traceLevelIs("TestTraceLazy", 9);
}

TEST(TraceHandle, StderrOnlyWhenAskedFor) {
   // Made before the variable is touched, so the handle must follow later changes of the setting.
   Orv::TraceHandle h("TestTraceStderr");
   Fixtures::ScopedEnv env;
   struct Case {
      const char* setting; // null: unset
      bool printed;
   };
   // An empty value and "0" count as off, just like an unset variable.
   for (Case c :
        {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"1", true}}) {
      if (c.setting) {
         env.set("ZELK_TRACE_STDERR", c.setting);
      } else {
         env.unset("ZELK_TRACE_STDERR");
      }
      ::testing::internal::CaptureStderr();
      // No capture is alive here, so stderr is the only place the line could go. The expected form
      // is the handle name, the level in brackets, the text and a newline.
      h.trace(4, "line {}", 4);
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(err, c.printed ? "TestTraceStderr[4]: line 4\n" : "")
          << (c.setting ? c.setting : "unset");
   }
}

// A line traced to both channels: the text handle as its levels say, the
// ring-buffer file whenever that file has a ring at the message's level.
class TraceBoth : public ::testing::Test {
protected:
   // Level 4 has no ring.
   static constexpr std::array<std::uint32_t, Wisplog::levelCount> sizes = {
       1024, 1024, 1024, 1024, 0, 1024, 1024, 1024, 1024, 1024};

   void SetUp() override {
      // Set before initialize, so the file goes to the temporary directory. The assertion after it
      // keeps a test from running without an open file.
      env_.set("WISPLOGDIR", tmp_.path());
      ASSERT_TRUE(Wisplog::initialize("Both.wl", sizes.data()));
   }
   // Runs before the members are destroyed, so the file is closed while its directory still
   // exists. It also undoes any narrowing of the level.
   void TearDown() override {
      Wisplog::close();
      Orv::traceLevelIs("TestTraceBoth", 9);
   }
   static std::vector<Wisplog::Record> kept() {
      return Wisplog::readFile(Wisplog::filePath());
   }
   Fixtures::TempDir tmp_{"trace"};
   Fixtures::ScopedEnv env_;
};

TEST_F(TraceBoth, EachChannelTakesTheLineByItsOwnGate) {
   struct Case {
      int textMaxLevel; // of the handle
      bool fileOpen;
      int ringLevel;
      bool inText;
      bool inFile;
   };
   // The text level is 8 in every round. A limit of 7 or -1 shuts the text out while the file
   // still takes the line; ring level 4 or a closed file shuts the file out while the text goes
   // through.
   for (Case c : {Case{9, true, 2, true, true}, Case{7, true, 8, false, true},
                  Case{-1, true, 1, false, true}, Case{9, true, 4, true, false},
                  Case{9, false, 2, true, false}}) {
      SCOPED_TRACE(testing::Message() << "text up to " << c.textMaxLevel << ", ring "
                                      << c.ringLevel << (c.fileOpen ? "" : ", no file"));
      // Opened afresh in each round: a former round may have closed it, and the count of one
      // record below leaves no room for older ones.
      ASSERT_TRUE(Wisplog::initialize("Both.wl", sizes.data()));
      // Remembered while the file is open, so it can still be read back in the round that closes
      // it.
      const std::string path = Wisplog::filePath();
      if (!c.fileOpen) {
         Wisplog::close();
      }
      Orv::traceLevelIs("TestTraceBoth", c.textMaxLevel);
      Orv::TraceCapture cap;
      Orv::TraceHandle::named("TestTraceBoth")
          .traceBoth(8, c.ringLevel, "handleCommand socket fd {}, command: {}", 7,
                     "DebugAgentState");
      const std::string line = "handleCommand socket fd 7, command: DebugAgentState";
      ASSERT_EQ(cap.lines().size(), c.inText ? 1u : 0u);
      if (c.inText) {
         EXPECT_EQ(cap.lines()[0].handle, "TestTraceBoth");
         EXPECT_EQ(cap.lines()[0].level, 8);
         EXPECT_EQ(cap.lines()[0].text, line);
      }
      const auto records = Wisplog::readFile(path);
      // In the closed round the file from initialize is still there to be read, but it must hold
      // no record.
      ASSERT_EQ(records.size(), c.inFile ? 1u : 0u);
      if (c.inFile) {
         // The record carries the ring level, whereas the captured line carries 8; the two levels
         // are independent.
         EXPECT_EQ(records[0].level, c.ringLevel);
         EXPECT_EQ(records[0].text, line);
      }
   }
}

TEST_F(TraceBoth, ArgumentsAreValuesAndTheLineIsFormattedOnce) {
   FormatProbe::calls = 0;
   Orv::TraceCapture cap;
   const std::string client = "show {} {0} %s }";
   Orv::TraceHandle::named("TestTraceBoth")
       .traceBoth(3, 3, "{} {}", client, FormatProbe{});
   // Both channels took the line, yet the probe was formatted once: they share one finished text.
   // The braces in the client string pass through because it is a value.
   EXPECT_EQ(FormatProbe::calls, 1);
   ASSERT_EQ(cap.lines().size(), 1u);
   EXPECT_EQ(cap.lines()[0].text, client + " probe");
   const auto records = kept();
   ASSERT_EQ(records.size(), 1u);
   EXPECT_EQ(records[0].text, client + " probe");
}

TEST_F(TraceBoth, NothingIsFormattedWhenNeitherChannelTakesIt) {
   FormatProbe::calls = 0;
   env_.unset("ZELK_TRACE_STDERR");
   // No capture and no stderr: the text channel has no sink; level 4 has no ring.
   Orv::TraceHandle::named("TestTraceBoth").traceBoth(0, 4, "unseen {}", FormatProbe{});
   Orv::TraceCapture cap;
   // The second half turns the conditions round: a capture is listening but the level rejects the
   // line, and ring level 0 has a ring but the file is closed.
   Orv::traceLevelIs("TestTraceBoth", -1);
   Wisplog::close();
   Orv::TraceHandle::named("TestTraceBoth").traceBoth(0, 0, "unseen {}", FormatProbe{});
   EXPECT_EQ(FormatProbe::calls, 0);
   EXPECT_TRUE(cap.lines().empty());
}

} // namespace

#include "Orv/Trace.h"

#include "Velto/String.h"
#include "Wisplog/Wisplog.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <string>

struct FormatProbe {
   static inline int calls = 0;
};

template <>
struct fmt::formatter<FormatProbe> : fmt::formatter<std::string_view> {
   auto format(const FormatProbe&, fmt::format_context& ctx) const {
      ++FormatProbe::calls;
      return fmt::formatter<std::string_view>::format("probe", ctx);
   }
};

namespace {

TEST(TraceHandle, AllLevelsEnabledUntilNarrowed) {
   Orv::TraceHandle h("TestTraceDefaults");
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
   for (Case c : {Case{-1, 0}, Case{0, 1}, Case{5, 6}, Case{9, 10}, Case{42, 10}}) {
      Orv::traceLevelIs("TestTraceShared", c.maxLevel);
      Orv::TraceHandle a("TestTraceShared");
      Orv::TraceHandle& b = Orv::TraceHandle::named("TestTraceShared");
      for (int level = 0; level <= 9; ++level) {
         EXPECT_EQ(a.enabled(level), level < c.firstOff) << c.maxLevel << "/" << level;
         EXPECT_EQ(b.enabled(level), level < c.firstOff) << c.maxLevel << "/" << level;
      }
   }
   Orv::traceLevelIs("TestTraceShared", 9);
   // Other names keep their own settings.
   Orv::traceLevelIs("TestTraceOther", 2);
   EXPECT_TRUE(Orv::TraceHandle::named("TestTraceShared").enabled(8));
}

TEST(TraceHandle, NamedGivesOneHandlePerName) {
   Orv::TraceHandle& a = Orv::TraceHandle::named("ZelkTunnelCapacity");
   Orv::TraceHandle& b = Orv::TraceHandle::named("ZelkTunnelCapacity");
   EXPECT_EQ(&a, &b);
   EXPECT_EQ(a.name(), "ZelkTunnelCapacity");
   EXPECT_NE(&Orv::TraceHandle::named("ZelkTunnelCommands"), &a);
}

TEST(TraceCapture, CollectsEnabledLinesOnlyWithHandleAndLevel) {
   Orv::TraceHandle h("TestTraceCapture");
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
   Orv::traceLevelIs("TestTraceCapture", 9);
}

TEST(TraceCapture, ContainsAndCountMatchPartsOfLines) {
   Orv::TraceHandle& h = Orv::TraceHandle::named("ZelkTunnelAgentSm");
   Orv::TraceCapture cap;
   h.traceText(2, "handleInterrupt(): Received interrupt: 1 on fap: Fap0");
   h.traceText(2, "handleInterrupt(): Received interrupt: 2 on fap: Fap1");
   h.traceText(8, "AgentSm::handleInterrupt");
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
      Orv::TraceCapture inner;
      h.traceText(0, "second");
      EXPECT_EQ(inner.lines().size(), 1u);
      EXPECT_EQ(inner.lines()[0].text, "second");
   }
   h.traceText(0, "third");
   ASSERT_EQ(outer.lines().size(), 3u);
   EXPECT_EQ(outer.lines()[2].text, "third");
}

TEST(TraceHandle, ClientTextWithBracesIsWrittenLiterally) {
   Orv::TraceHandle& h = Orv::TraceHandle::named("ZelkTunnelCommands");
   Orv::TraceCapture cap;
   const std::string client = "show {} {0} {:>10} {{ }} %s %n }";
   h.traceText(3, client);
   h.trace(3, "command: {}", client);
   ASSERT_EQ(cap.lines().size(), 2u);
   EXPECT_EQ(cap.lines()[0].text, client);
   EXPECT_EQ(cap.lines()[1].text, "command: " + client);
}

TEST(TraceHandle, FormatsOnlyWhenEnabledAndSomeoneListens) {
   FormatProbe::calls = 0;
   Orv::TraceHandle h("TestTraceLazy");
   ASSERT_FALSE(Wisplog::isOpen());
   Fixtures::ScopedEnv env;
   env.unset("ZELK_TRACE_STDERR");
   h.trace(1, "no sink {}", FormatProbe{});
   EXPECT_EQ(FormatProbe::calls, 0);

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
   Orv::TraceHandle h("TestTraceStderr");
   Fixtures::ScopedEnv env;
   struct Case {
      const char* setting; // null: unset
      bool printed;
   };
   for (Case c :
        {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"1", true}}) {
      if (c.setting) {
         env.set("ZELK_TRACE_STDERR", c.setting);
      } else {
         env.unset("ZELK_TRACE_STDERR");
      }
      ::testing::internal::CaptureStderr();
      h.trace(4, "line {}", 4);
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(err, c.printed ? "TestTraceStderr[4]: line 4\n" : "")
          << (c.setting ? c.setting : "unset");
   }
}

} // namespace

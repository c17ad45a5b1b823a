// The toggle of stage 2 of the creation pass. A toggle is read once per
// process and kept, so each configuration runs in a child process of its own
// (a death test of the re-executing style, which starts with no toggle read).
#include "fixtures/AgentSmInputs.h"
#include "fixtures/TempDir.h"
#include "fixtures/ToggleFiles.h"

#include "OrvSharedMem/EntityManager.h"
#include "Siblings/Journal.h"
#include "generated/Routing.gen.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* toggleOn = R"({"ZelkPwSubIntfMultiEncap": true})";
constexpr const char* toggleOff = R"({"ZelkPwSubIntfMultiEncap": false})";

// The pseudowire sub-interface tables the shared-memory side of `em` holds,
// one line per table.
std::string mountsOf(const Velto::Ptr<Cordb::EntityManager>& em) {
   std::string out;
   for (const auto& m : OrvSharedMem::getEntityManager(em)->mounts()) {
      if (!m.path.view().starts_with("hardware/zelk/tunnel/pwSubIntf")) {
         continue;
      }
      out += fmt::format("{} {} kind {}", m.path.view(), m.typeName.view(),
                         static_cast<int>(m.info.kind()));
      for (const auto& c : m.info.collections()) {
         out += fmt::format(", {} of {} option {}", c.name.view(), c.size, c.option);
      }
      const bool typed =
          dynamic_cast<Hardware::Zelk::SubIntfGlobalOutLifTable*>(m.table.ptr()) ||
          dynamic_cast<Hardware::Zelk::SubIntfLocalOutLifTable*>(m.table.ptr());
      out += typed ? ", typed\n" : ", untyped\n";
   }
   return out;
}

// The answers of the pseudowire toggle in the journal since `from`.
std::string answersSince(std::size_t from) {
   std::string out;
   const auto& entries = Siblings::Journal::instance().entries();
   for (std::size_t i = from; i < entries.size(); ++i) {
      if (entries[i].event == Siblings::Journal::Event::toggle &&
          entries[i].note == "ZelkPwSubIntfMultiEncap") {
         out += fmt::format("{} ", entries[i].active);
      }
   }
   return out;
}

// One process's start with the toggle file `first`, then the pass again on
// a fresh AgentSm after the file changed to `second`: what was mounted and
// what the toggle answered each time.
std::string startThenChangeTheFile(const char* first, const char* second) {
   Fixtures::ToggleFiles toggles;
   if (first) {
      toggles.textIs("Zelk.json", first);
   }
   AgentSmFixture::AgentSmInputs in;
   const auto sm = in.agentSmIs();
   std::string out = mountsOf(in.em);
   out += "answered " + answersSince(0) + "\n";

   toggles.textIs("Zelk.json", second);
   const auto before = Siblings::Journal::instance().size();
   AgentSmFixture::AgentSmInputs again;
   const auto later = again.agentSmIs();
   out += mountsOf(again.em);
   out += "then answered " + answersSince(before) + "\n";
   return out;
}

// Both tables as the pass mounts them when the toggle is on.
constexpr const char* bothTables =
    "hardware/zelk/tunnel/pwSubIntfGlobalOutLif "
    "Hardware::Zelk::SubIntfGlobalOutLifTable kind 0, globalOutLifEntry of 256 "
    "option true, typed\n"
    "hardware/zelk/tunnel/pwSubIntfLocalOutLif "
    "Hardware::Zelk::SubIntfLocalOutLifTable kind 0, localOutLifEntry of 256 "
    "option true, typed\n";

TEST(CreationPassToggles, PseudowireSubIntfTablesFollowTheFirstReadOfTheToggle) {
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   const std::string mounted = bothTables;
   struct Case {
      const char* what;
      const char* first;
      const char* second;
      std::string expected;
   };
   const Case cases[] = {
       {"on, then off in the file", toggleOn, toggleOff,
        mounted + "answered true \n" + mounted + "then answered true \n"},
       {"off, then on in the file", toggleOff, toggleOn,
        "answered false \nthen answered false \n"},
       {"no toggle file: on by default", nullptr, toggleOff,
        mounted + "answered true \n" + mounted + "then answered true \n"},
   };
   for (const Case& c : cases) {
      EXPECT_EXIT(
          {
             const std::string seen = startThenChangeTheFile(c.first, c.second);
             std::fputs(seen.c_str(), stderr);
             std::fflush(stderr);
             ::_exit(0);
          },
          ::testing::ExitedWithCode(0), ::testing::Eq(c.expected))
          << c.what;
   }
}

} // namespace

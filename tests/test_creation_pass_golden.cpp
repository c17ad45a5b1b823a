// The creation journals of the pass on a Jericho-family and a
// Jericho2-family chip, every toggle on, compared with checked-in copies:
// there the order is the behaviour (what is made before what, which object
// goes into which creator).
//
// After a deliberate change of the pass, refresh the copies with
//   make golden
// (it runs this test with ZELK_GOLDEN_UPDATE=1, which writes them into
// tests/fixtures/golden/) and review their diff.
#include "fixtures/AgentSmInputs.h"

#include "Siblings/Journal.h"

#include "fixtures/Golden.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Fixtures::firstDifference;
using Fixtures::linesOf;
using Json = nlohmann::ordered_json;

bool isStageNote(const Json& j, int stage) {
   return j.value("event", "") == "note" &&
          j.value("note", "") == "stage " + std::to_string(stage);
}

bool isPassEnd(const Json& j) {
   return j.value("event", "") == "note" && j.value("note", "") == "end" &&
          j.value("type", "") == Siblings::Journal::passType;
}

// The entries from the start of stage `first` to the start of stage `end`
// (to the pass's end when no such stage), each object renumbered from 1 in
// the order the slice first names it, so that what the start sequence made
// before the pass does not shift the numbers.
std::vector<std::string> stages(const std::vector<std::string>& journal, int first,
                                int end) {
   std::vector<std::string> out;
   std::map<std::uint64_t, std::uint64_t> renumbered;
   auto number = [&](Json& j) {
      if (j.contains("object")) {
         const auto n = j["object"].get<std::uint64_t>();
         j["object"] = renumbered.try_emplace(n, renumbered.size() + 1).first->second;
      }
   };
   bool in = false;
   for (const auto& line : journal) {
      Json j = Json::parse(line);
      if (isStageNote(j, first)) {
         in = true;
      } else if (isStageNote(j, end) || (in && isPassEnd(j))) {
         break;
      }
      if (!in) {
         continue;
      }
      number(j);
      if (j.contains("inputs")) {
         for (auto& input : j["inputs"]) {
            number(input);
         }
      }
      out.push_back(j.dump());
   }
   return out;
}

// The pass as the start runs it, with two of its lookups answered (one by
// an entity of another type). The journal names the ring pair set on the
// container by number only, so which pair it is is checked here.
std::vector<std::string> journalOfOneStart(Hardware::Zelk::FapType fapType) {
   auto& journal = Siblings::Journal::instance();
   journal.clear();
   AgentSmFixture::AgentSmInputs in(AgentSmFixture::InputOptions{.fapType = fapType});
   in.em->entityIs("hardware/zelk/tunnel/evecStatus",
                   Velto::make<Hardware::ZelkTunnel::EvecStatus>("evecStatus"));
   in.em->entityIs("hardware/zelk/tunnel/ivecStatus",
                   Velto::make<Orv::Dir>("ivecStatus"));
   const auto sm = in.agentSmIs();
   const auto vlanTrans = sm->vlanTrans();
   EXPECT_TRUE(vlanTrans && vlanTrans->cmdRingConfig() &&
               vlanTrans->cmdRingConfig() == sm->vtCmdRingConfig() &&
               vlanTrans->cmdRingStatus() == sm->vtCmdRingStatus());
   return journal.jsonLines();
}

constexpr int passEnd = 19;

struct Golden {
   const char* file;
   Hardware::Zelk::FapType fapType;
   int first, end;
};

const Golden goldens[] = {
    {"creation_stages1to2_jericho2.jsonl", Hardware::Zelk::fapTypeJericho2_, 1, 3},
    {"creation_pass_jericho.jsonl", Hardware::Zelk::fapTypeJericho_, 1, passEnd},
    {"creation_pass_jericho2.jsonl", Hardware::Zelk::fapTypeJericho2_, 1, passEnd},
};

std::string textOf(const std::vector<std::string>& lines) {
   std::string text;
   for (const auto& l : lines) {
      text += l + "\n";
   }
   return text;
}

TEST(CreationPassGolden, EachChipGivesTheCheckedInJournal) {
   const char* tmp = std::getenv("ZELK_TEST_TMP");
   const fs::path out = fs::path(tmp ? tmp : "/tmp") / "creation-pass-golden";
   fs::create_directories(out);
   const bool update = std::getenv("ZELK_GOLDEN_UPDATE") != nullptr;
   for (const auto& g : goldens) {
      SCOPED_TRACE(g.file);
      const auto journal = journalOfOneStart(g.fapType);
      const auto written = stages(journal, g.first, g.end);
      ASSERT_FALSE(written.empty()) << "the pass did not run";
      const fs::path golden = fs::path(ZELK_FIXTURES) / "golden" / g.file;
      std::ofstream(update ? golden : out / g.file) << textOf(written);
      const auto checkedIn = linesOf(golden);
      ASSERT_FALSE(checkedIn.empty()) << "no golden copy";
      EXPECT_EQ(firstDifference(written, checkedIn), "");
      EXPECT_EQ(stages(journalOfOneStart(g.fapType), g.first, g.end), written)
          << "a second start journals otherwise";
   }
}

// The VLAN-translation engines and the TCAM-sharing group take the same
// steps on both families.
TEST(CreationPassGolden, StageSeventeenIsTheSameOnBothFamilies) {
   const auto jericho =
       stages(journalOfOneStart(Hardware::Zelk::fapTypeJericho_), 17, 18);
   const auto jericho2 =
       stages(journalOfOneStart(Hardware::Zelk::fapTypeJericho2_), 17, 18);
   EXPECT_EQ(firstDifference(jericho, jericho2), "");
   std::size_t steps = 0;
   for (const auto& line : jericho) {
      const auto event = Json::parse(line).value("event", "");
      steps += event == "create" || event == "lookup" ? 1u : 0u;
   }
   EXPECT_EQ(steps, 27u);
}

} // namespace

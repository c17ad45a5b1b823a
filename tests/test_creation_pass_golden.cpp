// The journal of stages 1 and 2 of the creation pass on a Jericho2-family
// chip, compared with a checked-in copy: there the order is the behaviour
// (what is made before what, which object goes into which creator).
//
// After a deliberate change of those stages, build, run this test, then
// refresh the copy from the build and review its diff:
//   cp build/test-tmp/creation-pass-golden/stages1to2_jericho2.jsonl
//   tests/fixtures/golden/creation_stages1to2_jericho2.jsonl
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

// The entries from the start of stage 1 to the start of stage 3, each object
// renumbered from 1 in the order the slice first names it, so that what the
// start sequence made before the pass does not shift the numbers.
std::vector<std::string> stages1To2(const std::vector<std::string>& journal) {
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
      if (isStageNote(j, 1)) {
         in = true;
      } else if (isStageNote(j, 3)) {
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
std::vector<std::string> journalOfOneStart() {
   auto& journal = Siblings::Journal::instance();
   journal.clear();
   AgentSmFixture::AgentSmInputs in;
   in.em->entityIs("hardware/zelk/tunnel/evecStatus",
                   Velto::make<Hardware::ZelkTunnel::EvecStatus>("evecStatus"));
   in.em->entityIs("hardware/zelk/tunnel/ivecStatus",
                   Velto::make<Orv::Dir>("ivecStatus"));
   const auto sm = in.agentSmIs();
   const auto vlanTrans = sm->vlanTrans();
   EXPECT_TRUE(vlanTrans && vlanTrans->cmdRingConfig() &&
               vlanTrans->cmdRingConfig() == sm->vtCmdRingConfig() &&
               vlanTrans->cmdRingStatus() == sm->vtCmdRingStatus());
   return stages1To2(journal.jsonLines());
}

TEST(CreationPassGolden, StagesOneAndTwoOnJericho2GiveTheCheckedInJournal) {
   const auto written = journalOfOneStart();
   ASSERT_FALSE(written.empty()) << "the pass did not run";

   const char* tmp = std::getenv("ZELK_TEST_TMP");
   const fs::path out = fs::path(tmp ? tmp : "/tmp") / "creation-pass-golden";
   fs::create_directories(out);
   std::ofstream(out / "stages1to2_jericho2.jsonl") << [&] {
      std::string text;
      for (const auto& l : written) {
         text += l + "\n";
      }
      return text;
   }();

   const auto golden =
       linesOf(fs::path(ZELK_FIXTURES) / "golden" / "creation_stages1to2_jericho2.jsonl");
   ASSERT_FALSE(golden.empty()) << "no golden copy";
   EXPECT_EQ(firstDifference(written, golden), "");
   EXPECT_EQ(journalOfOneStart(), written) << "a second start journals otherwise";
}

} // namespace

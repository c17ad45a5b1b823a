// The runner as a person uses it: scenarios in, readable progress out, a
// clear error and exit status 2 for a broken scenario file.
#include "Agent/CommandClient.h"
#include "Cmd.h"
#include "CommandLine.h"
#include "CreationReport.h"
#include "Orv/Fd.h"
#include "Scenario.h"
#include "fixtures/RunnerProcess.h"
#include "fixtures/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

namespace {

using Fixtures::runCommand;
using Fixtures::RunnerRun;
using Fixtures::runRunner;

std::string writeFile(const std::string& dir, const std::string& name,
                      const std::string& text) {
   std::string path = dir + "/" + name;
   std::ofstream(path) << text;
   return path;
}

// Each of `lines` appears in `output`, in that order.
void expectInOrder(const std::string& output, const std::vector<const char*>& lines) {
   std::size_t at = 0;
   for (const char* line : lines) {
      auto found = output.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n"
                                          << output;
      if (found != std::string::npos) {
         at = found + std::string_view(line).size();
      }
   }
}

// By default a person sees one line per step of the start and the answers
// of the agent commands; --verbose adds the tables behind the steps.
TEST(Runner, DefaultScenarioStartsTheAgentStepByStep) {
   struct Case {
      const char* args;
      std::vector<const char*> inOrder;
      std::vector<const char*> absent;
   };
   const std::vector<const char*> steps = {
       "created Hardware::ZelkTunnel::ZelkTunnelAgent \"ZelkTunnel\"",
       "mounts declared by the agent: ",
       "published the chip-family status: oldest FAP Jericho2, 4 FAPs",
       "mounts complete: success",
       "chip-family status ready: start-up phase 2 runs",
       "chunk \"ZelkTunnel\" of manager \"ZelkTunnel\": ",
       "mirvane-ZelkTunnel-1-ZelkTunnel (created), ready",
       "boot stage Zelk_1 completed by the agent",
       "boot stage ShadowTableReconcile completed by the agent",
       "boot stage BulkDownload completed by the agent",
       "start-up complete in ",
       "table capacity (hardware/capacity/status/tunnel):\n",
       "agent command dumpState DebugAgentState:\nZelkTunnel::AgentSm\n",
       "scenario done",
       "agent stopped; chunk files kept"};
   const Case cases[] = {
       {"",
        steps,
        {"  mount    ", "  group    ", "  local entity ", "chunk sizing:", "started\n",
         "agent: Creating agent", "agent: doStage stage =", "start-up span"}},
       {"--verbose",
        {"agent: Creating agent ZelkTunnel", "mounts declared by the agent: ",
         "  mount    interface/status/eth/phy/slice", "  shared-memory mount ",
         "  local entity AllIntfStatusDir at interface/status/all",
         "  closed mount group ZelkTunnel", "chunk sizing: Start total 0 myGeneration 2",
         "chunk sizing: total ", "chunk \"ZelkTunnel\"", "boot stage Zelk_1 started",
         "agent: doStage stage = Zelk_1", "boot stage Zelk_1 completed by the agent",
         "boot stage BulkDownload started", "start-up complete in ",
         "start-up span rings and shadows: ", " ms\nstart-up span creation pass: ",
         "agent command dumpState DebugAgentState:\nZelkTunnel::AgentSm\n"},
        {}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.args);
      Fixtures::TempDir dir("runner");
      RunnerRun r = runRunner(dir.path(), c.args);
      EXPECT_EQ(r.status, 0) << r.output;
      expectInOrder(r.output, c.inOrder);
      if (*c.args) {
         expectInOrder(r.output, steps);
      }
      for (const char* line : c.absent) {
         EXPECT_EQ(r.output.find(line), std::string::npos) << line << "\n" << r.output;
      }
   }
}

// The mount summary gives, kind by kind, how many rows the verbose table has.
TEST(Runner, MountSummaryCountsTheTable) {
   Fixtures::TempDir dir("runner");
   RunnerRun r = runRunner(dir.path(), "--verbose");
   ASSERT_EQ(r.status, 0) << r.output;
   auto rows = [&](const std::string& prefix) {
      std::size_t n = 0;
      for (std::size_t at = r.output.find("\n" + prefix); at != std::string::npos;
           at = r.output.find("\n" + prefix, at + 1)) {
         ++n;
      }
      return n;
   };
   const std::string lead = "mounts declared by the agent: ";
   auto at = r.output.find(lead);
   ASSERT_NE(at, std::string::npos) << r.output;
   std::istringstream summary(
       r.output.substr(at + lead.size(), r.output.find('\n', at) - at - lead.size()));
   std::vector<std::size_t> counts;
   for (std::string word; summary >> word;) {
      if (std::isdigit(static_cast<unsigned char>(word.front()))) {
         counts.push_back(std::stoul(word));
      }
   }
   EXPECT_EQ(counts, (std::vector<std::size_t>{
                         rows("  mount    "), rows("  group    "), rows("  profile  "),
                         rows("  shared-memory mount "), rows("  local entity "),
                         rows("  closed mount group ")}))
       << r.output;
   EXPECT_GT(rows("  mount    "), 0u) << r.output;
}

// After the bulk download every ring's reader has completed what the ring
// carried: as many commands as its version grew by from 1, on both families.
TEST(Runner, BulkDownloadReportsEachRingDrained) {
   const char* rings[] = {"vxlanCmdRingConfig", "decapGroupCmdRingConfig",
                          "greCmdRingConfig",   "ipsecCmdRingConfig",
                          "vlanTransConfig",    "vlanTagToVsiCmdRingConfig",
                          "ipv4TtCmdRingConfig"};
   for (std::string args : {std::string(), std::string("--scenario '") +
                                               ZELK_SCENARIO_DIR + "/jericho.json'"}) {
      SCOPED_TRACE(args);
      Fixtures::TempDir dir("runner");
      RunnerRun r = runRunner(dir.path(), args);
      ASSERT_EQ(r.status, 0) << r.output;
      const auto bulk = r.output.find("boot stage BulkDownload completed by the agent");
      ASSERT_NE(bulk, std::string::npos) << r.output;
      for (const char* ring : rings) {
         const auto at = r.output.find(std::string("  ring ") + ring + ": ", bulk);
         ASSERT_NE(at, std::string::npos) << ring << "\n" << r.output;
         unsigned long long version = 0, completed = 0;
         ASSERT_EQ(std::sscanf(r.output.c_str() + at + 7 + std::strlen(ring),
                               ": enqueue version %llu, %llu commands completed",
                               &version, &completed),
                   2)
             << r.output;
         EXPECT_GE(version, 1u) << ring;
         EXPECT_EQ(completed, version - 1) << ring;
         if (std::string_view(ring) == "vlanTransConfig") {
            EXPECT_GT(version, 1u) << "the SEM tables are programmed at start";
         }
      }
   }
}

// After start-up one line per creation stage: what it created, the gates it
// skipped and the toggles it read; --verbose lists the objects of each.
TEST(Runner, CreationPassIsSummedUpStageByStage) {
   struct Case {
      const char* what;
      const char* args;
      const char* toggles; // the toggle file Zelk.json, none when null
      std::vector<const char*> inOrder;
      std::vector<const char*> absent;
   };
   const Case cases[] = {
       {"default",
        "",
        nullptr,
        {"start-up complete in ",
         "creation stage 1: 16 objects created\n",
         "creation stage 2: 14 objects created; toggles read: ZelkPwSubIntfMultiEncap "
         "(Zelk.json) on\n",
         "creation stage 3: 21 objects created\n",
         "creation stage 4: 20 objects created\n",
         "creation stage 5: ",
         "  Hardware::ZelkTunnel::MplsIpLookupBackupWrapper #",
         " members: bfdIntfRefCountWrapper mplsDciNonDfVlan mplsDciNonDfSm ",
         "creation stage 6: 5 objects created; toggles read: ZelkTunnelSplitHorizonGroup "
         "(ZelkTunnel.json) on\n",
         "creation stage 7: 11 objects created; toggles read: J2SRv6 (Zelk.json) on, "
         "CfmUpMepL2Fpp (Cfm.json) on\n",
         "creation stage 8: 2 objects created\n",
         "creation stage 10: 11 objects created\n",
         "creation stage 11: 0 objects created; skipped no static GRE tunnel interface "
         "support: the GRE counter keys, its five lookups and greTunnelTerminationSm, no "
         "static IPsec tunnel interface support: ipsecTunnelTerminationSm\n",
         "creation stage 12: 1 object created\n",
         "creation stage 13: 21 objects created; toggles read: "
         "ZelkGen4SingleUntaggedIngressKey (ZelkTunnel.json) on\n",
         "creation stage 14: 28 objects created\n",
         "creation stage 15: 0 objects created; skipped no out-AC pool 2: the SVI "
         "egress state machines\n",
         "creation stage 16: 36 objects created; toggles read: "
         "J2L2EvpnMplsArpSuppression (Zelk.json) on, J2L2EvpnMplsMultiHomed (Zelk.json) "
         "on, SplitVrfUrpfResolution (Oru.json) on\n",
         "creation stage 17: 20 objects created\n",
         "creation stage 18: 27 objects created; toggles read: J2Pvlan (Zelk.json) on, "
         "J2PimBidir (ZelkToggles.json) on\n",
         "scenario done"},
        {"  #", "skipped chip generation", "skipped toggle"}},
       {"Jericho family",
        "--scenario '" ZELK_SCENARIO_DIR "/jericho.json'",
        nullptr,
        {"creation stage 4: 9 objects created; skipped chip generation not 3: "
         "the switch-interface, tag-format drop, dot1q-tunnel VLAN classification and "
         "VLAN-mapping-required state machines\n",
         "creation stage 6: 5 objects created; toggles read: ZelkTunnelSplitHorizonGroup "
         "(ZelkTunnel.json) on\n",
         "creation stage 7: 9 objects created; skipped chip generation not 3: the "
         "port-VLAN out-LIF state machine and its port-map helper; toggles read: J2SRv6 "
         "(Zelk.json) on\n",
         "creation stage 14: 26 objects created; skipped chip generation 2: tpidSm, no "
         "FAP of type 3: ppmcConfig, ppmcStatus and ppmcSm\n",
         "creation stage 15: 6 objects created\n",
         "creation stage 16: 28 objects created; skipped chip generation not 3: "
         "defaultPinfoLlrSm, chip generation not 3: arpFeatureInLifLabelSm, "
         "arpSuppressionHelper, chip generation not 3: vlanEtreeRoleSm, chip generation "
         "not 3: evpnMplsBumFilterSm, chip generation not 3: splitVrfUrpfSm, chip "
         "generation not 3: evpnMplsEsemEsiSm, chip generation not 3: evpnMplsFapSm; "
         "toggles read: J2L2EvpnMplsMultiHomed (Zelk.json) on\n",
         "creation stage 17: 20 objects created\n",
         "creation stage 18: 31 objects created; skipped chip generation not 3: "
         "arpSuppressionSm\n"},
        {}},
       // The oldest FAP of the Jericho family beside a Jericho2-family one: PPMC
       // but no TPID machine, and the SVI egress stage.
       {"mixed",
        "--scenario '" ZELK_SCENARIO_DIR "/mixed.json'",
        nullptr,
        {"creation stage 14: 27 objects created; skipped chip generation 2: tpidSm\n",
         "creation stage 15: 6 objects created\n", "creation stage 16: "},
        {}},
       {"verbose",
        "--verbose",
        nullptr,
        {"creation stage 1: 16 objects created\n  #",
         " Hardware::ZelkTunnel::SysDefaultVtSm\n",
         " Hardware::ZelkTunnel::SviEgress::Resource::EveConfig\n",
         " Hardware::ZelkTunnel::VlanTrans\n", "creation stage 2: ",
         " Hardware::ZelkTunnel::AradLifSm\n", "creation stage 3: "},
        {}},
       {"toggle off",
        "",
        R"({"ZelkPwSubIntfMultiEncap": false})",
        {"creation stage 2: 14 objects created; skipped toggle "
         "ZelkPwSubIntfMultiEncap: "
         "the pseudowire sub-interface out-LIF tables; toggles read: "
         "ZelkPwSubIntfMultiEncap (Zelk.json) off\n"},
        {}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Fixtures::TempDir dir("runner");
      std::string prefix;
      if (c.toggles) {
         writeFile(dir.path(), "Zelk.json", c.toggles);
         prefix = "ZELK_TOGGLE_DIR='" + dir.path() + "' ";
      }
      RunnerRun r = runRunner(dir.path(), c.args, prefix);
      EXPECT_EQ(r.status, 0) << r.output;
      expectInOrder(r.output, c.inOrder);
      for (const char* text : c.absent) {
         EXPECT_EQ(r.output.find(text), std::string::npos) << text << "\n" << r.output;
      }
   }
}

// --journal writes the creation journal, one JSON object a line, and two
// runs of a scenario write the same.
TEST(Runner, TwoRunsWriteTheSameJournal) {
   std::vector<std::string> journals;
   for (int run = 0; run < 2; ++run) {
      Fixtures::TempDir dir("runner");
      const std::string file = dir.path() + "/journal.jsonl";
      RunnerRun r = runRunner(dir.path(), "--journal '" + file + "'");
      ASSERT_EQ(r.status, 0) << r.output;
      std::ifstream in(file);
      std::stringstream text;
      text << in.rdbuf();
      journals.push_back(text.str());
   }
   EXPECT_EQ(journals[0], journals[1]);
   std::istringstream lines(journals[0]);
   std::size_t count = 0;
   for (std::string line; std::getline(lines, line); ++count) {
      EXPECT_EQ(line.rfind("{\"event\":", 0), 0u) << line;
   }
   EXPECT_NE(
       journals[0].find(
           R"({"event":"note","type":"Hardware::ZelkTunnel::AgentSm::doInitSms","note":"stage 1"})"),
       std::string::npos);
   EXPECT_GT(count, 0u);
}

// A journal that cannot be written fails the run with exit status 2.
TEST(Runner, AnUnwritableJournalIsAnError) {
   Fixtures::TempDir dir("runner");
   RunnerRun r = runRunner(dir.path(), "--journal '" + dir.path() + "/no/such/dir/j'");
   EXPECT_EQ(r.status, 2) << r.output;
   EXPECT_NE(r.output.find("zelk-agent-runner: journal "), std::string::npos) << r.output;
}

// The runner reaches the sibling stand-ins through their one table of hooks;
// a library built from another version of it is refused before anything of
// the agent runs.
TEST(Runner, SiblingHooksOfAnotherBuildAreRefused) {
   Fixtures::TempDir dir("runner");
   RunnerRun r = runRunner(dir.path(), "", "", ZELK_OTHER_HOOKS_LIBRARY);
   EXPECT_EQ(r.status, 2) << r.output;
   expectInOrder(r.output, {"zelk-agent-runner: the sibling library's scenario hooks are "
                            "version ",
                            "; this runner was built for version "});
   EXPECT_EQ(r.output.find("created "), std::string::npos) << r.output;
}

TEST(Runner, JerichoFamilySizesTheOtherGeneration) {
   Fixtures::TempDir dir("runner");
   RunnerRun j2 = runRunner(dir.path(), "");
   Fixtures::TempDir dir2("runner");
   RunnerRun j = runRunner(dir2.path(), std::string("--verbose --scenario '") +
                                            ZELK_SCENARIO_DIR + "/jericho.json'");
   EXPECT_EQ(j.status, 0) << j.output;
   EXPECT_NE(j.output.find("Skipping j2-eedb-ac: wrong generation 2"), std::string::npos)
       << j.output;
   auto size = [](const std::string& out) {
      auto at = out.find("chunk \"ZelkTunnel\" of manager \"ZelkTunnel\": ");
      return at == std::string::npos ? std::string()
                                     : out.substr(at, out.find(" bytes", at) - at);
   };
   EXPECT_FALSE(size(j.output).empty()) << j.output;
   EXPECT_NE(size(j.output), size(j2.output));
}

// A mixed chip in the other order, and a chip of neither family: each starts,
// and starts again on the chunk the first process left.
TEST(Runner, ChipConfigurationsStartAndRestart) {
   for (const char* file : {"chip-jericho2-with-jericho.json", "chip-qax.json"}) {
      SCOPED_TRACE(file);
      Fixtures::TempDir dir("runner");
      const std::string args =
          std::string("--scenario '") + ZELK_SCENARIO_DIR + "/" + file + "'";
      for (const char* run : {"first", "restart"}) {
         SCOPED_TRACE(run);
         RunnerRun r = runRunner(dir.path(), args);
         EXPECT_EQ(r.status, 0) << r.output;
         EXPECT_NE(r.output.find("start-up complete in "), std::string::npos) << r.output;
      }
   }
}

TEST(Runner, ChunkKeepsItsBytesAcrossProcesses) {
   Fixtures::TempDir dir("runner");
   RunnerRun first = runRunner(dir.path(), "");
   ASSERT_EQ(first.status, 0) << first.output;
   std::string file = dir.path() + "/mirvane-ZelkTunnel-1-ZelkTunnel";
   // The chunk's last bytes: the shadows laid out from its start never
   // reach them, so only the reopening could lose them.
   const auto at = static_cast<std::streamoff>(std::filesystem::file_size(file)) - 6;
   {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      ASSERT_TRUE(f.good());
      f.seekp(at);
      f.write("shadow", 6);
   }
   RunnerRun second = runRunner(dir.path(), "");
   ASSERT_EQ(second.status, 0) << second.output;
   EXPECT_NE(second.output.find("reopened, bytes kept"), std::string::npos)
       << second.output;
   std::ifstream f(file, std::ios::binary);
   f.seekg(at);
   char got[6] = {};
   f.read(got, 6);
   EXPECT_EQ(std::string(got, 6), "shadow");
}

// What a first process leaves in the pseudowire AC collections in shared
// memory is found by the next one on the same chunk directory and gone once
// its start is done, on a hitless start too.
TEST(Runner, PseudowireAcEntriesOfAFirstProcessAreGoneAfterTheNextStart) {
   const std::string written = std::string(ZELK_SCENARIO_DIR) + "/pwx-ac-restart.json";
   for (const bool hitless : {false, true}) {
      SCOPED_TRACE(hitless ? "hitless" : "hitful");
      Fixtures::TempDir dir("runner");
      RunnerRun first = runRunner(dir.path(), "--scenario '" + written + "'");
      ASSERT_EQ(first.status, 0) << first.output;
      expectInOrder(first.output,
                    {"shared-memory collection hardware/zelk/pwxacstatus: 3 of 3 "
                     "entries written, 3 held",
                     "shared-memory collection hardware/zelk/pwxAcDestCliInfo: 2 of 2 "
                     "entries written, 2 held"});
      // The same switch again, writing nothing.
      auto doc = nlohmann::json::parse(std::ifstream(written));
      doc.erase("timeline");
      if (hitless) {
         doc["fastUpgrade"] = {{"active", true}, {"mode", 2}};
      }
      const std::string second = writeFile(dir.path(), "second.json", doc.dump());
      RunnerRun next = runRunner(dir.path(), "--scenario '" + second + "'");
      ASSERT_EQ(next.status, 0) << next.output;
      expectInOrder(
          next.output,
          {hitless ? "startupModeHitless" : "startupModeHitful",
           "shared-memory collection hardware/zelk/pwxacstatus in ",
           "kresh-ZelkTunnel-1-hardware-zelk-pwxacstatus (reopened): 3 entries left by "
           "an earlier process, 0 entries now",
           "kresh-ZelkTunnel-1-hardware-zelk-pwxAcDestCliInfo (reopened): 2 entries left "
           "by an earlier process, 0 entries now",
           "creation stage 14: "});
   }
}

// Bytes of the right size that this layout did not write are no shadows.
TEST(Runner, AChunkFileWithoutItsHeaderIsRecreated) {
   Fixtures::TempDir dir("runner");
   RunnerRun first = runRunner(dir.path(), "");
   ASSERT_EQ(first.status, 0) << first.output;
   std::string file = dir.path() + "/mirvane-ZelkTunnel-1-ZelkTunnel";
   const auto size = std::filesystem::file_size(file);
   {
      std::ofstream f(file, std::ios::binary | std::ios::trunc);
      for (std::uintmax_t i = 0; i < size; ++i) {
         f.put(static_cast<char>((i * 2654435761u) >> 13));
      }
   }
   RunnerRun second = runRunner(dir.path(), "");
   ASSERT_EQ(second.status, 0) << second.output;
   EXPECT_NE(
       second.output.find(
           "mirvane-ZelkTunnel-1-ZelkTunnel (recreated: the file found there has no "
           "chunk header), ready"),
       std::string::npos)
       << second.output;
   EXPECT_EQ(std::filesystem::file_size(file), size);
   RunnerRun third = runRunner(dir.path(), "");
   EXPECT_NE(third.output.find("(reopened, bytes kept)"), std::string::npos)
       << third.output;
}

TEST(Runner, BrokenScenarioIsRejectedWithExitStatusTwo) {
   struct Case {
      const char* name;
      const char* text;
      const char* expected;
   };
   const Case cases[] = {
       {"malformed", "{\n  \"chip\": {\n    \"numCores\": 2,,\n  }\n}\n",
        "malformed.json:3:"},
       {"unknown-key",
        "{ \"chip\": { \"oldestFapInSystem\": \"Jericho2\", \"colour\": 1 } }",
        "at /chip: unknown key 'colour'"},
       {"wrong-type", "{ \"agent\": { \"cellId\": \"one\" } }",
        "at /agent/cellId: expected an unsigned integer, got string"},
       {"bad-fap", "{ \"chip\": { \"oldestFapInSystem\": \"Tomahawk\" } }",
        "unknown FAP type 'Tomahawk'"},
       {"huge-number", "{ \"timeline\": [\n  { \"at\": 1e999 } ] }",
        "huge-number.json:2:10: unreadable JSON: "},
       {"table-manager-too-large",
        "{ \"chip\": { \"oldestFapInSystem\": \"Jericho2\", \"isemASize\": 2147483648, "
        "\"esemSize\": 2147483648 } }",
        "at /chip: isemASize, isemDivergentSize and esemSize add up to 4294967296 "
        "entries"},
       {"unknown-entity-type",
        "{ \"entities\": [ { \"path\": \"a/b\", \"type\": \"No::Such\" } ] }",
        "unknown type 'No::Such'"},
       {"unknown-output-format",
        "{ \"commands\": [ { \"type\": \"ZelkTunnel::\", \"command\": \"x\", "
        "\"format\": \"xml\" } ] }",
        "at /commands/0/format: the output format must be \"text\" or \"json\""},
       {"bad-route-status",
        "{ \"timeline\": [ { \"at\": 1, \"routeStatus\": { \"nnRemPrefixLen\": -1 } } ] "
        "}",
        "at /timeline/0/routeStatus/nnRemPrefixLen: expected an unsigned integer"},
       {"wide-share-length",
        "{ \"timeline\": [ { \"at\": 1, \"tcamKeyVersion\": { "
        "\"vrfSelectionShareLength\": 65536 } } ] }",
        "at /timeline/0/tcamKeyVersion/vrfSelectionShareLength: 65536 is out of range "
        "(at most 65535)"},
       {"bad-interrupt-id",
        "{ \"timeline\": [ { \"at\": 1, \"parityInterrupt\": { \"id\": \"13b20\", "
        "\"fap\": \"a\" } } ] }",
        "at /timeline/0/parityInterrupt/id: '13b20' is not an interrupt id"},
       {"corrupt-unknown-fap",
        "{ \"timeline\": [ { \"at\": 1, \"corruptEntry\": { \"fap\": \"a\", "
        "\"table\": \"ivect\", \"index\": 1 } } ] }",
        "at /timeline/0/corruptEntry/fap: 'a' is not a FAP of the chip"},
       {"odd-entry-bytes",
        "{ \"timeline\": [ { \"at\": 1, \"shadowEntry\": { \"table\": \"ivect\", "
        "\"index\": 1, \"bytes\": \"abc\" } } ] }",
        "at /timeline/0/shadowEntry/bytes: 'abc' is not entry bytes"},
       {"out-ac-fap-out-of-range",
        "{ \"outAcEntries\": [ { \"pool\": 0, \"index\": 1, \"faps\": [128] } ] }",
        "at /outAcEntries/0/faps/0: 128 is out of range (at most 127)"},
       {"event-after-a-day", "{ \"timeline\": [ { \"at\": 1e9, \"trace\": \"x\" } ] }",
        "at /timeline/0/at: 1e+09 is out of range (at most 86400 seconds, a day)"},
       {"event-just-after-a-day", "{ \"timeline\": [ { \"at\": 86400.5 } ] }",
        "at /timeline/0/at: 86400.5 is out of range"},
       {"too-many-shadow-rounds",
        "{ \"timeline\": [ { \"at\": 0, \"shadowEntries\": { \"lif\": 1, \"rounds\": "
        "100000 } } ] }",
        "at /timeline/0/shadowEntries/rounds: 100000 is out of range (at most 1000)"},
       {"unknown-tunnel-mode",
        "{ \"routingHardware\": { \"staticInterfaceTunnelSupport\": [ { \"mode\": "
        "\"unknown\", \"decapSupported\": true } ] } }",
        "at /routingHardware/staticInterfaceTunnelSupport/0/mode: unknown tunnel mode "
        "'unknown' (gre, ipIp, ipsec)"},
       {"tunnel-mode-as-number",
        "{ \"routingHardware\": { \"staticInterfaceTunnelSupport\": [ { \"mode\": 1 "
        "} ] } }",
        "at /routingHardware/staticInterfaceTunnelSupport/0/mode: expected a string"},
       {"tunnel-mode-twice",
        "{ \"routingHardware\": { \"staticInterfaceTunnelSupport\": [ { \"mode\": "
        "\"gre\" }, { \"mode\": \"gre\", \"decapSupported\": true } ] } }",
        "at /routingHardware/staticInterfaceTunnelSupport/1/mode: tunnel mode 'gre' is "
        "given twice"},
       {"tunnel-support-flag-not-boolean",
        "{ \"routingHardware\": { \"staticInterfaceTunnelSupport\": [ { \"mode\": "
        "\"ipsec\", \"encapSupported\": 1 } ] } }",
        "at /routingHardware/staticInterfaceTunnelSupport/0/encapSupported: expected "
        "true or false, got number"},
       {"routing-status-also-an-entity",
        "{ \"routingHardware\": {}, \"entities\": [ { \"path\": "
        "\"routing/hardware/status\", \"type\": \"Orv::Dir\" } ] }",
        "at /entities/0/path: routing/hardware/status is the routing hardware status"},
       {"ipsec-support-mode-out-of-range",
        "{ \"chip\": { \"oldestFapInSystem\": \"Jericho2\", \"ipsecSupportMode\": 256 "
        "} }",
        "at /chip/ipsecSupportMode: 256 is out of range (at most 255)"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Fixtures::TempDir dir("runner");
      std::string path = writeFile(dir.path(), std::string(c.name) + ".json", c.text);
      RunnerRun r = runRunner(dir.path(), "--scenario '" + path + "'");
      EXPECT_EQ(r.status, 2) << r.output;
      EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
      EXPECT_EQ(r.output.find("mounts declared"), std::string::npos) << r.output;
   }
}

// A scenario file of the repository and variants of it, each run by the
// runner (after the shell commands of `shellPrefix`) and checked for lines
// that must come in order and lines that must not come at all.
struct ScenarioCase {
   const char* what;
   std::string scenario;
   std::vector<const char*> inOrder;
   std::vector<const char*> absent;
   std::string shellPrefix = "";
};

std::string scenarioText(const std::string& file) {
   std::ifstream in(std::string(ZELK_SCENARIO_DIR) + "/" + file);
   std::stringstream text;
   text << in.rdbuf();
   return text.str();
}

// `args` come before the scenario on the runner's command line.
void expectScenarioRuns(const std::vector<ScenarioCase>& cases,
                        const std::string& args = "") {
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Fixtures::TempDir dir("runner");
      const std::string path = writeFile(dir.path(), "scenario.json", c.scenario);
      RunnerRun r =
          runRunner(dir.path(), args + "--scenario '" + path + "'", c.shellPrefix);
      EXPECT_EQ(r.status, 0) << r.output;
      expectInOrder(r.output, c.inOrder);
      for (const char* line : c.absent) {
         EXPECT_EQ(r.output.find(line), std::string::npos) << line << "\n" << r.output;
      }
   }
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
   for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), to);
      at += to.size();
   }
   return text;
}

// The routing hardware status and the IPsec support mode a scenario gives
// decide stage 11: a supporting entry of mode gre makes GRE termination, one
// of mode ipsec with support mode 2 or 3 makes IPsec termination, each on its
// own.
TEST(Runner, ScenariosStaticTunnelSupportGatesTunnelTermination) {
   const std::string text = scenarioText("tunnel-termination.json");
   const char* const gre = " Hardware::ZelkTunnel::GreTunnelTerminationSm\n";
   const char* const ipsec = " Hardware::ZelkTunnel::IpsecTunnelTerminationSm\n";
   const std::string greEntry =
       R"({ "mode": "gre", "decapSupported": true, "encapSupported": true })";
   expectScenarioRuns(
       {
           {"both supported",
            text,
            {"creation stage 10: ", "creation stage 11: 2 objects created\n", gre, ipsec,
             "creation stage 12: ", "creation stage 13: ", "scenario done"},
            {"skipped no static"}},
           {"IPsec support mode 4",
            replaced(text, R"("ipsecSupportMode": 2)", R"("ipsecSupportMode": 4)"),
            {"creation stage 11: 1 object created; skipped IPsec support mode 4: "
             "ipsecTunnelTerminationSm\n",
             gre, "creation stage 12: "},
            {ipsec}},
           {"GRE entry supporting nothing",
            replaced(text, greEntry, R"({ "mode": "gre" })"),
            {"creation stage 11: 1 object created; skipped no static GRE tunnel "
             "interface support: ",
             ipsec, "creation stage 12: "},
            {gre}},
           {"no mode-3 entry",
            replaced(text, R"("mode": "ipsec")", R"("mode": "ipIp")"),
            {"creation stage 11: 1 object created; skipped no static IPsec tunnel "
             "interface support: ipsecTunnelTerminationSm\n",
             gre, "creation stage 12: "},
            {ipsec}},
       },
       "--verbose ");
}

// A route-status change that asks for another non-nibble-aligned REM prefix
// length restarts a Jericho-family agent: its log message, then exit status 0
// for the whole process, as the platform sees an agent end for a restart.
TEST(Runner, ARouteStatusChangeRestartsOnlyAJerichoFamilyAgent) {
   const std::string text = scenarioText("jericho-rem-restart.json");
   auto variant = [&](const std::string& from, const std::string& to) {
      return replaced(text, from, to);
   };
   const char* const change = "[0.010s] route status changes: non-nibble-aligned REM "
                              "prefix length 20, REM update 4";
   const char* const message = "ZELK_ROUTING_OPTIMIZE_CONFIG_CHANGED: ZelkTunnel agent "
                               "is restarting disruptively.";
   const char* const noRouteStatus =
       "event at 0.010s: no route status at routing/hardware/route/status; the change is "
       "not played";
   expectScenarioRuns({
       {"Jericho family",
        text,
        {change, message},
        {"the agent stays up", "scenario done"}},
       {"Jericho2 family",
        variant("\"Jericho\"", "\"Jericho2\""),
        {change, "the agent stays up", "the agent was not restarted", "scenario done"},
        {message}},
       {"no route status",
        variant("routing/hardware/route/status", "routing/hardware/route/elsewhere"),
        {noRouteStatus, "the agent was not restarted", "scenario done"},
        {message, change}},
   });
}

// The restart watcher the creation pass makes at every start acts on a TCAM
// key version that brings another layout: its log message, then exit status
// 0 for the whole process; a simulation logs and stays up.
TEST(Runner, ATcamKeyVersionOfAnotherLayoutRestartsTheAgent) {
   const std::string text = scenarioText("restart-watcher-exit.json");
   const char* const change = "[0.010s] TCAM key version changes to 1: VRF-selection "
                              "share length 16, extended VRF selection on";
   const char* const message = "ZELK_EXPECTED_AGENT_EXIT: Agent for ZelkTunnel will exit "
                               "and restart because tcam profile changed.";
   expectScenarioRuns({
       {"on a switch",
        text,
        {change, message},
        {"the agent stays up", "the agent was not restarted", "scenario done"}},
       {"in a simulation",
        text,
        {change, message, "the agent stays up", "the agent was not restarted",
         "scenario done"},
        {},
        "SIMULATION_VMID=1 "},
   });
}

// A parity error end to end: the shadows hold entries, one FAP's copy of one
// goes bad, the chip reports the block's interrupt, and once the rings are
// drained that FAP holds every rewritten table as its shadow does while no
// other FAP was written.
TEST(Runner, AParityInterruptRewritesTheReportingFapFromItsShadows) {
   const std::string text = scenarioText("jericho2-parity-repair.json");
   auto variant = [&](const std::string& from, const std::string& to) {
      std::string out = text;
      const auto at = out.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      return at == std::string::npos ? out : out.replace(at, from.size(), to);
   };
   const char* const raised = "[0.030s] parity interrupt 0x13b20 on FAP Jericho3/1";
   const char* const others = "the other FAPs' tables were not written";
   expectScenarioRuns({
       {"the IPPF block of FAP 1",
        text,
        {"[0.010s] shadow ivect: entry 9 written",
         "[0.020s] FAP 1 (Jericho3/1) table ivect: entry 9 goes bad", raised,
         "  enqueued on vxlanCmdRingConfig: table default-port-lif, 1 command for FAP 1 "
         "(Jericho3/1)",
         "  enqueued on vxlanCmdRingConfig: table ivect, 2 commands for FAP 1 "
         "(Jericho3/1)",
         "  FAP 1 (Jericho3/1) table default-port-lif equals its shadow (1 entry)",
         "  FAP 1 (Jericho3/1) table ivect equals its shadow (2 entries)", others,
         "scenario done"},
        {"differs", "written as well"}},
       // The traps are no shadow's: the hardware-access object rewrites its own.
       {"the IPPD block",
        variant("\"0x13b20\"", "\"0x13cf0\""),
        {"parity interrupt 0x13cf0 on FAP Jericho3/1",
         "  enqueued on vxlanCmdRingConfig: table trap-table, 16 commands for FAP 1 "
         "(Jericho3/1)",
         "  FAP 1 (Jericho3/1) table trap-table equals its shadow (16 entries)", others},
        {"table ivect equals", "written as well"}},
       // The repair rewrites the shadow's entries only: one it lacks stays bad.
       {"an entry the shadow does not hold",
        variant("\"table\": \"ivect\", \"index\": 9 }",
                "\"table\": \"ivect\", \"index\": 5 }"),
        {raised, "  FAP 1 (Jericho3/1) table ivect differs from its shadow in 1 entry",
         others},
        {"table ivect equals"}},
       {"a FAP the agent does not know",
        variant("\"fap\": \"Jericho3/1\" }", "\"fap\": \"Jericho9/9\" }"),
        {"parity interrupt 0x13b20 on FAP Jericho9/9", "  the repair enqueued nothing",
         "  no FAP's tables were written", "scenario done"},
        {"enqueued on"}},
       // A storm: each repair is judged by the commands it enqueued, once the
       // rings have applied them, not by what the others wrote meanwhile.
       {"interrupts on three FAPs and an unknown one at once",
        variant(
            R"({ "at": 0.03, "parityInterrupt": { "id": "0x13b20", "fap": "Jericho3/1" } })",
            R"({ "at": 0.03, "parityInterrupt": { "id": "0x13b20", "fap": "Jericho3/0" } },
                   { "at": 0.03, "parityInterrupt": { "id": "0x13b20", "fap": "Jericho3/1" } },
                   { "at": 0.03, "parityInterrupt": { "id": "0x13b20", "fap": "Jericho9/9" } },
                   { "at": 0.03, "parityInterrupt": { "id": "0x13b20", "fap": "Jericho4/0" } })"),
        {"parity interrupt 0x13b20 on FAP Jericho3/0",
         "  enqueued on vxlanCmdRingConfig: table ivect, 2 commands for FAP 0 "
         "(Jericho3/0)",
         raised, "parity interrupt 0x13b20 on FAP Jericho9/9",
         "  the repair enqueued nothing", "parity interrupt 0x13b20 on FAP Jericho4/0",
         "  enqueued on vxlanCmdRingConfig: table ivect, 2 commands for FAP 2 "
         "(Jericho4/0)",
         "  FAP 0 (Jericho3/0) table ivect equals its shadow (2 entries)", others,
         "  FAP 1 (Jericho3/1) table ivect equals its shadow (2 entries)", others,
         "  no FAP's tables were written",
         "  FAP 2 (Jericho4/0) table ivect equals its shadow (2 entries)", others,
         "scenario done"},
        {"written as well", "not applied"}},
       {"no interrupt status",
        variant("hardware/zelk/interrupt/fap", "hardware/zelk/interrupt/elsewhere"),
        {"event at 0.030s: no interrupt status at hardware/zelk/interrupt/fap; the "
         "interrupt is not raised",
         "scenario done"},
        {raised, "enqueued on"}},
   });
}

TEST(Scenario, EmbeddedDefaultIsAJericho2System) {
   auto s = Runner::scenarioDefault();
   ASSERT_TRUE(s.chip);
   EXPECT_EQ(s.chip->oldestFapInSystem, 3);
   EXPECT_GE(s.chip->faps.size(), 2u);
   // What `cmd` takes for the default socket without reading the scenario.
   EXPECT_EQ(Runner::defaultScenarioAgentName, s.agentName);
}

TEST(Scenario, DuplicateFapIsRejected) {
   EXPECT_THROW(Runner::scenarioParse(R"({"chip": {"oldestFapInSystem": "Jericho",
         "faps": [{"name": "a", "id": 1, "type": "Jericho"}, {"name": "b", "id": 1, "type": "Jericho"}]}})",
                                      "x.json"),
                Runner::ScenarioError);
}

// The latest time and the most rounds a scenario may give are still read.
TEST(Scenario, ADayAndAThousandRoundsAreStillAScenario) {
   const auto s = Runner::scenarioParse(
       R"({"timeline": [{"at": 86400, "shadowEntries": {"rounds": 1000}}]})", "x.json");
   ASSERT_EQ(s.timeline.size(), 1u);
   EXPECT_EQ(s.timeline[0].at, 86400.0);
   ASSERT_TRUE(s.timeline[0].shadowEntries);
   EXPECT_EQ(s.timeline[0].shadowEntries->rounds, 1000u);
}

// A stage whose steps are not built yet says so, from the note the pass
// journals right after the stage's own, and counts what a built step of it
// made (the last stage offers the VRF-selection start); a built stage counts
// its objects, none or more.
TEST(CreationReport, AStageNotBuiltYetSaysSo) {
   Siblings::Journal journal;
   const auto note = [&](std::string_view text) {
      journal.noteIs(Siblings::Journal::passType, nullptr, text);
   };
   const int vlanTrans = 0;
   const int vrfSelection = 0;
   note("stage 1");
   journal.createdIs("Hardware::ZelkTunnel::VlanTrans", &vlanTrans, {});
   note("stage 2");
   note("not built yet");
   note("stage 3");
   // Only right after its stage's own note does it say the stage is not built.
   journal.noteIs("Hardware::ZelkTunnel::AgentSm", nullptr, "a step");
   note("not built yet");
   note("stage 4");
   note("not built yet");
   journal.createdIs("Hardware::ZelkTunnel::VrfSelectionWrapper", &vrfSelection, {});
   note("end");
   // What is made after the pass belongs to no stage.
   journal.createdIs("Hardware::ZelkTunnel::VlanTrans", &vrfSelection, {});
   struct Case {
      bool verbose;
      const char* printed;
   };
   for (const Case& c :
        {Case{false, "creation stage 1: 1 object created\n"
                     "creation stage 2: not built yet\n"
                     "creation stage 3: 0 objects created\n"
                     "creation stage 4: not built yet; 1 object created\n"},
         Case{true, "creation stage 1: 1 object created\n"
                    "  #1 Hardware::ZelkTunnel::VlanTrans\n"
                    "creation stage 2: not built yet\n"
                    "creation stage 3: 0 objects created\n"
                    "creation stage 4: not built yet; 1 object created\n"
                    "  #2 Hardware::ZelkTunnel::VrfSelectionWrapper\n"}}) {
      SCOPED_TRACE(c.verbose ? "verbose" : "default");
      char* text = nullptr;
      std::size_t size = 0;
      std::FILE* out = ::open_memstream(&text, &size);
      ASSERT_NE(out, nullptr);
      Runner::printCreationPass(out, journal.stages(), c.verbose);
      std::fclose(out);
      const std::string printed(text, size);
      std::free(text);
      EXPECT_EQ(printed, c.printed);
   }
}

// The wait for the rings runs from their last progress: a drain that keeps
// applying is waited for however long ago it began, one that stops is given
// up a second later.
TEST(RingWait, RunsFromTheRingsLastProgress) {
   Runner::RingWait wait;
   wait.restart(0.0, 0);
   struct Step {
      double now;
      std::uint64_t applied;
      bool givenUp;
   };
   for (const Step& s :
        {Step{0.5, 0, false}, Step{0.9, 100, false}, Step{1.8, 200, false},
         Step{2.7, 300, false}, Step{3.6, 300, false}, Step{3.7, 300, true}}) {
      SCOPED_TRACE(s.now);
      EXPECT_EQ(wait.givenUp(s.now, s.applied), s.givenUp);
   }
}

} // namespace

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

// A runner started in the background that serves agent commands; it is
// ready once it says so.
class ServingRunner {
public:
   explicit ServingRunner(const std::string& dir)
       : ServingRunner(dir, dir + "/run/ZelkTunnel.sock") {}
   // With `scenario`, a scenario file instead of the embedded default.
   ServingRunner(const std::string& dir, const std::string& socket,
                 const std::string& scenario = "")
       : socket_(socket) {
      int out[2];
      if (::pipe(out) != 0) {
         ADD_FAILURE() << "pipe";
         return;
      }
      pid_ = ::fork();
      if (pid_ == 0) {
         ::dup2(out[1], 1);
         ::dup2(out[1], 2);
         ::close(out[0]);
         ::setenv("ZELK_CHUNK_DIR", dir.c_str(), 1);
         ::setenv("WISPLOGDIR", dir.c_str(), 1);
         if (scenario.empty()) {
            ::execl(ZELK_RUNNER_PATH, ZELK_RUNNER_PATH, "--agent-library",
                    ZELK_AGENT_LIBRARY, "--serve", "--socket", socket_.c_str(),
                    static_cast<char*>(nullptr));
         } else {
            ::execl(ZELK_RUNNER_PATH, ZELK_RUNNER_PATH, "--agent-library",
                    ZELK_AGENT_LIBRARY, "--serve", "--socket", socket_.c_str(),
                    "--scenario", scenario.c_str(), static_cast<char*>(nullptr));
         }
         ::_exit(127);
      }
      ::close(out[1]);
      out_ = out[0];
      // Blocks until the runner says it serves, or ends.
      char c;
      while (!serving() && ::read(out_, &c, 1) == 1) {
         seen_ += c;
      }
   }
   ~ServingRunner() {
      if (pid_ > 0) {
         ::kill(pid_, SIGKILL);
         ::waitpid(pid_, nullptr, 0);
      }
      closeOutput();
   }
   ServingRunner(const ServingRunner&) = delete;
   ServingRunner& operator=(const ServingRunner&) = delete;

   bool serving() const {
      return seen_.find("serving agent commands") != std::string::npos;
   }
   const std::string& seen() const noexcept { return seen_; }
   const std::string& socket() const noexcept { return socket_; }
   pid_t pid() const noexcept { return pid_; }
   // The reader of the runner's output goes away.
   void closeOutput() {
      if (out_ >= 0) {
         ::close(out_);
         out_ = -1;
      }
   }

   // Sends the signal and waits for the end: the exit status and the rest of
   // what the runner printed.
   std::pair<int, std::string> stop(int signal) {
      std::string rest;
      const int status = stopWith(signal, &rest);
      return {status, rest};
   }
   // Sends SIGTERM and returns the wait status, with what the runner printed
   // after it in `rest` while the output is still read.
   int stop(std::string* rest = nullptr) { return stopWith(SIGTERM, rest); }

private:
   int stopWith(int signal, std::string* rest) {
      ::kill(pid_, signal);
      char c;
      while (out_ >= 0 && ::read(out_, &c, 1) == 1) {
         if (rest) {
            *rest += c;
         }
      }
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return status;
   }

   std::string socket_;
   pid_t pid_ = -1;
   int out_ = -1;
   std::string seen_;
};

// A runner serving agent commands, and `zelk-agent-runner cmd` asking it.
TEST(Runner, ServesAgentCommandsUntilSigterm) {
   Fixtures::TempDir dir("serve");
   std::string socket = dir.path() + "/run/ZelkTunnel.sock";
   ServingRunner runner(dir.path(), socket);
   ASSERT_TRUE(runner.serving()) << runner.seen();
   EXPECT_NE(runner.seen().find("start-up complete in "), std::string::npos)
       << runner.seen();

   RunnerRun asked =
       runRunner(dir.path(), "cmd --socket '" + socket + "' dumpState DebugAgentState");
   EXPECT_EQ(asked.status, 0) << asked.output;
   EXPECT_EQ(asked.output.rfind("ZelkTunnel::AgentSm\n", 0), 0u) << asked.output;

   auto [status, rest] = runner.stop(SIGTERM);
   EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << rest;
   EXPECT_NE(rest.find("SIGTERM received"), std::string::npos) << rest;
   EXPECT_NE(rest.find("chunk files kept"), std::string::npos) << rest;
}

// What another start must leave alone: a file's identity, time and bytes.
struct FileState {
   ino_t inode = 0;
   std::int64_t modifiedNs = 0;
   std::string bytes;
   bool operator==(const FileState&) const = default;
};

FileState fileState(const std::string& path) {
   FileState f;
   struct stat st {};
   if (::lstat(path.c_str(), &st) == 0) {
      f.inode = st.st_ino;
      f.modifiedNs =
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
   }
   if (!S_ISSOCK(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      f.bytes.assign(std::istreambuf_iterator<char>(in), {});
   }
   return f;
}

// One agent per name and chunk directory, and one server per socket: a second
// start is refused, naming the running one, before it touches anything.
TEST(Runner, SecondStartIsRefusedAndTheRunningAgentsFilesAreUntouched) {
   Fixtures::TempDir dir("single");
   Fixtures::TempDir elsewhere("single");
   const std::string socket = dir.path() + "/run/ZelkTunnel.sock";
   ServingRunner first(dir.path(), socket);
   ASSERT_TRUE(first.serving()) << first.seen();
   const std::vector<std::string> files = {dir.path() +
                                               "/mirvane-ZelkTunnel-1-ZelkTunnel",
                                           dir.path() + "/ZelkTunnel.wl", socket};
   std::vector<FileState> before;
   for (const auto& f : files) {
      before.push_back(fileState(f));
      ASSERT_NE(before.back().inode, 0u) << f;
   }

   const std::string runningAs =
       fmt::format("agent \"ZelkTunnel\" already runs as process {}", first.pid());
   struct Case {
      const char* what;
      std::string chunkDir;
      std::string traceDir;
      std::string socket;
      std::string refusal;
      // The probe of the socket is a connection the first agent may trace.
      bool probesTheSocket = false;
   };
   const Case cases[] = {
       {"the same settings", dir.path(), dir.path(), socket, runningAs},
       {"another chunk directory, the same socket", elsewhere.path(), elsewhere.path(),
        socket,
        fmt::format("agent commands on {} are served by process {}", socket, first.pid()),
        true},
       {"another chunk directory and socket, the same trace directory", elsewhere.path(),
        dir.path(), elsewhere.path() + "/run/ZelkTunnel.sock", runningAs},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      RunnerRun second = runRunner(c.chunkDir, "--serve --socket '" + c.socket + "'",
                                   "WISPLOGDIR='" + c.traceDir + "' ");
      EXPECT_EQ(second.status, 1) << second.output;
      EXPECT_NE(second.output.find(c.refusal), std::string::npos) << second.output;
      EXPECT_EQ(second.output.find("loaded "), std::string::npos) << second.output;
      for (std::size_t i = 0; i < files.size(); ++i) {
         if (!c.probesTheSocket || files[i] == socket) {
            EXPECT_EQ(fileState(files[i]), before[i]) << files[i];
         }
      }
   }
   EXPECT_FALSE(fs::exists(elsewhere.path() + "/mirvane-ZelkTunnel-1-ZelkTunnel"));
   EXPECT_FALSE(fs::exists(elsewhere.path() + "/ZelkTunnel.wl"));
   EXPECT_FALSE(fs::exists(elsewhere.path() + "/run/ZelkTunnel.sock"));

   RunnerRun asked =
       runRunner(dir.path(), "cmd --socket '" + socket + "' dumpState DebugAgentState");
   EXPECT_EQ(asked.output.rfind("ZelkTunnel::AgentSm\n", 0), 0u) << asked.output;

   // A killed agent's lock is gone with it.
   first.stop(SIGKILL);
   RunnerRun next = runRunner(dir.path(), "");
   EXPECT_EQ(next.status, 0) << next.output;
   EXPECT_NE(next.output.find("reopened, bytes kept"), std::string::npos) << next.output;
}

} // namespace

#include <sys/socket.h>
#include <sys/un.h>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <thread>

namespace {

// A listening socket at `path` that the test itself serves, or leaves alone.
struct PlainServer {
   explicit PlainServer(const std::string& path)
       : fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      EXPECT_LT(path.size(), sizeof addr.sun_path);
      std::memcpy(addr.sun_path, path.data(),
                  std::min(path.size(), sizeof addr.sun_path - 1));
      EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr),
                0)
          << std::strerror(errno);
   }
   void listenNow() { EXPECT_EQ(::listen(fd.get(), 16), 0) << std::strerror(errno); }
   // Listens as another user, so that the kernel gives a client that uid as
   // the server's credentials.
   void listenAs(uid_t uid) {
      const pid_t child = ::fork();
      if (child == 0) {
         ::_exit(::setgid(uid) == 0 && ::setuid(uid) == 0 && ::listen(fd.get(), 16) == 0
                     ? 0
                     : 1);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
   }
   // Takes one client, reads its request line and answers with `stream`,
   // then closes: the stream is all the client gets.
   void answerOnce(std::string stream) {
      worker = std::thread([this, stream = std::move(stream)] {
         const Orv::Fd c(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
         char ch;
         while (::recv(c.get(), &ch, 1, 0) == 1 && ch != '\n') {
            request += ch;
         }
         ::send(c.get(), stream.data(), stream.size(), MSG_NOSIGNAL);
      });
   }
   // What a client that connected sent before it closed; empty when none
   // connected.
   std::optional<std::string> taken() {
      ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
      const Orv::Fd c(
          ::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (c.get() < 0) {
         return std::nullopt;
      }
      std::string got;
      char chunk[256];
      ssize_t n;
      while ((n = ::recv(c.get(), chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
         got.append(chunk, static_cast<std::size_t>(n));
      }
      return got;
   }
   ~PlainServer() {
      if (worker.joinable()) {
         worker.join();
      }
   }
   Orv::Fd fd;
   std::thread worker;
   std::string request;
};

// `cmd` is scripted: its exit status tells a whole answer from a refusal, a
// failure and an answer that is not whole, and a refusal to send at all.
TEST(RunnerCmd, ExitStatusTellsAnAnswerFromARefusal) {
   Fixtures::TempDir dir("cmd");
   ServingRunner runner(dir.path());
   ASSERT_TRUE(runner.serving()) << runner.seen();
   const std::string partial = "ZelkTunnel::AgentSm\n  AradLifSm\n";
   constexpr uid_t stranger = 65534;
   struct Case {
      const char* name;
      std::string request;
      int status;
      std::string output; // what it starts with
      // Sets up a server of its own and returns its socket; the runner's
      // socket when null.
      std::function<std::string(PlainServer*&)> server = {};
      bool needsRoot = false;
      // Checked on the case's own server once `cmd` has ended.
      std::function<void(PlainServer&)> after = {};
   };
   std::optional<PlainServer> own;
   auto answering = [&](std::string stream) {
      return [&, stream](PlainServer*& s) {
         const std::string path = dir.path() + "/plain.sock";
         ::unlink(path.c_str());
         own.emplace(path);
         own->listenNow();
         own->answerOnce(stream);
         s = &*own;
         return path;
      };
   };
   auto nothingTaken = [](PlainServer& s) {
      const auto got = s.taken();
      EXPECT_TRUE(!got || got->empty()) << "the command reached the server: " << *got;
   };
   const std::string cutLine = "zelk-agent-runner cmd: no whole answer from ";
   const Case cases[] = {
       {"an answer", "dumpState DebugAgentState", 0, "ZelkTunnel::AgentSm\n"},
       // The state dump has one form for both output formats.
       {"an answer in JSON", "--format json dumpState DebugAgentState", 0,
        "ZelkTunnel::AgentSm\n"},
       {"a usage error", "--format xml dumpState DebugAgentState", 2, ""},
       {"an error answer", std::string(200, 't') + " x", 3,
        "Error: command type longer than 128 bytes\n"},
       {"an unknown type", "noSuchType x", 4, "Unknown command type 'noSuchType'\n"},
       {"an unknown command of a known type", "ZelkTunnel:: bogus", 6,
        "Unknown command 'bogus'\n"},
       {"an unknown state dump", "dumpState bogus", 6, "Unknown command: bogus"},
       {"no server", "dumpState DebugAgentState", 1,
        "zelk-agent-runner cmd: cannot connect to agent command socket",
        [&](PlainServer*&) { return dir.path() + "/nobody.sock"; }},
       {"a stream cut inside the answer", "dumpState DebugAgentState", 5, cutLine,
        answering(partial)},
       {"a stream the server ended at its deadline", "dumpState DebugAgentState", 5,
        cutLine, answering(partial + "Error: the answer was not taken within 2000 ms\n")},
       {"an end line that counts another answer", "dumpState DebugAgentState", 5, cutLine,
        answering(partial + "End of answer: 3 bytes\n")},
       {"a whole answer of any server", "dumpState DebugAgentState", 0, partial,
        answering(partial + Agent::answerEndLine(partial.size(), '\n'))},
       {"a directory of another user", "dumpState DebugAgentState", 1,
        fmt::format(
            "zelk-agent-runner cmd: agent command socket directory '{}/forged' is "
            "owned by uid {}, not by uid 0: the command is not sent",
            dir.path(), stranger),
        [&](PlainServer*& s) {
           const std::string forged = dir.path() + "/forged";
           fs::create_directory(forged);
           own.emplace(forged + "/agent.sock");
           own->listenNow();
           EXPECT_EQ(::chown(forged.c_str(), stranger, stranger), 0);
           s = &*own;
           return forged + "/agent.sock";
        },
        true, nothingTaken},
       {"a server of another user", "dumpState DebugAgentState", 1,
        fmt::format(
            "zelk-agent-runner cmd: agent command socket '{}/other.sock': the server "
            "runs as uid {}",
            dir.path(), stranger),
        [&](PlainServer*& s) {
           own.emplace(dir.path() + "/other.sock");
           own->listenAs(stranger);
           s = &*own;
           return dir.path() + "/other.sock";
        },
        true, nothingTaken},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.needsRoot && ::geteuid() != 0) {
         std::printf("case '%s' not run: a directory and a server of another user need "
                     "root\n",
                     c.name);
         continue;
      }
      PlainServer* server = nullptr;
      const std::string socket = c.server ? c.server(server) : runner.socket();
      RunnerRun r = runRunner(dir.path(), "cmd --socket '" + socket + "' " + c.request);
      EXPECT_EQ(r.status, c.status) << r.output;
      EXPECT_EQ(r.output.rfind(c.output, 0), 0u) << r.output;
      if (server && c.after) {
         c.after(*server);
      }
      if (server && server->worker.joinable()) {
         server->worker.join();
         EXPECT_EQ(server->request, "--framed dumpState DebugAgentState");
      }
      own.reset();
   }
   EXPECT_EQ(runner.stop(), 0);
}

// The show-eedb-outac scenario with `entries` out-AC entries on both FAPs:
// a report of about 80 bytes an entry a FAP as text, 210 as JSON.
std::string largeReportScenario(const std::string& dir, std::size_t entries) {
   std::ifstream in(std::string(ZELK_SCENARIO_DIR) + "/show-eedb-outac.json");
   auto doc = nlohmann::json::parse(in);
   doc.erase("commands");
   doc["outAcEntries"] = nlohmann::json::array();
   for (std::size_t i = 0; i < entries; ++i) {
      doc["outAcEntries"].push_back({{"pool", 0},
                                     {"index", i},
                                     {"faps", {0, 1}},
                                     {"word1", 51150948 + i},
                                     {"word2", 82}});
   }
   return writeFile(dir, "large-report.json", doc.dump());
}

// `cmd` with its standard output in `out`, not waited for.
pid_t cmdStarted(const std::vector<std::string>& args, const std::string& out) {
   const pid_t pid = ::fork();
   if (pid == 0) {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::vector<char*> argv{const_cast<char*>(ZELK_RUNNER_PATH),
                              const_cast<char*>("cmd")};
      for (const auto& a : args) {
         argv.push_back(const_cast<char*>(a.c_str()));
      }
      argv.push_back(nullptr);
      ::execv(ZELK_RUNNER_PATH, argv.data());
      ::_exit(127);
   }
   return pid;
}

std::string fileText(const std::string& path) {
   std::ifstream in(path, std::ios::binary);
   return {std::istreambuf_iterator<char>(in), {}};
}

// Far more clients of a large report than the server's bound on connections
// all get the whole report: the ones beyond the bound wait in the backlog.
TEST(RunnerCmd, TwoHundredClientsOfALargeReportGetWholeAnswers) {
   Fixtures::TempDir dir("load");
   ServingRunner runner(dir.path(), dir.path() + "/run/ZelkTunnel.sock",
                        largeReportScenario(dir.path(), 4096));
   ASSERT_TRUE(runner.serving()) << runner.seen();
   const std::vector<std::string> ask = {"--timeout",    "600",
                                         "--socket",     runner.socket(),
                                         "ZelkTunnel::", "show-eedb-outac"};
   const pid_t first = cmdStarted(ask, dir.path() + "/whole.txt");
   int status = 0;
   ASSERT_EQ(::waitpid(first, &status, 0), first);
   const std::string whole = fileText(dir.path() + "/whole.txt");
   ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << whole.substr(0, 500);
   ASSERT_GT(whole.size(), std::size_t{300} << 10);

   constexpr int clients = 200;
   std::vector<pid_t> pids;
   for (int i = 0; i < clients; ++i) {
      pids.push_back(cmdStarted(ask, fmt::format("{}/client-{}.txt", dir.path(), i)));
   }
   int whole200 = 0;
   for (int i = 0; i < clients; ++i) {
      ASSERT_EQ(::waitpid(pids[static_cast<std::size_t>(i)], &status, 0),
                pids[static_cast<std::size_t>(i)]);
      const std::string got = fileText(fmt::format("{}/client-{}.txt", dir.path(), i));
      const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == whole;
      EXPECT_TRUE(ok) << "client " << i << ": "
                      << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ", "
                      << got.size() << " bytes: " << got.substr(0, 300);
      whole200 += ok ? 1 : 0;
   }
   EXPECT_EQ(whole200, clients);
   EXPECT_EQ(runner.stop(), 0);
}

// A server that stops while a client has not taken its whole answer leaves
// the client a stream without the end line, never one that looks whole.
TEST(RunnerCmd, AServerStoppedMidAnswerLeavesNoWholeAnswer) {
   Fixtures::TempDir dir("stopped");
   ServingRunner runner(dir.path(), dir.path() + "/run/ZelkTunnel.sock",
                        largeReportScenario(dir.path(), 4096));
   ASSERT_TRUE(runner.serving()) << runner.seen();
   // A client of the socket as anyone may write one.
   Orv::Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
   const sockaddr_un addr = Agent::commandSocketAddress(runner.socket());
   ASSERT_EQ(
       ::connect(client.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
   const std::string request = "--framed --format=json ZelkTunnel:: show-eedb-outac\n";
   ASSERT_EQ(::send(client.get(), request.data(), request.size(), MSG_NOSIGNAL),
             static_cast<ssize_t>(request.size()));
   // Its first bytes say the server is answering; the rest is not taken.
   char first;
   ASSERT_EQ(::recv(client.get(), &first, 1, 0), 1);
   const int stopped = runner.stop();
   EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0);
   std::string stream(1, first);
   char chunk[65536];
   ssize_t n;
   while ((n = ::recv(client.get(), chunk, sizeof chunk, 0)) > 0) {
      stream.append(chunk, static_cast<std::size_t>(n));
   }
   EXPECT_GT(stream.size(), 1u);
   EXPECT_EQ(Agent::framedAnswerBytes(stream), std::nullopt) << stream.size() << " bytes";
}

// The socket of --serve is checked before the agent is loaded: a path an
// address cannot hold, made so by the agent name, or a directory that cannot
// be made or is another user's ends the run at once with the server's own
// message and exit status 1, and the chunk of an earlier run keeps its bytes.
TEST(Runner, ServeChecksItsSocketBeforeTheAgentStarts) {
   Fixtures::TempDir dir("precheck");
   ASSERT_EQ(runRunner(dir.path(), "").status, 0);
   const std::string chunk = dir.path() + "/mirvane-ZelkTunnel-1-ZelkTunnel";
   const FileState before = fileState(chunk);
   ASSERT_FALSE(before.bytes.empty());

   std::ifstream in(std::string(ZELK_SCENARIO_DIR) + "/default.json");
   auto longName = nlohmann::json::parse(in);
   longName["agent"]["name"] = std::string(100, 'n');
   const std::string longNameScenario =
       writeFile(dir.path(), "long-name.json", longName.dump());
   const std::string foreign = dir.path() + "/foreign";
   struct Case {
      const char* name;
      std::string args;
      std::string message;
      bool needsRoot = false;
   };
   const Case cases[] = {
       {"a path an address cannot hold",
        "--socket '" + dir.path() + "/" + std::string(120, 's') + "'",
        "must have 1 to 107 bytes"},
       {"an agent name that makes it so", "--scenario '" + longNameScenario + "'",
        "must have 1 to 107 bytes"},
       {"a directory that cannot be made",
        "--socket '" + dir.path() + "/no/such/agent.sock'",
        "cannot create agent command socket directory"},
       {"a directory of another user", "--socket '" + foreign + "/agent.sock'",
        fmt::format("agent command socket directory '{}' is owned by uid 65534", foreign),
        true},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.needsRoot && ::geteuid() != 0) {
         std::printf("case '%s' not run: a directory of another user needs root\n",
                     c.name);
         continue;
      }
      if (c.needsRoot) {
         fs::create_directory(foreign);
         ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
      }
      Fixtures::ScopedEnv env;
      env.set("XDG_RUNTIME_DIR", dir.path());
      RunnerRun r = runRunner(dir.path(), "--serve " + c.args);
      EXPECT_EQ(r.status, 1) << r.output;
      EXPECT_NE(r.output.find("zelk-agent-runner: the agent failed: "), std::string::npos)
          << r.output;
      EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
      EXPECT_EQ(r.output.find("loaded "), std::string::npos) << r.output;
      EXPECT_TRUE(fileState(chunk) == before) << "the chunk was touched";
   }
   EXPECT_FALSE(fs::exists(dir.path() + "/mirvane-" + std::string(100, 'n') + "-1-" +
                           std::string(100, 'n')));
}

// The out-AC entries the scenario wrote, shown for the one FAP asked for, as
// the operator's table and as JSON.
TEST(RunnerCmd, ShowEedbOutAcListsTheFapAskedFor) {
   Fixtures::TempDir dir("outac");
   ServingRunner runner(dir.path(), dir.path() + "/run/ZelkTunnel.sock",
                        std::string(ZELK_SCENARIO_DIR) + "/show-eedb-outac.json");
   ASSERT_TRUE(runner.serving()) << runner.seen();
   EXPECT_NE(runner.seen().find("wrote 4 out-AC entries into the out-AC pool tables"),
             std::string::npos)
       << runner.seen();
   const std::string ask = "cmd --socket '" + runner.socket() + "' ";

   RunnerRun text =
       runRunner(dir.path(), ask + "ZelkTunnel:: 'show-eedb-outac,fapName:Jericho3/0'");
   EXPECT_EQ(text.status, 0) << text.output;
   EXPECT_EQ(text.output.rfind("OutAc Egress Encapsulation DB - Jericho3/0 (fapId 0) - "
                               "outAcPool0:\n\n",
                               0),
             0u)
       << text.output;
   // Ascending index; the entry on both FAPs under the first only.
   expectInOrder(text.output,
                 {"\n1/3       0x2003      100        0         0         0         0 "
                  "True    False  \n",
                  "1/7       0x2007      100      200         3         5         2 "
                  "False   False  \n",
                  "1/9       0x2009      100        0         0         0         0 "
                  "False   True   \n"});
   EXPECT_EQ(text.output.find("Jericho3/1"), std::string::npos) << text.output;

   RunnerRun structured =
       runRunner(dir.path(),
                 ask + "--format json ZelkTunnel:: 'show-eedb-outac,fapName:Jericho3/1'");
   EXPECT_EQ(structured.status, 0) << structured.output;
   const auto doc = nlohmann::json::parse(structured.output, nullptr, false);
   ASSERT_FALSE(doc.is_discarded()) << structured.output;
   const auto& rows = doc["faps"]["Jericho3/1"]["pools"]["outAcPool0"]["outAcIndices"];
   ASSERT_EQ(rows.size(), 1u) << structured.output;
   EXPECT_EQ(rows["5"]["outAcIndex"], 0x2005) << structured.output;
   EXPECT_EQ(rows["5"]["vlanEditProfileId"], 1) << structured.output;
   EXPECT_EQ(runner.stop(), 0);
}

// A server that takes the connection and never answers: `cmd` gives up after
// its timeout, from the command line or the environment, and says so.
TEST(RunnerCmd, GivesUpOnASilentServer) {
   Fixtures::TempDir dir("cmd");
   const std::string path = dir.path() + "/silent.sock";
   Orv::Fd silent(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
   sockaddr_un addr{};
   addr.sun_family = AF_UNIX;
   ASSERT_LT(path.size(), sizeof addr.sun_path);
   std::memcpy(addr.sun_path, path.data(), path.size());
   ASSERT_EQ(::bind(silent.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr),
             0);
   ASSERT_EQ(::listen(silent.get(), 4), 0);
   struct Case {
      const char* option;
      const char* env; // ZELK_CMD_TIMEOUT, unset when null
      int status;
      const char* message;
   };
   const Case cases[] = {
       {"--timeout 0.2", nullptr, 5, "no whole answer from "},
       {"", "0.2", 5, "within 200 ms"},
       {"--timeout 0.2", "1000", 5, "within 200 ms"},
       {"--timeout 0", nullptr, 2, "the timeout must be"},
       {"", "soon", 2, "the timeout must be"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.option) + " / " + (c.env ? c.env : "-"));
      Fixtures::ScopedEnv env;
      if (c.env) {
         env.set("ZELK_CMD_TIMEOUT", c.env);
      } else {
         env.unset("ZELK_CMD_TIMEOUT");
      }
      RunnerRun r = runRunner(dir.path(), std::string("cmd ") + c.option + " --socket '" +
                                              path + "' dumpState DebugAgentState");
      EXPECT_EQ(r.status, c.status) << r.output;
      EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
   }
}

// A reader of the output that went away stops the printing, not the runner.
TEST(RunnerOutput, CleanStopOutlivesItsReader) {
   Fixtures::TempDir dir("output");
   ServingRunner runner(dir.path());
   ASSERT_TRUE(runner.serving()) << runner.seen();
   runner.closeOutput();
   // Printed to nobody, and the answer still comes.
   RunnerRun asked = runRunner(dir.path(), "cmd --socket '" + runner.socket() +
                                               "' dumpState DebugAgentState");
   EXPECT_EQ(asked.status, 0) << asked.output;
   const int status = runner.stop();
   EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
       << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit status") << " "
       << (WIFEXITED(status) ? WEXITSTATUS(status) : 0);
}

// The front program parses every line, those it hands on to the host too:
// the help, the usage errors and their exit statuses are those of the one
// command line, whatever the line asks for.
TEST(RunnerCommandLine, HelpAndUsageErrorsOfTheOneCommandLine) {
   struct Case {
      const char* args;
      int status;
      const char* output;
   };
   const Case cases[] = {
       {"--help", 0,
        "zelk-agent-runner: hosts the ZelkTunnel agent on the stand-in "
        "platform\nUsage: "},
       {"--bogus", 2, "The following argument was not expected: --bogus\n"},
       {"--scenario", 2, "--scenario: 1 required TEXT missing\n"},
       {"--scenario cmd", 2, "zelk-agent-runner: scenario cmd: not a readable file\n"},
       {"extra", 2, "The following argument was not expected: extra\n"},
       {"trace", 2, "FILE is required\n"},
       {"trace --help", 0, "print a ring-buffer trace file in order\nUsage: "},
       {"cmd --help", 0, "send one agent command to a serving runner\nUsage: "},
       {"cmd dumpState", 2, "COMMAND is required\n"},
   };
   Fixtures::TempDir dir("command-line");
   for (const Case& c : cases) {
      SCOPED_TRACE(c.args);
      RunnerRun r = runRunner(dir.path(), c.args);
      EXPECT_EQ(r.status, c.status) << r.output;
      EXPECT_EQ(r.output.rfind(c.output, 0), 0u) << r.output;
   }
}

// The host reads back exactly the line the front program parsed, and refuses
// arguments that are not one.
TEST(RunnerCommandLine, TheHostReadsTheLineAsParsed) {
   const auto readBack = [](std::vector<std::string> args, Runner::CommandLine& into) {
      args.insert(args.begin(), "zelk-agent-host");
      std::vector<char*> argv;
      for (std::string& a : args) {
         argv.push_back(a.data());
      }
      argv.push_back(nullptr);
      return into.readHandedOn(static_cast<int>(args.size()), argv.data());
   };

   Runner::CommandLine full;
   full.scenarioFile = "/tmp/a scenario.json";
   full.agentLibrary = "lib with\nnewline.so";
   full.serve = true;
   full.socket = "/run/s.sock";
   full.verbose = true;
   full.journalFile = "-";
   full.cmd = true;
   full.command = {"/run/c.sock", "dumpState", "DebugAgentState", "json", 0.1};
   full.trace = true;
   full.traceFile = "";
   for (const Runner::CommandLine& line : {Runner::CommandLine{}, full}) {
      Runner::CommandLine read;
      read.verbose = !line.verbose;
      read.command.timeout = line.command.timeout ? std::nullopt : std::optional(3.0);
      ASSERT_TRUE(readBack(line.handedOn(), read));
      EXPECT_TRUE(read == line);
   }

   const std::vector<std::string> good = full.handedOn();
   struct Case {
      const char* what;
      std::vector<std::string> args;
   };
   auto with = [&](std::size_t i, const char* value) {
      std::vector<std::string> a = good;
      a[i] = value;
      return a;
   };
   std::vector<std::string> shorter(good.begin(), good.end() - 1);
   std::vector<std::string> longer = good;
   longer.emplace_back("extra");
   const Case cases[] = {
       {"no arguments", {}},
       {"a person's command line", {"--scenario", "x.json"}},
       {"a value short", shorter},
       {"a value more", longer},
       {"a flag neither 0 nor 1", with(3, "yes")},
       {"a timeout that is not a number", with(12, "1s")},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Runner::CommandLine read;
      EXPECT_FALSE(readBack(c.args, read));
   }
}

// The host started directly says how to start it.
TEST(RunnerCommandLine, TheHostAloneRefusesToStart) {
   const std::string host =
       (std::filesystem::path(ZELK_RUNNER_PATH).parent_path() / "zelk-agent-host")
           .string();
   const RunnerRun r = runCommand("'" + host + "' --scenario x.json");
   EXPECT_EQ(r.status, 2) << r.output;
   EXPECT_EQ(r.output, "zelk-agent-host: start it through zelk-agent-runner\n");
}

// What the runner printed before the agent aborted reaches a pipe and a file
// as it reaches a terminal.
TEST(RunnerOutput, AnAbortKeepsWhatWasPrinted) {
   Fixtures::TempDir dir("output");
   const std::string scenario =
       writeFile(dir.path(), "mount-failure.json", "{ \"mountStatus\": \"failure\" }");
   const std::string file = dir.path() + "/out.txt";
   for (const bool toFile : {false, true}) {
      SCOPED_TRACE(toFile ? "file" : "pipe");
      std::string args = "--scenario '" + scenario + "'";
      RunnerRun r = runRunner(dir.path(), toFile ? args + " >'" + file + "'" : args);
      std::string out = r.output;
      if (toFile) {
         std::ifstream in(file);
         std::ostringstream text;
         text << in.rdbuf();
         out = text.str();
      }
      expectInOrder(out, {"scenario ", "mounts declared by the agent: ",
                          "mounts complete: failure\n", "assertion failed: "});
   }
}

// Whatever the runner and the agent create is for their user alone, whatever
// the umask the runner was started with.
TEST(RunnerOutput, FilesItCreatesAreOnlyForItsUser) {
   Fixtures::TempDir dir("files");
   RunnerRun r = runRunner(dir.path(), "", "umask 000; ");
   ASSERT_EQ(r.status, 0) << r.output;
   std::size_t files = 0;
   for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      ++files;
      const auto perms = e.symlink_status().permissions();
      EXPECT_EQ(perms & (std::filesystem::perms::group_all |
                         std::filesystem::perms::others_all),
                std::filesystem::perms::none)
          << e.path();
   }
   EXPECT_GE(files, 2u) << "the chunk and the trace file";
}

} // namespace

// The MAC-learning feature is a precondition of the start: a scenario that
// does not publish it ends in the creation pass's assertion.
TEST(Runner, ScenarioWithoutMacLearningEndsInTheAssertion) {
   Fixtures::TempDir dir("runner");
   writeFile(dir.path(), "nomaclearning.json", R"({
  "description": "No MAC-learning feature",
  "chip": { "oldestFapInSystem": "Jericho2",
            "faps": [ { "name": "Jericho3/0", "id": 0, "type": "Jericho2" } ] }
})");
   const RunnerRun r =
       runRunner(dir.path(), "--scenario '" + dir.path() + "/nomaclearning.json'", "");
   EXPECT_NE(r.status, 0) << r.output;
   EXPECT_NE(r.output.find("assertion failed: macLearningDir()"), std::string::npos)
       << r.output;
}

// Every chip configuration started end to end, as the platform starts the
// agent: the runner loads the library, publishes the scenario, and the boot
// stages lead to start-up complete. Each configuration is told apart by the
// few objects its chip and toggles decide; the rest of the pass is the
// stage tests' and the goldens' to show.
#include "fixtures/RunnerProcess.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Fixtures::RunnerRun;
using Fixtures::runRunner;

struct Configuration {
   const char* scenario;            // file stem under scenarios/
   std::vector<const char*> made;   // types the pass creates
   std::vector<const char*> absent; // types it must not create
   bool sviColumns;                 // "show-eedb-outac" lists pool 2
   bool togglesOff = false;
   // Paths the fuller scenario of the family publishes and this one leaves
   // out: their lookups miss.
   std::vector<const char*> missing = {};
};

void PrintTo(const Configuration& c, std::ostream* os) {
   *os << c.scenario;
}

constexpr const char* tpid = "Hardware::ZelkTunnel::TpidSm";
constexpr const char* ppmc = "Hardware::ZelkTunnel::PpmcSm";
constexpr const char* sviBank = "Hardware::ZelkTunnel::SviEgressBankRequestSm";
constexpr const char* sviEsem = "Hardware::ZelkTunnel::SviEgressEsemRequestSm";
constexpr const char* semTracker = "Hardware::ZelkTunnel::Gen3SemTracker";
constexpr const char* pvlan = "Hardware::ZelkTunnel::PvlanSm";
constexpr const char* pimBidir = "Hardware::ZelkTunnel::PimBidirSm";
constexpr const char* arpSuppression = "Ixo::ArpSuppressionSm";
constexpr const char* srv6 = "Hardware::ZelkTunnel::Srv6EndpointSm";
// Made when the IPv6 VRF selection starts; on the Jericho2 family it waits
// for a valid TCAM slice directory.
constexpr const char* vrfSelection = "Hardware::ZelkTunnel::VrfSelectionWrapper";

const Configuration configurations[] = {
    {"e2e-jericho",
     {semTracker, sviBank, sviEsem, pvlan, pimBidir, vrfSelection},
     {tpid, ppmc, arpSuppression},
     true},
    {"e2e-jericho2",
     {tpid, ppmc, pvlan, pimBidir, arpSuppression, srv6},
     {semTracker, sviBank, sviEsem, vrfSelection},
     false},
    {"e2e-mixed-jericho-oldest",
     {semTracker, ppmc, sviBank, sviEsem, pvlan, pimBidir, vrfSelection},
     {tpid, arpSuppression},
     true},
    {"e2e-mixed-jericho2-oldest",
     {tpid, ppmc, sviBank, sviEsem, arpSuppression},
     {semTracker, vrfSelection},
     true},
    {"e2e-toggles-off",
     {tpid, ppmc},
     {pvlan, pimBidir, arpSuppression, srv6, "Hardware::ZelkTunnel::Srv6EndpointHelper",
      "Hardware::ZelkTunnel::ZelkTunnelArpSuppressionHelper",
      "Hardware::ZelkTunnel::SplitVrfUrpfSm", "Hardware::ZelkTunnel::EvpnMplsBumFilterSm",
      "Hardware::ZelkTunnel::EvpnMplsEsemEsiSm", "Hardware::ZelkTunnel::PortVlanOutLifSm",
      "Hardware::ZelkTunnel::PortVlanInLifSm",
      "Hardware::ZelkTunnel::IntfLifProfileMgrSm"},
     false,
     true},
    {"e2e-optional-absent-jericho",
     {semTracker, sviBank, vrfSelection},
     {tpid, ppmc},
     true},
    {"e2e-optional-absent-jericho2",
     {tpid, ppmc},
     {semTracker, sviBank},
     false,
     false,
     {"bridging/vlanTagFormatDrop/status", "bridging/vlanxlate/requiredstatus"}},
};

std::vector<nlohmann::json> journalOf(const std::string& file, std::string& text) {
   std::ifstream in(file);
   std::stringstream all;
   all << in.rdbuf();
   text = all.str();
   std::vector<nlohmann::json> entries;
   std::istringstream lines(text);
   for (std::string line; std::getline(lines, line);) {
      entries.push_back(nlohmann::json::parse(line));
   }
   return entries;
}

class StartupConfiguration : public ::testing::TestWithParam<Configuration> {};

TEST_P(StartupConfiguration, StartsDeterministicallyAndRestarts) {
   const Configuration& c = GetParam();
   const std::string scenario =
       std::string("--scenario '") + ZELK_SCENARIO_DIR + "/" + c.scenario + ".json'";
   Fixtures::TempDir first("e2e"), second("e2e");
   const auto run = [&](const Fixtures::TempDir& dir) {
      const std::string file = dir.path() + "/journal.jsonl";
      RunnerRun r = runRunner(dir.path(), scenario + " --journal '" + file + "'");
      EXPECT_EQ(r.status, 0) << r.output;
      const auto bulk = r.output.find("boot stage BulkDownload completed by the agent\n");
      EXPECT_NE(bulk, std::string::npos) << r.output;
      EXPECT_NE(r.output.find("start-up complete in ", bulk), std::string::npos)
          << r.output;
      // The sanitizers' reports and the agent's errors come on stderr.
      for (const char* fault : {"rror", "runtime error", "Sanitizer", "assert"}) {
         EXPECT_EQ(r.output.find(fault), std::string::npos) << fault << "\n" << r.output;
      }
      EXPECT_NE(r.output.find("agent command dumpState DebugAgentState:\n"
                              "ZelkTunnel::AgentSm\n"),
                std::string::npos)
          << r.output;
      EXPECT_NE(r.output.find("agent command ZelkTunnel:: show-eedb-outac:\n"
                              "OutAc Egress Encapsulation DB - Jericho3/0 (fapId 0)"),
                std::string::npos)
          << r.output;
      EXPECT_EQ(r.output.find(" - outAcPool2:") != std::string::npos, c.sviColumns)
          << r.output;
      return r;
   };

   std::string text;
   run(first);
   const auto journal = journalOf(first.path() + "/journal.jsonl", text);
   std::map<std::string, int> made, reads;
   for (const auto& e : journal) {
      const std::string event = e.value("event", "");
      if (event == "create") {
         ++made[e.value("type", "")];
      } else if (event == "toggle") {
         EXPECT_FALSE(c.togglesOff && e.value("on", true)) << e.dump();
         reads[e.value("name", "")] += !e.value("kept", false);
      } else if (event == "lookup") {
         for (const char* path : c.missing) {
            EXPECT_FALSE(e.value("path", "") == path && e.value("found", "") != "missing")
                << e.dump();
         }
      } else if (event == "trace") {
         EXPECT_EQ(e.value("text", "").find("rror"), std::string::npos) << e.dump();
      }
   }
   for (const char* type : c.made) {
      EXPECT_GT(made[type], 0) << type;
   }
   for (const char* type : c.absent) {
      EXPECT_EQ(made[type], 0) << type;
   }
   // The file is read once per process, whichever steps ask.
   for (const auto& [name, n] : reads) {
      EXPECT_EQ(n, 1) << name;
   }
   if (c.togglesOff) {
      // All twelve but the Jericho family's single-untagged key toggle, which
      // a Jericho2-family chip never asks.
      EXPECT_EQ(reads.size(), 11u);
      EXPECT_EQ(reads.count("ZelkGen3SingleUntaggedIngressKey"), 0u);
   }

   // Another process, another chunk: the same journal, byte for byte.
   std::string again;
   run(second);
   journalOf(second.path() + "/journal.jsonl", again);
   EXPECT_EQ(text, again);

   // A restart on the first chunk reopens it and completes too.
   const RunnerRun r = run(first);
   EXPECT_NE(r.output.find("(reopened"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(EveryChipConfiguration, StartupConfiguration,
                         ::testing::ValuesIn(configurations),
                         [](const ::testing::TestParamInfo<Configuration>& param) {
                            std::string name;
                            for (const char* p = param.param.scenario; *p; ++p) {
                               name += std::isalnum(static_cast<unsigned char>(*p)) ? *p
                                                                                    : '_';
                            }
                            return name;
                         });

} // namespace

/*
 * Pins the contents of the ZelkTunnel log catalogue and the registration of the library's types.
 * The catalogue tests read the shared logCatalogue() in three ways: the full list of names in
 * order, selected handles field by field, and totals over all handles. A change to the catalogue
 * therefore usually has to be matched in more than one test. The registration test builds real
 * objects and checks that module, registry and object all lead to the same type descriptor.
 */
#include "Orv/Entity.h"
#include "Orv/Log.h"
#include "ZelkTunnel/MirvaneStaticChunk.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"
#include "ZelkTunnel/ZelkTunnelLogs.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Hardware::ZelkTunnel::logCatalogue;

using Orv::LogSeverity;

// Comparing the whole list catches a missing, an added and a moved name alike. A new handle must
// be entered here at the position where it is constructed, and the totals further down must
// follow.
TEST(LogCatalogue, Holds72NamesInConstructionOrder) {
   const std::vector<std::string> expected{
       "HARDWARE_ERROR_DETECTED",
       "HARDWARE_REG_ACCESS_FAILED",
       "HARDWARE_CHIP_BAD_VERSION",
       "HARDWARE_NOT_PRESENT",
       "ZELK_SWITCH_INIT_FAILED",
       "ZELK_INIT_FAILED",
       "ZELK_INIT_SUCCEEDED",
       "ZELK_POWER_CYCLE_AFTER_INIT_FAILURE",
       "ZELK_POWER_OFF_AFTER_DDR_PLL_LOCKED_FAILURE",
       "HARDWARE_RESTART_AGENT_DUE_TO_BAD_EVENT",
       "HARDWARE_POWER_CYCLE_CARD_DUE_TO_BAD_EVENT",
       "HARDWARE_POWER_OFF_CARD_DUE_TO_BAD_EVENT",
       "ETH_MACADDRBANKFULL",
       "ZELK_FABRIC_NOT_PRESENT",
       "ZELK_INIT_TOO_LONG",
       "ZELK_ERROR_OCCURRED",
       "ZELK_QDR_ECC_ERROR",
       "ZELK_FABRIC_FIFO_SIZE_ERROR",
       "ZELK_INGRESS_RESET",
       "ZELK_RESET_FULL_CHIP",
       "ZELK_REQUEST_RESET",
       "ZELK_EXPECTED_FULL_RESET",
       "ZELK_ROUTING_OVERFLOW",
       "ZELK_ROUTING_OVERFLOW_RECOVERY_STARTED",
       "ZELK_ROUTING_OVERFLOW_RECOVERY_COMPLETED",
       "ZELK_IPV6_ROUTING_OVERFLOW",
       "ZELK_IPV6_ROUTING_OVERFLOW_RECOVERY_STARTED",
       "ZELK_IPV6_ROUTING_OVERFLOW_RECOVERY_COMPLETED",
       "ZELK_FABRIC_REQUEST_AUDIT",
       "ZELK_MIRLFPGA_SEU_ERROR",
       "ZELK_MIRLFPGA_CRC_ERROR",
       "ZELK_ELK_ERROR",
       "ZELK_ROUTE_OPTIMIZATION_UNSUPPORTED",
       "ZELK_PETRA_NOT_QUIET",
       "ZELK_STUCK_SCHEDULER_SHAPER",
       "ZELK_RESET_EGRESS_SCHEDULER",
       "ZELK_STUCK_VOQ_INCONSISTENT_QUEUE",
       "ZELK_STUCK_VOQ_WITH_CREDITS",
       "ZELK_AGENT_EXITING",
       "ZELK_EXPECTED_AGENT_EXIT",
       "ZELK_DRAM_INIT_FAILURE",
       "ZELK_POWER_CYCLE_REQUIRED",
       "ZELK_INTERFACE_HW_RESOURCE_EXHAUSTED",
       "ZELK_EGRESS_INCONSISTENT",
       "ZELK_EGRESS_CONSISTENT",
       "ZELK_POSSIBLE_FABRIC_ERROR",
       "ZELK_RACL_MAX_LIMIT",
       "ZELK_FPGA_PARITY_ERROR",
       "ZELK_INTERRUPT_OCCURRED",
       "ZELK_UNPROTECTED_TABLE_CORRUPTION_STUCK",
       "ZELK_UNPROTECTED_TABLE_CORRUPTION_CORRECTED",
       "ZELK_UNPROTECTED_TABLE_CORRUPTION_NOT_CORRECTED",
       "ZELK_POSSIBLE_STUCK_PORT",
       "ZELK_REBOOT_AFTER_INIT_FAILURE",
       "ZELK_SERDES_WITHDRAWN_FROM_FABRIC",
       "ZELK_SERDES_RESTORED_TO_FABRIC",
       "ZELK_POWER_OFF_AFTER_PERSISTENT_DMA_FAILURE",
       "ZELK_HW_READ_WRITE_IGNORED",
       "ZELK_DDR_NO_INFO",
       "ZELK_IRR_MCDB_PARITY_ERROR_CORRECTED",
       "ZELK_CHIP_LEVEL_STORM_CONTROL_NOT_SUPPORTED_IN_NON_ARAD_CHIPS",
       "ZELK_HASH_PRESET_ON_MIXED_FAPTYPE_SYSTEM",
       "ZELK_HASH_EXTENDED_NOT_PROGRAMMED",
       "ZELK_HASH_EXTENDED_PROGRAMMED",
       "ZELK_HASH_REPLACEMENT_NOT_PROGRAMMED",
       "ZELK_HASH_REPLACEMENT_PROGRAMMED",
       "ZELK_DRAM_RETUNE",
       "ZELK_MIRROR_RATE_LIMIT_INCOMPATIBLE",
       "ZELK_ISOLATED_FAP_DETECTED",
       "ZELK_NO_LINECARDS_PRESENT",
       "ZELK_FABRIC_INTERRUPT_OCCURRED",
       "ZELK_INCONSISTENT_CHIP",
   };
   std::vector<std::string> names;
   for (const Orv::LogHandle* h : logCatalogue().handles()) {
      names.push_back(h->name);
   }
   EXPECT_EQ(names, expected);
   EXPECT_EQ(logCatalogue().handle("ZELK_ROUTING_OPTIMIZE_CONFIG_CHANGED"), nullptr)
       << "the top-level state machine's handle is not part of the catalogue";
}

// The expected values of one handle. Only these six fields are compared, so a difference in a
// handle's remaining fields goes unnoticed here.
struct Row {
   std::string name;
   LogSeverity severity;
   double seconds;
   std::string format;
   std::string explanation;
   std::string action;
};

// Uses EXPECT throughout, so one run reports every differing field of a handle; the name is
// attached because several rows pass through here.
void expectRow(const Orv::LogHandle& h, const Row& r) {
   EXPECT_EQ(h.name, r.name);
   EXPECT_EQ(h.severity, r.severity) << r.name;
   EXPECT_EQ(h.seconds, r.seconds) << r.name;
   EXPECT_EQ(h.format, r.format) << r.name;
   EXPECT_EQ(h.explanation, r.explanation) << r.name;
   EXPECT_EQ(h.recommendedAction, r.action) << r.name;
}

TEST(LogCatalogue, TheTwoLoggedHandlesCarryExactlyTheirFields) {
   expectRow(
       Hardware::ZelkTunnel::expectedAgentExitLog(),
       {"ZELK_EXPECTED_AGENT_EXIT", LogSeverity::Info, 0,
        "Agent for %s will exit and restart because %s.",
        "Zelk agent will exit and restart. This may result in a brief traffic outage.",
        std::string(Orv::NoActionRequired)});
   // Compares addresses, not contents: the accessor and the catalogue must give the same object,
   // and an equal copy would fail.
   EXPECT_EQ(&Hardware::ZelkTunnel::expectedAgentExitLog(),
             logCatalogue().handle("ZELK_EXPECTED_AGENT_EXIT"));
   // This handle is not in the catalogue, so it can be reached only through its accessor, and the
   // totals below do not count it.
   expectRow(Hardware::ZelkTunnel::routingOptimizeConfigChangedLog(),
             {"ZELK_ROUTING_OPTIMIZE_CONFIG_CHANGED", LogSeverity::Warning, 0,
              "ZelkTunnel agent is restarting disruptively.",
              "ZelkTunnel restarts disruptively in response to a change in fib optimize "
              "prefix-length configuration.",
              std::string(Orv::NoActionRequired)});
}

// Samples differing severities, intervals and kinds of recommended action. A row's name serves
// both as the lookup key and as an expected value.
TEST(LogCatalogue, OtherTellingRowsCarryTheirFields) {
   const std::vector<Row> rows{
       {"ZELK_AGENT_EXITING", LogSeverity::Warning, 0,
        "Agent for %s is exiting and will restart.",
        "Zelk agent is exiting and will restart.",
        std::string(Orv::CallSupportIfPersists)},
       {"HARDWARE_ERROR_DETECTED", LogSeverity::Error, 0,
        "Software has detected %s '%s'.", "Software has detected a problem.",
        std::string(Orv::CallSupportIfPersists)},
       {"ZELK_INTERRUPT_OCCURRED", LogSeverity::Error, 7200, "Interrupt %s on %s. %s",
        "Parity/Ecc errors have been detected in hardware. Most of these errors will be "
        "corrected by software",
        std::string(Orv::CallSupportIfPersists)},
       {"ZELK_PETRA_NOT_QUIET", LogSeverity::Debug, 0, "%s '%s' are %d, but should be %d",
        "Traffic activity has been detected while verifying Petra quiescence",
        std::string(Orv::NoActionRequired)},
   };
   for (const Row& r : rows) {
      const Orv::LogHandle* h = logCatalogue().handle(r.name);
      // The lookup gives null for an unknown name, so this has to stop the test before the handle
      // is dereferenced. The rows after it are then not checked.
      ASSERT_NE(h, nullptr) << r.name;
      expectRow(*h, r);
   }
   // Checked by hand instead of as a Row because only the beginning of its recommended action is
   // compared.
   const Orv::LogHandle* mac = logCatalogue().handle("ETH_MACADDRBANKFULL");
   ASSERT_NE(mac, nullptr);
   EXPECT_EQ(mac->severity, LogSeverity::Warning);
   // A minimum interval in seconds: after one such message, further ones are held back for a
   // minute. ZELK_INTERRUPT_OCCURRED above uses 7200, which is two hours.
   EXPECT_EQ(mac->seconds, 60);
   EXPECT_EQ(mac->format,
             "Unable to program %s host table entry for MAC address %s in VLAN %d "
             "due to hardware resource exhaustion");
   EXPECT_EQ(
       mac->explanation,
       "The specified MAC address could not be programmed into the switching ASIC due to "
       "hash collisions in a bucket. Packets destined to the address will be flooded.");
   // Searching backwards from position 0 can match only at the very start, so a result of 0 means
   // "starts with". Any other text gives npos, and wording after this sentence may change freely.
   EXPECT_EQ(
       mac->recommendedAction.rfind("Reduce the number of host table entries that need "
                                    "to be programmed into the switching ASIC.",
                                    0),
       0u);
}

// Both breakdowns must cover the whole catalogue: 49 + 17 + 5 + 1 = 72 by severity and 30 + 25 + 4
// + 13 = 72 by action. Adding a handle therefore raises one number in each, as well as the count
// of names.
TEST(LogCatalogue, SeveritiesTimesAndActionsAddUp) {
   std::map<LogSeverity, int> severities;
   std::map<std::string, int> actions;
   std::set<std::string> names;
   int ownText = 0;
   for (const Orv::LogHandle* h : logCatalogue().handles()) {
      // The set drops duplicates, so a name used twice would leave it smaller than the number of
      // handles.
      names.insert(h->name);
      ++severities[h->severity];
      // Sorted by the text itself, so a handle whose action differs from a shared text by a single
      // character counts as having its own.
      if (h->recommendedAction == Orv::NoActionRequired ||
          h->recommendedAction == Orv::CallSupportIfPersists ||
          h->recommendedAction == Orv::ContactSupport) {
         ++actions[h->recommendedAction];
      } else {
         ++ownText;
         EXPECT_FALSE(h->recommendedAction.empty()) << h->name;
      }
      // These two are the only handles with a minimum interval; their values, 60 and 7200, are
      // checked in the test above. Giving another handle an interval means exempting it here too.
      if (h->name != "ETH_MACADDRBANKFULL" && h->name != "ZELK_INTERRUPT_OCCURRED") {
         EXPECT_EQ(h->seconds, 0) << h->name;
      }
      EXPECT_FALSE(h->format.empty()) << h->name;
      EXPECT_FALSE(h->explanation.empty()) << h->name;
   }
   EXPECT_EQ(names.size(), 72u);
   // Comparing whole maps also fails when a handle has a severity outside these four.
   EXPECT_EQ(severities, (std::map<LogSeverity, int>{{LogSeverity::Error, 49},
                                                     {LogSeverity::Warning, 17},
                                                     {LogSeverity::Info, 5},
                                                     {LogSeverity::Debug, 1}}));
   // Indexing the map gives 0 for a text no handle uses, so a vanished text shows up as a wrong
   // count.
   EXPECT_EQ(actions[std::string(Orv::CallSupportIfPersists)], 30);
   EXPECT_EQ(actions[std::string(Orv::NoActionRequired)], 25);
   EXPECT_EQ(actions[std::string(Orv::ContactSupport)], 4);
   EXPECT_EQ(ownText, 13);
}

// Logs through the library's own handle, so it ties the stored format to the two string arguments
// it needs. Stderr is not captured here, so the message also appears in the test output.
TEST(LogCatalogue, ExpectedAgentExitFormatsTheRestartReason) {
   Orv::LogCapture cap;
   Orv::log(Hardware::ZelkTunnel::expectedAgentExitLog(), "ZelkTunnel",
            "tcam profile changed");
   ASSERT_EQ(cap.lines().size(), 1u);
   EXPECT_EQ(cap.lines()[0].name, "ZELK_EXPECTED_AGENT_EXIT");
   EXPECT_EQ(cap.lines()[0].severity, LogSeverity::Info);
   EXPECT_EQ(cap.lines()[0].text,
             "Agent for ZelkTunnel will exit and restart because tcam profile changed.");
}

// Each unit's types sit in that unit's own module, at their fixed indexes,
// and are found by name as soon as the library is loaded.
TEST(TypeRegistration, EachUnitRegistersItsTypesAtTheirIndexes) {
   namespace ZT = Hardware::ZelkTunnel;
   const auto& registry = Orv::TypeRegistry::instance();
   // These three must stay alive to the end of the case loop: the table below keeps only raw
   // pointers to them, and the callback is made from the agent's pointer.
   auto agent = ZT::zelkTunnelAgentFactory("ZelkTunnel");
   auto callback = ZT::showAgentDebugCallbackFactory("ZelkTunnel", agent.ptr());
   auto chunk = ZT::fixedSizeChunkFactory(
       nullptr, Hardware::Zelk::MdbSystemProfile::defaultProfile);
   // One registered type: the module that should hold it, its position there and the name it is
   // registered under.
   struct Case {
      const Orv::TypeModule& module;
      const char* unit;
      std::size_t index;
      const char* type;
      // Null for a value type, which has no object to ask.
      const Orv::PtrInterface* object;
   };
   const Case cases[] = {
       {ZT::zelkTunnelAgentTypeModule(), "ZelkTunnelAgent", 0,
        "Hardware::ZelkTunnel::ZelkTunnelAgent", agent.ptr()},
       {ZT::zelkTunnelAgentTypeModule(), "ZelkTunnelAgent", 1,
        "Hardware::ZelkTunnel::ShowAgentDebugCallback", callback.ptr()},
       {ZT::mirvaneStaticChunkTypeModule(), "MirvaneStaticChunk", 0,
        "Hardware::ZelkTunnel::MirvaneTableData", nullptr},
       {ZT::mirvaneStaticChunkTypeModule(), "MirvaneStaticChunk", 1,
        "Hardware::ZelkTunnel::FixedSizeChunk", chunk.ptr()},
       {ZT::zelkTunnelAgentSmTypeModule(), "ZelkTunnelAgentSm", 0,
        "Hardware::ZelkTunnel::AgentSm", nullptr},
   };
   // Counts the cases of each module, keyed by the module's address, which works because an
   // accessor called twice gives the same module. The table yields 2 for ZelkTunnelAgent, 2 for
   // MirvaneStaticChunk and 1 for ZelkTunnelAgentSm.
   std::map<const Orv::TypeModule*, std::size_t> perModule;
   for (const Case& c : cases) {
      SCOPED_TRACE(c.type);
      ++perModule[&c.module];
      EXPECT_EQ(c.module.name(), c.unit);
      // Has to come before the indexing below, since operator[] on a vector does not check its
      // range.
      ASSERT_LT(c.index, c.module.types().size());
      const Orv::TypeDescriptor* d = c.module.types()[c.index].get();
      EXPECT_EQ(d->name(), c.type);
      // Lookup by name must give the very descriptor the module holds, not another one with the
      // same name.
      EXPECT_EQ(registry.type(c.type), d);
      if (c.object) {
         EXPECT_EQ(c.object->fwkType(), d);
      }
   }
   // No module holds a type of another unit.
   for (const auto& [module, count] : perModule) {
      // Because the number of types must equal the number of cases, a type added to one of these
      // units fails here until the table has a row for it.
      EXPECT_EQ(module->types().size(), count) << module->name();
   }
   // The direct accessors must agree with the modules. This matters most for these two types,
   // whose rows have no object to compare.
   EXPECT_EQ(ZT::mirvaneTableDataType(),
             ZT::mirvaneStaticChunkTypeModule().types()[0].get());
   EXPECT_EQ(ZT::agentSmType(), ZT::zelkTunnelAgentSmTypeModule().types()[0].get());
   // Only the agent is made from a name alone, as the runner makes it.
   auto byName = registry.create("Hardware::ZelkTunnel::ZelkTunnelAgent", "ZelkTunnel");
   ASSERT_TRUE(byName);
   EXPECT_EQ(byName->fwkType(), ZT::zelkTunnelAgentTypeModule().types()[0].get());
   // The loop above has already found these names in the registry, so the empty result means that
   // the type cannot be made from a name alone, not that it is unknown.
   for (const char* type :
        {"Hardware::ZelkTunnel::ShowAgentDebugCallback",
         "Hardware::ZelkTunnel::FixedSizeChunk", "Hardware::ZelkTunnel::MirvaneTableData",
         "Hardware::ZelkTunnel::AgentSm"}) {
      EXPECT_FALSE(registry.create(type, "x")) << type;
   }
}

} // namespace

/*
 * Defines the log messages of the agent and makes them available by name. The texts sit in one
 * static array; logCatalogue registers the address of each element in a catalogue, and
 * expectedAgentExitLog picks a single message out of that catalogue by its name.
 * routingOptimizeConfigChangedLog stands apart, with a handle of its own that is not in the array.
 * Everything is built on first use inside functions, and a load-time constant makes that first use
 * happen no later than the initialisation of this unit. The handles are shared and constant, and
 * callers receive references to them, not copies.
 */
#include "ZelkTunnel/ZelkTunnelLogs.h"

#include <span>
#include <string>

namespace Hardware::ZelkTunnel {

namespace {

using Orv::LogSeverity;
// Short names that keep the severity column of the table readable. Being constexpr, they have
// their values before any load-time code runs, so the table can be built correctly even when
// another unit asks for the catalogue before the other statics of this unit are initialised. A
// plain const initialised by a run-time call would not give that guarantee.
constexpr LogSeverity error = LogSeverity::Error;
constexpr LogSeverity warning = LogSeverity::Warning;
constexpr LogSeverity info = LogSeverity::Info;
constexpr LogSeverity debug = LogSeverity::Debug;

// Function-local so that another unit's load-time code may reach the
// catalogue before this unit's statics are set up. An array, whose handles
// are made in place from their texts when the library loads: a vector's
// initialiser list would make each one twice, texts and all.
std::span<const Orv::LogHandle> catalogueHandles() {
   // These three stand for the stock texts of the recommended action column; a row with a more
   // specific remedy, such as "Insert a linecard.", spells it out instead. They are set on every
   // call, but the table reads them only while it is first built, so a later change to them could
   // not reach handles that already exist.
   const char* const none = Orv::NoActionRequired;
   const char* const persists = Orv::CallSupportIfPersists;
   const char* const contact = Orv::ContactSupport;
   // Each row gives the name, severity, message format, explanation, recommended action and a
   // final number, in that order. Neighbouring string literals join into one field, so a piece
   // that continues needs its own trailing space, and a lost comma would merge two fields and
   // shift the rest of the row. The placeholders fix the number, order and type of the arguments a
   // caller supplies: "Serdes %d of %s withdrawn from the fabric" with 12 and "X" reads "Serdes 12
   // of X withdrawn from the fabric". Changing a format therefore means changing the places that
   // log it.
   static const Orv::LogHandle handles[] = {
       {"HARDWARE_ERROR_DETECTED", error, "Software has detected %s '%s'.",
        "Software has detected a problem.", persists, 0},
       {"HARDWARE_REG_ACCESS_FAILED", error, "Access to register %s of %s failed: %s",
        "Software could not read or write a hardware register.", persists, 0},
       {"HARDWARE_CHIP_BAD_VERSION", error, "Chip %s reports unsupported version %s",
        "A switch chip reports a version that this software does not support.", contact,
        0},
       {"HARDWARE_NOT_PRESENT", error, "Hardware %s is not present",
        "Software expected a hardware component that it could not find.", persists, 0},
       {"ZELK_SWITCH_INIT_FAILED", error, "Initialization of switch chip %s failed: %s",
        "A switch chip could not be initialized.", persists, 0},
       {"ZELK_INIT_FAILED", error, "Initialization of %s failed: %s",
        "The Zelk agent could not initialize the hardware.", persists, 0},
       {"ZELK_INIT_SUCCEEDED", info, "Initialization of %s succeeded",
        "The Zelk agent initialized the hardware.", none, 0},
       {"ZELK_POWER_CYCLE_AFTER_INIT_FAILURE", error,
        "Power cycling %s after repeated initialization failures",
        "The card is power cycled because its switch chips failed to initialize several "
        "times.",
        persists, 0},
       {"ZELK_POWER_OFF_AFTER_DDR_PLL_LOCKED_FAILURE", error,
        "Powering off %s because the DDR PLL of %s failed to lock",
        "The card is powered off because the memory clock of a switch chip failed to "
        "lock.",
        contact, 0},
       {"HARDWARE_RESTART_AGENT_DUE_TO_BAD_EVENT", error,
        "Restarting agent %s because of %s",
        "The agent is restarted to recover from a hardware event.", persists, 0},
       {"HARDWARE_POWER_CYCLE_CARD_DUE_TO_BAD_EVENT", error,
        "Power cycling %s because of %s",
        "The card is power cycled to recover from a hardware event.", persists, 0},
       {"HARDWARE_POWER_OFF_CARD_DUE_TO_BAD_EVENT", error,
        "Powering off %s because of %s",
        "The card is powered off because of a hardware event it cannot recover from.",
        persists, 0},
       {"ETH_MACADDRBANKFULL", warning,
        "Unable to program %s host table entry for MAC address %s in VLAN %d due to "
        "hardware "
        "resource exhaustion",
        "The specified MAC address could not be programmed into the switching ASIC due "
        "to hash "
        "collisions in a bucket. Packets destined to the address will be flooded.",
        "Reduce the number of host table entries that need to be programmed into the "
        "switching "
        "ASIC.",
        60},
       {"ZELK_FABRIC_NOT_PRESENT", error, "No fabric is present for %s",
        "The switch chips found no fabric to connect to.", none, 0},
       {"ZELK_INIT_TOO_LONG", error, "Initialization of %s took %d seconds",
        "Hardware initialization took longer than expected.", persists, 0},
       {"ZELK_ERROR_OCCURRED", error, "Error on %s: %s",
        "A switch chip reported an error.", persists, 0},
       {"ZELK_QDR_ECC_ERROR", error, "ECC error in the QDR memory of %s at address %#x",
        "An ECC error was detected in the QDR memory of a switch chip.", persists, 0},
       {"ZELK_FABRIC_FIFO_SIZE_ERROR", error, "Fabric FIFO size error on %s: %s",
        "A switch chip detected a fabric FIFO size error.", persists, 0},
       {"ZELK_INGRESS_RESET", error, "Ingress of %s was reset: %s",
        "The ingress pipeline of a switch chip was reset to recover from an error.", none,
        0},
       {"ZELK_RESET_FULL_CHIP", error, "Resetting switch chip %s: %s",
        "A switch chip is reset to recover from an error.", none, 0},
       {"ZELK_REQUEST_RESET", error, "Reset of %s requested: %s",
        "Software requested a reset of a switch chip.", none, 0},
       {"ZELK_EXPECTED_FULL_RESET", error, "Switch chip %s will be reset: %s",
        "A switch chip will be reset as part of a recovery.", none, 0},
       {"ZELK_ROUTING_OVERFLOW", warning, "IPv4 routing table of %s is full: %s",
        "The hardware routing table is full; some IPv4 routes are not programmed.",
        "Reduce the number of IPv4 routes.", 0},
       {"ZELK_ROUTING_OVERFLOW_RECOVERY_STARTED", warning,
        "IPv4 routing table recovery started on %s",
        "Space was freed in the hardware routing table; the IPv4 routes not programmed "
        "are "
        "being programmed.",
        none, 0},
       {"ZELK_ROUTING_OVERFLOW_RECOVERY_COMPLETED", warning,
        "IPv4 routing table recovery completed on %s",
        "Every IPv4 route is programmed in the hardware routing table again.", none, 0},
       {"ZELK_IPV6_ROUTING_OVERFLOW", warning, "IPv6 routing table of %s is full: %s",
        "The hardware routing table is full; some IPv6 routes are not programmed.",
        "Reduce the number of IPv6 routes.", 0},
       {"ZELK_IPV6_ROUTING_OVERFLOW_RECOVERY_STARTED", warning,
        "IPv6 routing table recovery started on %s",
        "Space was freed in the hardware routing table; the IPv6 routes not programmed "
        "are "
        "being programmed.",
        none, 0},
       {"ZELK_IPV6_ROUTING_OVERFLOW_RECOVERY_COMPLETED", warning,
        "IPv6 routing table recovery completed on %s",
        "Every IPv6 route is programmed in the hardware routing table again.", none, 0},
       {"ZELK_FABRIC_REQUEST_AUDIT", error, "Fabric audit requested on %s: %s",
        "Software requested an audit of the fabric connections.", none, 0},
       {"ZELK_MIRLFPGA_SEU_ERROR", error, "Single event upset detected in FPGA %s",
        "The FPGA detected a single event upset in its configuration memory.", persists,
        0},
       {"ZELK_MIRLFPGA_CRC_ERROR", error, "CRC error detected in FPGA %s",
        "The FPGA detected a CRC error in its configuration memory.", persists, 0},
       {"ZELK_ELK_ERROR", error, "External lookup error on %s: %s",
        "The external lookup device of a switch chip reported an error.", persists, 0},
       {"ZELK_ROUTE_OPTIMIZATION_UNSUPPORTED", warning,
        "Route optimization %s is not supported on %s",
        "The configured route optimization cannot be used with these switch chips.",
        "Remove the route optimization configuration.", 0},
       {"ZELK_PETRA_NOT_QUIET", debug, "%s '%s' are %d, but should be %d",
        "Traffic activity has been detected while verifying Petra quiescence", none, 0},
       {"ZELK_STUCK_SCHEDULER_SHAPER", error, "Scheduler shaper %d of %s is stuck",
        "A scheduler shaper of a switch chip stopped releasing credits.", persists, 0},
       {"ZELK_RESET_EGRESS_SCHEDULER", error, "Resetting the egress scheduler of %s",
        "The egress scheduler of a switch chip is reset to recover from a stuck state.",
        none, 0},
       {"ZELK_STUCK_VOQ_INCONSISTENT_QUEUE", error,
        "Queue %d of %s is stuck in an inconsistent state",
        "A virtual output queue holds packets but is not scheduled.", persists, 0},
       {"ZELK_STUCK_VOQ_WITH_CREDITS", error, "Queue %d of %s is stuck with credits",
        "A virtual output queue holds credits but does not send.", persists, 0},
       {"ZELK_AGENT_EXITING", warning, "Agent for %s is exiting and will restart.",
        "Zelk agent is exiting and will restart.", persists, 0},
       {"ZELK_EXPECTED_AGENT_EXIT", info,
        "Agent for %s will exit and restart because %s.",
        "Zelk agent will exit and restart. This may result in a brief traffic outage.",
        none, 0},
       {"ZELK_DRAM_INIT_FAILURE", error, "DRAM initialization failed on %s",
        "The packet buffer memory of a switch chip could not be initialized.", contact,
        0},
       {"ZELK_POWER_CYCLE_REQUIRED", error, "%s must be power cycled: %s",
        "The card cannot recover without a power cycle.", "Power cycle the card.", 0},
       {"ZELK_INTERFACE_HW_RESOURCE_EXHAUSTED", warning,
        "Hardware resources for interface %s are exhausted: %s",
        "The interface could not be programmed because a hardware table is full.",
        "Reduce the configuration that uses the exhausted resource.", 0},
       {"ZELK_EGRESS_INCONSISTENT", error, "Egress of %s is inconsistent: %s",
        "The egress state of a switch chip differs from what software programmed.",
        persists, 0},
       {"ZELK_EGRESS_CONSISTENT", warning, "Egress of %s is consistent again",
        "The egress state of a switch chip matches what software programmed again.", none,
        0},
       {"ZELK_POSSIBLE_FABRIC_ERROR", error, "Possible fabric error on %s: %s",
        "A switch chip reported errors that may come from its fabric links.", persists,
        0},
       {"ZELK_RACL_MAX_LIMIT", warning, "The limit of %d routed ACLs is reached on %s",
        "No more routed ACLs can be programmed into the hardware.",
        "Reduce the number of routed ACLs.", 0},
       {"ZELK_FPGA_PARITY_ERROR", error, "Parity error in FPGA %s",
        "The FPGA detected a parity error.", persists, 0},
       {"ZELK_INTERRUPT_OCCURRED", error, "Interrupt %s on %s. %s",
        "Parity/Ecc errors have been detected in hardware. Most of these errors will be "
        "corrected by software",
        persists, 7200},
       {"ZELK_UNPROTECTED_TABLE_CORRUPTION_STUCK", error,
        "Corruption of unprotected table %s on %s persists",
        "A corrupted entry of a hardware table without parity protection could not be "
        "rewritten.",
        persists, 0},
       {"ZELK_UNPROTECTED_TABLE_CORRUPTION_CORRECTED", error,
        "Corruption of unprotected table %s on %s was corrected",
        "A corrupted entry of a hardware table without parity protection was rewritten.",
        none, 0},
       {"ZELK_UNPROTECTED_TABLE_CORRUPTION_NOT_CORRECTED", error,
        "Corruption of unprotected table %s on %s was not corrected",
        "A corrupted entry of a hardware table without parity protection was found and "
        "is not "
        "corrected.",
        persists, 0},
       {"ZELK_POSSIBLE_STUCK_PORT", error, "Port %s of %s may be stuck",
        "A port of a switch chip stopped sending packets.", persists, 0},
       {"ZELK_REBOOT_AFTER_INIT_FAILURE", error,
        "Rebooting after initialization of %s failed",
        "The system is rebooted because its switch chips failed to initialize.", persists,
        0},
       {"ZELK_SERDES_WITHDRAWN_FROM_FABRIC", warning,
        "Serdes %d of %s withdrawn from the fabric",
        "A fabric serdes link with errors is no longer used.", none, 0},
       {"ZELK_SERDES_RESTORED_TO_FABRIC", info, "Serdes %d of %s restored to the fabric",
        "A fabric serdes link is used again.", none, 0},
       {"ZELK_POWER_OFF_AFTER_PERSISTENT_DMA_FAILURE", error,
        "Powering off %s after persistent DMA failures",
        "The card is powered off because DMA transfers to a switch chip failed "
        "repeatedly.",
        contact, 0},
       {"ZELK_HW_READ_WRITE_IGNORED", error, "Hardware access to %s ignored: %s",
        "A hardware read or write was ignored because the chip is not accessible.", none,
        0},
       {"ZELK_DDR_NO_INFO", error, "No DDR information available for %s",
        "The memory tuning information of a switch chip is missing; defaults are used.",
        none, 0},
       {"ZELK_IRR_MCDB_PARITY_ERROR_CORRECTED", error,
        "Parity error in the multicast database of %s corrected at index %d",
        "A parity error in the multicast database was corrected by software.", none, 0},
       {"ZELK_CHIP_LEVEL_STORM_CONTROL_NOT_SUPPORTED_IN_NON_ARAD_CHIPS", error,
        "Chip-level storm control is not supported on %s",
        "Storm control at chip level works only on Arad chips.",
        "Configure storm control per interface.", 0},
       {"ZELK_HASH_PRESET_ON_MIXED_FAPTYPE_SYSTEM", warning,
        "Hash preset %s is not applied: the system mixes FAP types",
        "A hash preset cannot be used when the system holds switch chips of several "
        "types.",
        "Remove the hash preset configuration.", 0},
       {"ZELK_HASH_EXTENDED_NOT_PROGRAMMED", warning,
        "Extended hash fields not programmed on %s",
        "The extended hash configuration could not be programmed into the hardware.",
        "Remove the extended hash configuration.", 0},
       {"ZELK_HASH_EXTENDED_PROGRAMMED", info, "Extended hash fields programmed on %s",
        "The extended hash configuration is programmed into the hardware.", none, 0},
       {"ZELK_HASH_REPLACEMENT_NOT_PROGRAMMED", warning,
        "Hash field replacement not programmed on %s",
        "The hash field replacement could not be programmed into the hardware.",
        "Remove the hash field replacement configuration.", 0},
       {"ZELK_HASH_REPLACEMENT_PROGRAMMED", info,
        "Hash field replacement programmed on %s",
        "The hash field replacement is programmed into the hardware.", none, 0},
       {"ZELK_DRAM_RETUNE", error, "Retuning DRAM of %s",
        "The packet buffer memory of a switch chip is retuned after errors.", none, 0},
       {"ZELK_MIRROR_RATE_LIMIT_INCOMPATIBLE", error,
        "Mirror rate limit of session %s is not supported on %s",
        "The switch chips cannot limit the rate of this mirror session.",
        "Remove the rate limit from the mirror session.", 0},
       {"ZELK_ISOLATED_FAP_DETECTED", error, "Switch chip %s is isolated from the fabric",
        "A switch chip has no working fabric link.", none, 0},
       {"ZELK_NO_LINECARDS_PRESENT", warning, "No linecards are present",
        "The fabric has no linecard to connect.", "Insert a linecard.", 0},
       {"ZELK_FABRIC_INTERRUPT_OCCURRED", error, "Fabric interrupt %s on %s. %s",
        "A fabric chip reported an interrupt.", persists, 0},
       {"ZELK_INCONSISTENT_CHIP", error, "Switch chip %s is inconsistent: %s",
        "The state of a switch chip differs from what software expects.", persists, 0},
   };
   // The span only points at the array and owns nothing. That works because the array is static:
   // its elements stay at the same addresses after the function returns. With an ordinary local
   // array, both the span and the addresses kept by the catalogue would dangle as soon as the call
   // ended.
   return handles;
}

// The value itself carries no information; the initialiser exists for its calls, which run when
// this unit's statics are set up. They make sure the handles exist from then on, even if nothing
// has logged yet. If another unit's load-time code has already asked for the catalogue, the calls
// find the statics built and simply return. expectedAgentExitLog needs no call here, because it
// only finds a handle that the first call has already created.
const bool libraryLoaded = [] {
   logCatalogue();
   // Needs its own call, because its handle is a separate static outside the array. Building the
   // catalogue does not touch it, so without this line the handle would come into being only when
   // someone first asked for it.
   routingOptimizeConfigChangedLog();
   return true;
}();

} // namespace

// The first call runs the lambda, which has catalogueHandles build the array and then registers
// every element; later calls return the same object. Threads that arrive together wait until the
// first has finished. Nothing reached from the initialiser may call logCatalogue again, since
// re-entering the initialisation of a function-local static is undefined behaviour. The array is
// complete before the catalogue is, so at exit the catalogue is destroyed first and its pointers
// still refer to live handles at that moment.
const Orv::LogCatalogue& logCatalogue() {
   static const Orv::LogCatalogue catalogue = [] {
      Orv::LogCatalogue c;
      // The loop variable has to stay a reference. The catalogue is given the address of h, which
      // is then the address of the array element; with a copy, each registered address would
      // belong to a temporary that is gone after its pass. Since the addresses lead into the array
      // and not into c, returning c by value leaves them valid.
      for (const Orv::LogHandle& h : catalogueHandles()) {
         c.handleIs(&h);
      }
      return c;
   }();
   return catalogue;
}

// Finds its message by name and keeps the reference, so the search happens once per process. The
// text has to equal the name in the array letter for letter, because the result is dereferenced at
// once; rename the row and this lookup together. The message takes two strings, the agent's
// subject and the reason: with "X" and "the configuration changed" it reads "Agent for X will exit
// and restart because the configuration changed." Calling this during load is possible, as it goes
// through logCatalogue and so builds the table first if needed.
const Orv::LogHandle& expectedAgentExitLog() {
   static const Orv::LogHandle& h = *logCatalogue().handle("ZELK_EXPECTED_AGENT_EXIT");
   return h;
}

// Holds its handle directly instead of looking it up, so it depends on neither the array nor the
// catalogue. The other side of this is that logCatalogue does not register it: code that walks or
// searches the catalogue will not come across this message through the loop above, and users have
// to go through this function. The static is a full object here, where expectedAgentExitLog keeps
// only a reference to an element of the array.
const Orv::LogHandle& routingOptimizeConfigChangedLog() {
   // The message format has no placeholders, so it is logged without arguments, unlike most rows
   // of the table. The three literals of the explanation join into one sentence; the spaces before
   // the closing quotes keep "a change" and "prefix-length configuration" from running together.
   static const Orv::LogHandle h{"ZELK_ROUTING_OPTIMIZE_CONFIG_CHANGED",
                                 LogSeverity::Warning,
                                 "ZelkTunnel agent is restarting disruptively.",
                                 "ZelkTunnel restarts disruptively in response to a "
                                 "change in fib optimize prefix-length "
                                 "configuration.",
                                 std::string(Orv::NoActionRequired),
                                 0};
   return h;
}

} // namespace Hardware::ZelkTunnel

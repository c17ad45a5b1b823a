// AgentSm: its own reactions to the route status, the tap-aggregation
// configuration, the tunnel hardware status and the EVPN status, and the
// command hookup.
#include "Cordb/EntityManager.h"
#include "Qok/Dump.h"
#include "Qok/TaskScheduler.h"
#include "Siblings/EedbAc.h"
#include "Siblings/Routing.h"
#include "Siblings/Startup.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"
#include "ZelkTunnel/ZelkTunnelCommands.h"
#include "ZelkTunnel/ZelkTunnelLogs.h"
#include "generated/AgentSm.byname.h"

#include "Orv/Errors.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "generated/Common.LocalPortMapStatus.h"
#include "generated/Evpn.EvpnLagMemberInfo.h"
#include "generated/Evpn.EvpnMplsFloodingSmHelper.h"
#include "generated/Evpn.EvpnStatus.h"
#include "generated/Evpn.EvpnSubIntfLagInfo.h"
#include "generated/Evpn.IxoEvpnFloodFilterSm.h"
#include "generated/Lif.OutAcStatus.h"
#include "generated/Mdb.LemTableSm.h"
#include "generated/Mdb.SemTableSm.h"
#include "generated/Svi.SwitchVirtualInterfaceSm.h"
#include "generated/TapAgg.CliConfig.h"
#include "generated/TapAgg.HwConfig.h"
#include "generated/TapAgg.SwitchIntfConfigDir.h"
#include "generated/TapAgg.TapAggTapVlanMembershipSm.h"
#include "generated/TapAgg.TapAggToolVlanMembershipSm.h"
#include "generated/Timestamp.gen.h"
#include "generated/Tunnel.TunnelHwStatus.h"
#include "generated/Tunnel.TunnelTerminationStatus.h"
#include "generated/VlanTrans.AradLifSm.h"
#include "generated/VlanTrans.OutAcSm.h"
#include "generated/VlanTrans.VlanTagToVsiMapperConfig.h"
#include "generated/VlanTrans.VlanTagToVsiMapperStatus.h"

#include <cstdlib>
#include <unistd.h>

namespace Hardware::ZelkTunnel {

// Compares the prefix length derived from the route status and chip status with
// encodedEntryPrefixLen(), the one in use. When they differ and the oldest FAP is fapTypeJericho_,
// the process ends, or with the override set only a counter moves. In every other case the new REM
// update is passed on to remStatus().
void AgentSm::handleRoutesInExactMatch() {
   const auto routeStatus = routingHwRouteStatus();
   const std::uint32_t configured =
       nonNibbleAlignedRemPrefixLength(routeStatus, zelkStatus());
   const std::uint32_t encoded = encodedEntryPrefixLen();
   agentSmTrace().trace(8,
                        "handleRoutesInExactMatch, nnRemPrefixLen configured {}, "
                        "encodedEntryPrefixLen() {}",
                        configured, encoded);
   // Without a chip status the restart branch is not taken, even if the lengths differ. For
   // example, configured 1 against encoded 0 restarts on fapTypeJericho_, but falls through to the
   // REM update on any other generation.
   const auto status = zelkStatus();
   if (configured != encoded && status &&
       status->oldestFapInSystem() == Hardware::Zelk::fapTypeJericho_) {
      agentSmTrace().traceBoth(2, 1,
                               "handleRoutesInExactMatch, ZelkTunnel agent is exiting to "
                               "handle  new non-nibble aligned REM configuration.");
      Orv::log(routingOptimizeConfigChangedLog());
      // Only the presence of the variable counts, so setting it to "0" or to an empty string also
      // holds the exit back. _exit() runs no destructors or atexit handlers, so the trace and the
      // log message have to come before it.
      if (!std::getenv("NO_NN_REM_RESTART")) {
         ::_exit(0);
      }
      agentSmTrace().trace(2,
                           "handleRoutesInExactMatch, skipping ZelkTunnel hitful restart "
                           "because NO_NN_REM_RESTART env variable is set");
      // Reached only when the variable prevented the exit. Returning here keeps the new
      // remUpdate() out of remStatus() while the two lengths disagree.
      nofRestartsInc(1);
      return;
   }
   const auto rem = remStatus();
   if (routeStatus && rem) {
      rem->remStatusUpdateIs(routeStatus->remUpdate());
   }
}

// Turns the enable flag into VLAN membership state machines, chosen by the oldest chip generation:
// the tap machine for fapTypeJericho_, the tool machine for fapTypeJericho2_.
void AgentSm::handleTapAggCliConfig() {
   // The configuration is optional among the inputs: without it there is no
   // enable flag to decide on.
   const auto cli = tapAggCliConfig();
   if (!cli) {
      agentSmTrace().trace(2, "handleTapAggCliConfig, no tap-aggregation configuration");
      return;
   }
   if (!cli->enabled()) {
      // Testing for the machine first makes a repeated "disabled" notification harmless: the
      // second pass finds nothing to delete and traces nothing.
      if (tapAggTapVlanMembershipSm()) {
         agentSmTrace().trace(2, "handleTapAggCliConfig tapAgg is disabled,  deleting "
                                 "tapAggTapVlanMembeshipSm()");
         (void)tapAggTapVlanMembershipSmDel();
      }
      return;
   }
   const auto status = zelkStatus();
   // A missing chip status becomes fapTypeUnknown_, which matches neither branch below, so
   // enabling tap aggregation then builds no machine.
   const auto generation =
       status ? status->oldestFapInSystem() : Hardware::Zelk::fapTypeUnknown_;
   // The second condition keeps a machine that already exists when the configuration is reported
   // again while enabled.
   if (generation == Hardware::Zelk::fapTypeJericho_ && !tapAggTapVlanMembershipSm()) {
      agentSmTrace().trace(2, "handleTapAggCliConfig tapAgg is enabled, initializing "
                              "tapAggTapVlanMembershipSm()");
      (void)ByName::tapAggTapVlanMembershipSmIs(
          *this, {.cliConfig = cli,
                  .hwConfig = tapAggHwConfig(),
                  .switchIntfConfig = switchIntfConfigDir()});
   }
   if (generation == Hardware::Zelk::fapTypeJericho2_) {
      agentSmTrace().trace(2, "handleTapAggCliConfig tapAgg is enabled, initializing "
                              "tapAggToolVlanMembershipSm()");
      (void)ByName::tapAggToolVlanMembershipSmIs(
          *this,
          {.hwConfig = tapAggHwConfig(), .switchIntfConfig = switchIntfConfigDir()});
   }
}

// Looks the directory up on each call instead of keeping it. The result is null without an entity
// manager, and the callers here pass it on unchecked.
Velto::Ptr<const Bridging::SwitchIntfConfigDir> AgentSm::switchIntfConfigDir() const {
   const auto manager = em();
   return manager ? Velto::Ptr<const Bridging::SwitchIntfConfigDir>(
                        manager->getEntity<Bridging::SwitchIntfConfigDir>(
                            "bridging/switchIntfConfig"))
                  : nullptr;
}

// The generated setter stands first in the condition so that the value is stored even when it is
// null or the object is being deleted. Only the reaction depends on the other two tests.
void AgentSm::tunnelHwStatusPtrIs(const Velto::Ptr<const TunnelHwStatus>& status) {
   if (orvtunnelHwStatusPtrIs(status) && status && !markedForDeletion()) {
      handleTunnelHwStatusChange();
   }
}

// Recomputes the GRE termination flag from the current state on each call, so the order in which
// the two inputs changed does not matter. If either status object is missing, the flag keeps its
// last value.
void AgentSm::handleTunnelHwStatusChange() {
   const auto hw = tunnelHwStatus();
   const auto termination = tunnelTerminationStatus();
   if (!hw || !termination) {
      return;
   }
   // With GRE configured and no decap group the flag becomes true. With both present it becomes
   // false, and without GRE it is false whatever the decap group says.
   const bool greConfigured = hw->greConfigured();
   const bool decapGroupPresent = hw->decapGroupPresent();
   agentSmTrace().trace(
       2, "handleTunnelHwStatusChange greConfigured {}, decapGroupPresent {}",
       greConfigured, decapGroupPresent);
   // A decap group takes the GRE packets itself; termination would steal them.
   termination->greTunnelEnabledIs(greConfigured && !decapGroupPresent);
}

// A null status is stored but triggers no reaction, so a flood filter that already exists is left
// as it is.
void AgentSm::evpnStatusIs(const Velto::Ptr<const Evpn::EvpnStatus>& status) {
   if (orvevpnStatusIs(status) && status && !markedForDeletion()) {
      handleEvpnEncapType();
   }
}

namespace {

// The flood filter cannot run without any of its inputs: a missing one is a
// broken creation pass, not a configuration to live with.
void assertFloodFilterInput(bool present, const char* expr, int line) {
   // The expression and line come from the caller, so a failed assertion points at the missing
   // input and not at this helper.
   if (!present) {
      assertionFailedIn(ZelkSource::agentSm, expr, line,
                        "void Hardware::ZelkTunnel::AgentSm::handleEvpnEncapType()");
   }
}

} // namespace

// Makes the existence of the MPLS flood filter state machine follow mplsEnabled().
void AgentSm::handleEvpnEncapType() {
   const auto status = evpnStatus();
   if (!status) {
      return;
   }
   const bool mplsEnabled = status->mplsEnabled();
   agentSmTrace().trace(3, "AgentSm::handleEvpnEncapType mplsEnabled {}", mplsEnabled);
   // Tested before the inputs are asserted, so a missing input ends in an assertion only when MPLS
   // is enabled.
   if (!mplsEnabled) {
      (void)ixoEvpnMplsFloodFilterSmDel();
      return;
   }
   assertFloodFilterInput(bool(evpnMplsFloodingSmHelper()), "evpnMplsFloodingSmHelper()",
                          __LINE__);
   assertFloodFilterInput(bool(taskScheduler()), "taskScheduler()", __LINE__);
   assertFloodFilterInput(bool(evpnMplsLagMemberInfo()), "evpnMplsLagMemberInfo()",
                          __LINE__);
   // This input and the EVPN status are not among the named arguments of the construction below,
   // which also receives this object, so they are checked here as well.
   assertFloodFilterInput(bool(evpnSubIntfLagInfo()), "evpnSubIntfLagInfo()", __LINE__);
   assertFloodFilterInput(bool(evpnStatus()), "evpnStatus()", __LINE__);
   (void)ByName::ixoEvpnMplsFloodFilterSmIs(
       *this, {.floodingHelper = evpnMplsFloodingSmHelper(),
               .scheduler = taskScheduler(),
               .evpnLagMemberInfo = evpnMplsLagMemberInfo()});
}

void AgentSm::handleAgentCommandSm() {
   agentSmTrace().trace(8, "AgentSm::handleAgentCommandSm");
   // The handler reports the out-AC tables that the VLAN-translation object's
   // out-AC allocation keeps; without them there is nothing to report.
   const auto commands = agentCommandSm();
   // Each link of this chain may be absent. Null is carried down to the single test below, which
   // then leaves the command unregistered.
   const auto vt = vlanTrans();
   const auto outAc = vt ? vt->outAcSm() : nullptr;
   const auto alloc = outAc ? outAc->outAcAllocSm() : nullptr;
   if (!commands || !vt || !outAc || !alloc) {
      agentSmTrace().trace(
          8, "Bypassing command handler setup due to missing configuration.");
      return;
   }
   auto handler = ShowEedbOutAcCommandHandler::ShowEedbOutAcCommandHandlerIs(
       "show-eedb-outac", zelkStatus(), alloc->outAcStatus(), eedbAcInfo(),
       switchVirtualInterfaceSm());
   // The handler is switched on and attached to the command state machine before
   // doInitCmdHandler() runs.
   handler->hasNotificationActiveIs(true);
   commands->commandHandlerIs(handler);
   commands->doInitCmdHandler();
}

void AgentSm::doAttachLateCommandHandler() {
   // Phase 2 hooks the command up right after building this object. When the
   // chunk was not ready then, the out-AC machinery the handler needs did not
   // exist yet; the start sequence has just built it, so attach it now rather
   // than leave "show-eedb-outac" unanswered for the life of the process.
   const auto commands = agentCommandSm();
   // The name must match the one given to the handler in handleAgentCommandSm(). Because of this
   // lookup, a handler attached earlier is not replaced.
   if (commands && !commands->commandHandler("show-eedb-outac")) {
      handleAgentCommandSm();
   }
}

void AgentSm::dumpState(const Velto::Ptr<const Qok::DumpContext>& context,
                        std::uint32_t indent) const {
   // The format pads an empty string to the indent width, so an indent of 4 puts four spaces
   // before the name.
   if (indent != 0) {
      Qok::_objDumpPrintf(context, "{:{}}ZelkTunnel::AgentSm\n", "", indent);
   } else {
      Qok::_objDumpPrintf(context, "ZelkTunnel::AgentSm\n");
   }
   // Children sit two columns deeper than this object: 2 for an indent of 0, 6 for an indent of 4.
   const std::uint32_t child = indent + 2;
   // The tables are dumped in this fixed order, and those not built are left out.
   for (const auto& sem : {iSemATableSm(), iSemBTableSm(), eSemTableSm()}) {
      if (sem) {
         Qok::Impl::doObjDumpChildPtrGeneric(sem.ptr(), "SemTableSm", context, child);
      }
   }
   if (const auto lem = lemTableSm()) {
      Qok::Impl::doObjDumpChildPtrGeneric(lem.ptr(), "LemTableSm", context, child);
   }
   // The LIF state machine belongs to the VLAN-translation object, so both have to exist before it
   // can be dumped.
   if (const auto vt = vlanTrans()) {
      if (const auto lif = vt->lifSm()) {
         Qok::Impl::doObjDumpChildPtrGeneric(lif.ptr(), "AradLifSm", context, child);
      }
   }
}

} // namespace Hardware::ZelkTunnel

// AgentSm: what a restarted agent takes back from the table shadows its
// predecessor left in the chunk, and the clearing of the shadows that the
// hosted state machines rewrite.
#include "Cordb/EntityManager.h"
#include "Siblings/EedbAc.h"
#include "Siblings/LifBookkeeping.h"
#include "Siblings/Mdb.h"
#include "Siblings/ProbeTables.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"
#include "generated/AgentSm.byname.h"
#include "generated/Chip.SubIntfOutLifStatus.h"
#include "generated/Lif.LifIndexToEntry.h"
#include "generated/Lif.OutAcStatus.h"
#include "generated/Mdb.EedbBlockAllocStatus.h"
#include "generated/Tcam.Config.h"
#include "generated/Tcam.GrantStatus.h"
#include "generated/Tcam.Status.h"
#include "generated/Tcam.Tcam.h"
#include "generated/Tcam.TcamRequestDir.h"
#include "generated/Tcam.TcamRestartHelper.h"
#include "generated/Tcam.VrfSelRestartData.h"

namespace Hardware::ZelkTunnel {

namespace {

constexpr OutAcPool firstOutAcPool = 0;
constexpr OutAcPool sviEgressOutAcPool = 2;

constexpr const char* tcamRequestPath = "hardware/zelk/tcam/request/ip6ZelkDecapGroup";
constexpr const char* tcamGrantPath = "hardware/zelk/tcam/grantStatus";

bool isAllocated(ZelkMdb::EedbPhase phase) noexcept {
   return phase == ZelkMdb::EedbPhase::eedbPhase7 ||
          phase == ZelkMdb::EedbPhase::eedbPhase8;
}

// The out-ACs of every allocated EEDB block, in key order. Recording a block
// may change the records (its subscribers react); the walk then goes on
// after the key it handled instead of from a position the change moved.
void recoverOutAcs(const J2EedbAcTable& table,
                   const ZelkMdb::EedbBlockAllocStatus& blocks,
                   const Velto::Ptr<OutAcStatus>& outAcStatus) {
   const auto& records = blocks.records();
   auto it = records.begin();
   while (it != records.end()) {
      const ZelkMdb::EedbBlockReqKey key = it->first;
      const ZelkMdb::EedbBlockRecord record = it->second;
      const std::uint64_t version = blocks.version();
      if (key.fapId() > SchanAccel::FapId::null) {
         // Such a record would stop every start of the agent; the others
         // are still good.
         agentSmTrace().trace(0,
                              "AgentSm::doSyncFromShadows: EEDB block {} of FAP id {:#x} "
                              "skipped, FAP id out of range",
                              key.block(), key.fapId());
      } else if (!isAllocated(record.phase)) {
         agentSmTrace().trace(0,
                              "AgentSm::doSyncFromShadows: EEDB block {} of FAP id {:#x} "
                              "skipped, in allocation phase {}",
                              key.block(), key.fapId(),
                              static_cast<std::uint32_t>(record.phase));
      } else {
         table.recoverOutAcStatus(outAcStatus, SchanAccel::FapId(key.fapId()),
                                  record.firstEntry, record.entries);
      }
      if (blocks.version() != version) {
         it = records.upper_bound(key);
      } else {
         ++it;
      }
   }
}

} // namespace

bool AgentSm::shadowsBuilt(const char* step) const {
   // Without a chip status the ring and shadow construction builds nothing,
   // and there is nothing to read back or clear.
   if (zelkStatus() && lifShadow() && eedbAcInfo()) {
      return true;
   }
   agentSmTrace().trace(0, "{}: no table shadows, nothing done", step);
   return false;
}

void AgentSm::doSyncFromShadows() {
   agentSmTrace().trace(8, "AgentSm::doSyncFromShadows");
   if (!shadowsBuilt("AgentSm::doSyncFromShadows")) {
      return;
   }
   startupLifIndexToEntryIs("ZelkTunnelLifIndexToEntryRestart");
   lifShadow()->recoverLifIndexToEntryFromShadow(startupLifIndexToEntry());

   subIntfOutLifStatusIs(lookupIn<Hardware::Zelk::SubIntfOutLifStatus>(
       em(), "hardware/zelk/tunnel/subIntfOutLifStatus"));

   startupOutAcStatusIs("startupOutAcStatus");
   if (const auto entry = eedbAcInfo()->acInfo(firstOutAcPool)) {
      if (const auto j2 = Velto::ptr_dynamic_cast<J2EedbAcTable>(entry->table())) {
         recoverOutAcs(*j2, *mdbEedbBlockAllocStatus(), startupOutAcStatus());
      }
   }

   indexMgrConfigIs("");
   indexMgrStatusIs("");
   indexMgrTcamIs("");
   vrfSelRestartDataIs();

   const auto request = lookupIn<ZelkTcam::TcamRequestDir>(em(), tcamRequestPath);
   const auto grant = lookupIn<ZelkTcam::GrantStatus>(em(), tcamGrantPath);
   if (zelkStatus()->oldestFapInSystem() != Hardware::Zelk::fapTypeJericho2_) {
      return;
   }
   ByName::tcamRestartHelperIs(*this, {.tcamRequestDir = request, .grantStatus = grant});
}

void AgentSm::doClearShadows() {
   agentSmTrace().trace(8, "AgentSm::doClearShadows");
   if (!shadowsBuilt("AgentSm::doClearShadows")) {
      return;
   }
   epniIsidShadow()->clearShadow();
   eedbAcInfo()->acInfo(firstOutAcPool)->table()->clearShadow();
   if (const auto entry = eedbAcInfo()->acInfo(sviEgressOutAcPool)) {
      if (const auto& table = entry->table()) {
         table->clearShadow();
      }
   }
   evecShadow()->clearShadow();
   lifShadow()->clearShadow();
   defaultPortLifShadow()->clearShadow();
   // On the Jericho2 family the TCAM restart helper takes over what these
   // two hold.
   if (zelkStatus()->oldestFapInSystem() != Hardware::Zelk::fapTypeJericho2_) {
      tunnelTerminationTcamShadow()->clearShadow();
      tunnelTerminationTcamActionShadow()->clearShadow();
   }
   ip6VrfSelectionTcamShadow()->clearShadow();
   ip6VrfSelectionActionShadow()->clearShadow();
}

} // namespace Hardware::ZelkTunnel

// AgentSm: the parity interrupts it registers with the interrupt library, and
// the repair that rewrites a reporting FAP's tables from their shadows.
#include "HardwareZelk/SemTableType.h"
#include "Interrupts/Interrupts.h"
#include "Orv/Errors.h"
#include "SchanAccel/HwTable.h"
#include "Siblings/EedbAc.h"
#include "Siblings/Mdb.h"
#include "Wisplog/Wisplog.h"
#include "ZelkTunnel/ParityInterrupts.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "generated/HwTableAccess.gen.h"
#include "generated/ShadowTables.gen.h"

#include <fmt/core.h>

#include <string>
#include <vector>

namespace Hardware::ZelkTunnel {

namespace Pi = ParityInterrupts;
using ::Zelk::Interrupts::ZelkInterruptData;
using ::Zelk::Interrupts::ZelkInterruptId;

namespace {

// What the repair needs of the SEM shadow: the batches that rewrite one of
// its tables, by SEM table type or MDB physical table, to the FAPs of the
// mask. The shadow keeps its three tables in one, so each asks for all of
// it: more commands than the one table needs, all of them the shadow's
// content.
Velto::Ptr<SchanAccel::SchanCmdBatches>
semDownload(const SemShadow& sem, const SchanAccel::Fapmask& mask, SemTableType) {
   return sem.downloadBatches(mask);
}
Velto::Ptr<SchanAccel::SchanCmdBatches> semMdbDownload(const SemShadow& sem,
                                                       const SchanAccel::Fapmask& mask,
                                                       ZelkMdb::PhysicalTableId) {
   return sem.downloadBatches(mask);
}

SemTableType semTableTypeOf(Pi::StepKind k) {
   return k == Pi::StepKind::isemA   ? SemTableType::iSemA
          : k == Pi::StepKind::isemB ? SemTableType::iSemB
                                     : SemTableType::eSem;
}

std::uint32_t commandsOf(const Velto::Ptr<SchanAccel::SchanCmdBatches>& batches) {
   std::uint32_t n = 0;
   if (batches) {
      for (const auto& b : batches->batches()) {
         n += b ? b->count() : 0u;
      }
   }
   return n;
}

// One step of a repair row, enqueued on the VXLAN ring before the next step
// runs. A source that cannot be rewritten is traced and passed over: the
// other tables of the row still deserve their repair.
void repairStep(AgentSm& sm, const Pi::Step& step, const ZelkInterruptData& entry,
                const SchanAccel::Fapmask& mask) {
   const Velto::String& fapName = entry.fapName;
   Velto::Ptr<const SchanAccel::HwTableBase> source;
   switch (step.kind) {
   case Pi::StepKind::isid:
      source = sm.epniIsidShadow();
      break;
   case Pi::StepKind::evec:
      source = sm.evecShadow();
      break;
   case Pi::StepKind::lif:
      // The LIF download queue carries only what the LIF state machine
      // changes itself; a repair that left its batch to it would rewrite
      // nothing. It goes on the VXLAN ring like every other step.
      source = sm.lifShadow();
      break;
   case Pi::StepKind::ivect:
      source = sm.ivectShadow();
      break;
   case Pi::StepKind::defaultPortLif:
      source = sm.defaultPortLifShadow();
      break;
   case Pi::StepKind::ivd:
      source = sm.iVlanDomainShadow();
      break;
   case Pi::StepKind::ttTcam:
      source = sm.tunnelTerminationTcamShadow();
      break;
   case Pi::StepKind::ttAction:
      source = sm.tunnelTerminationTcamActionShadow();
      break;
   case Pi::StepKind::vsTcam:
      source = sm.ip6VrfSelectionTcamShadow();
      break;
   case Pi::StepKind::vsAction:
      source = sm.ip6VrfSelectionActionShadow();
      break;
   case Pi::StepKind::inLif:
      source = sm.lifTableForInterrupt(entry.interruptId);
      break;
   case Pi::StepKind::acPool0:
   case Pi::StepKind::acPool2: {
      const OutAcPool pool = step.kind == Pi::StepKind::acPool0 ? 0 : 2;
      const auto info = sm.eedbAcInfo();
      const auto poolEntry = info ? info->acInfo(pool) : nullptr;
      if (!poolEntry && pool == 2) {
         // A system without out-AC pool 2 has no such table to repair.
         return;
      }
      source = poolEntry ? poolEntry->table() : nullptr;
      break;
   }
   case Pi::StepKind::isemA:
   case Pi::StepKind::isemB:
   case Pi::StepKind::esem:
   case Pi::StepKind::mdb:
      if (const auto sem = sm.semShadow()) {
         const auto batches = step.kind == Pi::StepKind::mdb
                                  ? semMdbDownload(*sem, mask, step.mdbTable)
                                  : semDownload(*sem, mask, semTableTypeOf(step.kind));
         agentSmTrace().trace(
             5, "handleInterrupt(): {} table {}: {} commands for fap: {}",
             Pi::stepLabel(step.kind), sem->name(), commandsOf(batches), fapName);
         sm.cmdBatchesEnqAndInc(batches);
         return;
      }
      break;
   case Pi::StepKind::trap:
      // No shadow holds the traps: the hardware-access object programs them
      // and rewrites them itself.
      if (const auto access = sm.hwTableAccess()) {
         const auto batch = access->downloadTrapTable(mask);
         agentSmTrace().trace(5,
                              "handleInterrupt(): {} table {}: {} commands for fap: {}",
                              Pi::stepLabel(step.kind), access->trapTable()->name(),
                              batch ? batch->count() : 0u, fapName);
         sm.cmdBatchEnqAndInc(batch);
         return;
      }
      break;
   }
   const std::string_view label = Pi::stepLabel(step.kind);
   if (!source) {
      agentSmTrace().traceBoth(
          2, 2,
          "handleInterrupt(): No {} table{} to rewrite for interrupt: {} on fap: {}",
          label,
          step.kind == Pi::StepKind::mdb ? fmt::format(" {:#x}", step.mdbTable) : "",
          entry.interruptId, fapName);
      return;
   }
   const auto batch = source->download(fapName, mask);
   agentSmTrace().trace(5, "handleInterrupt(): {} table {}: {} commands for fap: {}",
                        label, source->name(), batch ? batch->count() : 0u, fapName);
   sm.cmdBatchEnqAndInc(batch);
}

} // namespace

void AgentSm::doInitInterruptData() {
   agentSmTrace().trace(8, "AgentSm::doInitInterruptData");
   const auto data = interruptDataIs("");
   for (const std::uint32_t id : Pi::registeredInterrupts) {
      data->interruptIs(ZelkInterruptId(id), true);
   }
   zelkHandlerSmIs(zelkInterruptStatus(), interruptData(), interruptQuietPeriod());
}

Velto::Ptr<::Zelk::Interrupts::ZelkHandlerSm> AgentSm::zelkHandlerSmIs(
    const Velto::Ptr<::Zelk::Interrupts::ZelkInterruptStatus>& interruptStatus,
    const Velto::Ptr<::Zelk::Interrupts::AgentInterruptData>& interruptData,
    double quietPeriod) {
   // A kept machine is switched on again as well: the agent may have been
   // switched off and on since it was built.
   const auto sm = orvzelkHandlerSmIs(interruptStatus, interruptData, quietPeriod);
   if (sm) {
      sm->hasNotificationActiveIs(true);
   }
   return sm;
}

void AgentSm::handleInterrupt(const ZelkInterruptData& entry) {
   agentSmTrace().trace(8, "AgentSm::handleInterrupt");
   if (!initialized()) {
      return;
   }
   const ZelkInterruptId id = entry.interruptId;
   const Velto::String& fapName = entry.fapName;
   agentSmTrace().traceBoth(2, 2, "handleInterrupt(): Received interrupt: {} on fap: {}",
                            id, fapName);
   const auto data = interruptData();
   const auto reported = data ? data->interruptLastReportedTime(entry) : std::nullopt;
   if (!reported || *reported == 0.0) {
      return;
   }

   const auto& status = zelkStatus();
   const auto mapped = status ? status->fapId(fapName) : std::nullopt;
   const Hardware::Zelk::FapId fapId = mapped ? *mapped : Hardware::Zelk::fapIdNull;
   if (!Hardware::Zelk::fapIdValid(fapId)) {
      Wisplog::message(2, "Fap {} not mapped. Skipping handling of interrupt: {}",
                       fapName, id);
      agentSmTrace().trace(
          2, "handleInterrupt(): Fap {} not mapped. Skipping handling of interrupt: {}",
          fapName, id);
      return;
   }
   agentSmTrace().trace(
       5,
       "handleInterrupt(): Handling entry fap: {} fapId: {} interrupt: {} "
       "by dumping table.",
       fapName, fapId, id);
   // The rings address one byte of FAP id. Cutting a wider id down to it
   // would rewrite another chip's tables, or raise the range exception inside
   // this reaction, which ends the process.
   if (fapId >= SchanAccel::FapId::null) {
      agentSmTrace().traceBoth(
          2, 2,
          "handleInterrupt(): Fap {} fapId: {} cannot be addressed on "
          "the command ring. Skipping handling of interrupt: {}",
          fapName, fapId, id);
      return;
   }
   SchanAccel::Fapmask mask;
   mask.fapIs(SchanAccel::FapId(fapId), true);

   const auto row = Pi::rowOf(id.value());
   if (!row) {
      // Only registered ids should arrive, and each has a row; a library that
      // passes on another one is not worth ending the agent for.
      agentSmTrace().traceBoth(
          0, 2, "handleInterrupt(): No repair for interrupt: {} on fap: {}", id, fapName);
      return;
   }
   const Pi::RepairRow& r = Pi::repairRow(*row);
   agentSmTrace().trace(2, "handleInterrupt{}", r.text);
   Wisplog::message(2, "handleInterrupt{}", r.ringText);
   for (std::size_t i = 0; i < r.stepCount; ++i) {
      repairStep(*this, r.steps[i], entry, mask);
   }
   if (r.closingTrace) {
      agentSmTrace().trace(2, "handleInterrupt Enqueued all commands");
   }
}

Velto::Ptr<ZelkMdb::ManagedDirectTable>
AgentSm::lifTableForInterrupt(ZelkInterruptId interruptId) {
   const auto table = Pi::inLifTableOf(interruptId.value());
   if (!table) {
      const std::string message =
          fmt::format("Interrupt {} is not a INLIF interrupt", interruptId);
      assertionFailedIn(ZelkSource::agentSm, "false", __LINE__, nullptr, message.c_str());
   }
   const auto& manager = mdbTableManager();
   return manager ? manager->managedTable(*table) : nullptr;
}

} // namespace Hardware::ZelkTunnel

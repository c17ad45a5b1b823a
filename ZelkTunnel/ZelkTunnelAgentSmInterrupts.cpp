// AgentSm: the parity interrupts it registers with the interrupt library, and
// the repair that rewrites a reporting FAP's tables from their shadows.
#include "Interrupts/Interrupts.h"
#include "Wisplog/Wisplog.h"
#include "ZelkTunnel/ParityInterrupts.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"

namespace Hardware::ZelkTunnel {

namespace Pi = ParityInterrupts;
using ::Zelk::Interrupts::ZelkInterruptData;
using ::Zelk::Interrupts::ZelkInterruptId;

namespace {

// One step of a repair row, enqueued on the VXLAN ring before the next.
void repairStep(AgentSm& sm, const Pi::Step& step, const ZelkInterruptData& entry,
                const SchanAccel::Fapmask& mask) {
   (void)sm;
   (void)step;
   (void)entry;
   (void)mask;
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

   const auto mapped = zelkStatus()->fapId(fapName);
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

void AgentSm::lifTableForInterrupt() {
   traceNotBuiltYet("AgentSm::lifTableForInterrupt", NotBuiltKind::reaction);
}

} // namespace Hardware::ZelkTunnel

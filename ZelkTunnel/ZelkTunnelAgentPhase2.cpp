// Start-up phase 2: runs once the consistent chip-family status is ready.
#include "HardwareZelk/Status.h"
#include "Mirvane/Mirvane.h"
#include "Orv/Trace.h"
#include "ZelkTunnel/MirvaneStaticChunk.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"

#include <cstdlib>

namespace Hardware::ZelkTunnel {

namespace {
Orv::TraceHandle& agentTrace() { return Orv::TraceHandle::named("ZelkTunnel"); }
} // namespace

void ZelkTunnelAgent::initErrdisableEntity() {
   agentTrace().traceText(8, "ZelkTunnelAgent::initErrdisableEntity");
}

void ZelkTunnelAgent::doMountsCompletePhase2() {
   agentTrace().traceText(8, "ZelkTunnelAgent::doMountsCompletePhase2");
   initErrdisableEntity();

   const auto& em = entityManager();
   mirvane()->initialize(em.ptr());
   auto mdbStatus = em->getEntity<Hardware::Zelk::MdbStatus>("hardware/zelk/system/status/mdbStatus");
   // The MDB status sizes the chunk; without it the default profile stands.
   auto sizer = fixedSizeChunkFactory(
      zelkStatus(), mdbStatus ? mdbStatus->systemProfile()
                              : Hardware::Zelk::MdbSystemProfile::defaultProfile);
   sizer->initialize(mirvane()->platformType());
   auto dmamemMode = Hardware::Zelk::getMirvaneDmamemMode(zelkStatus());
   mirvaneChunkIs(mirvane()->createChunk("ZelkTunnel", sizer->size(),
                                         Mirvane::ChunkMode::fixedSize, dmamemMode));
   if (std::getenv("FORCE_MIRVANE_MEM_NOT_READY")) {
      mirvaneChunk()->testingEnabledIs(true);
      if (auto test = mirvaneChunk()->test()) {
         test->forceLocalMemoryNotReady();
      }
   }
}

} // namespace Hardware::ZelkTunnel

// AgentSm: the agent's own writers to the VXLAN command ring, through which
// the parity repair re-downloads every table.
#include "SchanAccel/CmdRing.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"

namespace Hardware::ZelkTunnel {

void AgentSm::cmdBatchEnqAndInc(const Velto::Ptr<SchanAccel::SchanCmds>& batch) {
   if (!batch) {
      return;
   }
   const std::uint32_t count = batch->count();
   if (count == 0) {
      return;
   }
   const auto& ring = vxlanCmdRingConfig();
   if (!ring) {
      // Only the reflected deleter empties the slot after start; the batch
      // is dropped rather than put on another ring.
      agentSmTrace().trace(0, "cmdBatchEnqAndInc: no vxlanCmdRingConfig, batch dropped");
      return;
   }
   ring->cmdBatchEnq(batch);
   ring->enqueueVersionInc(std::uint64_t{count});
}

void AgentSm::cmdBatchesEnqAndInc(
    const Velto::Ptr<SchanAccel::SchanCmdBatches>& batches) {
   if (!batches) {
      return;
   }
   for (Velto::Ptr<SchanAccel::SchanCmds> batch : batches->batches()) {
      cmdBatchEnqAndInc(batch);
   }
}

} // namespace Hardware::ZelkTunnel

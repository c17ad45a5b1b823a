#pragma once
// The agent object: what the platform creates by the type name
// "Hardware::ZelkTunnel::ZelkTunnelAgent". It declares the agent's mounts,
// keeps a consistent copy of the chip-family status, sizes and creates the
// shared-memory chunk and owns every object of the start-up.
#include "AgentBase/Agent.h"
#include "generated/ZelkTunnelAgent.gen.h"

namespace Hardware::ZelkTunnel {

class ZelkTunnelAgent : public Hardware::Zelk::FeatureAgent {
public:
#include "generated/ZelkTunnelAgent.members.h"

public:
   // The constructor alone sets up the fields; the factory and the static
   // creator also switch the new object's notifications on.
   explicit ZelkTunnelAgent(const Velto::String& name);
   ~ZelkTunnelAgent() override;
   static Velto::Ptr<ZelkTunnelAgent> ZelkTunnelAgentIs(const Velto::String& name);

   const Orv::TypeDescriptor* fwkType() const noexcept override;

   void doInitFeature() override;
   void doMountsCompleteFeature(Cordb::MountStatus mountStatus,
                                const Velto::Ptr<Cordb::EntityManager>& entityManager) override;
};

// The size table of the agent's ring-buffer trace file, one entry per level.
extern const std::uint32_t traceFileSizes[10];
// "ZelkTunnel.wl" when WISPLOGDIR is set (even to ""), else "ZelkTunnel-%d.wl".
const char* traceFileName();

// The exported creator: the same as ZelkTunnelAgentIs.
Velto::Ptr<ZelkTunnelAgent> zelkTunnelAgentFactory(const Velto::String& name);

} // namespace Hardware::ZelkTunnel

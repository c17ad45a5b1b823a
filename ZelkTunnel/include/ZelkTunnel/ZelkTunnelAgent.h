#pragma once
// The agent object: what the platform creates by the type name
// "Hardware::ZelkTunnel::ZelkTunnelAgent". It declares the agent's mounts,
// keeps a consistent copy of the chip-family status, sizes and creates the
// shared-memory chunk and owns every object of the start-up.
#include "Agent/AgentCommand.h"
#include "AgentBase/Agent.h"
#include "HardwareZelk/SwTable.h"
#include "Orv/Entity.h"
#include "Orv/Trace.h"
#include "Qok/Dump.h"
#include "generated/ZelkTunnelAgent.gen.h"

#include <iterator>

namespace Hardware::ZelkTunnel {

class ShowAgentDebugCallback;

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
   void doMountsCompleteFeature(
       Cordb::MountStatus mountStatus,
       const Velto::Ptr<Cordb::EntityManager>& entityManager) override;
   void doStage(const Velto::String& stageClass, const Velto::String& stage) override;

   // The shared software tables of phase 2, in the order they become inputs
   // of the top-level state machine (AgentSm.decl).
   static constexpr std::size_t sharedTableCount = std::size(AgentSmPaths::sharedPaths);
   static const char* sharedTablePath(std::size_t i) noexcept;

   // Writes the dump of the top-level state machine, when there is one.
   void dumpAgentSm(const Velto::Ptr<const Qok::DumpContext>& context) const;

private:
   void doRegisterDebugCommand();
   void doWithdrawDebugCommand();
   void doCreateAgentSm(const Velto::Ptr<Hardware::SwTable> (&tables)[sharedTableCount],
                        const Velto::Ptr<const Hardware::Zelk::MdbStatus>& mdbStatus);

   // The callback registered for "dumpState": it points back at this agent
   // without counting, so the agent detaches and withdraws it when it goes.
   Velto::Ptr<ShowAgentDebugCallback> debugCallback_;
};

// The callback of the debug command "DebugAgentState" (command type
// "dumpState"): dumps the agent's top-level state machine to the client.
class ShowAgentDebugCallback : public Agent::AgentCommandCallback {
public:
   ShowAgentDebugCallback(const Velto::String& agentName, const ZelkTunnelAgent* agent);
   ~ShowAgentDebugCallback() override;
   static Velto::Ptr<ShowAgentDebugCallback>
   ShowAgentDebugCallbackIs(const Velto::String& agentName, const ZelkTunnelAgent* agent);

   const ZelkTunnelAgent* agent() const noexcept { return agent_; }
   // Called by the agent as it goes; a request after that dumps nothing.
   void agentDel() noexcept { agent_ = nullptr; }
   const Orv::TypeDescriptor* fwkType() const noexcept override;
   void handleCommand(std::uint32_t socket, const Velto::String& command) override;

private:
   const ZelkTunnelAgent* agent_;
};

Velto::Ptr<ShowAgentDebugCallback>
showAgentDebugCallbackFactory(const Velto::String& agentName,
                              const ZelkTunnelAgent* agent);

// The size table of the agent's ring-buffer trace file, one entry per level.
extern const std::uint32_t traceFileSizes[10];
// "ZelkTunnel.wl" when WISPLOGDIR is set (even to ""), else "ZelkTunnel-%d.wl".
const char* traceFileName();

// The exported creator: the same as ZelkTunnelAgentIs.
Velto::Ptr<ZelkTunnelAgent> zelkTunnelAgentFactory(const Velto::String& name);

// The trace handle "ZelkTunnel" of the agent object and its debug callback.
Orv::TraceHandle& agentTrace();

// This unit's type module, registered when the library is loaded:
// ZelkTunnelAgent at index 0, ShowAgentDebugCallback at index 1.
const Orv::TypeModule& zelkTunnelAgentTypeModule();

} // namespace Hardware::ZelkTunnel

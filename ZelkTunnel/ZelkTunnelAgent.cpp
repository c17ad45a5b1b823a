// The agent object: construction, the creators that need more than the
// generated rule, destruction and type registration.
#include "ZelkTunnel/ZelkTunnelAgent.h"

#include "Agent/Startup.h"
#include "AgentBase/Stages.h"
#include "HardwareZelk/StatusSm.h"
#include "Mirvane/Mirvane.h"
#include "Orv/Trace.h"
#include "SchanAccel/Coprocessor.h"
#include "Siblings/Startup.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"
#include "generated/Mlag.VxlanStatus.h"

namespace Hardware::ZelkTunnel {

namespace {

// The unit's types in the order of their indexes in its module.
struct UnitTypes {
   Orv::TypeModule module{"ZelkTunnelAgent"};
   const Orv::TypeDescriptor* agent = module.typeIs(std::make_unique<Orv::TypeDescriptor>(
       "Hardware::ZelkTunnel::ZelkTunnelAgent", [](const Velto::String& name) {
          return Velto::Ptr<Orv::PtrInterface>(ZelkTunnelAgent::ZelkTunnelAgentIs(name));
       }));
   // Created by the platform from an agent name and an agent, not from a
   // name alone, so the descriptor carries no factory.
   const Orv::TypeDescriptor* debugCallback =
       module.typeIs(std::make_unique<Orv::TypeDescriptor>(
           "Hardware::ZelkTunnel::ShowAgentDebugCallback", nullptr));
};

const UnitTypes& unitTypes() {
   static const UnitTypes types;
   return types;
}

// Registered when the library is loaded, so the platform can create the
// agent by its name before any other agent code has run.
[[maybe_unused]] const UnitTypes& typesAtLoad = unitTypes();

} // namespace

const Orv::TypeModule& zelkTunnelAgentTypeModule() {
   return unitTypes().module;
}

Orv::TraceHandle& agentTrace() {
   static Orv::TraceHandle& handle = Orv::TraceHandle::named("ZelkTunnel");
   return handle;
}

ZelkTunnelAgent::ZelkTunnelAgent(const Velto::String& name)
    : FeatureAgent(name) {}

ZelkTunnelAgent::~ZelkTunnelAgent() {
   PtrInterface::hasNotificationActiveIs(false);
   doWithdrawDebugCommand();
   // The owned slots go in declaration order, state machines switched off
   // and the coprocessor status detached from the agent first; the held
   // references then drop in reverse declaration order with the members.
   orvTeardown();
}

Velto::Ptr<ZelkTunnelAgent>
ZelkTunnelAgent::ZelkTunnelAgentIs(const Velto::String& name) {
   Velto::Ptr<ZelkTunnelAgent> agent(new ZelkTunnelAgent(name));
   agent->hasNotificationActiveIs(true);
   return agent;
}

Velto::Ptr<ZelkTunnelAgent> zelkTunnelAgentFactory(const Velto::String& name) {
   return ZelkTunnelAgent::ZelkTunnelAgentIs(name);
}

const Orv::TypeDescriptor* ZelkTunnelAgent::fwkType() const noexcept {
   return unitTypes().agent;
}

const Orv::TypeDescriptor* ShowAgentDebugCallback::fwkType() const noexcept {
   return unitTypes().debugCallback;
}

// The coprocessor status is a child entity of the agent: one of another name
// is detached before it is replaced, and the new one is attached.
Velto::Ptr<SchanAccel::CoprocessorStatus>
ZelkTunnelAgent::coprocessorStatusIs(const Velto::String& name) {
   if (auto held = coprocessorStatus(); held && held->name() != name) {
      held->parentIs(nullptr);
   }
   auto status = orvcoprocessorStatusIs(name);
   if (status) {
      status->parentIs(this);
   }
   return status;
}

Velto::Ptr<SchanAccel::CoprocessorStatus> ZelkTunnelAgent::coprocessorStatusDel() {
   auto status = orvcoprocessorStatusDel();
   if (status) {
      status->parentIs(nullptr);
   }
   return status;
}

} // namespace Hardware::ZelkTunnel

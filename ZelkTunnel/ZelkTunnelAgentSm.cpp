// AgentSm: construction, its type, its trace handle and the chip helpers its
// start-up steps share.
#include "ZelkTunnel/ZelkTunnelAgentSm.h"

#include "Orv/Errors.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"

#include <memory>

namespace Hardware::ZelkTunnel {

namespace {

// The unit's types in the order of their indexes in its module.
struct UnitTypes {
   Orv::TypeModule module{"ZelkTunnelAgentSm"};
   // Built only from its 51 inputs, never by name alone.
   const Orv::TypeDescriptor* agentSm = module.typeIs(
       std::make_unique<Orv::TypeDescriptor>("Hardware::ZelkTunnel::AgentSm", nullptr));
};

const UnitTypes& unitTypes() {
   static const UnitTypes types;
   return types;
}

[[maybe_unused]] const UnitTypes& typesAtLoad = unitTypes();

} // namespace

const Orv::TypeModule& zelkTunnelAgentSmTypeModule() {
   return unitTypes().module;
}

const Orv::TypeDescriptor* agentSmType() {
   return unitTypes().agentSm;
}

Orv::TraceHandle& agentSmTrace() {
   static Orv::TraceHandle& handle = Orv::TraceHandle::named("ZelkTunnelAgentSm");
   return handle;
}

void traceNotBuiltYet(std::string_view operation, NotBuiltKind kind) {
   agentSmTrace().trace(kind == NotBuiltKind::startStep ? 0 : 1, "{}: not built yet",
                        operation);
}

bool isFapTypeSupported(const Velto::Ptr<const Hardware::Zelk::Status>& status,
                        Hardware::Zelk::FapType fapType) {
   ZELK_ASSERT(agentSm, status);
   for (const auto& [id, type] : status->fapIdToType()) {
      if (type == fapType) {
         return true;
      }
   }
   return false;
}

// The whole start sequence may run here, before AgentSmIs switches the new
// object on, when the chunk is already ready.
AgentSm::AgentSm(ORV_INPUT_PARAMS_Hardware_ZelkTunnel_AgentSm)
    : ORV_INPUT_INITS_Hardware_ZelkTunnel_AgentSm {
   orvSubscribeInputs();
   handleInitialized();
}

const Orv::TypeDescriptor* AgentSm::fwkType() const noexcept {
   return agentSmType();
}

} // namespace Hardware::ZelkTunnel

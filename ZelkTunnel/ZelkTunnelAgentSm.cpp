// AgentSm: construction, its type, its trace handle and the chip helpers its
// start-up steps share.
#include "ZelkTunnel/ZelkTunnelAgentSm.h"

#include "Orv/Errors.h"
#include "ZelkTunnel/ZelkTunnelLogs.h"

#include <memory>

namespace Hardware::ZelkTunnel {

namespace {

constexpr const char* sourcePath = "/src/ZelkTunnel/ZelkTunnelAgentSm";

[[maybe_unused]] const bool typeRegistered = (agentSmType(), true);

} // namespace

const Orv::TypeDescriptor* agentSmType() {
   // Built only from its 51 inputs, never by name alone.
   static const Orv::TypeDescriptor* type = typeModule().typeIs(
       std::make_unique<Orv::TypeDescriptor>("Hardware::ZelkTunnel::AgentSm", nullptr));
   return type;
}

Orv::TraceHandle& agentSmTrace() {
   static Orv::TraceHandle& handle = Orv::TraceHandle::named("ZelkTunnelAgentSm");
   return handle;
}

bool isFapTypeSupported(const Velto::Ptr<const Hardware::Zelk::Status>& status,
                        Hardware::Zelk::FapType fapType) {
   ORV_ASSERT_AT(status, sourcePath, __LINE__);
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

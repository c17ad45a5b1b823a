#pragma once
// The routing hardware status ("routingHardware"): which static tunnel
// interfaces the routing hardware supports, per tunnel mode. The platform
// shares it at "routing/hardware/status", where the agent takes it at start.
#include "Qonet/TunnelIntfMode.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace Cordb {
class EntityManager;
}

namespace Siblings {
struct ScenarioHooks;
}

namespace Runner {

class ScenarioReader;

inline constexpr const char* routingHwStatusPath = "routing/hardware/status";

struct ScenarioTunnelSupport {
   Qonet::TunnelIntfMode mode = Qonet::tunnelIntfModeUnknown;
   bool decapSupported = false;
   bool encapSupported = false;
};

struct ScenarioRoutingHardware {
   // At most one entry per mode, in the file's order.
   std::vector<ScenarioTunnelSupport> staticInterfaceTunnelSupport;
};

ScenarioRoutingHardware readRoutingHardware(const ScenarioReader& r,
                                            const nlohmann::json& v,
                                            const std::string& at);

// The status is a sibling stand-in: made through the type registry and
// filled through the hooks, so it needs them; false when what the registry
// makes at the path is not that status.
bool publishRoutingHardware(Cordb::EntityManager& em, const ScenarioRoutingHardware& rh,
                            const Siblings::ScenarioHooks& hooks);

} // namespace Runner

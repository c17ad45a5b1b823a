// AgentSm: the creation pass of the hosted state machines.
#include "ZelkTunnel/ZelkTunnelAgentSm.h"

namespace Hardware::ZelkTunnel {

void AgentSm::doInitSms() {
   agentSmTrace().trace(8, "AgentSm::doInitSms");
}

void AgentSm::doInitInLifFeatureSms() {}

} // namespace Hardware::ZelkTunnel

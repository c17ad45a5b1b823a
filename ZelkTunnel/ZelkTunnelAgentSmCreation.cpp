// AgentSm: the creation pass of the hosted state machines.
#include "ZelkTunnel/ZelkTunnelAgentSm.h"

namespace Hardware::ZelkTunnel {

void AgentSm::doInitSms() {
   agentSmTrace().trace(8, "AgentSm::doInitSms");
   traceNotBuiltYet("AgentSm::doInitSms", NotBuiltKind::startStep);
}

void AgentSm::doInitInLifFeatureSms() {
   traceNotBuiltYet("AgentSm::doInitInLifFeatureSms", NotBuiltKind::startStep);
}

} // namespace Hardware::ZelkTunnel

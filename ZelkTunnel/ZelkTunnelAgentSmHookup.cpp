// Building the top-level state machine at the end of phase 2, and reaching it
// from the agent's debug command.
#include "ZelkTunnel/ZelkTunnelAgent.h"

namespace Hardware::ZelkTunnel {

void ZelkTunnelAgent::doCreateAgentSm(const Velto::Ptr<Hardware::SwTable> (&)[sharedTableCount]) {}

void ZelkTunnelAgent::dumpAgentSm(const Qok::DumpContext&) const {}

void ZelkTunnelAgent::doStage(const Velto::String&, const Velto::String&) {}

} // namespace Hardware::ZelkTunnel

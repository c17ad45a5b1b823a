// The debug command: "DebugAgentState" dumps the top-level state machine to
// the client's socket.
#include "Orv/Trace.h"
#include "Qok/Dump.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"

namespace Hardware::ZelkTunnel {

ShowAgentDebugCallback::ShowAgentDebugCallback(const Velto::String& agentName,
                                               const ZelkTunnelAgent* agent)
    : Agent::AgentCommandCallback(agentName, "dumpState")
    , agent_(agent) {}

ShowAgentDebugCallback::~ShowAgentDebugCallback() {
   hasNotificationActiveIs(false);
}

Velto::Ptr<ShowAgentDebugCallback>
ShowAgentDebugCallback::ShowAgentDebugCallbackIs(const Velto::String& agentName,
                                                 const ZelkTunnelAgent* agent) {
   Velto::Ptr<ShowAgentDebugCallback> cb(new ShowAgentDebugCallback(agentName, agent));
   cb->hasNotificationActiveIs(true);
   return cb;
}

Velto::Ptr<ShowAgentDebugCallback>
showAgentDebugCallbackFactory(const Velto::String& agentName,
                              const ZelkTunnelAgent* agent) {
   return ShowAgentDebugCallback::ShowAgentDebugCallbackIs(agentName, agent);
}

void ZelkTunnelAgent::doWithdrawDebugCommand() {
   if (!debugCallback_) {
      return;
   }
   // Whoever still holds the callback keeps an object that answers without
   // a dump; the directory forgets it unless it was given a successor since.
   debugCallback_->agentDel();
   if (commandRequestDirSm()) {
      commandRequestDirSm()->agentCommandCallbackDel(debugCallback_->commandType(),
                                                     debugCallback_.ptr());
   }
   debugCallback_.reset();
}

void ShowAgentDebugCallback::handleCommand(std::uint32_t socket,
                                           const Velto::String& command) {
   // The client's text is only ever a value, never a format.
   agentTrace().traceBoth(8, 8, "handleCommand socket fd {}, command: {}", socket,
                          command);
   if (command == "DebugAgentState") {
      Velto::Ptr<Qok::DumpContext> context(new Qok::DumpContext(socket, nullptr, 0));
      context->hasNotificationActiveIs(true);
      if (agent_) {
         agent_->dumpAgentSm(context);
      }
      return;
   }
   Agent::commandSocketWrite(socket, "Unknown command: " + command.str());
}

} // namespace Hardware::ZelkTunnel

#pragma once
// Agent commands for the hosted agent: served on a Unix-domain socket until
// SIGINT or SIGTERM, or run directly for the commands a scenario lists.
#include "Agent/AgentCommand.h"
#include "Agent/CommandSocket.h"

#include <cstdio>
#include <functional>
#include <string>

namespace Runner {

// Serves commands on `socketPath` on the process's event loop until SIGINT or
// SIGTERM arrives. Throws Agent::CommandSocketError when the socket cannot be
// set up safely.
// `afterEach` runs after every request the loop handled.
void serveCommands(const Velto::Ptr<Agent::AgentCommandRequestDirSm>& dir,
                   const std::string& socketPath, std::FILE* out,
                   const std::function<void()>& afterEach = {});

// Runs one command through the request directory and returns what the
// handler wrote to its socket.
std::string runCommand(const Velto::Ptr<Agent::AgentCommandRequestDirSm>& dir,
                       const std::string& commandType, const std::string& command,
                       std::uint32_t outputFormat = Agent::outputFormatText);

} // namespace Runner

#pragma once
// Hosting the agent as the platform does: load the library, create the agent
// by its type name, fill the state database from the scenario, complete the
// mounts and run the event loop, printing what happens on the way: by
// default one line per step of the start, then the agent commands' answers.
#include "Scenario.h"

#include <cstdio>
#include <string>

namespace Runner {

struct HostOptions {
   std::string agentLibrary;
   bool serve = false;     // serve agent commands after the scenario
   std::string socketPath; // where to serve them
   // Besides one line per step of the start: the mount table, the chunk
   // sizing, every entity published and both ends of each boot stage.
   bool verbose = false;
   // Where to write the creation journal after start-up; nowhere when empty.
   std::string journalFile;
};

// Runs the scenario; returns the process exit status.
int hostAgent(const Scenario& scenario, const HostOptions& options, std::FILE* out);

} // namespace Runner

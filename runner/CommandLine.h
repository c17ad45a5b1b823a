#pragma once
// The runner's command line, declared once for its two programs: the front
// program `zelk-agent-runner`, which answers `cmd` itself, and the host it
// hands everything else to.
#include "Cmd.h"

#include <CLI/CLI.hpp>

#include <string>

namespace Runner {

struct CommandLine {
   CommandLine();
   CommandLine(const CommandLine&) = delete;
   CommandLine& operator=(const CommandLine&) = delete;

   CLI::App app{"zelk-agent-runner: hosts the ZelkTunnel agent on the stand-in platform"};
   std::string scenarioFile;
   std::string agentLibrary; // the host's default when empty
   bool serve = false;
   std::string socket;
   bool verbose = false;
   std::string journalFile;

   CLI::App* cmd = nullptr;
   CommandRequestOptions command;

   CLI::App* trace = nullptr;
   std::string traceFile;
};

} // namespace Runner

#pragma once
// The runner's command line, declared once for its two programs: the front
// program `zelk-agent-runner`, which answers `cmd` itself, and the host it
// hands everything else to.
#include "Cmd.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace Runner {

struct CommandLine {
   CommandLine();
   CommandLine(const CommandLine&) = delete;
   CommandLine& operator=(const CommandLine&) = delete;

   // Parses the arguments; the exit status when the process ends here (after
   // the help, or at a usage error), else empty.
   std::optional<int> parse(int argc, char** argv);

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

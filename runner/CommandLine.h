#pragma once
// The runner's command line, declared once for its two programs: the front
// program `zelk-agent-runner`, which answers `cmd` itself, and the host it
// hands everything else to.
#include "Cmd.h"

#include <memory>
#include <optional>
#include <string>

// Only CommandLine.cpp sees CLI11: each file that includes it constructs its
// validators again when the program starts.
namespace CLI {
class App;
}

namespace Runner {

struct CommandLine {
   CommandLine();
   ~CommandLine();
   CommandLine(const CommandLine&) = delete;
   CommandLine& operator=(const CommandLine&) = delete;

   // Parses the arguments; the exit status when the process ends here (after
   // the help, or at a usage error), else empty.
   std::optional<int> parse(int argc, char** argv);

   std::string scenarioFile;
   std::string agentLibrary; // the host's default when empty
   bool serve = false;
   std::string socket;
   bool verbose = false;
   std::string journalFile;

   // Whether the parsed line asks for the subcommand.
   bool cmd = false;
   CommandRequestOptions command;

   bool trace = false;
   std::string traceFile;

private:
   std::unique_ptr<CLI::App> app_;
   CLI::App* cmdApp_ = nullptr;
   CLI::App* traceApp_ = nullptr;
};

} // namespace Runner

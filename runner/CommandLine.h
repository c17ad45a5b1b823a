#pragma once
// The runner's command line: parsed once, by the front program
// `zelk-agent-runner`, which answers `cmd` itself and hands everything else
// on to the host program as the values it parsed.
#include "Cmd.h"

#include <optional>
#include <string>
#include <vector>

namespace Runner {

struct CommandLine {
   // Parses the arguments with CLI11 (the front program only: CLI11 builds
   // the C++ library's streams and locale, which the host then never needs);
   // the exit status when the process ends here (after the help, or at a
   // usage error), else empty.
   std::optional<int> parse(int argc, char** argv);

   // The arguments that hand this line on to the host, after its program
   // name: a first argument that says so, then one value per argument.
   std::vector<std::string> handedOn() const;
   // Reads a line handed on by the front program (the arguments after the
   // program name); false when they are not one.
   bool readHandedOn(int argc, char** argv);

   bool operator==(const CommandLine&) const = default;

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
};

} // namespace Runner

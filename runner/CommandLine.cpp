/*
 * Binds each option and flag with CLI11 directly to a field of the object, so a successful parse
 * leaves the values in place and an option that was not given keeps its field's default. Two
 * subcommands, `cmd` and `trace`, have arguments of their own; which one was used is recorded only
 * after the whole line has parsed. Two options are named `--socket`: the runner's own fills
 * `socket`, that of `cmd` fills `command.socket`.
 */
#include "CommandLine.h"

#include "Agent/CommandClient.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <chrono>

namespace Runner {

std::optional<int> CommandLine::parse(int argc, char** argv) {
   CLI::App app("zelk-agent-runner: hosts the ZelkTunnel agent on the stand-in platform");
   // No subcommand is a valid line, and more than one is refused, so `cmd` and `trace` are not
   // both true after a parse.
   app.require_subcommand(0, 1);
   app.add_option("--scenario", scenarioFile,
                  "scenario file (JSON); the embedded default if none");
   app.add_option("--agent-library", agentLibrary, "path of libZelkTunnelAgent.so");
   app.add_flag(
       "--serve", serve,
       "keep the agent running after the scenario and serve agent commands until "
       "SIGINT or SIGTERM");
   app.add_option("--socket", socket,
                  "agent command socket (default under the runtime directory)");
   app.add_flag(
       "--verbose", verbose,
       "also print the mount table, the chunk sizing, every entity published "
       "and the start of each boot stage and the objects of each creation stage");
   app.add_option("--journal", journalFile,
                  "write the creation journal after start-up to FILE, one JSON object "
                  "a line");

   CLI::App* cmdApp =
       app.add_subcommand(cmdSubcommand, "send one agent command to a serving runner");
   cmdApp->add_option("--socket", command.socket, "the serving runner's socket");
   // Positionals are filled in the order they are added, so TYPE must stay before COMMAND.
   cmdApp->add_option("TYPE", command.type, "command type, e.g. dumpState")->required();
   cmdApp->add_option("COMMAND", command.command, "command, e.g. DebugAgentState")
       ->required();
   cmdApp->add_option("--format", command.format, "output format of the answer")
       ->check(CLI::IsMember({"text", "json"}));
   // Left empty when not given, which keeps "no timeout asked for" distinct from any number.
   cmdApp->add_option(
       "--timeout", command.timeout,
       fmt::format("seconds to wait for the whole answer (else "
                   "ZELK_CMD_TIMEOUT, else {})",
                   std::chrono::duration<double>(Agent::commandClientTimeout).count()));

   CLI::App* traceApp =
       app.add_subcommand("trace", "print a ring-buffer trace file in order");
   traceApp->add_option("FILE", traceFile, "trace file, e.g. ZelkTunnel.wl")->required();

   try {
      app.parse(argc, argv);
   } catch (const CLI::ParseError& e) {
      // CLI11 reports the help as an exception too, with status 0; its various error codes all
      // become 2.
      return app.exit(e) == 0 ? 0 : 2;
   }
   cmd = cmdApp->parsed();
   trace = traceApp->parsed();
   return std::nullopt;
}

} // namespace Runner

#pragma once
// What the agent's creation pass made, read from the creation journal of the
// sibling stand-ins: one line per stage (the objects it created, the gates it
// skipped, the toggles it read), with --verbose the objects themselves.
#include <cstdio>
#include <string>
#include <vector>

namespace Siblings {
struct ScenarioHooks;
}

namespace Runner {

// The journal as JSON lines, in order; empty without the sibling stand-ins,
// which keep it.
std::vector<std::string> creationJournal(const Siblings::ScenarioHooks* hooks);

// Prints the summary of the pass from `journal`; a line that says so when
// the pass has not run.
void printCreationPass(std::FILE* out, const std::vector<std::string>& journal,
                       bool verbose);

// Writes `journal` to `path`, one JSON object a line; false with `error` set
// when the file cannot be written.
bool writeJournal(const std::string& path, const std::vector<std::string>& journal,
                  std::string& error);

} // namespace Runner

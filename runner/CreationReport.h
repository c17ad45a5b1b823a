#pragma once
// What the agent's creation pass made, read from the creation journal of the
// sibling stand-ins: one line per stage (the objects it created, the gates it
// skipped, the toggles it read), with --verbose the objects themselves.
#include "Siblings/Journal.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Siblings {
struct ScenarioHooks;
}

namespace Runner {

// The stages of the pass as the journal counted them; none without the
// sibling stand-ins, which keep it.
const std::vector<Siblings::Journal::Stage>&
creationStages(const Siblings::ScenarioHooks* hooks);

// Prints the summary of the pass; a line that says so when the pass has not
// run.
void printCreationPass(std::FILE* out,
                       const std::vector<Siblings::Journal::Stage>& stages, bool verbose);

// With `verbose`, how long the parts of the start the journal times took,
// one line each; nothing without the sibling stand-ins.
void printStartSpans(std::FILE* out, const Siblings::ScenarioHooks* hooks, bool verbose);

// Writes the journal to `path`, one JSON object a line (none without the
// sibling stand-ins); false with `error` set when the file cannot be
// written.
bool writeJournal(const std::string& path, const Siblings::ScenarioHooks* hooks,
                  std::string& error);

} // namespace Runner

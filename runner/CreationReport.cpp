/*
 * Turns what the sibling hooks recorded about the agent's start into printed lines and a journal
 * file. The stages are fetched first and then passed to the printer, while the spans and the
 * journal are read from the hooks directly. Null hooks are accepted throughout and count as
 * nothing recorded.
 */
#include "CreationReport.h"

#include "Siblings/ScenarioHooks.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace Runner {

namespace {

// Separates items by ", ": "a" and "b" give "a, b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
   std::string out;
   for (const auto& i : items) {
      out += (out.empty() ? "" : ", ") + i;
   }
   return out;
}

} // namespace

const std::vector<Siblings::Journal::Stage>&
creationStages(const Siblings::ScenarioHooks* hooks) {
   // Static because the function returns a reference, which must outlive the call.
   static const std::vector<Siblings::Journal::Stage> none;
   return hooks ? hooks->creationStages() : none;
}

void printCreationPass(std::FILE* out,
                       const std::vector<Siblings::Journal::Stage>& stages,
                       bool verbose) {
   if (stages.empty()) {
      fmt::print(out, "creation pass: not run\n");
      return;
   }
   // Each stage's line is built in pieces and ended once, e.g. "creation stage 2: 1 object
   // created; skipped x, y"; its members follow, indented.
   for (const auto& s : stages) {
      const std::string made = s.objects.size() == 1
                                   ? std::string("1 object created")
                                   : fmt::format("{} objects created", s.objects.size());
      // A stage still to come may run a step that is built (the last stage
      // offers the VRF-selection start): what that step made is said too.
      if (s.notBuilt) {
         fmt::print(out, "creation stage {}: {}", s.number,
                    Siblings::Journal::notBuiltNote);
         // A count of zero is left out here, whereas a built stage does print "0 objects created".
         if (!s.objects.empty()) {
            fmt::print(out, "; {}", made);
         }
      } else {
         fmt::print(out, "creation stage {}: {}", s.number, made);
      }
      if (!s.skipped.empty()) {
         fmt::print(out, "; skipped {}", joined(s.skipped));
      }
      if (!s.toggles.empty()) {
         fmt::print(out, "; toggles read: {}", joined(s.toggles));
      }
      fmt::print(out, "\n");
      for (const auto& m : s.members) {
         fmt::print(out, "  {}\n", m);
      }
      if (verbose) {
         for (const auto& o : s.objects) {
            fmt::print(out, "  #{} {}\n", o.number, o.type);
         }
      }
   }
}

void printStartSpans(std::FILE* out, const Siblings::ScenarioHooks* hooks, bool verbose) {
   if (!verbose || !hooks) {
      return;
   }
   for (const auto& s : hooks->startSpans()) {
      fmt::print(out, "start-up span {}: {:.3f} ms\n", s.what, s.seconds * 1e3);
   }
}

bool writeJournal(const std::string& path, const Siblings::ScenarioHooks* hooks,
                  std::string& error) {
   const std::vector<std::string> journal =
       hooks ? hooks->journal() : std::vector<std::string>{};
   // Truncating means an earlier journal at this path is replaced even when there are no lines to
   // write.
   std::ofstream file(path, std::ios::trunc);
   for (const auto& line : journal) {
      file << line << '\n';
   }
   // Output is buffered, so a write error may show only at the flush; the test after it also
   // catches a file that did not open, since writes to a failed stream do nothing.
   file.flush();
   if (!file) {
      error = errno ? std::strerror(errno) : "cannot be written";
      return false;
   }
   return true;
}

} // namespace Runner

#include "CreationReport.h"

#include "Siblings/ScenarioHooks.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <utility>

namespace Runner {

namespace {

// The notes the pass journals under its own name: "stage N", "skipped:
// GATE" and "end"; a stage whose steps are not built yet says so in the note
// right after its "stage N".
constexpr std::string_view passType = "Hardware::ZelkTunnel::AgentSm::doInitSms";
constexpr std::string_view stagePrefix = "stage ";
constexpr std::string_view skippedPrefix = "skipped: ";
constexpr std::string_view notBuiltNote = "not built yet";
// An object the pass builds that hosts others of its own says what it holds
// in a note of its type that begins so.
constexpr std::string_view membersPrefix = "members:";

struct Stage {
   int number = 0;
   bool notBuilt = false;
   std::vector<std::string> objects;
   std::vector<std::string> skipped;
   std::vector<std::string> toggles;
   std::vector<std::string> members;
};

std::string joined(const std::vector<std::string>& items) {
   std::string out;
   for (const auto& i : items) {
      out += (out.empty() ? "" : ", ") + i;
   }
   return out;
}

} // namespace

std::vector<std::string> creationJournal(const Siblings::ScenarioHooks* hooks) {
   return hooks ? hooks->journal() : std::vector<std::string>{};
}

void printCreationPass(std::FILE* out, const std::vector<std::string>& journal,
                       bool verbose) {
   std::vector<Stage> stages;
   bool inPass = false;
   bool stageJustBegun = false;
   for (const auto& line : journal) {
      const bool stageBegun = std::exchange(stageJustBegun, false);
      const auto j = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (!j.is_object()) {
         continue;
      }
      const std::string event = j.value("event", "");
      if (event == "note" && j.value("type", "") == passType) {
         const std::string note = j.value("note", "");
         if (note.rfind(stagePrefix, 0) == 0) {
            stages.emplace_back().number = std::atoi(note.c_str() + stagePrefix.size());
            inPass = true;
            stageJustBegun = true;
         } else if (note == "end") {
            inPass = false;
         } else if (inPass && stageBegun && note == notBuiltNote) {
            stages.back().notBuilt = true;
         } else if (inPass && note.rfind(skippedPrefix, 0) == 0) {
            stages.back().skipped.push_back(note.substr(skippedPrefix.size()));
         }
      } else if (inPass && event == "note" &&
                 j.value("note", "").rfind(membersPrefix, 0) == 0) {
         stages.back().members.push_back(fmt::format("{} #{} {}", j.value("type", ""),
                                                     j.value("object", 0u),
                                                     j.value("note", "")));
      } else if (inPass && event == "create") {
         stages.back().objects.push_back(
             fmt::format("#{} {}", j.value("object", 0u), j.value("type", "")));
      } else if (inPass && event == "toggle") {
         stages.back().toggles.push_back(
             fmt::format("{} ({}) {}", j.value("name", ""), j.value("file", ""),
                         j.value("on", false) ? "on" : "off"));
      }
   }
   if (stages.empty()) {
      fmt::print(out, "creation pass: not run\n");
      return;
   }
   for (const auto& s : stages) {
      const std::string made = s.objects.size() == 1
                                   ? std::string("1 object created")
                                   : fmt::format("{} objects created", s.objects.size());
      // A stage still to come may run a step that is built (the last stage
      // offers the VRF-selection start): what that step made is said too.
      if (s.notBuilt) {
         fmt::print(out, "creation stage {}: {}", s.number, notBuiltNote);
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
            fmt::print(out, "  {}\n", o);
         }
      }
   }
}

bool writeJournal(const std::string& path, const std::vector<std::string>& journal,
                  std::string& error) {
   std::ofstream file(path, std::ios::trunc);
   for (const auto& line : journal) {
      file << line << '\n';
   }
   file.flush();
   if (!file) {
      error = errno ? std::strerror(errno) : "cannot be written";
      return false;
   }
   return true;
}

} // namespace Runner

// The parsed command line as the front program hands it to the host: one
// argument per value, in the order `eachValue` lists them, so that the host
// reads plain values and parses nothing. Both programs compile this file.
#include "CommandLine.h"

#include <charconv>
#include <cstring>
#include <system_error>

namespace Runner {

namespace {

// The host's first argument when the front program started it.
constexpr char handedOnMark[] = "--handed-on-by-zelk-agent-runner";

// Every value of the line, once, in the order of the arguments.
template <class Line, class Visit>
void eachValue(Line& line, Visit&& visit) {
   visit(line.scenarioFile);
   visit(line.agentLibrary);
   visit(line.serve);
   visit(line.socket);
   visit(line.verbose);
   visit(line.journalFile);
   visit(line.cmd);
   visit(line.command.socket);
   visit(line.command.type);
   visit(line.command.command);
   visit(line.command.format);
   visit(line.command.timeout);
   visit(line.trace);
   visit(line.traceFile);
}

struct Writer {
   std::vector<std::string>& out;

   void operator()(const std::string& text) const { out.push_back(text); }
   void operator()(bool flag) const { out.emplace_back(flag ? "1" : "0"); }
   // The shortest text that reads back as the same number; empty when none.
   void operator()(const std::optional<double>& seconds) const {
      if (!seconds) {
         out.emplace_back();
         return;
      }
      char text[32];
      const auto [end, ec] = std::to_chars(text, text + sizeof text, *seconds);
      out.emplace_back(text, ec == std::errc() ? end : text);
   }
};

struct Reader {
   char** next;
   char** end;
   bool ok = true;

   const char* take() {
      if (next == end) {
         ok = false;
         return "";
      }
      return *next++;
   }
   void operator()(std::string& text) { text = take(); }
   void operator()(bool& flag) {
      const char* text = take();
      flag = std::strcmp(text, "1") == 0;
      ok = ok && (flag || std::strcmp(text, "0") == 0);
   }
   void operator()(std::optional<double>& seconds) {
      const char* text = take();
      seconds.reset();
      if (*text == '\0') {
         return;
      }
      double value = 0;
      const char* last = text + std::strlen(text);
      const auto [end_, ec] = std::from_chars(text, last, value);
      ok = ok && ec == std::errc() && end_ == last;
      seconds = value;
   }
};

} // namespace

std::vector<std::string> CommandLine::handedOn() const {
   std::vector<std::string> out{handedOnMark};
   eachValue(*this, Writer{out});
   return out;
}

bool CommandLine::readHandedOn(int argc, char** argv) {
   if (argc < 2 || std::strcmp(argv[1], handedOnMark) != 0) {
      return false;
   }
   Reader reader{argv + 2, argv + argc};
   eachValue(*this, reader);
   return reader.ok && reader.next == reader.end;
}

} // namespace Runner

#pragma once
// Log-message handles: the events an operator must see.
//
// A handle's format is printf-style ("Agent for %s will exit ...", the form
// catalogues are written in); a format with no '%' directive but with "{}"
// placeholders is taken as fmt-style. Either way the arguments are checked
// against the format when logging: a bad format or a mismatch never throws
// out of `log`, it logs the raw format followed by a note of what was wrong.
//
// Each logged message goes to stderr as "NAME: text" and to every live
// LogCapture. A handle with `seconds` above 0 is logged at most once per that
// many seconds (by the log clock); later calls within the interval are
// dropped.
#include "Orv/Clock.h"

#include <fmt/core.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Orv {

// Numbered as syslog numbers them; catalogues give severities as numbers.
enum class LogSeverity {
   Emergency = 0,
   Alert = 1,
   Critical = 2,
   Error = 3,
   Warning = 4,
   Notice = 5,
   Info = 6,
   Debug = 7,
};

std::string_view logSeverityName(LogSeverity s) noexcept;

// The standard recommended actions.
inline constexpr const char* NoActionRequired = "No action is required.";
inline constexpr const char* CallSupportIfPersists =
    "Contact your support representative if the problem persists.";
inline constexpr const char* ContactSupport = "Contact your support representative.";

struct LogHandle {
   std::string name;
   LogSeverity severity;
   std::string format;
   std::string explanation;
   std::string recommendedAction;
   Seconds seconds = 0;
   // Carried for the logging service; this platform does not interpret them.
   double factor = 1.0;
   unsigned reserved0 = 0;
   unsigned reserved1 = 0;
};

// An ordered catalogue of handles. A handle whose name is already present
// takes the earlier one's place.
class LogCatalogue {
public:
   void handleIs(const LogHandle* h);
   std::vector<const LogHandle*> handles() const { return handles_; }
   const LogHandle* handle(std::string_view name) const;
   std::size_t size() const noexcept { return handles_.size(); }

private:
   std::vector<const LogHandle*> handles_;
};

// The clock that spaces out messages of handles with a minimum interval. The
// event loop sets its own; until then a monotonic clock is used. An empty
// function restores that default.
void logClockIs(std::function<Seconds()> now);

namespace LogDetail {
// Formats `format` with the arguments, printf-style or fmt-style; on any
// failure, the raw format plus a note. The printf side lives in the source,
// so that a caller compiles only fmt's argument capture.
std::string render(const std::string& format, fmt::format_args args);
void emit(const LogHandle& h, std::string_view text);
bool due(const LogHandle& h);
} // namespace LogDetail

template <class... A>
void log(const LogHandle& h, A&&... args) {
   if (!LogDetail::due(h)) {
      return;
   }
   std::string text;
   try {
      text = LogDetail::render(h.format, fmt::make_format_args(args...));
   } catch (...) {
      text = h.format + " [log: cannot format arguments]";
   }
   LogDetail::emit(h, text);
}

// While alive, collects every message logged, in order.
class LogCapture {
public:
   struct Line {
      std::string name;
      LogSeverity severity;
      std::string text;
   };

   LogCapture();
   ~LogCapture();
   LogCapture(const LogCapture&) = delete;
   LogCapture& operator=(const LogCapture&) = delete;

   const std::vector<Line>& lines() const noexcept { return lines_; }

private:
   friend void LogDetail::emit(const LogHandle&, std::string_view);
   std::vector<Line> lines_;
};

} // namespace Orv

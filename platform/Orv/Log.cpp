/*
 * Renders log messages, limits how often a handle may log, and writes each line to stderr and to
 * the live captures. due() tells whether a handle may log now, render() makes the text and emit()
 * hands it out. The captures, the clock and the last-logged times share one process-wide state
 * behind one mutex. A clock set with logClockIs() runs with that mutex held, so it must not log or
 * call back into these functions.
 */
#include "Orv/Log.h"

#include "Orv/Errors.h"

#include <fmt/args.h>
#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <type_traits>

namespace Orv {

namespace {

struct LogState {
   std::mutex mutex;
   std::vector<LogCapture*> captures;
   std::function<Seconds()> clock;
   // When each rate-limited handle was last let through.
   std::map<const LogHandle*, Seconds> lastLogged;
};

// Leaked on purpose: handles in other libraries' statics may log while this
// library's statics are destroyed at exit.
LogState& state() {
   static LogState* s = new LogState;
   return *s;
}

// The steady clock keeps a change of the wall-clock time from opening or stretching a rate limit.
Seconds monotonicNow() {
   return std::chrono::duration<Seconds>(
              std::chrono::steady_clock::now().time_since_epoch())
       .count();
}

} // namespace

std::string_view logSeverityName(LogSeverity s) noexcept {
   switch (s) {
   case LogSeverity::Emergency:
      return "EMERG";
   case LogSeverity::Alert:
      return "ALERT";
   case LogSeverity::Critical:
      return "CRIT";
   case LogSeverity::Error:
      return "ERR";
   case LogSeverity::Warning:
      return "WARNING";
   case LogSeverity::Notice:
      return "NOTICE";
   case LogSeverity::Info:
      return "INFO";
   case LogSeverity::Debug:
      return "DEBUG";
   }
   return "UNKNOWN";
}

void LogCatalogue::handleIs(const LogHandle* h) {
   if (!h) {
      throwMutatorArgNullPointerException("handle", "Orv::LogCatalogue");
   }
   auto it = std::find_if(handles_.begin(), handles_.end(),
                          [h](const LogHandle* e) { return e->name == h->name; });
   // A handle with a known name takes the earlier one's place, so names stay unique. Only the
   // pointer is kept, and lookups read through it, so a handle must live as long as it is listed.
   if (it != handles_.end()) {
      *it = h;
   } else {
      handles_.push_back(h);
   }
}

const LogHandle* LogCatalogue::handle(std::string_view name) const {
   auto it = std::find_if(handles_.begin(), handles_.end(),
                          [name](const LogHandle* e) { return e->name == name; });
   return it == handles_.end() ? nullptr : *it;
}

void logClockIs(std::function<Seconds()> now) {
   LogState& s = state();
   std::lock_guard lock(s.mutex);
   s.clock = std::move(now);
   // Times of one clock mean nothing on another.
   s.lastLogged.clear();
}

namespace LogDetail {

namespace {

// The printf form of captured arguments: the built-in kinds as they are, any
// other (a type with its own formatter, a 128-bit number) as its fmt text.
fmt::dynamic_format_arg_store<fmt::printf_context> printfArgsOf(fmt::format_args args) {
   fmt::dynamic_format_arg_store<fmt::printf_context> out;
   // The argument count is not asked for: get() gives an empty argument past the last one, which
   // ends the loop.
   for (int i = 0;; ++i) {
      const auto arg = args.get(i);
      if (!arg) {
         break;
      }
      fmt::visit_format_arg(
          [&](auto v) {
             using V = decltype(v);
             if constexpr (std::is_arithmetic_v<V> || std::is_same_v<V, const char*> ||
                           std::is_same_v<V, fmt::string_view> ||
                           std::is_same_v<V, const void*>) {
                out.push_back(v);
             } else {
                out.push_back(fmt::vformat("{}", fmt::format_args(&arg, 1)));
             }
          },
          arg);
   }
   return out;
}

} // namespace

std::string render(const std::string& format, fmt::format_args fmtArgs) {
   try {
      // '%' is looked for first, so a format with both "%d" and braces is read as printf and its
      // braces are printed as they stand. With neither, the arguments are ignored.
      if (format.find('%') != std::string::npos) {
         return fmt::vsprintf(fmt::string_view(format), printfArgsOf(fmtArgs));
      }
      if (format.find('{') != std::string::npos ||
          format.find('}') != std::string::npos) {
         return fmt::vformat(format, fmtArgs);
      }
      return format;
   } catch (const std::exception& e) {
      // A format that does not fit its arguments still gives a line, the raw format and the
      // reason, instead of throwing into the code that logs.
      return fmt::format("{} [log: cannot format arguments: {}]", format, e.what());
   }
}

// An interval of zero or less means no limit. With 5 seconds and a line let through at 10, a call
// at 12 is refused, and one at 15 passes and moves the start to 15. A refused call does not move
// it.
bool due(const LogHandle& h) {
   if (!(h.seconds > 0)) {
      return true;
   }
   LogState& s = state();
   std::lock_guard lock(s.mutex);
   const Seconds now = s.clock ? s.clock() : monotonicNow();
   // The key is the handle's address, so two handles of one name are limited apart. A first call
   // stores its time here and passes.
   auto [it, first] = s.lastLogged.try_emplace(&h, now);
   if (first) {
      return true;
   }
   if (now - it->second < h.seconds) {
      return false;
   }
   it->second = now;
   return true;
}

void emit(const LogHandle& h, std::string_view text) {
   LogState& s = state();
   std::lock_guard lock(s.mutex);
   // One lock covers the captures and stderr, so lines from several threads come in the same order
   // in both.
   for (LogCapture* c : s.captures) {
      c->lines_.push_back({h.name, h.severity, std::string(text)});
   }
   fmt::print(stderr, "{}: {}\n", h.name, text);
   std::fflush(stderr);
}

} // namespace LogDetail

LogCapture::LogCapture() {
   LogState& s = state();
   std::lock_guard lock(s.mutex);
   s.captures.push_back(this);
}

// Takes the mutex emit() holds while it appends, so once this is done no thread can write to the
// dying capture.
LogCapture::~LogCapture() {
   LogState& s = state();
   std::lock_guard lock(s.mutex);
   s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), this),
                    s.captures.end());
}

} // namespace Orv

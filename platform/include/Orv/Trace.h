#pragma once
// Trace handles: named diagnostic channels with numeric levels 0 to 9.
//
// Every level of every handle is enabled until `traceLevelIs` narrows it, so a
// test's TraceCapture sees all lines without setting anything up. A line is
// formatted only when its level is enabled and some sink would receive it:
//   - a live TraceCapture that takes its handle and level (one made without
//     a list takes every line);
//   - stderr, as "HANDLE[level]: text", only while the environment variable
//     ZELK_TRACE_STDERR is set to a value other than "" or "0", so tests and
//     the runner stay quiet by default.
// Handles of the same name share one level setting, whichever unit made them.
// The ring-buffer trace file is a channel of its own: a line lands there only
// when it is traced with traceBoth, or written with Wisplog directly, so no
// line lands there twice.
#include "Wisplog/Wisplog.h"

#include "Velto/Format.h"

#include <fmt/core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Orv {

constexpr int traceLevelMin = 0;
constexpr int traceLevelMax = 9;

// A set of levels, one bit per level.
using TraceLevels = std::uint16_t;
constexpr TraceLevels traceLevelsAll = 0x3ff;
constexpr TraceLevels traceLevels(std::initializer_list<int> levels) noexcept {
   TraceLevels mask = 0;
   for (int level : levels) {
      if (level >= traceLevelMin && level <= traceLevelMax) {
         mask = static_cast<TraceLevels>(mask | (1u << level));
      }
   }
   return mask;
}

namespace TraceDetail {
// The per-name state shared by all handles of one name; never freed, so a
// handle in a static of an unloaded unit never dangles into the registry.
struct Channel {
   std::string name;
   std::atomic<TraceLevels> levels{traceLevelsAll};
   // The levels of this name some live capture takes, kept up to date as
   // captures come and go, so a line nobody takes costs one more load.
   std::atomic<TraceLevels> captured{0};
};
Channel& channel(std::string_view name);
bool stderrWanted() noexcept;
void emit(const Channel& c, int level, std::string_view text);
} // namespace TraceDetail

class TraceHandle {
public:
   explicit TraceHandle(std::string name);
   TraceHandle(const TraceHandle&) = delete;
   TraceHandle& operator=(const TraceHandle&) = delete;

   const std::string& name() const noexcept { return channel_->name; }

   bool enabled(int level) const noexcept {
      return level >= traceLevelMin && level <= traceLevelMax &&
             (channel_->levels.load(std::memory_order_relaxed) & (1u << level)) != 0;
   }

   // Whether a line at `level` would be formatted: it is enabled and some
   // sink takes it.
   bool heard(int level) const noexcept {
      return enabled(level) &&
             ((channel_->captured.load(std::memory_order_relaxed) & (1u << level)) != 0 ||
              TraceDetail::stderrWanted());
   }

   template <class... A>
   void trace(int level, fmt::format_string<A...> f, A&&... a) {
      if (!heard(level)) {
         return;
      }
      Velto::withFormatted(
          [this, level](std::string_view line) {
             TraceDetail::emit(*channel_, level, line);
          },
          f, std::forward<A>(a)...);
   }

   // For text that arrived from elsewhere (a client, a peer): written as it
   // stands, braces and all.
   void traceText(int level, std::string_view text) {
      if (heard(level)) {
         TraceDetail::emit(*channel_, level, text);
      }
   }

   // A line that is also kept in the ring-buffer trace file, as one message
   // of the same text at `ringLevel`. The file takes it whenever that level
   // has a ring, whatever this handle's levels say: the file is what is left
   // to read after a crash, when nobody had the text channel turned up.
   template <class... A>
   void traceBoth(int level, int ringLevel, fmt::format_string<A...> f, A&&... a) {
      const bool text = heard(level);
      const bool ring = Wisplog::levelOn(ringLevel);
      if (!text && !ring) {
         return;
      }
      Velto::withFormatted(
          [&](std::string_view line) {
             if (text) {
                TraceDetail::emit(*channel_, level, line);
             }
             if (ring) {
                Wisplog::messageText(ringLevel, line);
             }
          },
          f, std::forward<A>(a)...);
   }

   // The process-wide handle of that name, created on first use.
   static TraceHandle& named(std::string_view name);

private:
   TraceDetail::Channel* channel_;
};

// Enables levels 0..maxLevel of every handle of that name and disables the
// rest; a negative maxLevel silences the handle. Applies to handles made later
// under that name too.
void traceLevelIs(std::string_view handleName, int maxLevel);

// While alive, collects the trace lines it takes, in order: every line of
// every handle, or those of the handles and levels it lists. Captures may
// nest; each sees the lines it takes emitted during its life.
class TraceCapture {
public:
   struct Line {
      std::string handle;
      int level;
      std::string text;
   };
   struct Taken {
      std::string_view handle;
      TraceLevels levels = traceLevelsAll;
   };

   TraceCapture();
   explicit TraceCapture(std::initializer_list<Taken> taken);
   ~TraceCapture();
   TraceCapture(const TraceCapture&) = delete;
   TraceCapture& operator=(const TraceCapture&) = delete;

   // Not to be read while another thread is still tracing.
   const std::vector<Line>& lines() const noexcept { return lines_; }
   bool contains(std::string_view text) const;
   std::size_t count(std::string_view text) const;
   void clear();

private:
   friend void TraceDetail::emit(const TraceDetail::Channel&, int, std::string_view);
   bool takes(const TraceDetail::Channel& c, int level) const noexcept;
   // Sets each channel's `captured` from the live captures.
   static void recount();
   bool all_ = true;
   std::vector<std::pair<TraceDetail::Channel*, TraceLevels>> taken_;
   std::vector<Line> lines_;
};

} // namespace Orv

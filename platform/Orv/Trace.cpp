#include "Orv/Trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace Orv {

namespace {

struct Registry {
   std::mutex mutex;
   std::map<std::string, std::unique_ptr<TraceDetail::Channel>, std::less<>> channels;
   std::map<std::string, std::unique_ptr<TraceHandle>, std::less<>> handles;
};

// Leaked on purpose: handles living in other libraries' statics may trace
// while this library's statics are being destroyed at exit.
Registry& registry() {
   static Registry* r = new Registry;
   return *r;
}

std::mutex& sinkMutex() {
   static std::mutex* m = new std::mutex;
   return *m;
}

std::vector<TraceCapture*>& captures() {
   static auto* c = new std::vector<TraceCapture*>;
   return *c;
}

// The captures that take every line; guarded by sinkMutex.
int capturesOfAll = 0;

// Takes sinkMutex after the registry's, as every path that holds both does.
TraceDetail::Channel& channelLocked(Registry& r, std::string_view name) {
   auto it = r.channels.find(name);
   if (it == r.channels.end()) {
      auto c = std::make_unique<TraceDetail::Channel>();
      c->name = std::string(name);
      {
         std::lock_guard lock(sinkMutex());
         // A capture that lists handles made their channels when it began.
         c->captured.store(capturesOfAll > 0 ? traceLevelsAll : 0,
                           std::memory_order_relaxed);
      }
      it = r.channels.emplace(std::string(name), std::move(c)).first;
   }
   return *it->second;
}

} // namespace

namespace TraceDetail {

Channel& channel(std::string_view name) {
   Registry& r = registry();
   std::lock_guard lock(r.mutex);
   return channelLocked(r, name);
}

// Read at each line rather than once, so a test or a debugging session can
// turn it on at any point.
bool stderrWanted() noexcept {
   const char* v = std::getenv("ZELK_TRACE_STDERR");
   return v && *v && std::string_view(v) != "0";
}

void emit(const Channel& c, int level, std::string_view text) {
   {
      std::lock_guard lock(sinkMutex());
      for (TraceCapture* cap : captures()) {
         if (cap->takes(c, level)) {
            cap->lines_.push_back({c.name, level, std::string(text)});
         }
      }
   }
   if (stderrWanted()) {
      fmt::print(stderr, "{}[{}]: {}\n", c.name, level, text);
   }
}

} // namespace TraceDetail

TraceHandle::TraceHandle(std::string name)
    : channel_(&TraceDetail::channel(name)) {}

TraceHandle& TraceHandle::named(std::string_view name) {
   Registry& r = registry();
   {
      std::lock_guard lock(r.mutex);
      auto it = r.handles.find(name);
      if (it != r.handles.end()) {
         return *it->second;
      }
   }
   // Built outside the lock: the constructor takes it to find the channel.
   auto h = std::make_unique<TraceHandle>(std::string(name));
   std::lock_guard lock(r.mutex);
   auto [it, inserted] = r.handles.emplace(std::string(name), std::move(h));
   (void)inserted;
   return *it->second;
}

void traceLevelIs(std::string_view handleName, int maxLevel) {
   std::uint16_t mask = 0;
   if (maxLevel >= traceLevelMin) {
      int top = std::min(maxLevel, traceLevelMax);
      mask = static_cast<std::uint16_t>((1u << (top + 1)) - 1);
   }
   TraceDetail::channel(handleName).levels.store(mask, std::memory_order_relaxed);
}

TraceCapture::TraceCapture() {
   Registry& r = registry();
   std::lock_guard lock(r.mutex);
   std::lock_guard sinks(sinkMutex());
   captures().push_back(this);
   ++capturesOfAll;
   recount();
}

TraceCapture::TraceCapture(std::initializer_list<Taken> taken)
    : all_(false) {
   Registry& r = registry();
   std::lock_guard lock(r.mutex);
   for (const Taken& t : taken) {
      taken_.emplace_back(&channelLocked(r, t.handle), t.levels);
   }
   std::lock_guard sinks(sinkMutex());
   captures().push_back(this);
   recount();
}

TraceCapture::~TraceCapture() {
   Registry& r = registry();
   std::lock_guard lock(r.mutex);
   std::lock_guard sinks(sinkMutex());
   auto& c = captures();
   c.erase(std::remove(c.begin(), c.end(), this), c.end());
   if (all_) {
      --capturesOfAll;
   }
   recount();
}

// Called with the registry's lock and sinkMutex held.
void TraceCapture::recount() {
   const TraceLevels base = capturesOfAll > 0 ? traceLevelsAll : 0;
   for (auto& [name, channel] : registry().channels) {
      channel->captured.store(base, std::memory_order_relaxed);
   }
   if (base == traceLevelsAll) {
      return;
   }
   for (const TraceCapture* cap : captures()) {
      for (const auto& [channel, levels] : cap->taken_) {
         auto& captured = channel->captured;
         captured.store(
             static_cast<TraceLevels>(captured.load(std::memory_order_relaxed) | levels),
             std::memory_order_relaxed);
      }
   }
}

bool TraceCapture::takes(const TraceDetail::Channel& c, int level) const noexcept {
   if (all_) {
      return true;
   }
   for (const auto& [channel, levels] : taken_) {
      if (channel == &c && (levels & (1u << level)) != 0) {
         return true;
      }
   }
   return false;
}

bool TraceCapture::contains(std::string_view text) const {
   return count(text) != 0;
}

std::size_t TraceCapture::count(std::string_view text) const {
   return static_cast<std::size_t>(
       std::count_if(lines_.begin(), lines_.end(), [text](const Line& l) {
          return l.text.find(text) != std::string::npos;
       }));
}

void TraceCapture::clear() {
   std::lock_guard lock(sinkMutex());
   lines_.clear();
}

} // namespace Orv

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

std::atomic<int> captureCount{0};

// Read at each line rather than once, so a test or a debugging session can
// turn it on at any point.
bool stderrWanted() noexcept {
   const char* v = std::getenv("ZELK_TRACE_STDERR");
   return v && *v && std::string_view(v) != "0";
}

TraceDetail::Channel& channelLocked(Registry& r, std::string_view name) {
   auto it = r.channels.find(name);
   if (it == r.channels.end()) {
      auto c = std::make_unique<TraceDetail::Channel>();
      c->name = std::string(name);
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

bool anySink() noexcept {
   return captureCount.load(std::memory_order_relaxed) > 0 || stderrWanted();
}

void emit(const Channel& c, int level, std::string_view text) {
   {
      std::lock_guard lock(sinkMutex());
      for (TraceCapture* cap : captures()) {
         cap->lines_.push_back({c.name, level, std::string(text)});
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
   std::lock_guard lock(sinkMutex());
   captures().push_back(this);
   captureCount.fetch_add(1, std::memory_order_relaxed);
}

TraceCapture::~TraceCapture() {
   std::lock_guard lock(sinkMutex());
   auto& c = captures();
   c.erase(std::remove(c.begin(), c.end(), this), c.end());
   captureCount.fetch_sub(1, std::memory_order_relaxed);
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

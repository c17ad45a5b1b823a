// The agent's start as the runner hosts it with the default scenario, its
// chunk file already there from an earlier start (so it is reopened, not
// made): loading the library, creating the agent by its type name, its
// initialisation, the state database's entities, the mounts completing and
// the boot stages. The baseline is opening and mapping that same chunk file.
// Each is measured in a process of its own, forked for the iteration, since
// a process loads the agent library once; both see the same fresh process.
// The platform library is loaded before, as in the runner; the sibling
// library is loaded with the agent unless this program already holds it
// (the counter siblings_preloaded says which).
#include "HostStart.h"
#include "Mirvane/Mirvane.h"
#include "Scenario.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>

namespace {

using Bench::Clock;
using Bench::seconds;

// What a measuring child sends back: its figures, or that it failed.
struct Figures {
   double total = 0.0;
   double load = 0.0;
   bool ok = false;
   bool reopened = false;
};

Figures agentStart(const Runner::Scenario& scenario) {
   // The library's load ends where the host start begins on the scenario.
   struct LoadTime : Runner::StartObserver {
      void loaded() override { at = Clock::now(); }
      Clock::time_point at;
   } load;
   Figures f;
   const auto t0 = Clock::now();
   Runner::HostedAgent hosted;
   try {
      hosted = Runner::hostStart(scenario, {.agentLibrary = ZELK_AGENT_LIBRARY}, load);
   } catch (const Runner::HostStartError&) {
      return f;
   }
   const auto t1 = Clock::now();

   f.total = seconds(t0, t1);
   f.load = seconds(t0, load.at);
   f.ok = hosted.booted;
   for (const auto* m : Mirvane::MirvaneManagerBase::managers()) {
      for (const auto& c : m->chunks()) {
         f.reopened = c->origin() == Mirvane::ChunkOrigin::reopened && c->ready();
      }
   }
   return f;
}

Figures openAndMap(const std::string& path) {
   Figures f;
   const auto t0 = Clock::now();
   const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
   if (fd < 0) {
      return f;
   }
   struct stat st {};
   void* p = MAP_FAILED;
   if (::fstat(fd, &st) == 0) {
      p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE,
                 MAP_SHARED, fd, 0);
   }
   const auto t1 = Clock::now();
   ::close(fd);
   f.total = seconds(t0, t1);
   f.ok = p != MAP_FAILED;
   f.reopened = true;
   return f;
}

// Runs `measure` in a forked child and returns what it measured.
template <typename Measure>
Figures inChild(Measure&& measure) {
   int fds[2];
   if (::pipe(fds) != 0) {
      return {};
   }
   const pid_t pid = ::fork();
   if (pid == 0) {
      ::close(fds[0]);
      const Figures f = measure();
      const bool sent = ::write(fds[1], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
      // No destructors, no exit handlers: the parent owns everything else.
      ::_exit(sent ? 0 : 1);
   }
   ::close(fds[1]);
   Figures f;
   if (pid < 0 || ::read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) {
      f = {};
   }
   ::close(fds[0]);
   int status = 0;
   if (pid > 0) {
      ::waitpid(pid, &status, 0);
   }
   return f;
}

void BM_AgentStartReopeningChunk(benchmark::State& state) {
   namespace fs = std::filesystem;
   std::string dir = (fs::temp_directory_path() / "zelk-bench-startup-XXXXXX").string();
   if (!::mkdtemp(dir.data())) {
      state.SkipWithError("cannot make a directory for the chunk");
      return;
   }
   ::setenv("ZELK_CHUNK_DIR", dir.c_str(), 1);
   ::setenv("WISPLOGDIR", dir.c_str(), 1);
   ::unsetenv("FORCE_MIRVANE_MEM_NOT_READY");
   const Runner::Scenario scenario = Runner::scenarioDefault();
   const std::string chunk = fmt::format("{}/mirvane-{}-{}-{}", dir, scenario.agentName,
                                         scenario.cellId, scenario.agentName);

   // The first start makes the chunk file; every measured one reopens it.
   const Figures first = inChild([&] { return agentStart(scenario); });
   if (!first.ok || !fs::exists(chunk)) {
      state.SkipWithError("the agent did not start, or made no chunk file");
   }

   const bool siblingsPreloaded =
       dlopen("libZelkSiblings.so", RTLD_NOW | RTLD_NOLOAD) != nullptr;

   double startSeconds = 0.0;
   double loadSeconds = 0.0;
   double mapSeconds = 0.0;
   for (auto _ : state) {
      const Figures start = inChild([&] { return agentStart(scenario); });
      const Figures map = inChild([&] { return openAndMap(chunk); });
      if (!start.ok || !start.reopened || !map.ok) {
         state.SkipWithError("the agent did not start reopening its chunk");
         break;
      }
      startSeconds += start.total;
      loadSeconds += start.load;
      mapSeconds += map.total;
      state.SetIterationTime(start.total);
   }

   const double n = static_cast<double>(state.iterations());
   if (n > 0) {
      state.counters["start_us"] = startSeconds / n * 1e6;
      state.counters["library_load_us"] = loadSeconds / n * 1e6;
      state.counters["open_map_us"] = mapSeconds / n * 1e6;
      state.counters["ratio"] = mapSeconds > 0.0 ? startSeconds / mapSeconds : 0.0;
   }
   state.counters["siblings_preloaded"] = siblingsPreloaded ? 1 : 0;
   std::error_code ec;
   fs::remove_all(dir, ec);
}

BENCHMARK(BM_AgentStartReopeningChunk)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

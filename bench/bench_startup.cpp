// The runner's start on the default scenario, its chunk file already there
// from an earlier start (so it is reopened, not made), as a person runs it.
//
// BM_RunnerProcess: the whole process (exec, the loader, the scenario, the
// agent's start, the summary, the exit) beside the C baseline of what any
// such program cannot do without (exec, open, fstat and map of the same chunk
// file, dlopen of a library with nothing in it), wall and CPU time, and the
// runner's peak resident memory.
//
// BM_RunnerStartSpan: the in-process span the runner itself reports ("start-up
// complete in", from loading the agent to its last boot stage) beside that of
// an earlier build of the runner, ZELK_BENCH_EARLIER_RUNNER (with the agent
// library of its build beside it), started alternately in the same
// iterations.
//
// BM_StartupSpans/<scenario>: for each shipped scenario, the two spans the
// agent times in the same start (the runner prints them with --verbose): its
// command rings and table shadows, and the creation pass, with the pass's
// share of the shadows' cost.
#include "BenchSupport.h"
#include "Siblings/Journal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bench::Clock;
using Bench::seconds;

struct Run {
   bool ok = false;
   double wall = 0.0;
   double cpu = 0.0;
   long peakKib = 0;
   std::string out;
};

double cpuSeconds(const rusage& ru) {
   const auto s = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
   };
   return s(ru.ru_utime) + s(ru.ru_stime);
}

// Runs `argv` with the chunk and trace directory `dir`, its standard output
// read through a pipe and its errors dropped.
Run run(const std::vector<std::string>& argv, const std::string& dir) {
   Run r;
   int fds[2];
   if (::pipe(fds) != 0) {
      return r;
   }
   std::vector<char*> args;
   for (const auto& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
   }
   args.push_back(nullptr);
   const auto t0 = Clock::now();
   const pid_t pid = ::fork();
   if (pid == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      if (std::FILE* null = std::freopen("/dev/null", "w", stderr); !null) {
         ::_exit(126);
      }
      ::setenv("ZELK_CHUNK_DIR", dir.c_str(), 1);
      ::setenv("WISPLOGDIR", dir.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
      ::unsetenv("FORCE_MIRVANE_MEM_NOT_READY");
      ::execv(args[0], args.data());
      ::_exit(127);
   }
   ::close(fds[1]);
   char buf[4096];
   for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) {
         continue;
      }
      if (n < 0) {
         break;
      }
      r.out.append(buf, static_cast<std::size_t>(n));
   }
   ::close(fds[0]);
   int status = 0;
   rusage ru{};
   if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid) {
      return r;
   }
   r.wall = seconds(t0, Clock::now());
   r.cpu = cpuSeconds(ru);
   r.peakKib = ru.ru_maxrss;
   r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
   return r;
}

// What the runner reports as its start-up span, in seconds.
std::optional<double> startSpan(const std::string& out) {
   constexpr std::string_view line = "start-up complete in ";
   const auto at = out.find(line);
   if (at == std::string::npos) {
      return std::nullopt;
   }
   return std::strtod(out.c_str() + at + line.size(), nullptr) * 1e-3;
}

bool reopened(const Run& r) {
   return r.ok && r.out.find("(reopened") != std::string::npos && startSpan(r.out);
}

// A span the runner printed with --verbose, in seconds.
std::optional<double> printedSpan(const std::string& out, std::string_view what) {
   const std::string line = "start-up span " + std::string(what) + ": ";
   const auto at = out.find(line);
   if (at == std::string::npos) {
      return std::nullopt;
   }
   return std::strtod(out.c_str() + at + line.size(), nullptr) * 1e-3;
}

// A runner build: the program and its agent library, started on a scenario
// (its embedded default when none is given) in a chunk directory of its own.
struct Runner {
   Runner(std::string program, std::string library, std::string_view what,
          std::vector<std::string> options = {})
       : argv{std::move(program), "--agent-library", std::move(library)}
       , dir(what) {
      argv.insert(argv.end(), options.begin(), options.end());
   }
   Run start() const { return run(argv, dir.path); }
   // The first start makes the chunk file, which every later one reopens.
   bool ready() const { return !dir.path.empty() && start().ok && reopened(start()); }
   std::string chunkFile() const {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir.path, ec)) {
         const std::string name = e.path().filename().string();
         if (name.starts_with("mirvane-") && !name.ends_with(".lock")) {
            return e.path().string();
         }
      }
      return {};
   }
   std::vector<std::string> argv;
   Bench::ChunkDir dir;
};

void BM_RunnerProcess(benchmark::State& state) {
   const Runner runner(ZELK_RUNNER_PATH, ZELK_AGENT_LIBRARY, "startup-process");
   if (!runner.ready()) {
      state.SkipWithError("the runner did not start reopening its chunk");
      return;
   }
   const std::vector<std::string> baseline{ZELK_STARTUP_BASELINE_PATH, runner.chunkFile(),
                                           ZELK_TRIVIAL_LIBRARY};
   double wall = 0.0;
   double cpu = 0.0;
   double baseWall = 0.0;
   double baseCpu = 0.0;
   long peakKib = 0;
   long basePeakKib = 0;
   for (auto _ : state) {
      const Run r = runner.start();
      const Run b = run(baseline, runner.dir.path);
      if (!reopened(r) || !b.ok) {
         state.SkipWithError("the runner or its baseline did not start");
         break;
      }
      wall += r.wall;
      cpu += r.cpu;
      baseWall += b.wall;
      baseCpu += b.cpu;
      peakKib = std::max(peakKib, r.peakKib);
      basePeakKib = std::max(basePeakKib, b.peakKib);
      state.SetIterationTime(r.wall);
   }
   const double n = static_cast<double>(state.iterations());
   if (n > 0 && baseWall > 0.0) {
      state.counters["runner_ms"] = wall / n * 1e3;
      state.counters["baseline_ms"] = baseWall / n * 1e3;
      state.counters["wall_ratio"] = wall / baseWall;
      state.counters["cpu_ratio"] = baseCpu > 0.0 ? cpu / baseCpu : 0.0;
      // A child's peak counts this program's pages it was forked with, so the
      // baseline's peak is the floor under the runner's.
      state.counters["peak_rss_mib"] = static_cast<double>(peakKib) / 1024.0;
      state.counters["baseline_peak_rss_mib"] = static_cast<double>(basePeakKib) / 1024.0;
   }
}

void BM_RunnerStartSpan(benchmark::State& state) {
   const Runner runner(ZELK_RUNNER_PATH, ZELK_AGENT_LIBRARY, "startup-span");
   if (!runner.ready()) {
      state.SkipWithError("the runner did not start reopening its chunk");
      return;
   }
   std::optional<Runner> earlier;
   if (const char* program = std::getenv("ZELK_BENCH_EARLIER_RUNNER");
       program && *program) {
      const fs::path lib =
          fs::path(program).parent_path().parent_path() / "lib" / "libZelkTunnelAgent.so";
      earlier.emplace(program, lib.string(), "startup-span-earlier");
      if (!earlier->ready()) {
         state.SkipWithError("the earlier runner did not start reopening its chunk");
         return;
      }
   } else {
      state.SetLabel("no ZELK_BENCH_EARLIER_RUNNER: no earlier build beside");
   }
   double span = 0.0;
   double earlierSpan = 0.0;
   for (auto _ : state) {
      const Run r = runner.start();
      const Run e = earlier ? earlier->start() : Run{};
      if (!reopened(r) || (earlier && !reopened(e))) {
         state.SkipWithError("a runner did not start reopening its chunk");
         break;
      }
      span += *startSpan(r.out);
      earlierSpan += earlier ? *startSpan(e.out) : 0.0;
      state.SetIterationTime(*startSpan(r.out));
   }
   const double n = static_cast<double>(state.iterations());
   if (n > 0) {
      state.counters["span_ms"] = span / n * 1e3;
      if (earlier && earlierSpan > 0.0) {
         state.counters["earlier_span_ms"] = earlierSpan / n * 1e3;
         state.counters["ratio"] = span / earlierSpan;
      }
   }
}

void BM_StartupSpans(benchmark::State& state, const std::string& scenario) {
   const Runner runner(ZELK_RUNNER_PATH, ZELK_AGENT_LIBRARY,
                       "startup-spans-" + fs::path(scenario).stem().string(),
                       {"--verbose", "--scenario", scenario});
   if (!runner.ready()) {
      state.SkipWithError("the runner did not start reopening its chunk");
      return;
   }
   using Siblings::Journal;
   double shadows = 0.0;
   double pass = 0.0;
   for (auto _ : state) {
      const Run r = runner.start();
      const auto s = printedSpan(r.out, Journal::shadowsSpan);
      const auto p = printedSpan(r.out, Journal::passSpan);
      if (!reopened(r) || !s || !p) {
         state.SkipWithError("the runner did not report both spans of a reopened start");
         break;
      }
      shadows += *s;
      pass += *p;
      state.SetIterationTime(*s + *p);
   }
   const double n = static_cast<double>(state.iterations());
   if (n > 0 && shadows > 0.0) {
      state.counters["shadows_ms"] = shadows / n * 1e3;
      state.counters["pass_ms"] = pass / n * 1e3;
      state.counters["pass_to_shadows"] = pass / shadows;
   }
}

// One run per shipped scenario; each start is a whole process, so a few
// starts give the figure.
const bool startupSpansRegistered = [] {
   std::vector<std::string> scenarios;
   std::error_code ec;
   for (const auto& e : fs::directory_iterator(ZELK_SCENARIO_DIR, ec)) {
      if (e.path().extension() == ".json") {
         scenarios.push_back(e.path().string());
      }
   }
   std::sort(scenarios.begin(), scenarios.end());
   for (const auto& scenario : scenarios) {
      benchmark::RegisterBenchmark(
          ("BM_StartupSpans/" + fs::path(scenario).stem().string()).c_str(),
          BM_StartupSpans, scenario)
          ->UseManualTime()
          ->Iterations(20)
          ->Unit(benchmark::kMillisecond);
   }
   return true;
}();

BENCHMARK(BM_RunnerProcess)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunnerStartSpan)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

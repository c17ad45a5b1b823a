#pragma once
// What the benchmarks share: wall-clock seconds between two instants, a chunk
// directory of the run's own, and a heap that keeps what it was given.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <string_view>
#include <system_error>

#include <stdlib.h>

namespace Bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point from, Clock::time_point to) {
   return std::chrono::duration<double>(to - from).count();
}

// A chunk directory of the run's own, named after the benchmark, removed at
// the end; the chunk manager finds it through ZELK_CHUNK_DIR.
struct ChunkDir {
   explicit ChunkDir(std::string_view what) {
      std::string tmpl = (std::filesystem::temp_directory_path() /
                          ("bench-" + std::string(what) + "-XXXXXX"));
      path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
      ::setenv("ZELK_CHUNK_DIR", path.c_str(), 1);
   }
   ChunkDir(const ChunkDir&) = delete;
   ChunkDir& operator=(const ChunkDir&) = delete;
   ~ChunkDir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
   }
   std::string path;
};

// glibc hands megabytes freed at the heap's top back to the kernel, so every
// iteration would fault in its batch afresh and the figure would be the
// kernel's; a long-running agent's heap keeps them, as this one does. Call
// once before measuring.
inline bool warmHeap() {
   static const bool done = [] {
      ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
      ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
      return true;
   }();
   return done;
}

} // namespace Bench

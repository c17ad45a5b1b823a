#pragma once
// What the benchmarks share: wall-clock seconds between two instants, a chunk
// directory of the run's own, a heap that keeps what it was given, and
// caches emptied of a source.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// Drops `bytes` at `p` from every cache level, so the next read of them is
// the read of memory nobody touched lately, as a repair's read of a shadow is.
inline void evict(const void* p, std::size_t bytes) {
#if defined(__x86_64__) || defined(__i386__)
   const auto end = reinterpret_cast<std::uintptr_t>(p) + bytes;
   for (auto line = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{63}; line < end;
        line += 64) {
      _mm_clflush(reinterpret_cast<const void*>(line));
   }
   _mm_mfence();
#else
   // Elsewhere: read far more than any cache holds.
   static const std::vector<char> sweep(std::size_t{256} << 20, 1);
   volatile char sink = 0;
   for (std::size_t i = 0; i < sweep.size(); i += 64) {
      sink = static_cast<char>(sink + sweep[i]);
   }
   static_cast<void>(p);
   static_cast<void>(bytes);
#endif
}

} // namespace Bench

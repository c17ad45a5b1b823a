// The trace reader on any file: a file that is not a whole trace file is
// refused with a ReadError, never with a crash, a sanitizer report or
// another exception.
#include "Wisplog/Wisplog.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One file per fuzzing process, rewritten for every input and removed at exit.
const std::string& inputPath() {
   static const std::string path = [] {
      const char* dir = std::getenv("TMPDIR");
      std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/fuzz-trace-XXXXXX";
      const int fd = ::mkstemp(tmpl.data());
      if (fd < 0) {
         std::perror("mkstemp");
         std::abort();
      }
      ::close(fd);
      std::atexit([] { ::unlink(inputPath().c_str()); });
      return tmpl;
   }();
   return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
   const std::string& path = inputPath();
   std::FILE* f = std::fopen(path.c_str(), "wb");
   if (!f) {
      std::perror("fopen");
      std::abort();
   }
   if (size > 0 && std::fwrite(data, 1, size, f) != size) {
      std::perror("fwrite");
      std::abort();
   }
   std::fclose(f);
   try {
      Wisplog::readFile(path);
   } catch (const Wisplog::ReadError&) {
   }
   return 0;
}

/*
 * Reports errors by exception or by ending the process. The two throwers accept null strings and
 * put empty text in their place.
 */
#include "Orv/Errors.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace Orv {

void throwRangeException(const char* text) {
   throw RangeException(text ? text : "");
}

void throwMutatorArgNullPointerException(const char* attribute, const char* type) {
   throw NullPointerException(fmt::format("null argument for attribute '{}' of {}",
                                          attribute ? attribute : "", type ? type : ""));
}

void assertionFailed(const char* expr, const char* path, int line, const char* function,
                     const char* message) noexcept {
   std::fprintf(stderr, "assertion failed: %s (%s:%d)", expr, path, line);
   if (function) {
      std::fprintf(stderr, " in %s", function);
   }
   if (message) {
      std::fprintf(stderr, ": %s", message);
   }
   std::fputc('\n', stderr);
   // abort() need not flush open streams, so the line is pushed out before the process ends.
   std::fflush(stderr);
   std::abort();
}

} // namespace Orv

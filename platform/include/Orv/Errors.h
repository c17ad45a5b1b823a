#pragma once
// The platform's failure reports: the range exception, the null-argument
// exception of mutators, and the assertion that aborts with the expression,
// the system's source path and the line.
#include <stdexcept>
#include <string>

namespace Orv {

class RangeException : public std::out_of_range {
public:
   using std::out_of_range::out_of_range;
};

class NullPointerException : public std::invalid_argument {
public:
   using std::invalid_argument::invalid_argument;
};

[[noreturn]] void throwRangeException(const char* text);
[[noreturn]] void throwMutatorArgNullPointerException(const char* attribute,
                                                      const char* type);

// Writes "assertion failed: EXPR (PATH:LINE)" (plus the message and function
// when given) to stderr and aborts the process.
[[noreturn]] void assertionFailed(const char* expr, const char* path, int line,
                                  const char* function = nullptr,
                                  const char* message = nullptr) noexcept;

} // namespace Orv

#define ORV_ASSERT_AT(expr, path, line)                                                  \
   do {                                                                                  \
      if (!(expr)) {                                                                     \
         ::Orv::assertionFailed(#expr, path, line);                                      \
      }                                                                                  \
   } while (0)

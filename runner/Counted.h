/*
 * Puts a count before its noun, singular only for 1, so zero gives "0 entries".
 */
#pragma once
#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace Runner {

// "1 entry", "2 entries".
inline std::string counted(std::size_t n, std::string_view one, std::string_view many) {
   return fmt::format("{} {}", n, n == 1 ? one : many);
}

} // namespace Runner

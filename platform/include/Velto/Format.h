#pragma once
// Formatting a line with fmt's core alone. fmt's formatting engine is then
// compiled once, in the fmt library, instead of again in every source that
// traces, logs or dumps (its header costs seconds of compile time a source).
// A line that fits is formatted on the stack; a longer one on the heap.
#include <fmt/core.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace Velto {

// Calls use(text) with the formatted line.
template <class Use, class... A>
decltype(auto) withFormatted(Use&& use, fmt::format_string<A...> f, A&&... a) {
   constexpr std::size_t stackBytes = 512;
   char stack[stackBytes];
   const auto args = fmt::make_format_args(a...);
   const auto written = fmt::vformat_to_n(stack, stackBytes, f, args);
   if (written.size <= stackBytes) {
      return std::forward<Use>(use)(std::string_view(stack, written.size));
   }
   const std::string whole = fmt::vformat(f, args);
   return std::forward<Use>(use)(std::string_view(whole));
}

} // namespace Velto

/*
 * Formats a Velto::String as its string_view, leaving the format options to fmt's own formatter.
 */
#include "Velto/String.h"

#include <fmt/format.h>

fmt::format_context::iterator
fmt::formatter<Velto::String>::format(const Velto::String& s,
                                      fmt::format_context& ctx) const {
   return fmt::formatter<std::string_view>::format(s.view(), ctx);
}

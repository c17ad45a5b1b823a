#pragma once
// The string type of all names, paths and messages: a value type over
// std::string that formats with fmt and hashes like std::string.
#include <fmt/core.h>

#include <compare>
#include <functional>
#include <string>
#include <string_view>

namespace Velto {

class String {
public:
   String() = default;
   String(const char* s)
       : s_(s ? s : "") {}
   String(std::string s)
       : s_(std::move(s)) {}
   String(std::string_view s)
       : s_(s) {}

   const std::string& str() const noexcept { return s_; }
   const char* c_str() const noexcept { return s_.c_str(); }
   std::string_view view() const noexcept { return s_; }
   operator std::string_view() const noexcept { return s_; }
   std::size_t size() const noexcept { return s_.size(); }
   bool empty() const noexcept { return s_.empty(); }

   friend bool operator==(const String&, const String&) = default;
   friend std::strong_ordering operator<=>(const String& a, const String& b) {
      return a.s_ <=> b.s_;
   }
   friend bool operator==(const String& a, const char* b) { return a.s_ == b; }
   friend String operator+(const String& a, const String& b) {
      return String(a.s_ + b.s_);
   }

private:
   std::string s_;
};

} // namespace Velto

template <>
struct std::hash<Velto::String> {
   std::size_t operator()(const Velto::String& s) const noexcept {
      return std::hash<std::string>()(s.str());
   }
};

// Formats as its text, with the format options of a string. The usual
// context's overload is compiled once, beside the string, so that a source
// formatting strings needs only fmt's core; another context (printf's) takes
// the template, whose source includes fmt/format.h.
template <>
struct fmt::formatter<Velto::String> : fmt::formatter<std::string_view> {
   fmt::format_context::iterator format(const Velto::String& s,
                                        fmt::format_context& ctx) const;
   template <typename Ctx>
   auto format(const Velto::String& s, Ctx& ctx) const {
      return fmt::formatter<std::string_view>::format(s.view(), ctx);
   }
};

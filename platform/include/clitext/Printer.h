#pragma once
// The CLI renderer: one call per element of a show command's output, which
// comes out either as the text an operator reads or as one JSON object a
// script parses. Dictionaries and their entries shape only the structured
// form; frills (headings, dash lines, line breaks) appear only in text.
//
// Formats are fmt format strings checked when the caller is compiled, so
// text from outside (a FAP name, the command) can only ever be an argument,
// never a format. The output streams to the descriptor in portions of about
// streamBytes, so what the printer holds stays small whatever the size of
// the output.
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace clitext {

inline constexpr std::uint32_t outputFormatText = 1;
inline constexpr std::uint32_t outputFormatStructured = 2;

// The output was interrupted: the client is gone or stopped taking it.
class SigIntException : public std::runtime_error {
public:
   using std::runtime_error::runtime_error;
};

// A named value handed to the renderer. The name is a constant of the
// caller's; in text only the value shows, in structured output the name
// becomes the member's name.
class Attr32Info {
public:
   explicit constexpr Attr32Info(std::string_view name) noexcept
       : name_(name) {}
   constexpr std::string_view name() const noexcept { return name_; }

private:
   std::string_view name_;
};

class IntAttrInfo : public Attr32Info {
public:
   explicit constexpr IntAttrInfo(std::string_view name, std::int64_t value = 0) noexcept
       : Attr32Info(name)
       , value_(value) {}
   constexpr std::int64_t value() const noexcept { return value_; }
   void setValue(std::int64_t value) noexcept { value_ = value; }

private:
   std::int64_t value_;
};

// "True" or "False" in text, a JSON boolean in structured output.
class BoolAttrInfo : public Attr32Info {
public:
   explicit constexpr BoolAttrInfo(std::string_view name, bool value = false) noexcept
       : Attr32Info(name)
       , value_(value) {}
   constexpr bool value() const noexcept { return value_; }
   void setValue(bool value) noexcept { value_ = value; }

private:
   bool value_;
};

// The value is borrowed: it must outlive every call it is passed to.
class StringAttrInfo : public Attr32Info {
public:
   explicit constexpr StringAttrInfo(std::string_view name,
                                     std::string_view value = {}) noexcept
       : Attr32Info(name)
       , value_(value) {}
   constexpr std::string_view value() const noexcept { return value_; }
   void setValue(std::string_view value) noexcept { value_ = value; }

private:
   std::string_view value_;
};

class Renderer {
public:
   static constexpr std::size_t streamBytes = 64 * 1024;

   // `fd` is borrowed: the renderer writes to it and never closes it. An
   // output format other than structured renders text.
   Renderer(int fd, std::uint32_t outputFormat);
   Renderer(const Renderer&) = delete;
   Renderer& operator=(const Renderer&) = delete;
   // Drops what end() did not send: an output left by an exception stops
   // where it was last streamed.
   ~Renderer();

   bool structured() const noexcept { return structured_; }
   // Bytes handed to the descriptor so far.
   std::uint64_t bytesWritten() const noexcept { return written_; }

   void start();
   // Closes what is still open and sends the rest.
   void end();

   void startDict(std::string_view name);
   void endDict();
   void startDictEntry(const StringAttrInfo& key);
   void startDictEntry(const IntAttrInfo& key);
   void endDictEntry();

   template <typename... A>
   void addFrills(fmt::format_string<A...> format, A&&... args) {
      if (!structured_) {
         fmt::format_to(std::back_inserter(buffer_), format, std::forward<A>(args)...);
         streamed();
      }
   }

   // Text: the values through the format. Structured: one member per value.
   template <typename... A>
   void addAttributes(fmt::format_string<const A&...> format, const A&... attrs) {
      if (structured_) {
         (member(attrs), ...);
      } else {
         fmt::format_to(std::back_inserter(buffer_), format, attrs...);
      }
      streamed();
   }

   // Members of the structured output only.
   template <typename... A>
   void addAttributesJson(const A&... attrs) {
      if (structured_) {
         (member(attrs), ...);
         streamed();
      }
   }

private:
   void member(const IntAttrInfo& a);
   void member(const BoolAttrInfo& a);
   void member(const StringAttrInfo& a);
   void key(std::string_view name);
   void open(std::string_view name);
   void close();
   void streamed() {
      if (buffer_.size() >= streamBytes) {
         flush();
      }
   }
   void flush();

   int fd_;
   bool structured_;
   // Per open JSON object: whether it has a member yet.
   std::vector<bool> hasMember_;
   fmt::memory_buffer buffer_;
   std::uint64_t written_ = 0;
};

// The printer a show command builds on the client's descriptor.
class Printer : public Renderer {
public:
   using Renderer::Renderer;
};

// `text` as a JSON string, quotes included; bytes that are not UTF-8 become
// U+FFFD, so the output always parses.
void jsonStringAppend(fmt::memory_buffer& out, std::string_view text);

} // namespace clitext

template <>
struct fmt::formatter<clitext::IntAttrInfo> : fmt::formatter<std::int64_t> {
   template <typename Ctx>
   auto format(const clitext::IntAttrInfo& a, Ctx& ctx) const {
      return fmt::formatter<std::int64_t>::format(a.value(), ctx);
   }
};

template <>
struct fmt::formatter<clitext::BoolAttrInfo> : fmt::formatter<std::string_view> {
   template <typename Ctx>
   auto format(const clitext::BoolAttrInfo& a, Ctx& ctx) const {
      return fmt::formatter<std::string_view>::format(a.value() ? "True" : "False", ctx);
   }
};

template <>
struct fmt::formatter<clitext::StringAttrInfo> : fmt::formatter<std::string_view> {
   template <typename Ctx>
   auto format(const clitext::StringAttrInfo& a, Ctx& ctx) const {
      return fmt::formatter<std::string_view>::format(a.value(), ctx);
   }
};

/*
 * Builds a command's answer in a memory buffer and writes it to a descriptor on flush. In
 * structured mode the answer is one JSON object: start() opens the root, open() and close() nest
 * further objects, and end() closes whatever is still open before flushing. hasMember_ is the
 * stack behind this, with one flag per open object telling whether the next key needs a comma.
 * Keys and string values both pass through jsonStringAppend.
 */
#include "clitext/Printer.h"

#include "Orv/FdWrite.h"

#include <cerrno>
#include <cstring>

namespace clitext {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8SequenceBytes(std::string_view s) noexcept {
   const auto* p = reinterpret_cast<const unsigned char*>(s.data());
   const unsigned char c = p[0];
   std::size_t more;
   unsigned char lo = 0x80, hi = 0xBF;
   if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
   } else if (c >= 0xE0 && c <= 0xEF) {
      // The second byte's range is narrowed to refuse overlong forms (after E0), surrogates (after
      // ED) and, below, code points past U+10FFFF (after F4).
      more = 2;
      lo = c == 0xE0 ? 0xA0 : 0x80;
      hi = c == 0xED ? 0x9F : 0xBF;
   } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      lo = c == 0xF0 ? 0x90 : 0x80;
      hi = c == 0xF4 ? 0x8F : 0xBF;
   } else {
      return 0;
   }
   if (s.size() <= more || p[1] < lo || p[1] > hi) {
      return 0;
   }
   for (std::size_t i = 2; i <= more; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) {
         return 0;
      }
   }
   return more + 1;
}

} // namespace

void jsonStringAppend(fmt::memory_buffer& out, std::string_view text) {
   out.push_back('"');
   std::size_t i = 0;
   while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '"' || c == '\\') {
         out.push_back('\\');
         out.push_back(static_cast<char>(c));
         ++i;
      } else if (c < 0x20 || c == 0x7f) {
         fmt::format_to(std::back_inserter(out), "\\u{:04x}", c);
         ++i;
      } else if (c < 0x80) {
         out.push_back(static_cast<char>(c));
         ++i;
      } else if (const std::size_t n = utf8SequenceBytes(text.substr(i)); n > 0) {
         out.append(text.substr(i, n));
         i += n;
      } else {
         // Only one byte is skipped, so decoding resumes at the next: E2 82 41 gives two
         // replacement characters, then "A".
         out.append(std::string_view("\xEF\xBF\xBD"));
         ++i;
      }
   }
   out.push_back('"');
}

Renderer::Renderer(int fd, std::uint32_t outputFormat)
    : fd_(fd)
    , structured_(outputFormat == outputFormatStructured) {}

// Does not flush: text still buffered is lost unless end() or flush() ran before.
Renderer::~Renderer() = default;

void Renderer::start() {
   if (structured_) {
      buffer_.push_back('{');
      hasMember_.push_back(false);
   }
}

void Renderer::end() {
   while (structured_ && !hasMember_.empty()) {
      close();
   }
   flush();
}

void Renderer::key(std::string_view name) {
   if (!hasMember_.empty()) {
      if (hasMember_.back()) {
         buffer_.push_back(',');
      }
      // Set on the enclosing object before open() pushes the new one's flag, so a sibling after a
      // nested object gets its comma.
      hasMember_.back() = true;
   }
   jsonStringAppend(buffer_, name);
   buffer_.push_back(':');
}

void Renderer::open(std::string_view name) {
   if (!structured_) {
      return;
   }
   key(name);
   buffer_.push_back('{');
   hasMember_.push_back(false);
   streamed();
}

void Renderer::close() {
   if (!structured_ || hasMember_.empty()) {
      return;
   }
   buffer_.push_back('}');
   hasMember_.pop_back();
   streamed();
}

void Renderer::startDict(std::string_view name) {
   open(name);
}

void Renderer::endDict() {
   close();
}

void Renderer::startDictEntry(const StringAttrInfo& key) {
   open(key.value());
}

void Renderer::startDictEntry(const IntAttrInfo& key) {
   if (structured_) {
      // JSON keys are strings, so 7 becomes "7":{. `text` owns the digits that the view points to.
      const auto text = fmt::format_int(key.value());
      open(std::string_view(text.data(), text.size()));
   }
}

void Renderer::endDictEntry() {
   close();
}

void Renderer::member(const IntAttrInfo& a) {
   key(a.name());
   fmt::format_to(std::back_inserter(buffer_), "{}", a.value());
}

void Renderer::member(const BoolAttrInfo& a) {
   key(a.name());
   buffer_.append(std::string_view(a.value() ? "true" : "false"));
}

void Renderer::member(const StringAttrInfo& a) {
   key(a.name());
   jsonStringAppend(buffer_, a.value());
}

void Renderer::flush() {
   if (buffer_.size() == 0) {
      return;
   }
   const std::string_view pending(buffer_.data(), buffer_.size());
   if (!Orv::fdWriteAllQuietly(fd_, pending)) {
      // errno is saved before later calls can change it. The buffer is emptied so that another
      // flush does not send the same bytes again, and written_ counts only flushes that succeeded.
      const int err = errno;
      buffer_.clear();
      throw SigIntException(fmt::format("output interrupted after {} bytes: {}", written_,
                                        std::strerror(err)));
   }
   written_ += pending.size();
   buffer_.clear();
}

} // namespace clitext

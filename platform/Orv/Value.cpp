/*
 * Reads names, 32-bit numbers and enumerators from text, and turns enumerator values back into
 * text. CharRange takes what it reads off the front of the remaining text, and a read of its own
 * that throws leaves that text as it was. EnumType searches its list of enumerators and reads its
 * input through a CharRange.
 */
#include "Orv/Value.h"

#include <fmt/format.h>

#include <cctype>
#include <exception>

namespace Orv {

// Call this only inside a catch block: the bare throw raises the current exception again, and
// without one it ends the process. Exceptions not derived from std::exception pass through
// unchanged.
void rethrowFromDeserializeAttr(const char* attribute) {
   try {
      throw;
   } catch (const std::exception& e) {
      throw DeserializeException(attribute ? attribute : "", e.what());
   }
}

void CharRange::require(std::string_view literal) {
   if (rest_.substr(0, literal.size()) != literal) {
      throw ParseException(
          fmt::format("expected \"{}\" at \"{}\"", literal, rest_.substr(0, 40)));
   }
   rest_.remove_prefix(literal.size());
}

std::uint32_t CharRange::readU32(const char* attribute) {
   std::size_t n = 0;
   std::uint64_t v = 0;
   while (n < rest_.size() && std::isdigit(static_cast<unsigned char>(rest_[n]))) {
      v = v * 10 + static_cast<std::uint64_t>(rest_[n] - '0');
      // Checked at each digit, so v cannot overflow its 64 bits however long the number is. For
      // 4294967296, v is 429496729 after nine digits and the tenth takes it over the limit.
      if (v > 0xffffffffu) {
         throw DeserializeException(attribute ? attribute : "",
                                    "number above 4294967295");
      }
      ++n;
   }
   if (n == 0) {
      throw DeserializeException(
          attribute ? attribute : "",
          fmt::format("expected a number at \"{}\"", rest_.substr(0, 40)));
   }
   rest_.remove_prefix(n);
   return static_cast<std::uint32_t>(v);
}

std::string_view CharRange::readIdentifier() {
   std::size_t n = 0;
   // A digit is refused only in first place: "a1" is a name, "1a" is not.
   while (n < rest_.size() &&
          (std::isalnum(static_cast<unsigned char>(rest_[n])) || rest_[n] == '_') &&
          !(n == 0 && std::isdigit(static_cast<unsigned char>(rest_[n])))) {
      ++n;
   }
   if (n == 0) {
      throw ParseException(fmt::format("expected a name at \"{}\"", rest_.substr(0, 40)));
   }
   // A view into the parsed text, valid only while that text lives.
   std::string_view id = rest_.substr(0, n);
   rest_.remove_prefix(n);
   return id;
}

void CharRange::requireEnd() const {
   if (!rest_.empty()) {
      throw ParseException(fmt::format("unexpected text \"{}\"", rest_.substr(0, 40)));
   }
}

std::string EnumType::text(std::uint8_t value) const {
   for (const auto& e : enumerators) {
      if (e.value == value) {
         return e.name;
      }
   }
   return std::to_string(value);
}

// The parameter is wider than an enumerator's value, so 256 is compared whole and refused, not cut
// down to 0.
std::uint8_t EnumType::instance(std::uint32_t value) const {
   for (const auto& e : enumerators) {
      if (e.value == value) {
         return e.value;
      }
   }
   throw RangeException(fmt::format("{}: no enumerator {}", typeName, value));
}

std::uint8_t EnumType::instance(std::string_view name) const {
   for (const auto& e : enumerators) {
      if (name == e.name) {
         return e.value;
      }
   }
   throw RangeException(fmt::format("{}: no enumerator '{}'", typeName, name));
}

std::uint8_t EnumType::sequenceToValue(CharRange& in) const {
   // A value without an enumerator is written as its number; read back, it
   // still names no enumerator.
   if (!in.empty() && std::isdigit(static_cast<unsigned char>(in.rest().front()))) {
      return instance(in.readU32(typeName));
   }
   return instance(in.readIdentifier());
}

} // namespace Orv

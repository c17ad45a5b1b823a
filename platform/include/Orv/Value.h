#pragma once
// Text forms of reflected value types: the cursor their readers advance over
// the text, the 8-bit enumerations' text form and the errors of a reader.
#include "Orv/Errors.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Orv {

// The text does not have the form a reader requires.
class ParseException : public std::invalid_argument {
public:
   using std::invalid_argument::invalid_argument;
};

// A reader failed on one attribute; the message names it.
class DeserializeException : public std::invalid_argument {
public:
   DeserializeException(std::string attribute, const std::string& what)
       : std::invalid_argument("attribute '" + attribute + "': " + what)
       , attribute_(std::move(attribute)) {}
   const std::string& attribute() const noexcept { return attribute_; }

private:
   std::string attribute_;
};

// Called inside a catch block: raises the exception being handled again as
// the failure to read `attribute`.
[[noreturn]] void rethrowFromDeserializeAttr(const char* attribute);

class CharRange {
public:
   explicit CharRange(std::string_view text) noexcept
       : rest_(text) {}

   std::string_view rest() const noexcept { return rest_; }
   bool empty() const noexcept { return rest_.empty(); }

   // Consumes `literal` or raises ParseException.
   void require(std::string_view literal);
   // An unsigned decimal of at most 32 bits, for the attribute named.
   std::uint32_t readU32(const char* attribute);
   // A C identifier; ParseException when none starts here.
   std::string_view readIdentifier();
   // ParseException when text is left.
   void requireEnd() const;

private:
   std::string_view rest_;
};

// The 8-bit enumerations' support: an enumerator's text form is its name; a
// value without an enumerator is written as its number.
struct EnumType {
   struct Enumerator {
      const char* name;
      std::uint8_t value;
   };
   const char* typeName;
   std::span<const Enumerator> enumerators;

   std::string text(std::uint8_t value) const;
   // The range exception when no enumerator has that value or name.
   std::uint8_t instance(std::uint32_t value) const;
   std::uint8_t instance(std::string_view name) const;
   // Reads an enumerator name (or a number) and advances the cursor; the
   // range exception when it names no enumerator.
   std::uint8_t sequenceToValue(CharRange& in) const;
};

} // namespace Orv

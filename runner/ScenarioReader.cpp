/*
 * Checks the JSON type and, where there is one, the range of a scenario value before converting
 * it, and throws through fail when either is wrong. The value readers take the JSON pointer of the
 * value along, which fail puts into the message with the source name. They leave the JSON
 * untouched and keep no state between calls, so their order is up to the caller.
 */
#include "ScenarioReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace Runner {

using nlohmann::json;

void ScenarioReader::fail(const std::string& where, const std::string& what) const {
   throw ScenarioError(
       fmt::format("scenario {}: at {}: {}", source_, where.empty() ? "/" : where, what));
}

const json& ScenarioReader::object(const json& v, const std::string& where,
                                   std::span<const char* const> keys) const {
   if (!v.is_object()) {
      fail(where, "expected an object, got " + typeOf(v));
   }
   for (auto it = v.begin(); it != v.end(); ++it) {
      // Wrapped in a string_view so that the characters are compared, not the pointers.
      const bool known = std::any_of(keys.begin(), keys.end(), [&](const char* k) {
         return std::string_view(k) == it.key();
      });
      if (!known) {
         fail(where, fmt::format("unknown key '{}'", it.key()));
      }
   }
   return v;
}

void ScenarioReader::requireKeys(const json& v, const std::string& where,
                                 std::initializer_list<const char*> keys) const {
   for (const char* k : keys) {
      if (!v.contains(k)) {
         fail(where, fmt::format("missing key '{}'", k));
      }
   }
}

std::string ScenarioReader::string(const json& v, const std::string& where) const {
   if (!v.is_string()) {
      fail(where, "expected a string, got " + typeOf(v));
   }
   return v.get<std::string>();
}

std::uint64_t ScenarioReader::unsignedInt(const json& v, const std::string& where,
                                          std::uint64_t max) const {
   // The parser stores a plain non-negative integer as unsigned, so 5 passes, while -5 and 5.0 are
   // refused.
   if (!v.is_number_unsigned()) {
      fail(where, "expected an unsigned integer, got " +
                      (v.is_number() ? std::string("a negative or fractional number")
                                     : typeOf(v)));
   }
   auto n = v.get<std::uint64_t>();
   if (n > max) {
      fail(where, fmt::format("{} is out of range (at most {})", n, max));
   }
   return n;
}

double ScenarioReader::seconds(const json& v, const std::string& where) const {
   if (!v.is_number()) {
      fail(where, "expected a number, got " + typeOf(v));
   }
   double d = v.get<double>();
   // Written as a negation so that NaN, for which the comparison is false, is refused too.
   if (!(d >= 0)) {
      fail(where, "expected a time of 0 or more seconds");
   }
   return d;
}

bool ScenarioReader::boolean(const json& v, const std::string& where) const {
   if (!v.is_boolean()) {
      fail(where, "expected true or false, got " + typeOf(v));
   }
   return v.get<bool>();
}

std::uint32_t ScenarioReader::tableIndex(const json& v, const std::string& where) const {
   // Twenty bits: 1048575 is the highest index taken, so the cast to 32 bits loses nothing.
   return static_cast<std::uint32_t>(unsignedInt(v, where, (1u << 20) - 1));
}

} // namespace Runner

#pragma once
// Reading the values of a scenario file: each is checked before it is read,
// and the first fault is thrown as a ScenarioError naming the source, the
// place (the JSON pointer of the value) and the problem.
#include "Scenario.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>

namespace Runner {

class ScenarioReader {
public:
   explicit ScenarioReader(std::string source)
       : source_(std::move(source)) {}

   [[noreturn]] void fail(const std::string& where, const std::string& what) const;

   static std::string typeOf(const nlohmann::json& v) { return v.type_name(); }

   // `v` as an object of no other keys than `keys`.
   const nlohmann::json& object(const nlohmann::json& v, const std::string& where,
                                std::span<const char* const> keys) const;
   const nlohmann::json& object(const nlohmann::json& v, const std::string& where,
                                std::initializer_list<const char*> keys) const {
      return object(v, where, std::span(keys.begin(), keys.size()));
   }
   // Fails on the first of `keys` that the object `v` lacks.
   void requireKeys(const nlohmann::json& v, const std::string& where,
                    std::initializer_list<const char*> keys) const;

   std::string string(const nlohmann::json& v, const std::string& where) const;
   std::uint64_t unsignedInt(const nlohmann::json& v, const std::string& where,
                             std::uint64_t max) const;
   // A time of 0 or more seconds.
   double seconds(const nlohmann::json& v, const std::string& where) const;
   bool boolean(const nlohmann::json& v, const std::string& where) const;
   // An entry index of a table, as wide as a table write command carries.
   std::uint32_t tableIndex(const nlohmann::json& v, const std::string& where) const;

   const std::string& source() const { return source_; }

private:
   std::string source_;
};

} // namespace Runner

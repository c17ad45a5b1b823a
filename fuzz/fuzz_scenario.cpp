// The scenario reader on any text: a scenario is refused with a
// ScenarioError, never with a crash, a sanitizer report or another exception.
#include "Scenario.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
   const std::string text(reinterpret_cast<const char*>(data), size);
   try {
      Runner::scenarioParse(text, "fuzz.json");
   } catch (const Runner::ScenarioError&) {
   }
   return 0;
}

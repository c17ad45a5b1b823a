#include "QoToggles/QoToggles.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace QoToggles {

std::string toggleDir() {
   const char* dir = std::getenv("ZELK_TOGGLE_DIR");
   return (dir && *dir) ? std::string(dir) : std::string("toggles");
}

bool getToggleState(const std::string& name, const std::string& file, bool defaultValue) {
   // A toggle file is named, never a path: it cannot reach outside the
   // toggle directory.
   if (file.empty() || file == "." || file == ".." ||
       file.find('/') != std::string::npos) {
      return defaultValue;
   }
   const std::filesystem::path path = std::filesystem::path(toggleDir()) / file;
   // Only a regular file: a directory makes the stream throw, a pipe would
   // block the agent.
   std::error_code ec;
   if (!std::filesystem::is_regular_file(path, ec)) {
      return defaultValue;
   }
   std::string text;
   try {
      std::ifstream in(path, std::ios::binary);
      if (!in) {
         return defaultValue;
      }
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) {
         return defaultValue;
      }
   } catch (const std::exception&) {
      return defaultValue;
   }
   const nlohmann::json doc =
       nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
   if (!doc.is_object()) {
      return defaultValue;
   }
   auto it = doc.find(name);
   if (it == doc.end() || !it->is_boolean()) {
      return defaultValue;
   }
   return it->get<bool>();
}

} // namespace QoToggles

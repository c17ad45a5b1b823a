/*
 * Reads toggle files from a scenario and lays them out in a temporary directory that
 * ZELK_TOGGLE_DIR then names. The directory belongs to one object, which on release puts the
 * variable back as it found it and removes the files. An empty path marks an object that owns
 * nothing. Since the environment belongs to the whole process, nested objects must be released in
 * the reverse order of their making.
 */
#include "ToggleFiles.h"

#include "ScenarioReader.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Runner {

std::vector<ScenarioToggleFile>
readToggleFiles(const ScenarioReader& r, const nlohmann::json& v, const std::string& at) {
   if (!v.is_object()) {
      r.fail(at, "expected an object, got " + ScenarioReader::typeOf(v));
   }
   std::vector<ScenarioToggleFile> files;
   for (auto f = v.begin(); f != v.end(); ++f) {
      const std::string where = at + "/" + f.key();
      // The agent takes a toggle file by name in its directory, never a path.
      if (f.key().empty() || f.key() == "." || f.key() == ".." ||
          f.key().find('/') != std::string::npos) {
         r.fail(where, fmt::format("'{}' is not a plain file name", f.key()));
      }
      if (!f->is_object()) {
         r.fail(where, "expected an object, got " + ScenarioReader::typeOf(*f));
      }
      ScenarioToggleFile file{f.key(), {}};
      for (auto t = f->begin(); t != f->end(); ++t) {
         file.toggles.emplace_back(t.key(), r.boolean(*t, where + "/" + t.key()));
      }
      files.push_back(std::move(file));
   }
   return files;
}

ToggleDir::ToggleDir(const std::vector<ScenarioToggleFile>& files) {
   if (files.empty()) {
      return;
   }
   // mkdtemp replaces the six X's in this very string, so pattern holds the real directory name
   // afterwards.
   std::string pattern =
       (std::filesystem::temp_directory_path() / "zelk-toggles-XXXXXX").string();
   if (!::mkdtemp(pattern.data())) {
      throw std::runtime_error(fmt::format("cannot make a toggle directory {}: {}",
                                           pattern, std::strerror(errno)));
   }
   path_ = pattern;
   for (const auto& f : files) {
      nlohmann::json doc = nlohmann::json::object();
      for (const auto& [name, on] : f.toggles) {
         doc[name] = on;
      }
      const auto file = std::filesystem::path(path_) / f.file;
      std::ofstream out(file, std::ios::trunc);
      out << doc.dump() << '\n';
      // Flushing brings a failed write to light here, while the error can still be thrown; one met
      // at closing in the destructor would pass unnoticed.
      out.flush();
      if (!out) {
         // The environment is not pointed here yet: only the directory goes.
         std::error_code ec;
         // A constructor that throws gets no destructor call, so the directory has to be removed
         // by hand.
         std::filesystem::remove_all(path_, ec);
         path_.clear();
         throw std::runtime_error(
             fmt::format("cannot write the toggle file {}", file.string()));
      }
   }
   // No saved value means the variable was unset, which release tells apart from one set to an
   // empty text.
   if (const char* was = std::getenv("ZELK_TOGGLE_DIR")) {
      before_ = was;
   }
   ::setenv("ZELK_TOGGLE_DIR", path_.c_str(), 1);
}

// Emptying the source's path makes its destructor do nothing, so the directory is removed once.
ToggleDir::ToggleDir(ToggleDir&& other) noexcept
    : path_(std::exchange(other.path_, {}))
    , before_(std::exchange(other.before_, std::nullopt)) {}

ToggleDir& ToggleDir::operator=(ToggleDir&& other) noexcept {
   if (this != &other) {
      release();
      path_ = std::exchange(other.path_, {});
      before_ = std::exchange(other.before_, std::nullopt);
   }
   return *this;
}

ToggleDir::~ToggleDir() {
   release();
}

void ToggleDir::release() noexcept {
   if (path_.empty()) {
      return;
   }
   if (before_) {
      ::setenv("ZELK_TOGGLE_DIR", before_->c_str(), 1);
   } else {
      ::unsetenv("ZELK_TOGGLE_DIR");
   }
   // The error code keeps a failed removal from throwing out of this noexcept function; such a
   // failure is ignored.
   std::error_code ec;
   std::filesystem::remove_all(path_, ec);
   path_.clear();
   before_.reset();
}

} // namespace Runner

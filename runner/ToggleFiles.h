#pragma once
// The feature toggle files a scenario gives ("toggles": file name to an
// object of toggle name to boolean). The agent reads toggles from files in
// the directory ZELK_TOGGLE_DIR names, so the runner writes them into a
// directory of its own and points the agent there before the agent reads
// any; a scenario without toggles leaves the environment as it was.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Runner {

class ScenarioReader;

struct ScenarioToggleFile {
   std::string file;
   std::vector<std::pair<std::string, bool>> toggles;
};

std::vector<ScenarioToggleFile>
readToggleFiles(const ScenarioReader& r, const nlohmann::json& v, const std::string& at);

// The written files, in a fresh directory under the system's temporary
// directory, which ZELK_TOGGLE_DIR names while this lives; the setting it
// had before comes back, and the directory goes, when it ends.
class ToggleDir {
public:
   ToggleDir() = default;
   // Throws std::runtime_error when the directory or a file cannot be made.
   explicit ToggleDir(const std::vector<ScenarioToggleFile>& files);
   ToggleDir(ToggleDir&& other) noexcept;
   ToggleDir& operator=(ToggleDir&& other) noexcept;
   ToggleDir(const ToggleDir&) = delete;
   ToggleDir& operator=(const ToggleDir&) = delete;
   ~ToggleDir();

private:
   void release() noexcept;

   std::string path_; // empty: nothing written, the environment untouched
   std::optional<std::string> before_;
};

} // namespace Runner

#pragma once
// Feature toggles, read from toggle files: each a JSON object mapping toggle
// names to booleans, such as {"J2SRv6": false}.
//
// The files live in the directory named by the environment variable
// ZELK_TOGGLE_DIR; when it is unset or empty, in "toggles" under the working
// directory. Toggle files are configuration from outside the agent, so no
// fault in them is an error: a missing or unreadable file, a file that is not
// a JSON object, a missing name or a value that is not a boolean all give the
// caller's default.
#include <string>

namespace QoToggles {

// Every call reads the file afresh; callers that want one answer per process
// keep it themselves.
bool getToggleState(const std::string& name, const std::string& file, bool defaultValue);

// The directory toggle files are read from, as the settings name it now.
std::string toggleDir();

} // namespace QoToggles

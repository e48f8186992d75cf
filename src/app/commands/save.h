// Save destinations: where a typed name goes and whether it replaces another file.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace zuv::app {

class App;

// A dialog button's handler: the dialog goes, then f (may be empty) runs.
std::function<void()> dismissing(App& app, std::function<void()> f);
// The text of a message key, as a string (titles, button labels).
std::string uiText(const char* key);

// Equal once made absolute; when either cannot be, equal once cleaned.
bool samePath(const std::string& a, const std::string& b);
// Whether target is an existing file other than origin (folders and links to folders
// are not; an empty origin replaces any file).
bool saveAsReplaces(const std::string& origin, const std::string& target);
// The folder of path and whether it is missing (only "does not exist" counts).
std::pair<std::string, bool> missingSaveDirectory(const std::string& path);

}  // namespace zuv::app

// The editor command table: one unconditional pass, family by family, in the order
// of the built-in identifier list.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zuv::app {

class App;

// Registers the editor table's commands (titles translated now, no shortcut text).
void registerEditorCommands(App& app);

// One command of a table: title key translated at registration, keywords as given.
void addCommand(App& app, const std::string& id, const std::string& titleKey, std::vector<std::string> keywords,
                std::function<void()> handler, bool hidden = false);

// A handler calling the app's method when the command runs.
std::function<void()> onApp(App& app, void (App::*op)());

}  // namespace zuv::app

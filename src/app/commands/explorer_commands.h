// The explorer and file-path commands, and the helpers they share with the file
// operations: which document is active and how a path reads inside the workspace.
#pragma once

#include <string>

namespace zuv::app {

class App;

// Registers the explorer family; fills the automatic reveal and the welcome page's
// path copy.
void registerExplorerCommands(App& app);

// The active tab's file ("" for none or an untitled tab; " (diff)" dropped; a relative
// path is taken from the first workspace folder).
std::string activeFilePath(App& app);
// The same, except "" while a read-only diff view is active.
std::string revealableActiveFile(App& app);
// path relative to the workspace folder that holds it (the longest), else to the first
// folder, else unchanged.
std::string relativePath(const App& app, const std::string& path);
// With explorer.autoReveal on: selects the active document's row, focus unmoved.
void autoRevealActiveFile(App& app);

}  // namespace zuv::app

// The workspace command family.
#pragma once

namespace zuv::app {

class App;

// Registers the workspace commands that exist so far: the welcome page's.
void registerWorkspaceCommands(App& app);

}  // namespace zuv::app

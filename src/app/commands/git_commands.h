// The source-control command family: the Changes panel's file and folder actions and
// the repository tasks, in the order the palette's built-in list gives them.
#pragma once

namespace zuv::app {

class App;

void registerGitCommands(App& app);

}  // namespace zuv::app

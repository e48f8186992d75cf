// The view, focus and panel commands.
#pragma once

namespace zuv::app {

class App;

// Registers the view table (titles translated now, no shortcut text); the first step
// of the registration sequence.
void registerViewCommands(App& app);

}  // namespace zuv::app

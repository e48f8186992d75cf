// The commands that open the palette and the small pickers of the editor.
#pragma once

namespace zuv::app {

class App;

// "settings.open", registered in its place among the palette's commands.
void registerPaletteCommands(App& app);

}  // namespace zuv::app

// The commands that open the palette and the small pickers of the editor.
#pragma once

namespace zuv::app {

class App;

// The palette, its pickers and the settings and key-binding files, with the "indent" and
// "eol" status segments between the theme and indentation commands.
void registerPaletteCommands(App& app);

}  // namespace zuv::app

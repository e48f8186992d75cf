#include "app/commands/palette_commands.h"

#include "app/commands/editor_commands.h"
#include "app/shell/app.h"

namespace zuv::app {

void registerPaletteCommands(App& app) {
  addCommand(app, "settings.open", "command.settingsOpenSettingsJson",
             {"preferences", "settings", "configuration", "options"}, [a = &app] { a->OpenSettingsFile(); });
}

}  // namespace zuv::app

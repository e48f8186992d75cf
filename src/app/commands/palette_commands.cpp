/*
 * Binds command ids, titles and search words to the calls that open the palette, the pickers, the
 * settings view and the two JSON files. Nothing opens during registration: the entries store small
 * closures, and the work happens when the registry executes an id. The palette is one function
 * reached in three ways, its arguments alone choosing command, file or line mode. The status
 * segments and the settings view are wired in the same pass.
 */
#include "app/commands/palette_commands.h"

#include "app/commands/display_language.h"
#include "app/commands/editor_commands.h"
#include "app/commands/palette.h"
#include "app/commands/settings_view.h"
#include "app/shell/app.h"

namespace zuv::app {

void registerPaletteCommands(App& app) {
  // The closures run after this function has returned, so they hold the app by plain pointer; it
  // must outlive the registered commands.
  App* a = &app;
  addCommand(app, "language.select", "command.changeDisplayLanguage", {"language", "locale", "translation", "display"},
             [a] { ShowDisplayLanguagePicker(*a); });
  addCommand(app, "command.palette", "command.commandPalette", {}, [a] { OpenCommandPalette(*a); });
  addCommand(app, "file.quickOpen", "command.goToFile", {"file", "navigate", "open"},
             [a] { OpenCommandPalette(*a, true); });
  // The ":" preset wins over the false flag and leaves the palette waiting for a line number:
  // typing 4 gives ":4".
  addCommand(app, "editor.goToLine", "command.goToLine", {"editor", "navigate", "jump"},
             [a] { OpenCommandPalette(*a, false, ":"); });
  addCommand(app, "theme.switch", "command.switchTheme", {"preferences", "settings", "colors", "appearance"},
             [a] { ShowThemePicker(*a); });
  addPaletteStatusSegments(app);
  addCommand(app, "editor.indentation", "command.changeIndentation",
             {"editor", "preferences", "settings", "spaces", "tabs"}, [a] { ShowIndentPicker(*a); });
  addCommand(app, "editor.lineEnding", "command.changeLineEnding",
             {"editor", "preferences", "settings", "eol", "crlf", "lf"}, [a] { ShowEolPicker(*a); });
  addCommand(app, "editor.changeLanguage", "command.changeLanguageMode",
             {"language", "syntax", "highlighting", "mode", "filetype"}, [a] { ShowLanguagePicker(*a); });
  addCommand(app, "settings.openUI", "command.settingsOpenEditorSettings",
             {"preferences", "settings", "configuration", "options", "ui"}, [a] { ShowSettings(*a); });
  addCommand(app, "settings.apply", "command.settingsApplyChanges", {"preferences", "settings", "save"},
             [a] { ApplySettingsView(*a); });
  addCommand(app, "settings.cancel", "command.settingsDiscardChanges",
             {"preferences", "settings", "revert", "cancel", "close"}, [a] { CancelSettingsView(*a); });
  wireSettingsView(app);
  addCommand(app, "settings.open", "command.settingsOpenSettingsJson",
             {"preferences", "settings", "configuration", "options"}, [a] { a->OpenSettingsFile(); });
  addCommand(app, "keybindings.open", "command.settingsOpenKeybindingsJson",
             {"preferences", "settings", "hotkeys", "keymap"}, [a] { OpenKeybindingsFile(*a); });
}

}  // namespace zuv::app

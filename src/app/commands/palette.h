// The command palette as the application opens it, and the small pickers of the editor:
// theme (previewed live), indentation, line ending and language mode.
#pragma once

#include <optional>
#include <string>

namespace zuv::app {

class App;

// Opens the palette over the registry's visible commands, in command mode; emptyQuery
// starts it in file mode, a preset query wins over both. Nothing under a modal overlay.
void OpenCommandPalette(App& app, bool emptyQuery = false, std::optional<std::string> preset = std::nullopt);

// Each theme previewed as the highlight moves; Enter keeps and saves it, Escape puts the
// previous look back exactly.
void ShowThemePicker(App& app);
// The active file's indentation; nothing is saved.
void ShowIndentPicker(App& app);
// The editor defaults (saved) and the active file's indentation.
void ShowIndentSettings(App& app);
void ShowEolPicker(App& app);
void ShowLanguagePicker(App& app);
// Creates "keybindings.json" holding "{}\n" when missing, then opens it.
void OpenKeybindingsFile(App& app);

// The click actions of the "indent" and "eol" status segments.
void addPaletteStatusSegments(App& app);

}  // namespace zuv::app

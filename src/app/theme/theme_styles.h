// Turning a resolved theme into what the screen draws with: the style table (and
// the token theme that fills its token slots), the border set and the integrated
// terminal's palette.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/theme.h"
#include "highlight/token_theme.h"
#include "term/style.h"
#include "term/tcell_screen.h"
#include "ui/surface/terminal_palette.h"

namespace zuv::app {

struct StyleMapOptions {
  bool transparentBg = false;
  std::string editorSelectionStyle;
  std::string terminalSelectionStyle;
  std::string pluginSelectionStyle;
};
using StyleOption = std::function<void(StyleMapOptions&)>;

// From the settings editor.transparentBackground, editor.selectionStyle,
// terminal.selectionStyle and plugins.selectionStyle.
StyleOption WithTransparentBackground(bool on);
StyleOption WithEditorSelectionStyle(std::string style);
StyleOption WithTerminalSelectionStyle(std::string style);
StyleOption WithPluginSelectionStyle(std::string style);

// A theme colour as a screen colour: a colour name, "#rrggbb", else the terminal
// default.
tui::Color ThemeColor(std::string_view text);

struct ThemeStyles {
  term::StyleMap styles;
  std::shared_ptr<const highlight::TokenTheme> tokens;  // none: token slots keep the base style
};

// The token theme of the theme's token colours (one rule per scope of each entry).
std::shared_ptr<const highlight::TokenTheme> NewTokenTheme(const config::ThemeConfig& theme);

ThemeStyles BuildThemeStyles(const config::ThemeConfig& theme, const std::vector<StyleOption>& options);

// Installs the table on the screen as a whole, then publishes the token theme.
void ApplyThemeStyles(term::TcellScreen& screen, const config::ThemeConfig& theme,
                      const std::vector<StyleOption>& options);

// The single-line preset with each non-empty theme entry's first character.
term::BorderSet BuildBorderSet(const config::BorderChars& chars);

// The set the editor.borderStyle setting selects: a preset, or the theme's own set for
// "theme", "default" and empty; none for any other value (keep the current set).
std::optional<term::BorderSet> BorderSetForStyle(std::string_view style,
                                                 const config::BorderChars& theme_chars);

ui::TerminalColorPalette BuildTerminalPalette(const config::ThemeConfig& theme,
                                              const std::vector<StyleOption>& options);

}  // namespace zuv::app

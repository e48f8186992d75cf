// The look of the window from the settings: icons, chevrons, sidebar tabs, the theme
// and the frame characters.
#include <string>

#include "app/shell/app.h"
#include "app/theme/theme_styles.h"
#include "base/text.h"
#include "config/fileio.h"
#include "config/theme.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "image/layer.h"
#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "ui/group/editor_group.h"
#include "ui/panels/search_widget.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"

namespace zuv::app {

namespace {

// The first character of the icon's glyph: the override, else the active mode's.
std::string iconChar(icons::Name name) {
  std::string out;
  if (char32_t r = icons::Rune(name)) base::AppendRune(out, static_cast<int32_t>(r));
  return out;
}

constexpr const char* kBuiltinPanels[] = {"explorer", "search", "changes", "outline", "plugins", "apps"};

}  // namespace

void App::applyIcons(const config::AppearanceSettings& appearance) {
  for (const auto& warning : icons::Configure(appearance.Icons, appearance.Overrides))
    LogOutput("warn", "settings", warning);
  if (settingsHooks.applyAppsPanelIcons) settingsHooks.applyAppsPanelIcons(appearance.Icons);
  const char32_t collapsed = icons::Rune("chevron-right");
  const char32_t expanded = icons::Rune("chevron-down");
  for (const auto& tree : settingsHooks.panelChevrons)
    if (tree) tree(collapsed, expanded);
  if (EditorGroup) EditorGroup->SetChevrons(collapsed, expanded);
  if (Search) {
    Search->ChevronCollapsed = collapsed;
    Search->ChevronExpanded = expanded;
  }
}

void App::applySidebarTabStyle(const std::string& style) {
  if (!Sidebar) return;
  Sidebar->SetTabStyle(style);
  for (const char* id : kBuiltinPanels) Sidebar->SetPanelIcon(id, iconChar(std::string("panel-") + id));
  if (settingsHooks.ApplyPluginPanelIcons) settingsHooks.ApplyPluginPanelIcons();
}

void App::applyTheme(const config::Settings& s) {
  config::ThemeLoad load{config::DefaultTheme(), {}};
  if (s.Theme.empty()) {
    load.theme.ResolveColors();
  } else {
    load = config::LoadTheme(s.Theme);
  }
  // A theme that cannot be loaded leaves the styles, the palette and the frames alone;
  // a file that is there but broken is said.
  std::optional<term::BorderSet> themeSet;
  if (load.error && !config::IsNotExist(load.error))
    statusMessage(i18n::Format("settings.themeLoadFailed", {{"name", s.Theme}, {"error", load.error.message()}}),
                  view::NotifyWarning);
  if (!load.error) {
    const auto& theme = load.theme;
    const bool transparent = s.Editor.TransparentBackground;
    if (Screen)
      ApplyThemeStyles(*Screen, theme,
                       {WithTransparentBackground(transparent), WithEditorSelectionStyle(s.Editor.SelectionStyle),
                        WithPluginSelectionStyle(s.Plugins.SelectionStyle)});
    Palette = BuildTerminalPalette(
        theme, {WithTransparentBackground(transparent), WithTerminalSelectionStyle(s.Terminal.SelectionStyle)});
    if (Screen) {
      Borders = BuildBorderSet(theme.Borders);
      themeSet = Borders;
      // Every cell and picture goes out again in the new styles.
      if (Renderer) Renderer->Reset();
      if (ImageLayer) ImageLayer->Invalidate();
    }
  }
  applyBorderStyle(themeSet);
}

void App::applyBorderStyle(std::optional<term::BorderSet> themeSet) {
  const std::string& style = Settings.Editor.BorderStyle;
  if (style == "default" || style == "theme" || style.empty()) {
    if (themeSet) {
      Borders = *themeSet;
    } else if (!Settings.Theme.empty()) {
      // Nothing is said when the theme cannot be loaded: the frames stay as they are.
      if (auto load = config::LoadTheme(Settings.Theme); !load.error) Borders = BuildBorderSet(load.theme.Borders);
    }
  } else if (auto set = BorderSetForStyle(style, {})) {
    Borders = *set;
  }
  // The framed widgets hold copies; menus and dialogs copy Borders as they open.
  if (SplitPanel) SplitPanel->Borders = Borders;
  if (ContentSplit) ContentSplit->Borders = Borders;
  if (Sidebar) Sidebar->Borders = Borders;
  if (BottomPanel) BottomPanel->Borders = Borders;
  if (EditorGroup) EditorGroup->SetBorders(Borders);
}

}  // namespace zuv::app

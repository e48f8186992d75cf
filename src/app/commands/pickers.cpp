// The editor's small pickers: theme with a live preview, indentation, line ending and
// language mode, and the key-binding file.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/indent_dialog.h"
#include "app/commands/palette.h"
#include "app/shell/app.h"
#include "app/theme/theme_styles.h"
#include "config/paths.h"
#include "config/theme.h"
#include "core/buffer/buffer.h"
#include "highlight/catalog.h"
#include "highlight/token_theme.h"
#include "i18n/i18n.h"
#include "image/layer.h"
#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/root.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/dialog.h"
#include "widgets/select.h"

namespace zuv::app {
namespace {

// Every cell and picture goes out again on the next frame.
void redrawAll(App& app) {
  if (app.Renderer) app.Renderer->Reset();
  if (app.ImageLayer) app.ImageLayer->Invalidate();
}

// Changes the live look without saving it, for both the moving highlight and the final choice. The
// user's transparency and selection settings are applied over the theme. Without a screen only the
// cell styles are skipped; palette and borders still change. The redraw comes last, so the next
// frame is drawn with everything in place.
void previewTheme(App& app, const config::ThemeConfig& theme) {
  const auto& s = app.Settings;
  if (app.Screen)
    ApplyThemeStyles(*app.Screen, theme,
                     {WithTransparentBackground(s.Editor.TransparentBackground),
                      WithEditorSelectionStyle(s.Editor.SelectionStyle),
                      WithPluginSelectionStyle(s.Plugins.SelectionStyle)});
  app.Palette = BuildTerminalPalette(theme, {WithTransparentBackground(s.Editor.TransparentBackground),
                                             WithTerminalSelectionStyle(s.Terminal.SelectionStyle)});
  app.Borders = BuildBorderSet(theme.Borders);
  app.applyBorderStyle(app.Borders);
  redrawAll(app);
}

// What the theme picker puts back when it is dismissed.
struct themeSnapshot {
  // Stays empty when there is no screen, and then the dismissal leaves the styles alone.
  std::optional<term::StyleMap> styles;
  std::shared_ptr<const highlight::TokenTheme> tokens;
  ui::TerminalColorPalette palette;
  term::BorderSet borders;
};

// The active tab when it is a text tab with a document, else null.
ui::editorTab* textTab(App& app) {
  if (!app.EditorGroup) return nullptr;
  ui::editorTab* t = app.EditorGroup->activeTab();
  return t && t->IsText() ? t : nullptr;
}

// Goes through the group's setters, which act on the active tab; the group's own TabSize and
// InsertSpaces stay as they are.
void applyFileIndentation(App& app, bool useTabs, int size) {
  if (!app.EditorGroup) return;
  app.EditorGroup->SetTabSize(size);
  app.EditorGroup->SetUseTabs(useTabs);
}

}  // namespace

void ShowThemePicker(App& app) {
  std::vector<std::string> names = config::ListThemes();
  if (names.empty()) return;
  // Taken before any preview can run, and shared because the dismiss closure is copied into both
  // the select and the dialog.
  auto snap = std::make_shared<themeSnapshot>();
  if (app.Screen) snap->styles = app.Screen->GetStyleMap();
  snap->tokens = highlight::CurrentTokenTheme();
  snap->palette = app.Palette;
  snap->borders = app.Borders;

  App* a = &app;
  widgets::SelectConfig sc;
  for (const auto& n : names) sc.Items.push_back({n, n});
  sc.ShowDivider = true;
  sc.OnChange = [a](const std::string& name) {
    auto load = config::LoadTheme(name);
    // A theme that cannot be loaded is passed over, so the last good preview stays while the
    // highlight moves on.
    if (!load.error) previewTheme(*a, load.theme);
  };
  sc.OnSelect = [a](const std::string& name) {
    a->DismissDialog();
    auto load = config::LoadTheme(name);
    // Returning here keeps the name of a broken theme out of the settings; only a theme that
    // loaded is stored and saved.
    if (load.error) return;
    previewTheme(*a, load.theme);
    a->Settings.Theme = name;
    a->persistSettings();
  };
  auto dismiss = [a, snap] {
    a->DismissDialog();
    if (a->Screen && snap->styles) a->Screen->SetStyleMap(*snap->styles);
    highlight::SetTokenTheme(snap->tokens);
    a->Palette = snap->palette;
    a->Borders = snap->borders;
    a->applyBorderStyle(snap->borders);
    redrawAll(*a);
  };
  sc.OnDismiss = dismiss;
  auto dlg = widgets::NewDialogWidget(50, app.Borders);
  dlg->Title = i18n::TextString("options.selectTheme");
  dlg->SetContent(widgets::NewSelectWidget(std::move(sc)));
  // The select and the dialog share one handler, so closing through either of them restores the
  // old look.
  dlg->OnDismiss = dismiss;
  dlg->Build();
  app.ShowDialog(ui::NewWidgetAdapter(dlg));
}

void ShowIndentPicker(App& app) {
  App* a = &app;
  showIndentDialog(app, i18n::TextString("options.fileIndentation"),
                   [a](bool useTabs, int size) { applyFileIndentation(*a, useTabs, size); });
}

void ShowIndentSettings(App& app) {
  App* a = &app;
  showIndentDialog(app, i18n::TextString("options.editorIndentation"), [a](bool useTabs, int size) {
    // InsertSpaces is the opposite of useTabs: choosing spaces with size 2 stores TabSize 2 and
    // InsertSpaces true. Settings, group defaults and the active tab are all updated before the
    // save, so they agree at once without a reload.
    a->Settings.Editor.TabSize = size;
    a->Settings.Editor.InsertSpaces = !useTabs;
    if (a->EditorGroup) {
      a->EditorGroup->TabSize = size;
      a->EditorGroup->InsertSpaces = !useTabs;
    }
    applyFileIndentation(*a, useTabs, size);
    a->persistSettings();
  });
}

void ShowEolPicker(App& app) {
  App* a = &app;
  app.ShowSelectDialog(
      i18n::TextString("options.lineEnding"), {{"lf", "LF"}, {"crlf", "CRLF"}},
      [a](const std::string& id) {
        // Looked up when the choice is made, because the tab that was active when the dialog
        // opened may be gone by then.
        ui::editorTab* t = textTab(*a);
        if (!t) return;
        t->Buf->LineEnding = id == "crlf" ? "\r\n" : "\n";
        // Marked even when unchanged: the file is converted at its next save.
        t->Buf->Dirty = true;
      },
      nullptr);
}

void ShowLanguagePicker(App& app) {
  // Any overlay blocks this picker, while the palette is only blocked by a modal one. The text tab
  // check must stay ahead of the code below, which uses the tab without testing it again.
  if (!app.Root || app.Root->HasOverlay() || !textTab(app)) return;
  std::vector<widgets::SelectItem> items{{"", i18n::TextString("options.autoDetect")}, {"plaintext", i18n::TextString("options.plainText")}};
  for (const auto& l : highlight::Languages()) items.push_back({l.ID, l.Name});
  // This is what the user picked, not the language detected from the file, so a file on auto
  // detection marks the first entry.
  const std::string current = textTab(app)->LanguageSelection;
  for (auto& it : items)
    if (it.ID == current) it.Label += " (current)";
  App* a = &app;
  app.ShowSelectDialog(
      i18n::TextString("options.changeLanguageMode"), items,
      [a](const std::string& id) {
        // A text tab also proves that the editor group exists, so the lines below can use it
        // unchecked.
        if (!textTab(*a)) return;
        a->EditorGroup->SetActiveLanguage(id);
        if (a->hooks.SyncLanguageSegment) a->hooks.SyncLanguageSegment();
        // The choice is kept even with highlighting off; the message explains why nothing changes
        // on screen.
        if (!a->EditorGroup->SyntaxHighlight) a->statusMessage(i18n::TextString("status.syntaxHighlightingIsDisabled"), 0);
      },
      nullptr);
}

void OpenKeybindingsFile(App& app) {
  auto path = config::ConfigFilePath("keybindings.json");
  if (!path.ok()) return;
  // A true result is an error, so a file that could not be created is not opened. An existing file
  // keeps its content.
  if (config::EnsureConfigFile(*path, "{}\n")) return;
  if (app.EditorGroup) app.EditorGroup->OpenFile(*path);
}

void addPaletteStatusSegments(App& app) {
  App* a = &app;
  view::StatusSegment indent;
  indent.ID = "indent";
  indent.Side = "right";
  indent.Priority = 200;
  indent.OnClick = [a] { ShowIndentPicker(*a); };
  app.Status.SetSegment(indent);
  // Copied to keep the right side; the id, priority and click action must all be replaced, or it
  // would stand for the indentation segment.
  view::StatusSegment eol = indent;
  eol.ID = "eol";
  eol.Priority = 400;
  eol.OnClick = [a] { ShowEolPicker(*a); };
  app.Status.SetSegment(eol);
}

}  // namespace zuv::app

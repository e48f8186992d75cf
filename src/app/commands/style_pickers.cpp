/*
 * Supplies the choices for the short-list settings and runs the dialogs that change them directly.
 * Each Show function passes its title, its items and a small store function to showPicker, which
 * writes the chosen id into the live settings and then saves and applies them. Style labels come
 * from the table that initStyleText fills, so it has to run before the style lists are built; the
 * other lists translate their labels on each call.
 */
#include "app/commands/style_pickers.h"

#include <functional>
#include <string>
#include <utility>

#include "app/shell/app.h"
#include "config/settings.h"
#include "i18n/i18n.h"

namespace zuv::app {

namespace {

std::vector<widgets::SelectItem> styleItems(const App& app, const std::vector<std::string>& names) {
  std::vector<widgets::SelectItem> out;
  for (const auto& name : names) {
    // Skipped for all three style lists, so a setting that holds this name has no matching entry
    // to select.
    if (name == "theme") continue;
    auto it = app.styleText.find(name);
    out.push_back({name, it == app.styleText.end() ? std::string() : it->second});
  }
  return out;
}

widgets::SelectItem item(const char* id, const char* labelKey) { return {id, std::string(i18n::Text(labelKey))}; }

// Chosen: the dialog is already gone; store, then save and apply.
void showPicker(App& app, const char* titleKey, std::vector<widgets::SelectItem> items,
                std::function<void(config::Settings&, const std::string&)> store) {
  App* a = &app;
  app.ShowSelectDialog(
      std::string(i18n::Text(titleKey)), items,
      [a, store = std::move(store)](const std::string& id) {
        // The store must come first, because SaveAndApplySettings works from the live settings.
        // The captured pointer requires the app to outlive the dialog.
        store(a->Settings, id);
        a->SaveAndApplySettings();
      },
      nullptr);
}

}  // namespace

void initStyleText(App& app) {
  static constexpr std::pair<const char*, const char*> kLabels[] = {
      {"minimal", "options.minimal"}, {"compact", "options.compact"},       {"extended", "options.extended"},
      {"default", "options.default"}, {"rounded", "options.rounded"},       {"sharp", "options.sharp"},
      {"double", "options.double"},   {"bold", "options.bold"},             {"ascii", "options.aSCII"},
      {"none", "options.none"},       {"background", "options.background"}, {"invert", "options.invert"},
  };
  // The translated texts are copied, so after a change of language this has to run again before
  // the style lists show it.
  std::map<std::string, std::string> table;
  for (const auto& [name, key] : kLabels) table.emplace(name, std::string(i18n::Text(key)));
  app.styleText = std::move(table);
}

std::vector<widgets::SelectItem> gutterStyleItems(const App& app) { return styleItems(app, config::GutterStyles()); }
std::vector<widgets::SelectItem> borderStyleItems(const App& app) { return styleItems(app, config::BorderStyles()); }
std::vector<widgets::SelectItem> selectionStyleItems(const App& app) {
  return styleItems(app, config::SelectionStyles());
}

std::vector<widgets::SelectItem> wordWrapBreakItems() {
  return {item("word", "settings.wordWrapBreakWord"), item("character", "settings.wordWrapBreakCharacter")};
}
std::vector<widgets::SelectItem> diffModeItems() { return {item("split", "menu.split"), item("unified", "menu.unified")}; }
std::vector<widgets::SelectItem> diffContextItems() {
  return {item("changes", "menu.changesOnly"), item("full", "menu.fullFile")};
}

void ShowGutterStylePicker(App& app) {
  showPicker(app, "options.gutterStyle", gutterStyleItems(app),
             [](config::Settings& s, const std::string& id) { s.Editor.GutterStyle = id; });
}

void ShowBorderStylePicker(App& app) {
  showPicker(app, "options.borderStyle", borderStyleItems(app),
             [](config::Settings& s, const std::string& id) { s.Editor.BorderStyle = id; });
}

void ShowEditorSelectionStylePicker(App& app) {
  showPicker(app, "options.editorSelectionStyle", selectionStyleItems(app),
             [](config::Settings& s, const std::string& id) { s.Editor.SelectionStyle = id; });
}

void ShowTerminalSelectionStylePicker(App& app) {
  showPicker(app, "options.terminalSelectionStyle", selectionStyleItems(app),
             [](config::Settings& s, const std::string& id) { s.Terminal.SelectionStyle = id; });
}

void ShowDiffViewModePicker(App& app) {
  showPicker(app, "options.diffViewMode", diffModeItems(), [](config::Settings& s, const std::string& id) {
    // Only the exact id "unified" selects that mode; every other id becomes "split", so no third
    // value can be stored.
    s.Editor.DiffMode = id == "unified" ? "unified" : "split";
  });
}

void ShowDiffContextPicker(App& app) {
  showPicker(app, "options.diffContext", diffContextItems(), [](config::Settings& s, const std::string& id) {
    // Same rule with "changes" as the fallback: "full" is kept, anything else is stored as
    // "changes".
    s.Editor.DiffContext = id == "full" ? "full" : "changes";
  });
}

}  // namespace zuv::app

/*
 * Offers the languages in a selection dialog and records the chosen one. A choice is normalised,
 * saved and then applied, and the first step that fails shows its error and ends the sequence.
 */
#include "app/commands/display_language.h"

#include "app/shell/app.h"
#include "app/shell/display_languages.h"
#include "i18n/i18n.h"
#include "ui/workbench/root.h"
#include "view/status.h"

namespace zuv::app {

void ShowDisplayLanguagePicker(App& app) {
  if (app.Root && !app.Root->Overlays.empty()) return;
  App* a = &app;
  app.ShowSelectDialog(
      std::string(i18n::Text("settings.displayLanguage")), languageItems(app.Settings),
      [a](const std::string& id) { SetDisplayLanguage(*a, id); }, nullptr);
}

void SetDisplayLanguage(App& app, const std::string& locale) {
  auto tag = i18n::NormalizeLocale(locale);
  if (!tag.ok()) {
    app.statusMessage(tag.error().message(), view::NotifyError);
    return;
  }
  // Changes a copy, so a failed save leaves the live settings as they were.
  config::Settings next = app.Settings;
  next.Language.Locale = *tag;
  if (base::Error err = app.saveSettings(next)) {
    app.statusMessage(err.message(), view::NotifyError);
    return;
  }
  app.ApplySettings(std::move(next));
}

}  // namespace zuv::app

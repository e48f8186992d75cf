/*
 * Checks that a chosen language reaches both the settings file and the live settings while the
 * texts already loaded stay as they are, and that a failed choice changes neither.
 */
#include "app/commands/display_language.h"

#include <gtest/gtest.h>

#include "app/commands/testing_commands_test.h"
#include "i18n/i18n.h"

namespace zuv::app {
namespace {

TEST(SetDisplayLanguageTest, SavesAppliesAndLeavesTheCatalog) {
  testing::SettingsWindow sw("zuv-lang");
  App& app = sw.w.app;
  app.language.locale = "en";
  SetDisplayLanguage(app, "fr");
  EXPECT_EQ(sw.saved().Language.Locale, "fr");
  EXPECT_EQ(app.Settings.Language.Locale, "fr");
  EXPECT_EQ(app.Status.Notification, "Display language changes take effect after restarting zuv");
  // The catalog in use is still the English one, in line with the notice about restarting.
  EXPECT_EQ(i18n::Text("menu.file"), "File");

  app.Status.Notification.clear();
  SetDisplayLanguage(app, "!!");
  EXPECT_NE(app.Status.Notification.find("invalid locale"), std::string::npos) << app.Status.Notification;
  // A tag that cannot be normalised is turned away before saving, so the file keeps fr.
  EXPECT_EQ(sw.saved().Language.Locale, "fr");

  // A settings file that cannot be written leaves the live settings alone.
  app.settingsFile = sw.dir.WriteFile("plain", "x") + "/settings.json";
  // The parent of the settings path is now a regular file, so saving has to fail.
  SetDisplayLanguage(app, "de");
  EXPECT_EQ(app.Settings.Language.Locale, "fr");
}

TEST(SetDisplayLanguageTest, ThePickerWaitsForOpenOverlays) {
  testing::SettingsWindow sw("zuv-lang");
  App& app = sw.w.app;
  app.Settings.Language.Packs.push_back({"fr", "Français", "languages/fr.json", "", "", "", "", "", "", ""});
  ShowDisplayLanguagePicker(app);
  EXPECT_EQ(sw.w.selectLabels(), (std::vector<std::string>{"English", "Français (fr)"}));
  // The open picker is itself an overlay, so the second call returns without adding a dialog.
  ShowDisplayLanguagePicker(app);
  EXPECT_EQ(sw.w.dialogs(), 1u);
}

}  // namespace
}  // namespace zuv::app

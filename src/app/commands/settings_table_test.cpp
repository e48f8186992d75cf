/*
 * Checks the settings table from two sides: its shape, by turning it into lines and comparing them
 * with a fixture file, and its behaviour, by running the accessors of single rows on fresh
 * Settings records. The Table helper builds an App and the categories once per test and finds rows
 * by category and English label. Wrong wiring between a row and its member shows up as a change in
 * the wrong field of the record.
 */
#include "app/commands/settings_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app/commands/style_pickers.h"
#include "app/shell/app.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "config/settings.h"
#include "config/theme.h"
#include "i18n/i18n.h"

namespace zuv::app {
namespace {

// Indexed by the enum's number, so the names must stay in the order of settingKind, from 0 for
// bool to 5 for shortcut, and a new kind needs its name added at the same position.
const char* kindName(settingKind k) {
  static const char* names[] = {"bool", "int", "text", "enum", "heading", "shortcut"};
  return names[k];
}

// The table in the fixture's line form.
std::vector<std::string> describe(const std::vector<settingsCategory>& cats) {
  std::vector<std::string> out;
  for (const auto& c : cats) {
    out.push_back("CAT " + c.Title);
    for (const auto& f : c.Fields) {
      // Uses the message key, not the translated label, and adds the optional parts only when they
      // are set. The scrollback row becomes: settings.scrollback int terminal.scrollback min1
      // restart.
      std::string line = f.LabelKey + " " + kindName(f.Kind);
      if (!f.Key.empty()) line += " " + f.Key;
      if (f.Min != 0) line += " min" + std::to_string(f.Min);
      if (f.Restart) line += " restart";
      if (!f.Command.empty()) line += " cmd=" + f.Command;
      out.push_back(line);
    }
  }
  return out;
}

std::vector<std::string> fixture() {
  // If the file cannot be opened, the loop ends at once and the result is empty, which the size
  // check in the first test then reports.
  std::ifstream in(std::string(ZUV_TESTDATA_DIR) + "/settings_rows.txt");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Category titles are keys in the fixture; the table holds them translated.
    if (line.rfind("CAT ", 0) == 0) line = "CAT " + std::string(i18n::Text(line.substr(4)));
    out.push_back(line);
  }
  return out;
}

// The categories keep a pointer to app, so app is declared first and destroyed last. For the same
// reason a Table should not be copied or moved: its lists would still point at the old App.
struct Table {
  App app;
  std::vector<settingsCategory> cats;
  Table() {
    initStyleText(app);
    cats = settingsCategories(app);
  }
  // Headings are passed over because some share a label with a row, such as Theme. A failed search
  // is recorded as a test failure and returns a static empty field, so the reference stays valid,
  // though its accessors are unset.
  const settingField& field(const std::string& category, const std::string& label) {
    for (const auto& c : cats)
      if (c.Title == category)
        for (const auto& f : c.Fields)
          if (f.Label == label && f.Kind != settingHeading) return f;
    ADD_FAILURE() << "no row " << category << " / " << label;
    static settingField none;
    return none;
  }
};

TEST(SettingsTable, EveryRowInOrder) {
  Table t;
  auto want = fixture();
  auto got = describe(t.cats);
  // The sum of 7 category lines and 105 rows, headings included.
  ASSERT_EQ(want.size(), 112u);
  EXPECT_EQ(got, want);

  size_t rows = 0, headings = 0;
  for (const auto& c : t.cats) {
    for (const auto& f : c.Fields) {
      rows++;
      if (f.Kind == settingHeading) headings++;
      EXPECT_NE(f.Label, f.LabelKey) << f.LabelKey << " has no English text";
      const bool accessors = f.Kind != settingHeading && f.Kind != settingShortcut;
      EXPECT_EQ(bool(f.GetBool) || bool(f.GetInt) || bool(f.GetString), accessors) << f.LabelKey;
      if (f.Kind == settingEnum) {
        EXPECT_TRUE(f.Options) << f.LabelKey;
      }
    }
  }
  EXPECT_EQ(rows, 105u);
  EXPECT_EQ(headings, 21u);
  EXPECT_EQ(t.cats.front().Title, "General");
  // The two leading spaces are part of the translated label, and field compares labels exactly.
  EXPECT_EQ(t.field("Editor", "  Except with unnamed buffers").Key, "editor.saveAllOnQuitExceptUnnamed");
}

TEST(SettingsTable, RepeatedLabelsWriteTheirOwnKeys) {
  Table t;
  struct Case {
    std::string category, label;
    std::function<bool(const config::Settings&)> wrote;
  } cases[] = {
      {"Explorer", "Hidden files", [](const config::Settings& s) { return !s.Explorer.ShowHidden; }},
      {"Sidebar", "Hidden files", [](const config::Settings& s) { return s.QuickOpen.ShowHidden; }},
      {"Explorer", "Git-ignored files", [](const config::Settings& s) { return !s.Explorer.ShowGitIgnored; }},
      {"Sidebar", "Git-ignored files", [](const config::Settings& s) { return s.QuickOpen.ShowGitIgnored; }},
  };
  for (const auto& c : cases) {
    config::Settings s;
    const auto& f = t.field(c.category, c.label);
    // Flips the value from its default, so each predicate is written to hold for the flipped
    // state: off for the explorer flags, on for quick open.
    f.SetBool(s, !f.GetBool(s));
    EXPECT_TRUE(c.wrote(s)) << c.category << " / " << c.label;
    config::Settings untouched;
    int differing = 0;
    // Adds 1 for each predicate whose answer changed against a fresh record. A total of 1 shows
    // that the row wrote its own member and none of the other three.
    for (const auto& d : cases) differing += d.wrote(s) != d.wrote(untouched);
    EXPECT_EQ(differing, 1) << c.category << " / " << c.label;
  }
  std::set<std::string> selection;
  for (const auto& cat : t.cats)
    for (const auto& f : cat.Fields)
      if (f.Label == "Selection style") selection.insert(f.Key);
  EXPECT_EQ(selection, (std::set<std::string>{"plugins.selectionStyle", "editor.selectionStyle",
                                              "terminal.selectionStyle"}));
  config::Settings s;
  t.field("General", "Selection style").SetString(s, "background");
  t.field("Terminal", "Selection style").SetString(s, "invert");
  EXPECT_EQ(s.Plugins.SelectionStyle, "background");
  EXPECT_EQ(s.Terminal.SelectionStyle, "invert");
  // No editor row was set, so this is still the default value.
  EXPECT_EQ(s.Editor.SelectionStyle, "background");
}

TEST(SettingsTable, AccessorShapes) {
  Table t;
  config::Settings s;
  // Optional flags: absent reads as on, the setter stores a value.
  const auto& menuBar = t.field("Appearance", "Menu bar");
  s.Editor.MenuBar.reset();
  EXPECT_TRUE(menuBar.GetBool(s));
  menuBar.SetBool(s, true);
  // Compares the optional itself, because GetBool would also return true had nothing been stored.
  EXPECT_EQ(s.Editor.MenuBar, std::optional<bool>(true));
  menuBar.SetBool(s, false);
  EXPECT_FALSE(menuBar.GetBool(s));

  const auto& locale = t.field("General", "Display language");
  s.Language.Locale = "";
  EXPECT_EQ(locale.GetString(s), "en");
  locale.SetString(s, "en");
  EXPECT_EQ(s.Language.Locale, "en");

  // Emptying one chevron removes only its entry.
  const auto& collapsed = t.field("Sidebar", "Chevron: collapsed");
  s.Appearance.Overrides = {{"chevron-right", ">"}, {"chevron-down", "v"}, {"folder", "F"}};
  EXPECT_EQ(collapsed.GetString(s), ">");
  collapsed.SetString(s, "");
  EXPECT_EQ(s.Appearance.Overrides, (config::StringTable{{"chevron-down", "v"}, {"folder", "F"}}));
  EXPECT_EQ(collapsed.GetString(s), "");
  t.field("Sidebar", "Chevron: expanded").SetString(s, "");
  // Of the three entries, only folder is left.
  EXPECT_TRUE(s.Appearance.Overrides.size() == 1);

  const auto& tabSize = t.field("Editor", "Tab size");
  tabSize.SetInt(s, 7);
  EXPECT_EQ(s.Editor.TabSize, 7);
  EXPECT_EQ(tabSize.Max, std::numeric_limits<int>::max());

  std::set<std::string> withMin;
  for (const auto& cat : t.cats)
    for (const auto& f : cat.Fields)
      if (f.Min != 0) withMin.insert(f.Label + "=" + std::to_string(f.Min));
  EXPECT_EQ(withMin, (std::set<std::string>{"Tab size=1", "Wrap width=1", "Scrollback=1"}));
}

TEST(SettingsTable, ChoiceLists) {
  base::TempDir dir{"zuv-settings-table"};
  config::SetConfigDirOverride(dir.path());
  Table t;
  // The list is built by this call, so the directory override has to be in place before it.
  auto themes = t.field("Appearance", "Theme").Options(config::Settings{});
  ASSERT_FALSE(themes.empty());
  EXPECT_EQ(themes[0].ID, "");
  EXPECT_EQ(themes[0].Label, "Default");
  std::vector<std::string> names;
  for (size_t i = 1; i < themes.size(); i++) names.push_back(themes[i].ID);
  EXPECT_EQ(names, config::ListThemes());

  auto ids = [](const std::vector<widgets::SelectItem>& items) {
    std::string out;
    for (const auto& i : items) out += i.ID + "=" + i.Label + ";";
    return out;
  };
  config::Settings s;
  EXPECT_EQ(ids(t.field("General", "Shortcut modifier").Options(s)),
            "control=Control;control+super=Control or Super (Cmd);super=Super (Cmd);");
  EXPECT_EQ(ids(t.field("Appearance", "Border style").Options(s)),
            "default=Default;rounded=Rounded;sharp=Sharp;double=Double;bold=Bold;ascii=ASCII;none=None;");
  // The ID of the default choice is empty, so its text starts with the equals sign and is 9
  // characters long.
  EXPECT_EQ(ids(t.field("Appearance", "Cursor style").Options(s)).substr(0, 9), "=Default;");
  for (auto [locale, name] :
       {std::pair{"fr", "Français"}, {"en", "Other English"}, {"de", "Deutsch"}, {"fr", "Again"}}) {
    config::LanguagePackSetting pack;
    pack.Locale = locale;
    pack.Name = name;
    s.Language.Packs.push_back(pack);
  }
  // The built-in English comes first and the pack for en is left out. Of the two fr packs the
  // first one counts, and de is listed before fr although it was added later.
  EXPECT_EQ(ids(t.field("General", "Display language").Options(s)),
            "en=English;de=Deutsch (de);fr=Français (fr);");
  config::SetConfigDirOverride("");
}

}  // namespace
}  // namespace zuv::app

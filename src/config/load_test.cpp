/*
 * Runs the whole start-up load against a temporary configuration directory and checks both the
 * resulting values and the errors handed back. Each test writes the files it needs, calls Load and
 * looks at the fields for that file. The recurring pattern is that a broken file sets its own
 * error while usable values remain in place.
 */
#include "config/load.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "base/tempdir.h"
#include "config/fileio.h"
#include "config/paths.h"
#include "config/state.h"

namespace zuv::config {
namespace {

// While an override is set, ConfigPaths returns that directory alone, so files beside the test
// program or in the real home directory cannot change the results.
class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override { SetConfigDirOverride(dir_.path()); }
  void TearDown() override { SetConfigDirOverride(""); }

  // Keeps the order of the list, so comparing the result also checks the order of a command's
  // keys.
  static std::vector<std::string> KeysOf(const AppConfig& c, const std::string& command) {
    std::vector<std::string> out;
    for (const auto& b : c.Keybindings)
      if (b.Command == command) out.push_back(b.Key);
    return out;
  }
  base::TempDir dir_;
};

TEST_F(LoadTest, DefaultsWhenNothingExists) {
  AppConfig c = Load("");
  EXPECT_EQ(c.Keybindings.size(), 95u);
  EXPECT_FALSE(c.SettingsError);
  EXPECT_EQ(c.Settings.Theme, "default-dark");
  EXPECT_EQ(c.Theme.Default.Bg, "#1f1f1f");
  EXPECT_FALSE(c.Theme.Button.Inverse.Bg.empty()) << "resolved";
}

TEST_F(LoadTest, UserBindingsReplaceTheCommandsTheyName) {
  dir_.WriteFile(
      "keybindings.json",
      R"({"file.save": "", "editor.copy": "ctrl+shift+c", "menu.file": ["f9", "alt+m"], "x.new": "f7"})");
  AppConfig c = Load("");
  EXPECT_TRUE(KeysOf(c, "file.save").empty());
  EXPECT_EQ(KeysOf(c, "editor.copy"), std::vector<std::string>{"ctrl+shift+c"});
  EXPECT_EQ(KeysOf(c, "menu.file"), (std::vector<std::string>{"f9", "alt+m"}));
  EXPECT_EQ(KeysOf(c, "x.new"), std::vector<std::string>{"f7"});
  EXPECT_EQ(c.Keybindings.front().Command, "editor.copy") << "user entries come first";
  // Four built-in entries go (one each for file.save and editor.copy, two for menu.file) and four
  // user entries come in, which makes 95 again. The size alone could not tell this from untouched
  // defaults; the checks above do.
  EXPECT_EQ(c.Keybindings.size(), 95u - 1 - 1 - 2 + 1 + 2 + 1);
  EXPECT_EQ(std::count_if(c.Keybindings.begin(), c.Keybindings.end(), [](auto& b) { return b.Key.empty(); }),
            0);
}

// A broken file leaves the defaults and is handed back with its place in the text.
TEST_F(LoadTest, BrokenBindingsLeaveTheDefaultsAndAreReported) {
  dir_.WriteFile("keybindings.json", "{\n  \"file.save\": \"f2\",\n}\n");
  AppConfig c = Load("");
  EXPECT_EQ(c.Keybindings.size(), 95u);
  ASSERT_TRUE(c.KeybindingsError);
  EXPECT_THAT(c.KeybindingsError.message(),
              ::testing::StartsWith(dir_.Join("keybindings.json") + ": parse error at line 3, column 1"));
  // Key strings are only examined once the file has been decoded, so a broken file sets one error
  // and not both.
  EXPECT_FALSE(c.UnusableKeysError);
}

TEST_F(LoadTest, UnusableKeyStringsAreReported) {
  dir_.WriteFile("keybindings.json", R"({"file.save": "cmd+s", "editor.copy": "ctrl+shift+c"})");
  AppConfig c = Load("");
  EXPECT_FALSE(c.KeybindingsError);
  ASSERT_TRUE(c.UnusableKeysError);
  EXPECT_EQ(c.UnusableKeysError.message(),
            dir_.Join("keybindings.json") + ": keybinding \"cmd+s\": unknown modifier \"cmd\"");
  EXPECT_EQ(KeysOf(c, "editor.copy"), std::vector<std::string>{"ctrl+shift+c"});
}

TEST_F(LoadTest, BrokenThemeFileIsReported) {
  // Column 31 is the last brace, which follows the trailing comma in column 30.
  dir_.WriteFile("themes/mine.json", "{\"default\": {\"bg\": \"#334455\"},}");
  dir_.WriteFile("settings.json", R"({"theme": "mine"})");
  AppConfig c = Load("");
  ASSERT_TRUE(c.ThemeError);
  EXPECT_THAT(c.ThemeError.message(),
              ::testing::StartsWith(dir_.Join("themes/mine.json") + ": parse error at line 1, column 31"));
  EXPECT_FALSE(c.Theme.Button.Inverse.Fg.empty()) << "resolved all the same";
  dir_.WriteFile("settings.json", R"({"theme": "no-such-theme"})");
  EXPECT_FALSE(Load("").ThemeError) << "an unknown name is no broken file";
}

TEST_F(LoadTest, SettingsFileAndItsError) {
  // A file named explicitly has to exist. With an empty argument the settings are searched for
  // instead, and finding none is no error, as the first test shows.
  auto missing = Load(dir_.Join("nope.json"));
  EXPECT_TRUE(missing.SettingsError) << "a missing --config file is an error";
  EXPECT_EQ(missing.SettingsFile, dir_.Join("nope.json"));
  dir_.WriteFile("settings.json", "{oops");
  auto broken = Load("");
  EXPECT_TRUE(broken.SettingsError);
  EXPECT_EQ(broken.Settings.Editor.TabSize, 4);
}

TEST_F(LoadTest, ThemeFromSettings) {
  struct Case {
    const char* theme;
    const char* want_bg;  // "" means the default theme's
  } cases[] = {
      {"no-such-theme", "#1f1f1f"},   {"", "#1f1f1f"},     {"../settings", "#1f1f1f"},
      {"plugins/pkg/sea", "#001122"}, {"mine", "#334455"},
  };
  dir_.WriteFile("themes/plugins/pkg/sea.json", R"({"default": {"bg": "#001122"}})");
  // The wrongly typed "muted" must not cost the theme its background, which stands before it in
  // the file.
  dir_.WriteFile("themes/mine.json", R"({"default": {"bg": "#334455"}, "muted": 7})");
  for (const auto& c : cases) {
    dir_.WriteFile("settings.json", std::string(R"({"theme": ")") + c.theme + "\"}");
    AppConfig a = Load("");
    EXPECT_EQ(a.Theme.Default.Bg, c.want_bg) << c.theme;
    EXPECT_FALSE(a.Theme.Button.Inverse.Fg.empty()) << c.theme << " resolved";
  }
  // No nord.json exists in the temporary directory, so the built-in theme has to be found through
  // Load as well and give the same result as LoadTheme.
  dir_.WriteFile("settings.json", R"({"theme": "nord"})");
  AppConfig nord = Load("");
  auto builtin = LoadTheme("nord");
  ASSERT_FALSE(builtin.error);
  EXPECT_EQ(nord.Theme.Default, builtin.theme.Default);
  EXPECT_EQ(nord.Theme.TokenColors.size(), 139u);
}

// A FIFO (or device) planted where a configuration file is expected must neither block
// start-up nor be read: each reader treats it as a file it cannot read.
TEST_F(LoadTest, FifosInPlaceOfConfigurationFilesAreRefused) {
  // mkfifo does not create parent directories, so "themes" has to exist first.
  ASSERT_EQ(mkdir(dir_.Join("themes").c_str(), 0700), 0);
  // Nothing ever opens these pipes for writing, so a reader that used a plain blocking open would
  // hang here instead of failing.
  for (const char* name : {"settings.json", "keybindings.json", "state.json", "themes/nord.json"})
    ASSERT_EQ(mkfifo(dir_.Join(name).c_str(), 0600), 0) << name;
  auto read = ReadFile(dir_.Join("keybindings.json"));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), dir_.Join("keybindings.json") + ": not a regular file");

  AppConfig c = Load("");
  ASSERT_TRUE(c.SettingsError);
  EXPECT_EQ(c.SettingsError.message(), dir_.Join("settings.json") + ": not a regular file");
  EXPECT_EQ(c.Settings.Theme, "default-dark");
  EXPECT_EQ(c.Keybindings.size(), 95u);
  EXPECT_EQ(c.KeybindingsError.message(), dir_.Join("keybindings.json") + ": not a regular file");
  // Compared with a fresh State, so the check follows the default if it changes.
  EXPECT_EQ(LoadState().SidebarWidth, State{}.SidebarWidth);

  // The read path skips what it cannot read, so the built-in copy of the theme serves.
  auto nord = LoadTheme("nord");
  EXPECT_FALSE(nord.error) << nord.error.message();
  EXPECT_EQ(nord.theme.TokenColors.size(), 139u);
}

}  // namespace
}  // namespace zuv::config

/*
 * Exercises installing, replacing and removing plugin themes against temporary plugin and
 * configuration folders. The tests judge the outcome by the files on disk, the active theme
 * setting and the lines logged to the Output panel. The last one drives the folder swap directly
 * and makes chosen renames fail, to check what happens to the old files.
 */
#include "app/plugins/contributions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/plugins/testing_contributions_test.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "config/settings.h"
#include "plugin/plugin.h"
#include "ui/panels/output_widget.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;

const std::string kNight = R"({"colors": {"editor.background": "#101010"}})";
const std::string kDay = R"({"colors": {"editor.background": "#f0f0f0"}})";

std::string readFile(const std::string& path) { return testing::ReadFileText(path); }
std::vector<std::string> names(const std::string& dir) { return testing::EntryNames(dir); }

struct ThemeWindow : testing::ContribWindow {
  // A plugin folder name/ holding files, contributing the themes (path, name).
  std::shared_ptr<plugin::Plugin> plugin(const std::string& name, const std::map<std::string, std::string>& files,
                                         const std::vector<plugin::Theme>& themes) {
    // The name "." would make the plugin's folder the plugins folder itself, so "dot" is passed as
    // a separate third argument for that case.
    auto p = ContribWindow::plugin(name, files, name == "." ? "dot" : name);
    p->Manifest.Themes = themes;
    return p;
  }
  std::string themes(const std::string& name) { return cfg.Join("themes/plugins/" + name); }
};

TEST(PluginThemes, InstallReplacesTheWholeSetAndRemovesIt) {
  ThemeWindow t;
  // Nothing contributed and nothing there: nothing is created.
  installPluginThemes(t.w.app, *t.plugin("demo", {}, {}));
  EXPECT_FALSE(fs::exists(t.cfg.Join("themes")));

  auto both = t.plugin("demo", {{"night.json", kNight}, {"themes/day.json", kDay}},
                       {{"night.json", ""}, {"themes/day.json", "bright"}});
  installPluginThemes(t.w.app, *both);
  // The second theme is stored under its declared name, bright, and not under its file name day;
  // the first has no declared name and takes night from its file. The subfolder themes/ is not
  // carried over.
  EXPECT_EQ(names(t.themes("demo")), (std::vector<std::string>{"bright.json", "night.json"}));
  EXPECT_EQ(readFile(t.themes("demo") + "/bright.json"), kDay);

  // Drops the day theme from the manifest while its source file stays in the plugin, so the
  // installed set is shown to follow the manifest and not the folder's contents.
  both->Manifest.Themes.pop_back();
  installPluginThemes(t.w.app, *both);
  EXPECT_EQ(names(t.themes("demo")), std::vector<std::string>{"night.json"});
  // No staging folder is left behind.
  EXPECT_EQ(names(t.cfg.Join("themes/plugins")), std::vector<std::string>{"demo"});

  both->Manifest.Themes.clear();
  installPluginThemes(t.w.app, *both);
  // An empty manifest after an earlier install goes through the removal path, so the plugin's
  // folder itself disappears.
  EXPECT_FALSE(fs::exists(t.themes("demo")));
  EXPECT_TRUE(t.lines().empty()) << t.lines()[0];
}

TEST(PluginThemes, ActiveThemeFollowsReinstallAndUninstall) {
  ThemeWindow t;
  auto p = t.plugin("demo", {{"night.json", kNight}}, {{"night.json", ""}});
  installPluginThemes(t.w.app, *p);
  config::Settings s = t.w.app.Settings;
  // Set only after the install, so the theme file exists when the settings that name it are
  // applied.
  s.Theme = "plugins/demo/night";
  ASSERT_FALSE(t.w.app.saveSettings(s));
  t.w.app.ApplySettings(s);

  // A new version of the theme is applied from the new file; the setting stays.
  t.plugins.WriteFile("demo/night.json", kDay);
  installPluginThemes(t.w.app, *p);
  EXPECT_EQ(t.w.app.Settings.Theme, "plugins/demo/night");
  EXPECT_EQ(readFile(t.themes("demo") + "/night.json"), kDay);

  uninstallPluginThemes(t.w.app, "demo");
  // The file behind the active theme is gone, so the refresh falls back to the empty name. The
  // next check reads settings.json to show the fallback was saved and not just applied in memory.
  EXPECT_EQ(t.w.app.Settings.Theme, "");
  EXPECT_EQ(config::ReadSettingsFile(t.cfg.Join("settings.json")).settings.Theme, "");
  EXPECT_FALSE(fs::exists(t.themes("demo")));
}

// Each case contributes exactly one theme that has to be turned down, with one Output line and no
// installed folder. The cases cover the separate stages of an install: resolving the path,
// reading, size, content, theme name, plugin name and the destination folder.
TEST(PluginThemes, HostileContributionsInstallNothing) {
  struct Case {
    const char* name;
    std::string plugin = "demo";
    std::map<std::string, std::string> files;
    std::vector<plugin::Theme> themes;
    // Runs after the plugin folder exists and before the install, for conditions that plain file
    // contents cannot express, such as a FIFO or a link.
    std::function<void(ThemeWindow&)> setup;
    std::string line;  // the one Output line; "…" ends a prefix
  };
  std::vector<Case> cases = {
      {"path out of the plugin", "demo", {}, {{"../../.ssh/id_rsa", ""}}, nullptr,
       "themes error install ../../.ssh/id_rsa from demo: …"},
      {"fifo", "demo", {}, {{"pipe.json", ""}},
       [](ThemeWindow& t) { ASSERT_EQ(::mkfifo(t.plugins.Join("demo/pipe.json").c_str(), 0644), 0); },
       "themes error install pipe.json from demo: …"},
      {"3 MiB", "demo", {{"big.json", "{\"name\": \"" + std::string(3 << 20, 'a') + "\"}"}}, {{"big.json", ""}},
       nullptr, "themes error install big.json from demo: theme file larger than 2097152 bytes"},
      {"name with a separator", "demo", {{"x.json", kNight}}, {{"x.json", "../x"}}, nullptr,
       "themes error invalid theme name: ../x"},
      {"null", "demo", {{"n.json", " null\n"}}, {{"n.json", ""}}, nullptr,
       "themes error install n.json from demo: theme must be a JSON object"},
      {"plugin name dot", ".", {{"x.json", kNight}}, {{"x.json", ""}}, nullptr,
       "themes error install themes from .: plugin name is not a valid folder name"},
      {"themes/plugins a link", "demo", {{"x.json", kNight}}, {{"x.json", ""}},
       [](ThemeWindow& t) {
         // Puts a link where the plugins folder belongs, leading to a real, empty folder, so
         // following it would leave visible files in "outside".
         fs::create_directories(t.cfg.Join("themes"));
         fs::create_directories(t.plugins.Join("outside"));
         fs::create_directory_symlink(t.plugins.Join("outside"), t.cfg.Join("themes/plugins"));
       },
       "themes error install themes from demo: contribution directory themes/plugins must not be a symlink"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window per case, so Output lines and files from one case cannot satisfy the next.
    ThemeWindow t;
    auto p = t.plugin(c.plugin, c.files, c.themes);
    if (c.setup) c.setup(t);
    installPluginThemes(t.w.app, *p);
    auto got = t.lines();
    ASSERT_EQ(got.size(), 1u);
    // The ellipsis takes three bytes in UTF-8, hence the 3 here and in the prefix comparison.
    if (c.line.size() > 3 && c.line.substr(c.line.size() - 3) == "…") {
      EXPECT_EQ(got[0].rfind(c.line.substr(0, c.line.size() - 3), 0), 0u) << got[0];
    } else {
      EXPECT_EQ(got[0], c.line);
    }
    EXPECT_FALSE(fs::exists(t.themes(c.plugin)));
    EXPECT_TRUE(names(t.plugins.Join("outside")).empty());
  }
}

TEST(PluginThemes, FailedSwapRestoresOrKeepsTheStagingFolder) {
  ThemeWindow t;
  // Seeds an old set before the hook is set, so these renames are not counted. The contents need
  // not be valid themes, because the replacer does not decode them.
  ASSERT_FALSE(replacePluginContributionFiles("themes", "demo", {{"old.json", "old"}}));
  // The final rename fails: the old files are put back.
  int calls = 0;
  // With an old set present the renames come in a fixed order: 1 moves the target to "previous", 2
  // moves "next" to the target, 3 moves "previous" back. Failing only call 2 lets the restore
  // succeed.
  setContributionRenameForTesting([&](int a, const char* from, int b, const char* to) {
    if (++calls == 2) {
      errno = EIO;
      return -1;
    }
    return ::renameat(a, from, b, to);
  });
  auto err = replacePluginContributionFiles("themes", "demo", {{"new.json", "new"}});
  EXPECT_TRUE(err);
  EXPECT_EQ(names(t.themes("demo")), std::vector<std::string>{"old.json"});
  // Finding only demo here shows that the staging folder was removed after the restore.
  EXPECT_EQ(names(t.cfg.Join("themes/plugins")), std::vector<std::string>{"demo"});

  // It fails and so does the restore: the staging folder keeps the old files and the
  // error names it.
  calls = 0;
  // Calls 2 and 3 both fail now, so the old files have already left the target and cannot return
  // to it.
  setContributionRenameForTesting([&](int a, const char* from, int b, const char* to) {
    if (++calls >= 2) {
      errno = EIO;
      return -1;
    }
    return ::renameat(a, from, b, to);
  });
  err = replacePluginContributionFiles("themes", "demo", {{"new.json", "new"}});
  ASSERT_TRUE(err);
  auto left = names(t.cfg.Join("themes/plugins"));
  // The single entry is the staging folder; demo is missing because its folder was moved into the
  // stage and stayed there.
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(left[0].rfind(".stage-", 0), 0u);
  // ".stage-" has 7 characters and the random token has 26, making 33 in all.
  EXPECT_EQ(left[0].size(), 7u + 26u);
  EXPECT_NE(err.message().find("restore contributions from themes/plugins/" + left[0] + "/previous: "),
            std::string::npos)
      << err.message();
  EXPECT_EQ(readFile(t.cfg.Join("themes/plugins/" + left[0] + "/previous/old.json")), "old");
}

}  // namespace
}  // namespace zuv::app

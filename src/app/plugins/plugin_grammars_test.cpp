/*
 * Runs installs, reinstalls and uninstalls of plugin grammars against a test window with its own
 * settings and plugin folders. The tests compare the places that must agree afterwards: the live
 * list, the list handed to the loader, the settings file and the copied files. Output lines are
 * checked too, since they are how a skipped grammar or a failed save is reported.
 */
#include "app/plugins/plugin_grammars.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "app/plugins/testing_contributions_test.h"
#include "config/settings.h"
#include "plugin/manifest.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileText;

// Tests that count Output lines rely on this text loading without a line of its own.
const std::string kGrammar = R"({"scopeName": "source.x", "patterns": []})";

struct GrammarWindow : testing::ContribWindow {
  // Hides the base helper of the same name to add the manifest's grammars. A dir lets the folder
  // differ from the plugin's name, which the refusal cases need.
  std::shared_ptr<plugin::Plugin> plugin(const std::string& name, const std::map<std::string, std::string>& files,
                                         std::vector<plugin::Grammar> grammars, std::string dir = "") {
    auto p = ContribWindow::plugin(name, files, std::move(dir));
    p->Manifest.Grammars = std::move(grammars);
    return p;
  }
  // A reference to the live list, so each call sees the state after the latest install.
  const std::vector<config::GrammarSetting>& grammars() { return w.app.Settings.Editor.Grammars; }
};

TEST(PluginGrammars, InstallCopiesAndRecordsAfterTheUsersEntries) {
  GrammarWindow t;
  // The empty plugin name marks this as the user's own entry, which dropping the entries of "p"
  // must leave alone.
  const config::GrammarSetting mine{"my.json", "mine", {}, ""};
  t.w.app.Settings.Editor.Grammars = {mine};
  auto p = t.plugin("p", {{"syntaxes/x.json", kGrammar}, {"y.json", kGrammar}},
                    {{"syntaxes/x.json", "x", {"x"}}, {"./y.json", "", {}}});
  installPluginGrammars(t.w.app, *p);

  const std::vector<config::GrammarSetting> want = {
      mine, {"grammars/p/syntaxes/x.json", "x", {"x"}, "p"}, {"grammars/p/y.json", "", {}, "p"}};
  // The same list is expected in memory, in the loader and on disk, with the user's entry still
  // first.
  EXPECT_EQ(t.grammars(), want);
  EXPECT_EQ(t.w.app.loadedGrammars, want);
  EXPECT_EQ(config::ReadSettingsFile(t.cfg.Join("settings.json")).settings.Editor.Grammars, want);
  EXPECT_EQ(ReadFileText(t.cfg.Join("grammars/p/syntaxes/x.json")), kGrammar);
  // The user's grammar file is missing: reported by the load, not by the install.
  for (const auto& l : t.lines()) EXPECT_EQ(l.find("install"), std::string::npos) << l;

  uninstallPluginGrammars(t.w.app, "p");
  EXPECT_EQ(t.grammars(), std::vector<config::GrammarSetting>{mine});
  EXPECT_FALSE(fs::exists(t.cfg.Join("grammars/p")));
}

TEST(PluginGrammars, ReinstallWithoutTheFileDropsItsCopyAndEntry) {
  GrammarWindow t;
  auto p = t.plugin("p", {{"syntaxes/x.json", kGrammar}}, {{"syntaxes/x.json", "x", {}}});
  installPluginGrammars(t.w.app, *p);
  ASSERT_EQ(t.grammars().size(), 1u);
  // The manifest still names the file, so the second install gets past its early return and fails
  // only at the copy.
  fs::remove(t.plugins.Join("p/syntaxes/x.json"));

  installPluginGrammars(t.w.app, *p);
  EXPECT_TRUE(t.grammars().empty());
  // The old folder was removed before the copy was tried, and the copy fails before it would make
  // the folder again.
  EXPECT_FALSE(fs::exists(t.cfg.Join("grammars/p")));
  auto got = t.lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("grammars error install syntaxes/x.json from p: ", 0), 0u) << got[0];
}

TEST(PluginGrammars, RefusedGrammarsAreSkipped) {
  // One grammar that must be refused, with setup run after the plugin's folder exists and before
  // the install.
  struct Case {
    const char* name;
    std::string plugin, dir, path;
    std::function<void(GrammarWindow&)> setup;
    std::string line;  // prefix of the one Output line
  };
  // The first two are refused because of the source file, the third because of the destination and
  // the last because of the plugin's name, which is checked before either path.
  const std::vector<Case> cases = {
      {"fifo", "p", "p", "f.json",
       [](GrammarWindow& t) { ASSERT_EQ(::mkfifo(t.plugins.Join("p/f.json").c_str(), 0644), 0); },
       "grammars error install f.json from p: "},
      {"outside the plugin", "p", "p", "../q/x.json",
       [](GrammarWindow& t) { t.plugins.WriteFile("q/x.json", kGrammar); }, "grammars error install ../q/x.json from p: "},
      // Inside the plugin's folder, but the copy would land in another plugin's.
      {"copy outside grammars/p", "p", "other", "../other/x.json",
       [](GrammarWindow& t) { t.plugins.WriteFile("other/x.json", kGrammar); },
       "grammars error install ../other/x.json from p: grammar path leaves the plugin's grammar folder"},
      {"plugin name", "../p", "odd", "x.json", [](GrammarWindow& t) { t.plugins.WriteFile("odd/x.json", kGrammar); },
       "grammars error install x.json from ../p: plugin name is not a valid folder name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case keeps the lines and files of one out of the next.
    GrammarWindow t;
    // The refused grammar comes first, so ok.json installs only if the loop carries on after a
    // failure.
    auto p = t.plugin(c.plugin, {{"ok.json", kGrammar}}, {{c.path, "", {}}, {"ok.json", "", {}}}, c.dir);
    c.setup(t);
    installPluginGrammars(t.w.app, *p);
    auto got = t.lines();
    // At least one, not exactly one: under "../p" both x.json and ok.json are refused, which gives
    // two lines.
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].rfind(c.line, 0), 0u) << got[0];
    // The other grammar still installs, except under a name no folder can take.
    bool plain = c.plugin == "p";
    EXPECT_EQ(t.grammars().size(), plain ? 1u : 0u);
    EXPECT_EQ(testing::EntryNames(t.cfg.Join("grammars")), plain ? std::vector<std::string>{"p"}
                                                                 : std::vector<std::string>{});
    EXPECT_EQ(testing::EntryNames(t.cfg.Join("grammars/p")), plain ? std::vector<std::string>{"ok.json"}
                                                                   : std::vector<std::string>{});
  }
}

TEST(PluginGrammars, UninstallingAPluginWithoutGrammarsLeavesTheSettingsFile) {
  GrammarWindow t;
  t.w.app.Settings.Editor.Grammars = {{"my.json", "", {}, ""}};
  // The list in memory holds an entry this text lacks, so a save by either call below would change
  // the text.
  t.cfg.WriteFile("settings.json", "{ }\n");
  uninstallPluginGrammars(t.w.app, "p");
  installPluginGrammars(t.w.app, *t.plugin("p", {}, {}));
  EXPECT_EQ(t.settingsText(), "{ }\n");
  EXPECT_TRUE(t.lines().empty());
}

TEST(PluginGrammars, AFailedSaveKeepsTheNewListInUse) {
  GrammarWindow t;
  t.cfg.WriteFile("blocker", "");
  // The parent of the settings path is a regular file, so the save fails whatever permissions the
  // test runs with.
  t.w.app.settingsFile = t.cfg.Join("blocker/settings.json");
  auto p = t.plugin("p", {{"x.json", kGrammar}}, {{"x.json", "x", {}}});
  installPluginGrammars(t.w.app, *p);
  const std::vector<config::GrammarSetting> want = {{"grammars/p/x.json", "x", {}, "p"}};
  EXPECT_EQ(t.grammars(), want);
  EXPECT_EQ(t.w.app.loadedGrammars, want);
  auto got = t.lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("grammars error save ", 0), 0u) << got[0];
}

TEST(PluginGrammars, Label) {
  struct Case {
    plugin::Grammar g;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"syntaxes/lisp.json", "", {"lisp", "cl"}}, "lisp.json (lisp, cl)"},
      {{"syntaxes/lisp.json", "commonlisp", {}}, "commonlisp"},
      {{"x.json", "x", {"x"}}, "x (x)"},
  };
  // Without a language only the last path element is used, so "syntaxes/" is missing from the
  // first label.
  for (const auto& c : cases) EXPECT_EQ(grammarLabel(c.g), c.want);
}

}  // namespace
}  // namespace zuv::app

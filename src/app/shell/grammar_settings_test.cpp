/*
 * Checks where a relative grammar path leads and when the configured grammars are loaded again.
 * Each test works in its own sandbox directory. The second test drives a whole window and uses the
 * error that a broken grammar leaves in the output panel as a counter: each load adds one line, so
 * an unchanged count means nothing was read.
 */
#include "app/shell/grammar_settings.h"

#include <gtest/gtest.h>

#include "app/shell/testing_shell_test.h"
#include "config/settings.h"
#include "highlight/catalog.h"
#include "ui/group/editor_group.h"
#include "ui/panels/output_widget.h"

namespace zuv::app {
namespace {

constexpr const char* kMiniGrammar = R"({"name": "Mini", "scopeName": "source.mini", "fileTypes": ["mini"],
  "patterns": [{"match": "\\bfoo\\b", "name": "keyword.mini"}]})";

config::GrammarSetting entry(std::string path, std::string language = "") {
  config::GrammarSetting g;
  g.Path = std::move(path);
  g.Language = std::move(language);
  return g;
}

// Joins level and message with a space so that one comparison can check both. Lines from other
// sources are left out, so the length of the result counts grammar reports alone.
std::vector<std::string> grammarLines(const App& a) {
  std::vector<std::string> out;
  for (const auto& l : a.Output->Lines)
    if (l.PluginName == "grammars") out.push_back(l.Level + " " + l.Message);
  return out;
}

// The highlighter's list is process-wide: leave it empty for the next test.
struct GrammarGuard {
  ~GrammarGuard() { (void)highlight::SetExternalGrammars({}); }
};

TEST(GrammarSettings, RelativePathsResolveBesideTheSettingsFileFound) {
  testing::Sandbox sb;
  const std::string exe = sb.dir.Join("exe");
  // Both candidate settings files exist, so the expected paths show which one is preferred and not
  // merely which one is present.
  sb.dir.WriteFile("exe/config/settings.json", "{}");
  sb.dir.WriteFile("config/settings.json", "{}");
  config::SetExecutableDirForTesting(exe);

  EXPECT_EQ(resolveGrammarPath("my.tmLanguage.json"), sb.dir.Join("config") + "/my.tmLanguage.json");
  // An absolute path comes back unchanged, whichever settings file is in force.
  EXPECT_EQ(resolveGrammarPath("/abs/g.json"), "/abs/g.json");

  // Without the override the read path starts beside the program, so its settings
  // file wins over the user's.
  config::SetConfigDirOverride("");
  EXPECT_EQ(resolveGrammarPath("my.tmLanguage.json"), exe + "/config/my.tmLanguage.json");
  config::SetExecutableDirForTesting("");
}

TEST(GrammarSettings, StartReportsBrokenFilesAndApplyReloadsOnlyOnChange) {
  testing::Sandbox sb;
  // Locals are destroyed in reverse order: the window goes first, then this guard empties the
  // grammar list, then the sandbox is removed.
  GrammarGuard guard;
  sb.dir.WriteFile("config/mini.json", kMiniGrammar);
  sb.dir.WriteFile("config/broken.json", "{not json");
  sb.Write("a.mini", "foo bar\n");
  config::AppConfig cfg;
  cfg.Settings.Editor.Grammars = {entry("mini.json"), entry("broken.json")};
  testing::Window w({sb.Work("a.mini")}, cfg);
  w.Init();
  App& a = *w.app;

  auto lines = grammarLines(a);
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 yields 0 only for a prefix match. The text after the colon is the
  // parser's own and is not pinned down here.
  EXPECT_EQ(lines[0].rfind("error grammar " + sb.dir.Join("config/broken.json") + ": ", 0), 0u) << lines[0];
  // The broken entry does not stop its neighbour: mini.json still loads and claims a.mini by its
  // file type.
  EXPECT_EQ(a.EditorGroup->ActiveLanguage(), "mini");

  a.ApplySettings(a.Settings);
  EXPECT_EQ(grammarLines(a).size(), 1u) << "an unchanged list reads nothing again";

  // Each case edits one field of the first entry and leaves its path alone. A list comparison that
  // overlooked the field would skip the reload, and the count would stay where it was.
  struct Change {
    const char* what;
    std::function<void(config::GrammarSetting&)> edit;
  } changes[] = {
      {"language", [](config::GrammarSetting& g) { g.Language = "other"; }},
      {"file types",
       [](config::GrammarSetting& g) {
         g.FileTypes = {"mini", "mn"};
       }},
      {"plugin", [](config::GrammarSetting& g) { g.Plugin = "p"; }},
  };
  // Starts at 1 for the load at startup. The three changes raise it to 4, and dropping the grammar
  // below makes it 5.
  size_t want = 1;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    // The edit goes to a copy, so the application still holds its previous settings when
    // ApplySettings receives the new ones.
    config::Settings s = a.Settings;
    c.edit(s.Editor.Grammars[0]);
    a.ApplySettings(s);
    EXPECT_EQ(grammarLines(a).size(), ++want);
    EXPECT_TRUE(sameGrammarList(a.loadedGrammars, s.Editor.Grammars));
  }

  // Dropping the grammar re-highlights the open document without it.
  config::Settings s = a.Settings;
  s.Editor.Grammars = {entry("broken.json")};
  a.ApplySettings(s);
  EXPECT_EQ(grammarLines(a).size(), ++want);
  EXPECT_NE(a.EditorGroup->ActiveLanguage(), "mini");
}

}  // namespace
}  // namespace zuv::app

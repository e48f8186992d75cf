/*
 * Checks how a multi-file diff becomes a list of changed files and how a plugin's Lua call turns
 * such a list into an editor tab. The first test calls the parser directly and compares one-line
 * summaries. The second runs the same Lua chunk in two plugins, then looks up a tab by the key the
 * chunk returned and refreshes it with another diff.
 */
#include "app/plugins/changes.h"

#include <gtest/gtest.h>

#include "app/commands/testing_commands_test.h"
#include "app/plugins/bridge.h"
#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

// The deletion of old.txt comes before the addition of new.txt, so a result with new.txt first
// proves the files were sorted and not kept in diff order.
constexpr const char* kAddDelete =
    "diff --git a/old.txt b/old.txt\n"
    "deleted file mode 100644\n"
    "--- a/old.txt\n"
    "+++ /dev/null\n"
    "@@ -1 +0,0 @@\n"
    "-gone\n"
    "diff --git a/new.txt b/new.txt\n"
    "new file mode 100644\n"
    "--- /dev/null\n"
    "+++ b/new.txt\n"
    "@@ -0,0 +1 @@\n"
    "+hello\n";

// Joins the files as "status path <- old path (error)" with "; " between them, leaving out an
// empty old path or error, so one string comparison covers both order and content.
std::string rows(const std::vector<ui::CommitDetailFile>& files) {
  std::string s;
  for (const auto& f : files) {
    s += (s.empty() ? "" : "; ") + f.Status + " " + f.Path;
    if (!f.OldPath.empty()) s += " <- " + f.OldPath;
    if (!f.Error.empty()) s += " (" + f.Error + ")";
  }
  return s;
}

TEST(PluginChanges, FilesOfADiff) {
  struct Case {
    std::string name, diff, want;
  };
  for (const auto& c : std::vector<Case>{
           {"added and deleted, in path order", kAddDelete, "A new.txt; D old.txt"},
           {"modified", "diff --git a/m.c b/m.c\n--- a/m.c\n+++ b/m.c\n@@ -1 +1 @@\n-a\n+b\n", "M m.c"},
           {"quoted rename", "diff --git \"a/\\303\\251 x\" b/y\nsimilarity index 100%\nrename from \"\\303\\251 x\"\n"
                             "rename to y\n",
            "R y <- é x (No textual changes)"},
           {"badly quoted rename keeps the text",
            "diff --git a/q b/y\nsimilarity index 100%\nrename from \"bad\\q\nrename to y\n",
            "R y <- \"bad\\q (No textual changes)"},
           {"mode only", "diff --git a/s.sh b/s.sh\nold mode 100644\nnew mode 100755\n", "M s.sh (No textual changes)"},
       }) {
    auto got = pluginChangesFiles(c.diff);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
    EXPECT_EQ(rows(*got), c.want) << c.name;
  }
  auto none = pluginChangesFiles("not a diff");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no files found in diff");
}

struct ChangesWindow : testing::EditorWindow {
  std::shared_ptr<plugin::Plugin> plug(const std::string& name) {
    auto p = std::make_shared<plugin::Plugin>();
    p->Name = name;
    p->Enabled = true;
    EXPECT_FALSE(p->InitFromSource(std::string(plugin::testing::kShowPrelude) + "zuv = require('zuv')"));
    WirePlugin(app, p);
    return p;
  }
  // Runs before plug can be called, so the bridge is in place when WirePlugin connects a plugin.
  ChangesWindow() { InstallPluginBridge(app); }
  const ui::editorTab& active() { return group().tabs[group().ActiveTabIndex()]; }
};

TEST(PluginChanges, OneTabPerPluginAndID) {
  ChangesWindow w;
  auto a = w.plug("a");
  auto b = w.plug("b");
  // The colon and the quote in the id test the quoting: x:"y has to appear in the key as "x:\"y",
  // distinct from the key's own separators.
  std::string open = "out = zuv.open_changes{id = 'x:\"y', title = 'Proposed', description = 'why', diff = d}";
  lua_pushstring(a->State(), kAddDelete);
  lua_setglobal(a->State(), "d");
  lua_pushstring(b->State(), kAddDelete);
  lua_setglobal(b->State(), "d");
  // The result is itself shown as a quoted string, hence the second layer of escapes. The two keys
  // differ in the plugin name alone.
  EXPECT_EQ(plugin::testing::RunChunk(*a, open), R"("plugin:\"a\":changes:\"x:\\\"y\"")");
  EXPECT_EQ(plugin::testing::RunChunk(*b, open), R"("plugin:\"b\":changes:\"x:\\\"y\"")");
  int tabs = w.group().TabCount();
  auto view = w.group().CommitDetailWidgetByTab(R"(plugin:"a":changes:"x:\"y")");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Header, "Proposed");
  EXPECT_EQ(view->Message, "why");
  EXPECT_EQ(rows(view->Files), "A new.txt; D old.txt");

  // The same id again refreshes that tab with the new diff.
  lua_pushstring(a->State(), "diff --git a/m b/m\n--- a/m\n+++ b/m\n@@ -1 +1 @@\n-a\n+b\n");
  lua_setglobal(a->State(), "d");
  plugin::testing::RunChunk(*a, open);
  // An unchanged count and the same widget pointer show that the existing view was updated in
  // place, not closed and reopened.
  EXPECT_EQ(w.group().TabCount(), tabs);
  EXPECT_EQ(w.group().CommitDetailWidgetByTab(R"(plugin:"a":changes:"x:\"y")"), view);
  EXPECT_EQ(rows(view->Files), "M m");
  EXPECT_EQ(w.active().Title, "Proposed");

  // The braces collect the return values in a table: nothing at index 1 and the text at index 2
  // mean the call returned nil plus a message.
  EXPECT_EQ(plugin::testing::RunChunk(*a, "out = {zuv.open_changes{diff = 'not a diff'}}"),
            R"({2="no files found in diff"})");
}

}  // namespace
}  // namespace zuv::app

/*
 * Runs Lua chunks through a wired plugin in a headless window and checks the tabs they open or the
 * values they return. Each test builds its own window, so tabs and grants don't carry over, but
 * the working folder belongs to the whole process and has to be put back.
 */
#include "app/plugins/views.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/testing_commands_test.h"
#include "app/plugins/bridge.h"
#include "base/tempdir.h"
#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"
#include "ui/diffview/diff_editor.h"
#include "ui/pane/editor_pane.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

// A plugin wired into the headless window that runs code.
struct ViewWindow : testing::EditorWindow {
  std::shared_ptr<plugin::Plugin> p = std::make_shared<plugin::Plugin>();
  // A test about refusals passes a narrower list of readable folders here; the other grants are
  // the same for all.
  explicit ViewWindow(std::vector<std::string> reads = {"*"}) {
    InstallPluginBridge(app);
    p->Name = "v";
    p->Granted.ScreenRead = p->Granted.EditorRead = p->Granted.TerminalRead = true;
    p->Granted.FsRead.Paths = std::move(reads);
    EXPECT_FALSE(p->InitFromSource(std::string(plugin::testing::kShowPrelude) + "zuv = require('zuv')"));
    WirePlugin(app, p);
  }
  // Gives the chunk's `out` as text: a number comes back bare, a string in double quotes, hence
  // the escaped quotes in some expectations.
  std::string run(const std::string& code) { return plugin::testing::RunChunk(*p, code); }
  // Refers into the group's own tabs, so call it again after each run instead of keeping the
  // result.
  const ui::editorTab& active() { return group().tabs[group().ActiveTabIndex()]; }
};

TEST(PluginViews, DiffsAndReadOnlyTextsOpenAsTabs) {
  ViewWindow w;
  // No title is given, so the path names the tab.
  ASSERT_EQ(w.run("zuv.open_diff('src/a.go', {'a', 'b'}, {'a', 'c'}); out = 1"), "1");
  EXPECT_EQ(w.active().Title, "src/a.go (diff)");
  EXPECT_EQ(w.active().FilePath, "src/a.go (diff)");
  EXPECT_TRUE(std::dynamic_pointer_cast<ui::DiffEditorWidget>(w.active().Content));
  ASSERT_EQ(w.run("zuv.open_diff('a.go', {'x'}, {'y'}, 'Mine', false, '@@ -1 +1 @@\\n-x\\n+y\\n'); out = 1"), "1");
  EXPECT_EQ(w.active().Title, "Mine (diff)");
  int tabs = w.group().TabCount();
  // The same title again replaces that tab rather than adding one.
  ASSERT_EQ(w.run("zuv.open_diff('a.go', {'x'}, {'z'}, 'Mine'); out = 1"), "1");
  EXPECT_EQ(w.group().TabCount(), tabs);

  ASSERT_EQ(w.run("zuv.open_readonly('Notes', {'one', 'two'}, '/tmp/notes.md'); out = 1"), "1");
  EXPECT_EQ(w.active().Title, "Notes");
  ASSERT_TRUE(w.active().Buf);
  EXPECT_EQ(w.active().Buf->Lines().size(), 2u);
}

// Relative to the working folder, at their line, and only where the plugin may read.
TEST(PluginViews, FilesOpenWithinTheReadGrant) {
  base::TempDir tmp{"zuv-views"};
  tmp.WriteFile("in/f.txt", "1\n2\n3\n4\n");
  // This file exists, so the refusal below can't be put down to a missing file.
  tmp.WriteFile("secret.txt", "s\n");
  ViewWindow w({tmp.Join("in")});
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp.Join("in"));
  std::string r = w.run("zuv.open_file('f.txt', 3); out = 1");
  int tabs = w.group().TabCount();
  // pcall turns the refusal into a value, and select(2, ...) picks its message.
  std::string refused = w.run("out = select(2, pcall(zuv.open_file, '../secret.txt'))");
  // Restored before the first ASSERT, which would leave the test early and keep later ones in the
  // temporary folder.
  std::filesystem::current_path(cwd);
  ASSERT_EQ(r, "1");
  EXPECT_EQ(w.active().FilePath, tmp.Join("in/f.txt"));
  ASSERT_TRUE(w.group().Editor);
  EXPECT_EQ(w.group().Editor->Cursor->Line, 2);  // 0-based
  EXPECT_NE(refused.find("outside allowed directories"), std::string::npos) << refused;
  // The refused call must not have opened a tab either.
  EXPECT_EQ(w.group().TabCount(), tabs);
}

TEST(PluginViews, MarkdownScreenAndState) {
  ViewWindow w;
  EXPECT_EQ(w.run("local l = zuv.markdown('a **b**')[1]; out = l[1].text .. '|' .. l[2].text .. ':' .. l[2].style"),
            "\"a |b:bold\"");
  EXPECT_EQ(w.run("out = type(zuv.screenshot())"), "\"string\"");
  // Only the opening brace is checked: the dump came back as a JSON object, whatever it holds.
  EXPECT_EQ(w.run("out = zuv.debug():sub(1, 1)"), "\"{\"");
}

}  // namespace
}  // namespace zuv::app

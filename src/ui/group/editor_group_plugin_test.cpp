/*
 * Exercises keyed content tabs, reloading and the group's queries on a group built by NewGroup,
 * without a root or any drawing. The tests open widgets through OpenPluginTab, then read the
 * group's public tabs and active index to see where each tab landed. Small stub widgets record the
 * calls they receive, and callbacks such as OnContentTabClose, OnEmpty and OnError collect what
 * the group reports. The reload test works on a real file in a temporary directory.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/tempdir.h"
#include "core/undo/commands.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"
#include "ui/workbench/tree_widget_adapter.h"

namespace zuv::ui {
namespace {

using testing::AddTab;
using testing::NewGroup;
using testing::Paths;

// Counts Close calls, so a test can tell a widget closed once from one closed twice or not at all.
class Panel : public BaseWidget, public ContentCloser {
 public:
  int closes = 0;
  void Close() override { closes++; }
};

// The second open finds "welcome" at index 1 between the two documents, so the order stays and
// active becomes 1. The first panel is closed once, the second is not, and the close callback sees
// the key once.
TEST(EditorGroupPluginTest, SameKeyReplacesTheWidgetInPlace) {
  auto g = NewGroup();
  std::vector<std::string> closedKeys;
  g->OnContentTabClose = [&](const std::string& k) { closedKeys.push_back(k); };
  AddTab(*g, "a.txt");
  auto first = std::make_shared<Panel>();
  g->OpenPluginTab("welcome", "Welcome", first);
  AddTab(*g, "b.txt");
  auto second = std::make_shared<Panel>();
  g->OpenPluginTab("welcome", "Welcome 2", second);

  EXPECT_EQ(Paths(*g), (std::vector<std::string>{"a.txt", "welcome", "b.txt"}));
  EXPECT_EQ(g->active, 1);
  EXPECT_EQ(g->tabs[1].Content, second);
  EXPECT_EQ(g->tabs[1].Title, "Welcome 2");
  EXPECT_EQ(first->closes, 1);
  EXPECT_EQ(second->closes, 0);
  EXPECT_EQ(closedKeys, (std::vector<std::string>{"welcome"}));
  EXPECT_EQ(g->PluginTabKey(1), "welcome");
  EXPECT_EQ(g->PluginTabKey(0), "");
  // Index 7 is past the end and gives the same empty string as a document tab.
  EXPECT_EQ(g->PluginTabKey(7), "");
}

// Keeps the last mode it was given, which shows whether the group passed Icons on.
class IconView : public BaseWidget, public FileIconModeSetter {
 public:
  std::string mode;
  void SetFileIconMode(const std::string& v) override { mode = v; }
};

TEST(EditorGroupPluginTest, OpenedViewsTakeTheGroupsModifiersAndIcons) {
  auto g = NewGroup();
  g->Icons = "nerd";
  g->ControlModifiers = std::make_shared<const uint16_t>(4);
  auto icons = std::make_shared<IconView>();
  g->OpenPluginTab("icons", "Icons", icons);
  EXPECT_EQ(icons->mode, "nerd");
  auto adapter = std::make_shared<WidgetAdapter>(std::make_shared<BaseWidget>());
  g->OpenPluginTab("tree", "Tree", adapter);
  // Compares the pointers themselves: the adapter must share the group's modifiers object, not
  // hold an equal copy.
  EXPECT_EQ(adapter->ControlModifiersRef(), g->ControlModifiers);
}

TEST(EditorGroupPluginTest, ClosingAndFocusingByKey) {
  auto g = NewGroup();
  AddTab(*g, "a.txt");
  g->OpenPluginTab("settings", "Settings", std::make_shared<Panel>());
  // Puts the plugin tab at index 0 and, after the switch below, a.txt active at 1. Closing
  // "settings" then has to move active from 1 to 0.
  g->MoveTab(1, 0);
  ASSERT_EQ(Paths(*g), (std::vector<std::string>{"settings", "a.txt"}));
  g->SwitchTab(1);
  EXPECT_FALSE(g->ClosePluginTab(""));
  EXPECT_FALSE(g->ClosePluginTab("nope"));
  EXPECT_FALSE(g->FocusPluginTab(""));
  // A background tab before the active one: the same tab stays active.
  EXPECT_TRUE(g->ClosePluginTab("settings"));
  EXPECT_EQ(g->active, 0);
  EXPECT_EQ(g->ActiveFilePath(), "a.txt");
  EXPECT_TRUE(g->closedTabs.empty() || g->closedTabs.back().path != "settings")
      << "plugin tabs are never remembered";

  g->OpenPluginTab("term", "Terminal", std::make_shared<Panel>());
  g->SwitchTab(0);
  EXPECT_TRUE(g->FocusPluginTab("term"));
  EXPECT_EQ(g->active, 1);
}

TEST(EditorGroupPluginTest, ClosingTheOnlyPluginTabLeavesThePlaceholder) {
  auto g = NewGroup();
  int empties = 0;
  g->OnEmpty = [&] { empties++; };
  g->OpenPluginTab("welcome", "Welcome", std::make_shared<Panel>());
  // A new group already has one tab, so the open above made two. Editing the list directly
  // bypasses the group's bookkeeping, which is why active is reset and syncTabs called by hand.
  g->tabs.erase(g->tabs.begin());  // leave the plugin tab alone in the list
  g->active = 0;
  g->syncTabs();
  ASSERT_EQ(g->TabCount(), 1);
  EXPECT_TRUE(g->ClosePluginTab("welcome"));
  // The count is still 1 because a placeholder takes the closed tab's place, and OnEmpty fires
  // once.
  ASSERT_EQ(g->TabCount(), 1);
  EXPECT_TRUE(g->tabs[0].Placeholder);
  EXPECT_EQ(empties, 1);
}

TEST(EditorGroupPluginTest, ReloadClampsPositionsAndDropsHistory) {
  base::TempDir dir;
  const std::string path = dir.WriteFile("a.txt", "one\ntwo\nthree\nfour long line\n");
  auto g = NewGroup();
  std::vector<std::string> errors;
  g->OnError = [&](const std::string& m) { errors.push_back(m); };
  // OpenFile returns an error, so a false result means the file was opened.
  ASSERT_FALSE(g->OpenFile(path));
  auto& t = g->tabs[static_cast<size_t>(g->active)];
  // Gives the undo stack one applied command, so the later CanUndo check proves the reload emptied
  // it.
  auto cmd = std::make_unique<undo::InsertStringCommand>(0, 0, "x");
  cmd->Apply(*t.Buf);
  t.Undo->Push(std::move(cmd));
  ASSERT_TRUE(t.Undo->CanUndo());
  t.Cur->Line = 3;
  t.Cur->Col = 10;
  t.Sel->Anchor = {4, 3};

  dir.WriteFile("a.txt", "ab\n");
  EXPECT_TRUE(g->ReloadFile(path));
  auto& r = g->tabs[static_cast<size_t>(g->active)];
  EXPECT_FALSE(r.Buf->Dirty);
  EXPECT_FALSE(r.Undo->CanUndo()) << "the old text cannot be undone to";
  // Read from the buffer, so the test does not depend on how the trailing newline is counted.
  const int last = static_cast<int>(r.Buf->LineCount()) - 1;
  EXPECT_EQ(r.Cur->Line, last);
  // size() counts bytes, which is never less than the number of characters, so it serves as an
  // upper bound for the column.
  EXPECT_LE(r.Cur->Col, static_cast<int>(r.Buf->Lines()[static_cast<size_t>(last)].view().size()));
  EXPECT_LE(r.Sel->Anchor.Line, last) << "a selection anchored past the end is clamped";
  EXPECT_TRUE(errors.empty());

  EXPECT_FALSE(g->ReloadFile(dir.Join("other.txt")));
  EXPECT_TRUE(errors.empty()) << "a path no tab shows reports nothing";

  // Dirty is set by hand and the file deleted, so the load fails and the flag must survive.
  r.Buf->Dirty = true;
  std::filesystem::remove(path);
  EXPECT_FALSE(g->ReloadFile(path));
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 tests only for the prefix; the system's error text after it may vary.
  EXPECT_EQ(errors[0].rfind("Failed to reload " + path + ": ", 0), 0u) << errors[0];
  EXPECT_TRUE(r.Buf->Dirty) << "a failed reload keeps the dirty state";
}

TEST(EditorGroupPluginTest, ClampCursorTable) {
  // Starting positions and the expected result after clamping. The last text is six bytes but five
  // characters, so column 99 becomes 5 rather than 6.
  struct Case {
    std::string text;
    int line, col, wantLine, wantCol;
  };
  const std::vector<Case> cases = {
      {"abc\nde", 5, 9, 1, 2},
      {"abc\nde", -3, 1, 0, 1},
      {"abc\nde", 0, 99, 0, 3},
      {"h\xc3\xa9llo", 0, 99, 0, 5},  // columns count characters
  };
  auto g = NewGroup();
  for (const auto& c : cases) {
    auto& t = AddTab(*g, "f", c.text);
    t.Cur->Line = c.line;
    t.Cur->Col = c.col;
    g->clampCursor(t);
    EXPECT_EQ(t.Cur->Line, c.wantLine) << c.text << " " << c.line;
    EXPECT_EQ(t.Cur->Col, c.wantCol) << c.text << " " << c.col;
  }
}

TEST(EditorGroupPluginTest, QueriesAndRecentDocument) {
  auto g = NewGroup();
  AddTab(*g, "a.txt");
  AddTab(*g, "b.txt").Buf->Dirty = true;
  // Becomes tab 2 and the active one, leaving b.txt as the last document shown.
  g->OpenPluginTab("diff:a", "Diff", std::make_shared<Panel>());

  EXPECT_EQ(g->OpenFilePaths(), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(g->IsDirtyPath("b.txt"));
  EXPECT_FALSE(g->IsDirtyPath("a.txt"));
  EXPECT_FALSE(g->IsDirtyPath("zzz"));
  EXPECT_EQ(g->BufferForPath("zzz"), nullptr);
  EXPECT_FALSE(g->IsEditorActive());
  EXPECT_NE(g->TabContent(2), nullptr);
  EXPECT_EQ(g->TabContent(0), nullptr);
  EXPECT_EQ(g->TabContent(-1), nullptr);
  EXPECT_EQ(g->RecentDocumentPath(), "b.txt") << "the last document behind a content tab";

  // Closing b.txt at index 1 moves the plugin tab into that place, so active stays 1. No document
  // is active then, and the remembered path matches no open tab.
  g->SwitchTab(1);
  g->CloseTab();
  EXPECT_EQ(g->active, 1);
  EXPECT_EQ(g->RecentDocumentPath(), "") << "the last document was closed";
  g->SwitchTab(0);
  EXPECT_TRUE(g->IsEditorActive());
  EXPECT_EQ(g->RecentDocumentPath(), "a.txt");
}

}  // namespace
}  // namespace zuv::ui

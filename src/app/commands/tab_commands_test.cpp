/*
 * Runs the tab and file commands on a window with a real editor group and the default keys, and
 * checks tab order, the active index, focus and dialogs afterwards. Commands go in either by id
 * through the registry or as key events through the root, so the key bindings are covered too.
 * Tabs with made-up paths are enough for ordering and closing; the reload test works on a real
 * file in a temporary folder. A newly added tab becomes the active one, which the starting
 * positions below depend on.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/commands/testing_commands_test.h"
#include "base/tempdir.h"
#include "ui/workbench/sidebar_widget.h"

namespace zuv::app {
namespace {

using testing::EditorWindow;
using widgets::testing::Key;

// The shortcuts compared here are those in the registry after the window's constructor has
// registered the commands, loaded the default keys and bound them. Each row gives a shortcut, so
// none is skipped.
TEST(TabCommands, Records) {
  EditorWindow w;
  testing::ExpectRecords(w.reg, {
      {"editor.focus", "View: Focus Editor", {"editor"}, ""},
      {"tab.next", "View: Next Tab", {"tab", "switch"}, "Alt+."},
      {"tab.prev", "View: Previous Tab", {"tab", "switch"}, "Alt+,"},
      {"tab.close", "View: Close Tab", {"tab"}, "Ctrl+W"},
      {"tab.reopenClosed", "View: Reopen Closed Tab", {"tab", "reopen", "restore", "undo", "close"}, ""},
      {"tab.closeOthers", "View: Close Other Tabs", {"tab"}, ""},
      {"tab.closeAll", "View: Close All Tabs", {"tab"}, ""},
      {"tab.closeAllSaved", "View: Close All Saved Tabs", {"tab", "close", "saved"}, ""},
      {"tab.pin", "View: Toggle Pin Tab", {"tab", "pin", "unpin"}, "Ctrl+K Enter"},
      {"tab.moveLeft", "View: Move Tab Left", {"tab", "reorder", "move", "left"}, ""},
      {"tab.moveRight", "View: Move Tab Right", {"tab", "reorder", "move", "right"}, ""},
      {"file.open", "Open File", {"file", "open"}, ""},
      {"file.new", "New File", {"file", "create"}, "Ctrl+N"},
      {"file.save", "Save File", {"file", "write"}, "Ctrl+S"},
      {"file.saveAs", "Save As...", {"file", "write", "export"}, "Ctrl+K S"},
      {"file.reloadFromDisk", "Reload File from Disk", {"file", "reload", "refresh"}, ""},
      {"editor.quit", "Quit", {"exit", "close"}, "Ctrl+Q"},
  });
}

TEST(TabCommands, MovesStayOnTheirSideOfThePinnedBorder) {
  EditorWindow w;
  w.tab("/t/a");
  w.tab("/t/b");
  w.tab("/t/c");
  auto& g = w.group();
  g.SwitchTab(0);
  w.run("tab.pin");
  ASSERT_EQ(g.pinnedCount, 1);
  g.SwitchTab(1);  // the first unpinned tab
  // The tab at index 1 has the pinned tab on its left, so the move is refused and the order stays
  // a, b, c.
  w.run("tab.moveLeft");
  EXPECT_EQ(ui::testing::Paths(g), (std::vector<std::string>{"/t/a", "/t/b", "/t/c"}));
  w.run("tab.moveRight");
  EXPECT_EQ(ui::testing::Paths(g), (std::vector<std::string>{"/t/a", "/t/c", "/t/b"}));
  // The active index has followed b to the end. Had it stayed at 1, this move would have taken c
  // and restored the order a, b, c.
  w.run("tab.moveRight");  // already last
  EXPECT_EQ(ui::testing::Paths(g), (std::vector<std::string>{"/t/a", "/t/c", "/t/b"}));
}

TEST(TabCommands, CloseAllSavedKeepsPinnedAndChangedTabs) {
  EditorWindow w;
  w.tab("/t/pinned");
  w.run("tab.pin");
  w.tab("/t/clean");
  w.tab("/t/changed").Buf->Dirty = true;
  w.tab("/t/clean2");
  // The pinned tab has no changes and still survives, and the changed one is kept without a
  // question.
  w.run("tab.closeAllSaved");
  EXPECT_EQ(ui::testing::Paths(w.group()), (std::vector<std::string>{"/t/pinned", "/t/changed"}));
  EXPECT_EQ(w.dialogs(), 0u);
}

TEST(TabCommands, NextAndPreviousFollowTheFocusedRegion) {
  EditorWindow w;
  w.tab("/t/a");
  w.tab("/t/b");
  w.tab("/t/c");
  // The last added tab, index 2 of 3, is active, so going forward wraps to (2 + 1) % 3 = 0 and
  // going back wraps to (0 + 3 - 1) % 3 = 2.
  w.key(Key(tui::KeyRune, ".", tui::ModAlt));
  EXPECT_EQ(w.group().ActiveTabIndex(), 0);
  w.key(Key(tui::KeyRune, ",", tui::ModAlt));
  EXPECT_EQ(w.group().ActiveTabIndex(), 2);

  auto one = std::make_shared<widgets::testing::Leaf>();
  auto two = std::make_shared<widgets::testing::Leaf>();
  w.app.BottomPanel = std::make_shared<ui::BottomPanelWidget>();
  w.app.BottomPanel->AddPanel("problems", "Problems", one);
  w.app.BottomPanel->AddPanel("output", "Output", two);
  w.app.BottomPanel->SetActivePanel("problems");
  // Focus inside the bottom panel is what turns tab.next from the editor's tabs to the panels. The
  // editor's index must stay at 2, and focus must move on to the new panel's widget.
  w.app.Root->SetFocus(one);
  w.run("tab.next");
  EXPECT_EQ(w.app.BottomPanel->ActivePanel, "output");
  EXPECT_EQ(w.app.Root->Focused, two);
  EXPECT_EQ(w.group().ActiveTabIndex(), 2);
  w.run("editor.focus");
  EXPECT_EQ(w.app.Root->Focused.get(), static_cast<widgets::Widget*>(w.app.EditorGroup.get()));
  EXPECT_EQ(w.group().ActiveTabIndex(), 2);
}

TEST(TabCommands, ReloadFromDiskAsksOnlyForChangedDocuments) {
  base::TempDir dir;
  std::string path = dir.WriteFile("notes.txt", "old\n");
  EditorWindow w;
  ASSERT_FALSE(w.group().OpenFile(path));
  // The temporary stream is flushed and closed at the end of the statement, so the new text is on
  // disk before the command reads it.
  std::ofstream(path) << "new\n";
  w.run("file.reloadFromDisk");  // clean: no question
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_EQ(std::string_view(w.group().activeTab()->Buf->Lines()[0]), "new");

  w.group().activeTab()->Buf->Dirty = true;
  std::ofstream(path) << "newer\n";
  w.run("file.reloadFromDisk");
  EXPECT_EQ(w.message(), "Discard unsaved changes to notes.txt?");
  EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&Reload", "&Cancel"}));
  w.press("Cancel");
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_EQ(std::string_view(w.group().activeTab()->Buf->Lines()[0]), "new");
  // Asks a second time, because Cancel left both the old text and the Dirty flag in place.
  w.run("file.reloadFromDisk");
  w.press("Reload");
  EXPECT_EQ(std::string_view(w.group().activeTab()->Buf->Lines()[0]), "newer");
  EXPECT_FALSE(w.group().activeTab()->Buf->Dirty);
}

TEST(TabCommands, NewFileOpensAnUntitledTabAndFocusesTheGroup) {
  EditorWindow w;
  w.tab("/t/a");
  // Focus is moved off the group first, otherwise the focus check at the end would pass without
  // the command doing anything.
  w.app.Root->SetFocus(std::make_shared<widgets::testing::Leaf>());
  w.key(Key('N', "", tui::ModCtrl));
  EXPECT_TRUE(w.group().activeTab()->Virtual);
  EXPECT_EQ(w.app.Root->Focused.get(), static_cast<widgets::Widget*>(w.app.EditorGroup.get()));
}

}  // namespace
}  // namespace zuv::app

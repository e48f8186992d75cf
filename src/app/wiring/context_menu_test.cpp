/*
 * Exercises the shared pop-up menu code from shortcut lookup to the return of the focus. The first
 * two tests call the helper functions directly on hand-made rows. The others use MenuWindow, which
 * has a focused panel and two commands that record their id and the focus at the time they ran.
 * They open menus with openContextMenu and mostly drive them with key presses, then look at the
 * overlays, the focus and the recorded ids.
 */
#include <gtest/gtest.h>

#include "app/commands/testing_commands_test.h"
#include "app/wiring/menus.h"
#include "ui/workbench/contextmenu_widget.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

using testing::EditorWindow;
using widgets::testing::Key;

ui::ContextMenuItem row(const std::string& label, const std::string& command, const std::string& shortcut = "") {
  ui::ContextMenuItem r;
  r.Label = label;
  r.Command = command;
  r.Shortcut = shortcut;
  return r;
}

ui::ContextMenuItem sep() {
  ui::ContextMenuItem r;
  r.IsSep = true;
  return r;
}

// The row gets a command as well, so only the Disabled flag makes it unusable.
ui::ContextMenuItem disabled(const std::string& label) {
  ui::ContextMenuItem r = row(label, "x." + label);
  r.Disabled = true;
  return r;
}

// Null when the topmost overlay is not a context menu, so tests assert on the result before using
// it.
std::shared_ptr<ui::ContextMenuWidget> topMenu(App& app) {
  return std::dynamic_pointer_cast<ui::ContextMenuWidget>(app.Root->TopOverlayWidget());
}

TEST(ResolveShortcuts, TakesTheBoundKeysAndLeavesTheInputAlone) {
  command::Registry reg;
  reg.Register({"a.bound", "A", "Ctrl+A", {}, [] {}});
  reg.Register({"a.unbound", "B", "", {}, [] {}});
  ui::ContextMenuItem parent = row("Parent", "");
  parent.Submenu = {row("Child", "a.bound")};
  // One row for each outcome: "old" gives way to the registered Ctrl+A, while "kept", "mine" and
  // "own" survive because the command has no shortcut, is not registered, or is not set at all.
  // The parent row shows that submenus are resolved too.
  const std::vector<ui::ContextMenuItem> in{row("Bound", "a.bound", "old"), row("Unbound", "a.unbound", "kept"),
                                            row("Missing", "a.missing", "mine"), row("NoCommand", "", "own"),
                                            sep(), parent};
  const auto out = resolveShortcuts(reg, in);
  ASSERT_EQ(out.size(), in.size());
  const std::vector<std::string> want{"Ctrl+A", "kept", "mine", "own", "", ""};
  for (size_t i = 0; i < out.size(); i++) {
    EXPECT_EQ(out[i].Shortcut, want[i]) << i;
    EXPECT_EQ(out[i].Label, in[i].Label) << i;
  }
  ASSERT_EQ(out[5].Submenu.size(), 1u);
  EXPECT_EQ(out[5].Submenu[0].Shortcut, "Ctrl+A");
  EXPECT_EQ(in[0].Shortcut, "old");
  // The nested row must be untouched as well, which shows that the copy made by resolveShortcuts
  // includes the submenus.
  EXPECT_EQ(in[5].Submenu[0].Shortcut, "");
}

TEST(FirstUsableRow, SkipsSeparatorsAndDisabledRowsElseRowZero) {
  // The second case skips the separator at 0 and the disabled row at 1 and lands on 2. The last
  // two cases reach the fallback value of 0.
  struct Case {
    const char* name;
    std::vector<ui::ContextMenuItem> rows;
    int64_t want;
  } cases[] = {
      {"first", {row("A", "a"), row("B", "b")}, 0},
      {"after separator and disabled", {sep(), disabled("d"), row("B", "b")}, 2},
      {"all unusable", {sep(), disabled("d"), sep()}, 0},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(firstUsableRow(c.rows), c.want) << c.name;
}

struct MenuWindow : EditorWindow {
  std::shared_ptr<widgets::testing::Leaf> panel = std::make_shared<widgets::testing::Leaf>();
  std::vector<std::string> ran;
  // Holds the widget that was focused while the command ran, which tells whether the focus came
  // back before the command or after it.
  widgets::WidgetPtr focusWhenRun;
  MenuWindow() {
    for (const char* id : {"t.one", "t.two"}) {
      // The id is captured by value because the loop variable is gone by the time a command runs;
      // the pointer itself refers to a string literal and stays valid.
      reg.Register({id, id, "", {}, [this, id] {
                      ran.push_back(id);
                      focusWhenRun = app.Root->Focused;
                    }});
    }
    // The panel has the focus before any menu opens, so it is the widget that closing a menu
    // should return to.
    app.Root->SetFocus(panel);
  }
};

TEST(OpenContextMenu, OpensModalWithFocusAndGivesItBackBeforeTheCommandRuns) {
  MenuWindow w;
  // The separator and the disabled row take indexes 0 and 1, so One at 2 is preselected. Down then
  // moves to Two at 3, and Enter runs "t.two".
  openContextMenu(w.app, {sep(), disabled("off"), row("One", "t.one"), row("Two", "t.two")}, 7, 4);
  auto m = topMenu(w.app);
  ASSERT_TRUE(m);
  EXPECT_TRUE(w.app.Root->Overlays.back().Modal);
  EXPECT_EQ(w.app.Root->Focused, m);
  EXPECT_EQ(m->Selected, 2);
  EXPECT_EQ(m->AnchorX, 7);
  EXPECT_EQ(m->AnchorY, 4);
  EXPECT_TRUE(m->firstEvent);
  EXPECT_TRUE(m->OnExec && m->OnDismiss);
  EXPECT_FALSE(m->OnNavigate || m->OnMouseOutside);

  w.key(Key(tui::KeyDown));
  w.key(Key(tui::KeyEnter));
  EXPECT_EQ(w.ran, std::vector<std::string>{"t.two"});
  EXPECT_EQ(w.focusWhenRun, w.panel);
  EXPECT_FALSE(w.app.Root->HasOverlay());
  // Restoring the focus also clears the memory, so a later menu starts without a stale widget.
  EXPECT_TRUE(w.app.menuReturnFocus.expired());
}

TEST(OpenContextMenu, AllUnusableRowsPreselectRowZero) {
  MenuWindow w;
  openContextMenu(w.app, {disabled("a"), sep(), disabled("b")}, 0, 0);
  ASSERT_TRUE(topMenu(w.app));
  EXPECT_EQ(topMenu(w.app)->Selected, 0);
  // Enter on a disabled row does nothing; the menu stays.
  w.key(Key(tui::KeyEnter));
  EXPECT_TRUE(w.app.Root->HasOverlay());
}

// OnExec closes the menu and restores the focus before it asks the registry for the command, so an
// unknown id still leaves the window in order.
TEST(OpenContextMenu, UnregisteredCommandOnlyClosesTheMenu) {
  MenuWindow w;
  openContextMenu(w.app, {row("Gone", "t.gone")}, 0, 0);
  w.key(Key(tui::KeyEnter));
  EXPECT_TRUE(w.ran.empty());
  EXPECT_FALSE(w.app.Root->HasOverlay());
  EXPECT_EQ(w.app.Root->Focused, w.panel);
}

TEST(OpenContextMenu, ExplorerRowIsForgottenAfterTheCommandOrOnDismiss) {
  MenuWindow w;
  std::vector<std::string> seen;
  auto node = [](std::string id) {
    auto n = std::make_shared<widgets::TreeNode>();
    n->ID = std::move(id);
    return n;
  };
  w.reg.Register({"t.explorer", "E", "", {}, [&] {
                    // Reads the node while the command runs. Had OnExec cleared it beforehand, an
                    // empty string would be recorded instead of the path.
                    seen.push_back(w.app.ExplorerContextNode ? w.app.ExplorerContextNode->ID : "");
                  }});

  w.app.ExplorerContextNode = node("/p/a.txt");
  openContextMenu(w.app, {row("Explorer", "t.explorer")}, 0, 0);
  w.key(Key(tui::KeyEnter));
  EXPECT_EQ(seen, std::vector<std::string>{"/p/a.txt"});
  EXPECT_EQ(w.app.ExplorerContextNode, nullptr);

  w.app.ExplorerContextNode = node("/p/b.txt");
  openContextMenu(w.app, {row("Explorer", "t.explorer")}, 0, 0);
  // Escape takes the OnDismiss route, which must forget the node although no command runs.
  w.key(Key(tui::KeyEsc));
  EXPECT_EQ(w.app.ExplorerContextNode, nullptr);
  EXPECT_FALSE(w.app.Root->HasOverlay());
  EXPECT_EQ(w.app.Root->Focused, w.panel);
}

TEST(OpenContextMenu, MenuOpenedFromAMenuKeepsTheFirstRememberedFocus) {
  MenuWindow w;
  openContextMenu(w.app, {row("One", "t.one")}, 0, 0);
  auto first = topMenu(w.app);
  // The focus is on the first menu at this point, so prepareMenu leaves the remembered panel
  // alone. Otherwise the second menu would hand the focus back to the first one.
  openContextMenu(w.app, {row("Two", "t.two")}, 5, 5);
  ASSERT_NE(topMenu(w.app), first);
  EXPECT_EQ(w.app.menuReturnFocus.lock(), w.panel);
  w.key(Key(tui::KeyEnter));
  EXPECT_EQ(w.ran, std::vector<std::string>{"t.two"});
  EXPECT_EQ(w.focusWhenRun, w.panel);
  // Only the menu that was chosen from closed.
  EXPECT_EQ(w.app.Root->TopOverlayWidget(), first);
}

TEST(RestoreMenuFocus, DestroyedOrMissingWidgetFallsBackToTheEditorGroup) {
  MenuWindow w;
  openContextMenu(w.app, {row("One", "t.one")}, 0, 0);
  // The panel that had the focus goes away while the menu is open.
  w.app.Root->SetFocus(topMenu(w.app));
  // Drops the test's own strong pointer, so the weak one in menuReturnFocus expires and Escape has
  // to fall back to the editor group.
  w.panel.reset();
  w.key(Key(tui::KeyEsc));
  EXPECT_EQ(w.app.Root->Focused.get(), static_cast<widgets::Widget*>(w.app.EditorGroup.get()));

  // The second half covers an empty memory with no menu involved: the focus moves from an
  // unrelated widget to the editor group.
  w.app.menuReturnFocus.reset();
  auto other = std::make_shared<widgets::testing::Leaf>();
  w.app.Root->SetFocus(other);
  w.app.restoreMenuFocus();
  EXPECT_EQ(w.app.Root->Focused.get(), static_cast<widgets::Widget*>(w.app.EditorGroup.get()));
}

}  // namespace
}  // namespace zuv::app

#include <gtest/gtest.h>

#include <filesystem>

#include "app/wiring/testing_menus_test.h"
#include "app/wiring/menus.h"
#include "app/wiring/registration.h"
#include "core/buffer/buffer.h"
#include "command/command.h"
#include "config/keys.h"
#include "core/cursor/cursor.h"
#include "core/diff/diff.h"
#include "ui/group/editor_group.h"
#include "ui/group/tab_strip.h"
#include "ui/pane/editor_pane.h"
#include "ui/panels/content.h"
#include "ui/surface/surface.h"
#include "ui/termview/terminal_hosts.h"
#include "ui/workbench/contextmenu_widget.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "widgets/testutil_test.h"

namespace zuv::app {
namespace {

using testing::Full;
using testing::H;
using widgets::testing::Key;
using widgets::testing::Leaf;

const std::vector<std::string> kEditorRows{
    "Go to Definition", "Go to Type Definition", "Go to Implementation", "Find All References", "Rename Symbol",
    "Code Actions", "-", "Format Document (LSP)", "Format Document (External)", "Format Selection", "-", "Undo",
    "Redo", "-", "Cut", "Copy", "Paste", "-", "Select All", "-", "Find", "Replace", "Go to Line"};

TEST(RightClick, EditorTextOpensTheEditorMenuAndLeavesTheCursor) {
  Full f;
  ASSERT_TRUE(f.app->Sidebar->Visible);
  auto cur = f.app->EditorGroup->ActiveCursor();
  ASSERT_TRUE(cur);
  const auto before = std::make_pair(cur->Line, cur->Col);
  const auto r = f.editorRect();
  // As the widget wiring installs it.
  f.app->Root->OnRightClick = [a = f.app](int64_t x, int64_t y) { handleRightClick(*a, x, y); };
  f.app->Root->HandleEvent(widgets::testing::Mouse(static_cast<int>(r.X + 8), static_cast<int>(r.Y + 1),
                                                   tui::ButtonSecondary));
  ASSERT_TRUE(f.menu());
  EXPECT_EQ(f.labels(), kEditorRows);
  EXPECT_EQ(f.menu()->Selected, 0);
  EXPECT_EQ(f.menu()->AnchorX, r.X + 8);
  EXPECT_EQ(f.menu()->AnchorY, r.Y + 1);
  EXPECT_EQ(std::make_pair(cur->Line, cur->Col), before);
  // Labels carry the keys bound now.
  EXPECT_EQ(f.menu()->Items[15].Shortcut, f.app->KeyFor("editor.copy"));
  EXPECT_FALSE(f.menu()->Items[15].Shortcut.empty());
  f.app->Root->HandleEvent(Key(tui::KeyEsc));
  EXPECT_FALSE(f.app->Root->HasOverlay());
  EXPECT_EQ(f.app->Root->Focused.get(), static_cast<widgets::Widget*>(f.app->EditorGroup.get()));
}

TEST(RightClick, RegionsWithoutAMenuOpenNothing) {
  Full f;
  int changesMenus = 0;
  f.app->menuHooks.ShowChangesContextMenu = [&](int64_t, int64_t) { changesMenus++; };
  const int64_t sidebarTop = f.app->Sidebar->GetRect().Y;
  struct Case {
    const char* name;
    int64_t x, y;
  } cases[] = {
      {"menu bar", 40, 0},
      {"status bar", 40, H - 1},
      {"sidebar tab strip", 5, sidebarTop + 1},
      {"below the explorer's rows", 5, 10},
  };
  for (const auto& c : cases) {
    handleRightClick(*f.app, c.x, c.y);
    EXPECT_FALSE(f.app->Root->HasOverlay()) << c.name;
  }
  EXPECT_EQ(changesMenus, 0);
}

TEST(RightClick, SidebarPanelMenuFirstThenTheChangesFallback) {
  Full f;
  std::vector<std::pair<int64_t, int64_t>> changesMenus;
  f.app->menuHooks.ShowChangesContextMenu = [&](int64_t x, int64_t y) { changesMenus.push_back({x, y}); };
  auto changes = std::make_shared<Leaf>();
  bool rowUnderPointer = true;
  std::vector<tui::MouseEvent> seen;
  changes->onEvent = [&](const tui::Event& ev) {
    if (auto* m = widgets::AsMouse(ev)) seen.push_back(*m);
    return rowUnderPointer ? widgets::EventHandled : widgets::EventNotHandled;
  };
  f.app->Sidebar->ReplacePanelWidget("changes", changes);
  f.app->Sidebar->SetActivePanel("changes");
  f.frame();

  handleRightClick(*f.app, 4, 9);
  // The press, then its release: the real one goes to the menu the press opened.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (tui::MouseEvent{4, 9, tui::ButtonSecondary, tui::ModNone}));
  EXPECT_EQ(seen[1], (tui::MouseEvent{4, 9, tui::ButtonNone, tui::ModNone}));
  EXPECT_TRUE(changesMenus.empty());

  rowUnderPointer = false;
  handleRightClick(*f.app, 4, 12);
  EXPECT_EQ(changesMenus, (std::vector<std::pair<int64_t, int64_t>>{{4, 12}}));
  EXPECT_FALSE(f.app->Root->HasOverlay());
}

TEST(RightClick, EditorTabStripRowGoesToTheStrip) {
  Full f;
  std::vector<int> tabs;
  f.app->EditorGroup->TabBar->OnTabRightClick = [&](int i, int64_t, int64_t) { tabs.push_back(i); };
  const auto bar = f.app->EditorGroup->TabBar->GetRect();
  ASSERT_GT(bar.H, 0);
  handleRightClick(*f.app, bar.X + 3, bar.Y + bar.H - 1);
  EXPECT_EQ(tabs, std::vector<int>{0});
  EXPECT_FALSE(f.app->Root->HasOverlay());
}

TEST(RightClick, BottomPanelOnlyTheTerminalHasAMenuAndItGetsTheFocus) {
  Full f;
  f.app->ContentSplit->ShowBottom = true;
  f.app->BottomPanel->SetActivePanel("output");
  f.frame();
  const int64_t body = f.app->ContentSplit->DividerScreenY() + 3;
  ASSERT_LT(body, H - 1);

  handleRightClick(*f.app, 50, body);
  EXPECT_FALSE(f.app->Root->HasOverlay());

  f.app->BottomPanel->SetActivePanel("terminal");
  handleRightClick(*f.app, 50, body);
  EXPECT_EQ(f.labels(), (std::vector<std::string>{"Copy", "Paste"}));
  EXPECT_EQ(f.menu()->Items[1].Shortcut, f.app->KeyFor("editor.paste"));
  f.app->Root->HandleEvent(Key(tui::KeyEsc));
  EXPECT_EQ(f.app->Root->Focused, f.app->TerminalPanel);

  // Docked on the right the panel has no divider row: its clicks get the editor's menu.
  f.app->SetPanelPosition(ui::SplitPosition::Right);
  f.frame();
  const auto right = f.app->BottomPanel->GetRect();
  ASSERT_GT(right.W, 0);
  handleRightClick(*f.app, right.X + 3, right.Y + 5);
  EXPECT_EQ(f.labels().size(), 23u);
  EXPECT_EQ(f.labels().front(), "Go to Definition");
}

TEST(RightClick, ATerminalTabIsActivatedAndOffersClosing) {
  Full f;
  f.app->Settings.Terminal.Shell = "/bin/sh";
  f.app->Settings.Terminal.ShellIntegration = false;
  f.app->SpawnTerminal();
  f.app->SpawnTerminal();
  ASSERT_EQ(f.app->TerminalPanel->active, 1);
  f.app->Root->SetFocus(f.app->EditorGroup);
  f.frame();
  const auto bar = f.app->TerminalPanel->TabBar->GetRect();
  ASSERT_GT(bar.H, 0);
  handleRightClick(*f.app, bar.X + 1, bar.Y);  // the first tab's row
  EXPECT_EQ(f.app->TerminalPanel->active, 0);
  EXPECT_EQ(f.labels(), (std::vector<std::string>{"Close Terminal", "Close All Terminals"}));
  f.app->Root->HandleEvent(Key(tui::KeyEsc));
  EXPECT_EQ(f.app->Root->Focused, f.app->TerminalPanel);
  handleRightClick(*f.app, bar.X + 1, bar.Y);
  f.choose(0);
  ASSERT_EQ(f.app->Terminals.size(), 1u);
  EXPECT_EQ(f.app->Terminals[0].ID, "terminal-1");
  f.app->closeEveryTerminal();
}

TEST(RightClick, DiffTabShowsCopyFindAndTheViewModes) {
  Full f;
  auto a = std::make_shared<buffer::LineList>(), b = std::make_shared<buffer::LineList>();
  a->push_back("one");
  b->push_back("two");
  f.app->EditorGroup->OpenDiffTab("d", "d (diff)", "d.txt", diff::Parse(diff::Generate(*a, *b, "d.txt")), a, b, false);
  f.frame();
  const auto r = f.app->EditorGroup->GetRect();
  handleRightClick(*f.app, r.X + 10, r.Y + 5);
  EXPECT_EQ(f.labels(), (std::vector<std::string>{"Copy", "-", "Find", "-", "Split", "Unified", "-", "Changes Only",
                                                  "Full File", "-", "Wrap Lines"}));
  ASSERT_EQ(f.menu()->Items.size(), 11u);
  EXPECT_EQ(f.menu()->Items[4].Checked, 2);
  EXPECT_EQ(f.menu()->Items[5].Checked, 1);
  EXPECT_EQ(f.menu()->Items[7].Checked, 2);
}

// Content that offers its own text selection, and may open its own menu.
class SelectableLeaf : public Leaf, public ui::TextSelectionContent {
 public:
  bool CopyTextSelection() override { return false; }
  void SelectAllText() override {}
};

TEST(RightClick, SelectableContentOwnMenuElseCopyAndSelectAll) {
  Full f;
  auto view = std::make_shared<SelectableLeaf>();
  bool own = true;
  view->onEvent = [&](const tui::Event&) { return own ? widgets::EventHandled : widgets::EventNotHandled; };
  f.app->EditorGroup->OpenPluginTab("plugin:view", "View", view);
  f.frame();
  const auto r = f.app->EditorGroup->GetRect();
  handleRightClick(*f.app, r.X + 10, r.Y + 5);
  EXPECT_FALSE(f.app->Root->HasOverlay());
  own = false;
  handleRightClick(*f.app, r.X + 10, r.Y + 5);
  EXPECT_EQ(f.labels(), (std::vector<std::string>{"Copy", "Select All"}));
}

struct PluginCall {
  int64_t line, col;
  std::string word;
};

TEST(EditorContextMenu, PluginEntriesFollowTheBuiltInRows) {
  Full f;
  std::vector<PluginCall> calls;
  std::vector<std::string> ran;
  f.app->menuHooks.editorContextMenuEntries = [&](int64_t line, int64_t col, const std::string& word) {
    calls.push_back({line, col, word});
    return std::vector<std::vector<PluginMenuEntry>>{
        {{"First", false, [&] { ran.push_back("first"); }}},
        {},  // a plugin with nothing to add leaves no separator
        {{"", true, nullptr}, {"Second", false, [&] { ran.push_back("second"); }}, {"Inert", false, nullptr}},
    };
  };
  const auto r = f.editorRect();
  // "gamma delta" on the second line: the pointer on "delta".
  const int64_t x = r.X + 8, y = r.Y + 1;
  const auto pos = f.app->EditorGroup->PositionAt(x, y);
  ASSERT_TRUE(pos.OK);
  openEditorContextMenu(*f.app, x, y);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].line, pos.Line + 1);
  EXPECT_EQ(calls[0].col, pos.Col + 1);
  EXPECT_EQ(calls[0].word, pos.Word);
  EXPECT_FALSE(pos.Word.empty());

  auto want = kEditorRows;
  for (const char* s : {"-", "First", "-", "-", "Second", "Inert"}) want.push_back(s);
  EXPECT_EQ(f.labels(), want);
  const auto& items = f.menu()->Items;
  EXPECT_EQ(items[24].Command, "__plugin_ctx_0");
  EXPECT_EQ(items[27].Command, "__plugin_ctx_1");
  EXPECT_EQ(items[28].Command, "__plugin_ctx_2");

  f.choose(27);
  EXPECT_EQ(ran, std::vector<std::string>{"second"});
  EXPECT_FALSE(f.app->Root->HasOverlay());

  // An entry without a function only closes the menu; a built-in row runs its command.
  openEditorContextMenu(*f.app, x, y);
  f.choose(28);
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_FALSE(f.app->Root->HasOverlay());
  openEditorContextMenu(*f.app, x, y);
  f.choose(18);  // Select All
  EXPECT_TRUE(f.app->EditorGroup->ActiveSelection().Active);
}

TEST(EditorContextMenu, TwoPluginsEachAddingOneEntry) {
  Full f;
  f.app->menuHooks.editorContextMenuEntries = [](int64_t, int64_t, const std::string&) {
    return std::vector<std::vector<PluginMenuEntry>>{{{"A", false, [] {}}}, {{"B", false, [] {}}}};
  };
  const auto r = f.editorRect();
  openEditorContextMenu(*f.app, r.X + 2, r.Y);
  const auto& items = f.menu()->Items;
  ASSERT_EQ(items.size(), 27u);
  EXPECT_TRUE(items[23].IsSep);
  EXPECT_EQ(items[24].Command, "__plugin_ctx_0");
  EXPECT_TRUE(items[25].IsSep);
  EXPECT_EQ(items[26].Command, "__plugin_ctx_1");
}

TEST(EditorContextMenu, ContentTabAsksNoPlugin) {
  Full f;
  int asked = 0;
  f.app->menuHooks.editorContextMenuEntries = [&](int64_t, int64_t, const std::string&) {
    asked++;
    return std::vector<std::vector<PluginMenuEntry>>{{{"A", false, [] {}}}};
  };
  f.app->EditorGroup->OpenPluginTab("image:x.png", "x.png", std::make_shared<Leaf>());
  f.frame();
  const auto r = f.app->EditorGroup->GetRect();
  handleRightClick(*f.app, r.X + 10, r.Y + 5);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(f.labels(), kEditorRows);
}

}  // namespace
}  // namespace zuv::app

#include <gtest/gtest.h>

#include <algorithm>

#include "app/wiring/testing_menus_test.h"
#include "ui/workbench/menubar_widget.h"

namespace zuv::app {
namespace {

using testing::Full;
using widgets::testing::Key;
using widgets::testing::Leaf;
using widgets::testing::Mouse;

TEST(MenuBar, F10MenuOpensFileUnderItsTitle) {
  Full f;
  openMenuBarDropdown(*f.app, 0);
  auto m = f.menu();
  ASSERT_TRUE(m);
  EXPECT_EQ(f.labels().front(), "New File");
  EXPECT_EQ(f.labels().back(), "Quit");
  EXPECT_EQ(m->Selected, 0);
  EXPECT_EQ(m->AnchorX, f.app->MenuBar->ItemAnchorX(0));
  EXPECT_EQ(m->AnchorY, 1);
  EXPECT_EQ(f.app->MenuBar->Selected, 0);
  EXPECT_TRUE(m->OnNavigate && m->OnMouseOutside);
  f.app->Root->HandleEvent(Key(tui::KeyEsc));
  EXPECT_FALSE(f.app->Root->HasOverlay());
  EXPECT_EQ(f.app->MenuBar->Selected, -1);
  EXPECT_EQ(f.app->Root->Focused.get(), static_cast<widgets::Widget*>(f.app->EditorGroup.get()));
}

TEST(MenuBar, HiddenBarOpensOnTheTopRowWhereTheTitleWouldBe) {
  Full f;
  f.app->applyMenuBarVisibility(false);
  openMenuBarDropdown(*f.app, 3);
  ASSERT_TRUE(f.menu());
  EXPECT_EQ(f.labels().front(), "Command Palette");
  EXPECT_EQ(f.menu()->AnchorY, 0);
  EXPECT_EQ(f.menu()->AnchorX, f.app->MenuBar->ItemAnchorX(3));
  EXPECT_GT(f.menu()->AnchorX, 0);
}

TEST(MenuBar, OutOfRangeOpensNothing) {
  Full f;
  for (int64_t i : {-1, 6, 100}) {
    openMenuBarDropdown(*f.app, i);
    EXPECT_FALSE(f.app->Root->HasOverlay()) << i;
    EXPECT_EQ(f.app->MenuBar->Selected, -1) << i;
  }
}

TEST(MenuBar, LeftAndRightWrapAroundAndEscapeReturnsTheFirstFocus) {
  struct Case {
    int64_t from;
    int key;
    int64_t to;
    std::string firstLabel;
  } cases[] = {
      {5, tui::KeyRight, 0, "New File"},
      {0, tui::KeyLeft, 5, "Check for Updates…"},
      {1, tui::KeyRight, 2, "Select All"},
      {3, tui::KeyRight, 4, "Option"},
  };
  for (const auto& c : cases) {
    Full f;
    f.app->menuHooks.BuildOptionsMenu = [] { return std::vector<ui::ContextMenuItem>{{"Option", "", "opt.x"}}; };
    auto panel = std::make_shared<Leaf>();
    f.app->Root->SetFocus(panel);
    openMenuBarDropdown(*f.app, c.from);
    f.app->Root->HandleEvent(Key(c.key));
    ASSERT_TRUE(f.menu()) << c.from;
    EXPECT_EQ(f.app->Root->Overlays.size(), 1u) << c.from;
    EXPECT_EQ(f.app->MenuBar->Selected, c.to) << c.from;
    EXPECT_EQ(f.labels().front(), c.firstLabel) << c.from;
    EXPECT_EQ(f.app->Root->Focused, f.menu()) << c.from;
    f.app->Root->HandleEvent(Key(tui::KeyEsc));
    EXPECT_EQ(f.app->Root->Focused, panel) << c.from;
    EXPECT_EQ(f.app->MenuBar->Selected, -1) << c.from;
  }
}

TEST(MenuBar, PointerAlongTheBarSwitchesTheDropDown) {
  Full f;
  openMenuBarDropdown(*f.app, 0);
  const auto spans = f.app->MenuBar->ItemSpans();
  const int y = static_cast<int>(f.app->MenuBar->GetRect().Y);
  // The first pointer event after opening is swallowed.
  f.app->Root->HandleEvent(Mouse(static_cast<int>(spans[0].Start), y, 0));
  // Over File itself nothing changes.
  auto file = f.menu();
  f.app->Root->HandleEvent(Mouse(static_cast<int>(spans[0].Start + 1), y, 0));
  EXPECT_EQ(f.menu(), file);
  f.app->Root->HandleEvent(Mouse(static_cast<int>(spans[1].Start + 1), y, 0));
  ASSERT_NE(f.menu(), file);
  EXPECT_EQ(f.app->MenuBar->Selected, 1);
  EXPECT_EQ(f.labels().front(), "Undo");
  EXPECT_EQ(f.app->Root->Overlays.size(), 1u);
  // Off the bar nothing switches.
  auto edit = f.menu();
  f.app->Root->HandleEvent(Mouse(static_cast<int>(spans[2].Start + 1), y + 15, 0));
  f.app->Root->HandleEvent(Mouse(static_cast<int>(spans[2].Start + 1), y + 15, 0));
  EXPECT_EQ(f.menu(), edit);
  f.app->Root->HandleEvent(Key(tui::KeyEsc));
  EXPECT_EQ(f.app->Root->Focused.get(), static_cast<widgets::Widget*>(f.app->EditorGroup.get()));
}

std::string saveShortcut(Full& f) {
  openMenuBarDropdown(*f.app, 0);
  std::string s;
  for (const auto& r : f.menu()->Items)
    if (r.Command == "file.save") s = r.Shortcut;
  f.app->Root->HandleEvent(Key(tui::KeyEsc));
  return s;
}

TEST(MenuBar, SaveRowShowsTheBindingInForce) {
  Full f;
  EXPECT_EQ(saveShortcut(f), f.app->KeyFor("file.save"));
  EXPECT_FALSE(saveShortcut(f).empty());
  auto& kb = f.app->Keybindings;
  kb.erase(std::remove_if(kb.begin(), kb.end(), [](const auto& b) { return b.Command == "file.save"; }), kb.end());
  f.app->RebindKeys();
  EXPECT_EQ(saveShortcut(f), "");
}

TEST(MenuBar, ChosenRowRunsWithTheFocusRestoredAndMissingCommandsOnlyClose) {
  Full f;
  auto panel = std::make_shared<Leaf>();
  f.app->Root->SetFocus(panel);
  widgets::WidgetPtr focusWhenRun;
  f.reg.Register({"editor.copy", "Copy", "", {}, [&] { focusWhenRun = f.app->Root->Focused; }});
  openMenuBarDropdown(*f.app, 1);
  f.choose(4);  // Copy
  EXPECT_EQ(focusWhenRun, panel);
  EXPECT_EQ(f.app->MenuBar->Selected, -1);
  EXPECT_FALSE(f.app->Root->HasOverlay());

  // A row whose command is not registered (a build without it) only closes the menu.
  f.reg.Unregister("pr.openDiff");
  openMenuBarDropdown(*f.app, 0);
  ASSERT_EQ(f.menu()->Items[13].Command, "pr.openDiff");
  ASSERT_FALSE(f.reg.Get("pr.openDiff").second);
  f.choose(13);
  EXPECT_FALSE(f.app->Root->HasOverlay());
  EXPECT_EQ(f.app->MenuBar->Selected, -1);
  EXPECT_EQ(f.app->Root->Focused, panel);
}

TEST(MenuBar, EmptyOptionsMenuStillOpensAndCloses) {
  Full f;
  f.app->menuHooks.BuildOptionsMenu = nullptr;
  openMenuBarDropdown(*f.app, 4);
  ASSERT_TRUE(f.menu());
  EXPECT_TRUE(f.menu()->Items.empty());
  f.app->Root->HandleEvent(Key(tui::KeyEnter));
  EXPECT_TRUE(f.app->Root->HasOverlay());
  f.app->Root->HandleEvent(Key(tui::KeyEsc));
  EXPECT_FALSE(f.app->Root->HasOverlay());
}

}  // namespace
}  // namespace zuv::app

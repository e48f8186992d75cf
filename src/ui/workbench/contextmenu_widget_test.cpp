/*
 * Exercises the pop-up menu's width, placement, submenu levels, input handling and drawn cells.
 * Each test fills a fixture that holds one widget, the grid it draws into and logs of its
 * callbacks. Where a test needs positions it draws first, reads the rectangle back and aims its
 * mouse events at that. Events go straight to the widget with no root in between. The callbacks
 * only record, so a menu stays open after a command and can take further events in the same test.
 */
#include "ui/workbench/contextmenu_widget.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "icons/icons.h"
#include "ui/surface/surface.h"
#include "ui/workbench/fakes_test.h"

namespace zuv::ui {
namespace {

using testing::Char;
using testing::Key;
using testing::Mouse;

ContextMenuItem item(std::string label, std::string cmd, std::string shortcut = "") {
  ContextMenuItem it;
  it.Label = std::move(label);
  it.Command = std::move(cmd);
  it.Shortcut = std::move(shortcut);
  return it;
}

// The callbacks set in the constructor capture this, so a Menu has to stay where it was built: a
// copy or a move would leave them logging into the old object. The grid needs at least one row,
// because render reads grid[0] for the width.
struct Menu {
  std::shared_ptr<ContextMenuWidget> m = std::make_shared<ContextMenuWidget>();
  CellGrid grid;
  std::vector<std::string> exec;
  int dismissed = 0;
  std::vector<int> navigated;
  Menu(int64_t w, int64_t h) : grid(NewCellGrid(w, h)) {
    m->OnExec = [this](const std::string& c) { exec.push_back(c); };
    m->OnDismiss = [this] { dismissed++; };
    m->OnNavigate = [this](int d) { navigated.push_back(d); };
  }
  void render() {
    RenderSurface s(&grid, {0, 0, static_cast<int64_t>(grid[0].size()), static_cast<int64_t>(grid.size())});
    m->Render(s);
  }
  // Reads columns x0 up to but not including x1. A cell holding no character comes out as '?', so
  // a gap shows in the comparison instead of shortening the text. Nothing checks the range; the
  // caller keeps it inside the grid.
  std::string row(int64_t y, int64_t x0, int64_t x1) {
    std::string out;
    for (int64_t x = x0; x < x1; x++) base::AppendRune(out, static_cast<int32_t>(grid[y][x].Ch ? grid[y][x].Ch : U'?'));
    return out;
  }
};

TEST(ContextMenuTest, Width) {
  ContextMenuWidget m;
  m.Items = {item("Open", "o")};
  // The label needs only 4 + 6 = 10 columns, so the minimum decides.
  EXPECT_EQ(m.menuWidth(), 15) << "at least 15";
  m.Items = {item("A fairly long label", "x", "Ctrl+Shift+K")};
  // 19 label columns, 6 for the frame and padding, and 12 + 2 for the shortcut make 39.
  EXPECT_EQ(m.menuWidth(), 19 + 6 + 12 + 2);
  m.Items[0].Checked = 1;
  EXPECT_EQ(m.menuWidth(), 19 + 8 + 12 + 2) << "a check column adds 2";
  m.Items.push_back(item("Sub", ""));
  m.Items.back().Submenu = {item("x", "x")};
  // One row with a submenu widens the whole menu, even though its own label is short: 41 becomes
  // 43.
  EXPECT_EQ(m.menuWidth(), 19 + 8 + 12 + 2 + 2);
}

TEST(ContextMenuTest, BottomRightAnchorMovesUpAndLeft) {
  Menu t(20, 4);
  t.m->Items = {item("One", "1"), item("Two", "2"), item("Three", "3"), item("Four", "4")};
  t.m->AnchorX = 19;
  t.m->AnchorY = 3;
  t.render();
  auto r = t.m->GetRect();
  // 15 columns fit into 20 only from column 5 on, so the anchor at 19 is pulled left.
  EXPECT_EQ(r.X, 5);
  EXPECT_EQ(r.W, 15);
  // Four items and two frame rows want 6 of the 4 rows. Moving up would give 4 - 6 = -2, so the
  // top stops at 0 and the height is cut to 4, which leaves room for two items.
  EXPECT_EQ(r.Y, 0) << "never negative";
  EXPECT_EQ(r.H, 4);
  EXPECT_EQ(t.grid[0][5].Ch, U'┌');
  EXPECT_EQ(t.row(1, 7, 10), "One");
  EXPECT_EQ(t.row(2, 7, 10), "Two");
  EXPECT_EQ(t.grid[3][5].Ch, U'└') << "rows past the frame are not shown";

  Menu tiny(10, 1);
  tiny.m->Items = {item("One", "1")};
  tiny.render();
  EXPECT_EQ(tiny.m->GetRect().H, 1);
  EXPECT_EQ(tiny.grid[0][0].Ch, U' ') << "a box under 2 rows draws nothing";
}

TEST(ContextMenuTest, SubmenuOpensLeftWithoutRoom) {
  Menu t(40, 12);
  t.m->Items = {item("Open", "o"), item("More", "")};
  t.m->Items[1].Submenu = {item("Alpha", "a"), item("Beta", "b")};
  t.m->AnchorX = 20;
  t.m->AnchorY = 1;
  t.m->Selected = 1;
  // The key creates the next level at once, but its rectangle is read only after the drawing that
  // places it.
  t.m->HandleEvent(Key(tui::KeyRight));
  ASSERT_TRUE(t.m->Submenu);
  t.render();
  auto parent = t.m->GetRect();
  auto child = t.m->Submenu->GetRect();
  EXPECT_EQ(parent.X, 20);
  // On the right the child would run from the parent's last column, 34, to 48, past the 40
  // columns. On the left it starts at 20 - 15 + 1 = 6 and ends on column 20.
  EXPECT_EQ(child.X, parent.X - child.W + 1) << "overlaps the parent's left frame column";
  // The opening row has index 1, so it lies on screen row 1 + 1 + 1 = 3, where the child's top
  // frame goes.
  EXPECT_EQ(child.Y, parent.Y + 1 + 1);

  // With room, it opens on the right, overlapping the right frame.
  t.m->AnchorX = 0;
  t.render();
  EXPECT_EQ(t.m->Submenu->GetRect().X, t.m->GetRect().W - 1);
  EXPECT_EQ(t.m->activeMenu(), t.m->Submenu.get());
  // Left closes the open level first. Only the next Left, with no submenu remaining, asks for the
  // neighbouring menu.
  t.m->HandleEvent(Key(tui::KeyLeft));
  EXPECT_FALSE(t.m->Submenu);
  t.m->HandleEvent(Key(tui::KeyLeft));
  EXPECT_EQ(t.navigated, std::vector<int>{-1});
}

TEST(ContextMenuTest, PressAndReleaseMustBeOnOneRow) {
  Menu t(40, 12);
  t.m->Items = {item("One", "one"), item("Two", "two")};
  t.m->firstEvent = true;
  t.render();
  auto r = t.m->GetRect();
  t.m->HandleEvent(Mouse(static_cast<int>(r.X + 3), static_cast<int>(r.Y + 1), 0));  // swallowed
  t.m->HandleEvent(Mouse(static_cast<int>(r.X + 3), static_cast<int>(r.Y + 1), tui::ButtonPrimary));
  t.m->HandleEvent(Mouse(static_cast<int>(r.X + 3), static_cast<int>(r.Y + 2), 0));
  EXPECT_TRUE(t.exec.empty()) << "release on another row runs nothing";
  t.m->HandleEvent(Mouse(static_cast<int>(r.X + 3), static_cast<int>(r.Y + 2), tui::ButtonPrimary));
  t.m->HandleEvent(Mouse(static_cast<int>(r.X + 3), static_cast<int>(r.Y + 2), 0));
  EXPECT_EQ(t.exec, std::vector<std::string>{"two"});
  // The earlier release used up the pressed row, so a further event without buttons counts as
  // plain movement.
  t.m->HandleEvent(Mouse(static_cast<int>(r.X + 3), static_cast<int>(r.Y + 2), 0));
  EXPECT_EQ(t.exec.size(), 1u) << "runs once";

  t.m->HandleEvent(Mouse(39, 11, 0));
  EXPECT_EQ(t.m->Selected, -1) << "moving outside clears the highlight";
  EXPECT_EQ(t.dismissed, 0);
  t.m->HandleEvent(Mouse(39, 11, tui::ButtonPrimary));
  EXPECT_EQ(t.dismissed, 1) << "a press outside dismisses";
}

TEST(ContextMenuTest, FirstEventIsSwallowed) {
  Menu t(40, 12);
  t.m->Items = {item("One", "one")};
  t.m->firstEvent = true;
  t.render();
  auto r = t.m->GetRect();
  t.m->HandleEvent(Mouse(static_cast<int>(r.X + 3), static_cast<int>(r.Y + 1), tui::ButtonPrimary));
  t.m->HandleEvent(Mouse(static_cast<int>(r.X + 3), static_cast<int>(r.Y + 1), 0));
  EXPECT_TRUE(t.exec.empty()) << "the press was swallowed, so the release has no pressed row";
}

TEST(ContextMenuTest, KeysAndDisabledRows) {
  Menu t(40, 12);
  t.m->Items = {item("One", "one"), item("", ""), item("Off", "off"), item("Two", "two")};
  t.m->Items[1].IsSep = true;
  t.m->Items[2].Disabled = true;
  t.m->Selected = 0;
  t.m->HandleEvent(Key(tui::KeyDown));
  // From row 0 the search steps over the separator at 1 and the disabled row at 2; the next Down
  // wraps from the last row to the first.
  EXPECT_EQ(t.m->Selected, 3) << "separators and disabled rows are skipped";
  t.m->HandleEvent(Key(tui::KeyDown));
  EXPECT_EQ(t.m->Selected, 0);
  t.m->HandleEvent(Key(tui::KeyEnter));
  EXPECT_EQ(t.exec, std::vector<std::string>{"one"});
  // The highlighted row has no submenu to open, so Right moves on to the next menu of the bar.
  t.m->HandleEvent(Key(tui::KeyRight));
  EXPECT_EQ(t.navigated, std::vector<int>{1});
  EXPECT_EQ(t.m->HandleEvent(Char("x")), 1) << "everything is consumed";
  t.m->HandleEvent(Key(tui::KeyEsc));
  EXPECT_EQ(t.dismissed, 1);

  Menu all(40, 12);
  all.m->Items = {item("A", "a"), item("B", "b")};
  all.m->Items[0].Disabled = all.m->Items[1].Disabled = true;
  all.m->Selected = -1;
  // With no selectable row the search has to give up after trying them; the highlight stays at
  // none.
  all.m->HandleEvent(Key(tui::KeyDown));
  EXPECT_EQ(all.m->Selected, -1);
}

TEST(ContextMenuTest, ChecksShortcutsAndSubmenuGlyph) {
  Menu t(60, 8);
  t.m->Items = {item("Wrap", "wrap", "Alt+Z"), item("A label far too long for it", "x", "Ctrl+K"),
                item("More", "")};
  t.m->Items[0].Checked = 2;
  t.m->Items[2].Submenu = {item("x", "x")};
  t.m->Selected = 0;
  t.render();
  auto r = t.m->GetRect();
  EXPECT_EQ(t.grid[r.Y + 1][r.X + 1].Ch, U'✓');
  // The mark sits in column 1 and the label begins in column 3, the two columns the check column
  // adds.
  EXPECT_EQ(t.grid[r.Y + 1][r.X + 3].Ch, U'W');
  EXPECT_EQ(t.grid[r.Y + 1][r.X + 1].Style, 7);
  // The shortcut of the highlighted row takes its style and ends 3 columns from the
  // right edge.
  int64_t end = r.X + r.W - 3;
  // Five characters end on column end; row leaves out its upper bound, hence end + 1.
  EXPECT_EQ(t.row(r.Y + 1, end - 4, end + 1), "Alt+Z");
  EXPECT_EQ(t.grid[r.Y + 1][end].Style, 7);
  EXPECT_EQ(t.grid[r.Y + 3][r.X + r.W - 3].Ch, icons::Rune("submenu", ""));

  // A label that reaches the shortcut hides the shortcut.
  Menu narrow(30, 8);
  narrow.m->Items = {item("A label far too long for it", "x", "Ctrl+K")};
  narrow.render();
  auto nr = narrow.m->GetRect();
  // The row asks for 27 + 6 + 6 + 2 = 41 columns and gets the grid's 30, which the label nearly
  // fills by itself.
  EXPECT_EQ(nr.W, 30);
  std::string text = narrow.row(nr.Y + 1, nr.X, nr.X + nr.W);
  EXPECT_EQ(text.find("Ctrl+K"), std::string::npos);
}

}  // namespace
}  // namespace zuv::ui

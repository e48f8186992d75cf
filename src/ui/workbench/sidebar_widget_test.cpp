/*
 * Renders the tabbed areas and the vertical tab bar into small cell grids, sends them mouse events
 * and checks glyphs, results and callbacks. Rendering comes before the mouse events because it
 * assigns the rects that hit testing relies on. Recorder children stand in for real panels, with
 * their answers set by each test.
 */
#include "ui/workbench/sidebar_widget.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "ui/surface/surface.h"
#include "ui/workbench/fakes_test.h"

namespace zuv::ui {
namespace {

using testing::Mouse;
using testing::Recorder;
using testing::RenderAt;

// A terminal panel stand-in with an inner vertical divider.
class DividedPanel : public Recorder, public dividerXProvider {
 public:
  int64_t col = -1;
  int64_t DividerScreenX() override { return col; }
};

TEST(SidebarTest, TooSmallDrawsNothingAndDropsCapture) {
  SidebarWidget sb;
  auto child = std::make_shared<Recorder>();
  // This answer to the press below makes the sidebar record the child as holder.
  child->result = widgets::EventCapture;
  child->owns = true;
  sb.AddPanel("files", "Files", child);
  CellGrid g = NewCellGrid(20, 10);
  RenderAt(sb, g, {0, 0, 20, 10});
  EXPECT_EQ(g[1][3].Ch, U'─') << "divider under the strip";
  EXPECT_EQ(child->GetRect().Y, 2);
  EXPECT_EQ(sb.HandleEvent(Mouse(3, 5, tui::ButtonPrimary)), widgets::EventCapture);
  EXPECT_TRUE(sb.OwnsPointerCapture());
  int invalidated = 0;
  // Set after the capture has begun, so the count also shows that a later callback is used.
  sb.SetPointerCaptureInvalidated([&] { invalidated++; });
  // Two rows are just below the smallest height that gets drawn.
  CellGrid small = NewCellGrid(20, 2);
  RenderAt(sb, small, {0, 0, 20, 2});
  EXPECT_FALSE(sb.OwnsPointerCapture());
  EXPECT_EQ(invalidated, 1);
  EXPECT_EQ(small[1][3].Ch, U' ') << "nothing drawn";
}

TEST(SidebarTest, HeldDragAcrossTabsDoesNotSwitch) {
  SidebarWidget sb;
  sb.AddPanel("a", "Alpha", std::make_shared<Recorder>());
  sb.AddPanel("b", "Beta", std::make_shared<Recorder>());
  sb.InitTabClick();
  CellGrid g = NewCellGrid(30, 10);
  RenderAt(sb, g, {0, 0, 30, 10});
  auto spans = sb.Tabs->TabSpans();
  ASSERT_EQ(spans.size(), 2u);
  int64_t bx = spans[1].Start;
  // Press in the panel body, drag up over the strip: nothing switches.
  sb.HandleEvent(Mouse(2, 5, tui::ButtonPrimary));
  // The previous event already had primary down, so the strip ignores this one.
  EXPECT_EQ(sb.HandleEvent(Mouse(static_cast<int>(bx), 0, tui::ButtonPrimary)), widgets::EventNotHandled);
  // The release clears the remembered button, which lets the next press count as new.
  sb.HandleEvent(Mouse(static_cast<int>(bx), 0, 0));
  EXPECT_EQ(sb.ActivePanel, "a");
  // A fresh press and release does.
  sb.HandleEvent(Mouse(static_cast<int>(bx), 0, tui::ButtonPrimary));
  sb.HandleEvent(Mouse(static_cast<int>(bx), 0, 0));
  EXPECT_EQ(sb.ActivePanel, "b");
}

TEST(BottomPanelTest, TerminalDividerJoinsTheLine) {
  BottomPanelWidget bp;
  auto term = std::make_shared<DividedPanel>();
  term->col = 50;
  bp.AddPanel("terminal", "Terminal", term);
  bp.AddPanel("output", "Output", std::make_shared<Recorder>());
  CellGrid g = NewCellGrid(80, 12);
  // The area starts at screen row 2, so its divider line is on row 3.
  RenderAt(bp, g, {0, 2, 80, 10});
  EXPECT_EQ(g[3][50].Ch, U'┬');
  EXPECT_EQ(g[3][49].Ch, U'─');
  EXPECT_EQ(bp.DividerScreenY(), 3);
  EXPECT_EQ(bp.DividerScreenX(), 50);
  // This panel offers no divider column, though the terminal panel still has 50.
  bp.SetActivePanel("output");
  EXPECT_EQ(bp.DividerScreenX(), -1);
  // The height check reads the rect directly, so no new render is needed.
  bp.SetRect({0, 0, 80, 2});
  EXPECT_EQ(bp.DividerScreenY(), -1);
}

TEST(VerticalTabBarTest, LabelsAndClicks) {
  VerticalTabBar vt;
  vt.Count = 12;
  vt.Active = 0;
  // Covers three cases: empty entries, real labels, and rows 5 to 11 that have no entry at all.
  vt.Labels = {"", "", "", "build", "漢字"};
  CellGrid g = NewCellGrid(6, 14);
  RenderAt(vt, g, {0, 0, 6, 14});
  auto label = [&](int y) {
    std::string out;
    for (int x = 0; x < 4; x++) {
      char32_t c = g[y][x].Ch;
      if (c) base::AppendRune(out, static_cast<int32_t>(c));
    }
    return out;
  };
  EXPECT_EQ(label(2), "[>3]");
  EXPECT_EQ(label(11), "[12]");
  EXPECT_EQ(label(3), "[bu]");
  EXPECT_EQ(truncateTabLabel("漢字"), "漢");
  EXPECT_EQ(g[0][0].Style, 3);
  EXPECT_EQ(g[1][0].Style, 4);
  EXPECT_EQ(g[5][4].Ch, U'│');
  // Row 13 is past the twelve tabs but is still blanked.
  EXPECT_EQ(label(13), "    ");

  std::vector<int64_t> selected;
  vt.OnSelect = [&](int64_t i) { selected.push_back(i); };
  vt.OnRightClick = [](int64_t, int64_t, int64_t) {};
  EXPECT_EQ(vt.HandleEvent(Mouse(1, 4, tui::ButtonPrimary)), 1);
  EXPECT_EQ(vt.HandleEvent(Mouse(1, 13, tui::ButtonPrimary)), 1) << "below the last tab: consumed";
  // Only row 4 is a tab; the press on row 13 was consumed without a selection.
  EXPECT_EQ(selected, std::vector<int64_t>{4});
  // A handler is set, so the 0 comes from the row having no tab.
  EXPECT_EQ(vt.HandleEvent(Mouse(1, 13, tui::ButtonSecondary)), 0);
  EXPECT_EQ(vt.PointerShapeAt(1, 13), "default");
  EXPECT_EQ(vt.PointerShapeAt(1, 2), "pointer");
}

}  // namespace
}  // namespace zuv::ui

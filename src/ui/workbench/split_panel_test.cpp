/*
 * Drives the two split widgets with fake children and checks drawn cells, child rectangles, and
 * mouse results. Most tests follow one order: set the public fields, render into a CellGrid at a
 * fixed rectangle, then send mouse events, whose expected coordinates come from that layout. The
 * outer split puts a sidebar left of the content, and the content split puts a panel below or to
 * the right of it. The two share RightBorderStartY, the row where the right frame begins.
 */
#include "ui/workbench/split_panel.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "ui/surface/counting_test.h"
#include "ui/surface/surface.h"
#include "ui/workbench/fakes_test.h"
#include "ui/workbench/sidebar_widget.h"

namespace zuv::ui {
namespace {

using testing::Mouse;
using testing::Recorder;
using testing::RenderAt;

// The grid is indexed row first, so the arguments are swapped here to let the tests write x before
// y.
char32_t at(const CellGrid& g, int64_t x, int64_t y) { return g[y][x].Ch; }

// DividerPos counts sidebar columns and the frame takes column 0, so 10 lands on screen column 11.
// Values of 0 and below end at 2, which leaves one sidebar column. In a width of 40, 60 ends at
// 37, which leaves column 38 for content and 39 for the frame.
TEST(SplitPanelTest, DividerClamp) {
  struct Case {
    int64_t pos, want;
  } cases[] = {{60, 37}, {0, 2}, {10, 11}, {-5, 2}};
  for (const auto& c : cases) {
    SplitPanelWidget s;
    s.DividerPos = c.pos;
    s.SetRect({0, 0, 40, 10});
    EXPECT_EQ(s.DividerScreenX(), c.want) << c.pos;
  }
}

// The sidebar fills columns 1 to 10, its divider is at 11 and the content starts at 12. The panel
// takes the 5 columns before the right frame, 34 to 38, so its own divider stands at 33 and needs
// tees where it meets the frame's horizontal lines.
TEST(SplitPanelTest, FrameAndJunctions) {
  auto split = std::make_shared<SplitPanelWidget>();
  auto content = std::make_shared<ContentSplitWidget>();
  auto panel = std::make_shared<BottomPanelWidget>();
  panel->AddPanel("out", "Output", std::make_shared<Recorder>());
  split->Left = std::make_shared<Recorder>();
  split->Right = content;
  split->DividerPos = 10;
  content->Top = std::make_shared<Recorder>();
  content->Bottom = panel;
  content->ShowBottom = true;
  content->Position = SplitPosition::Right;
  content->RightW = 5;
  // Both widgets must hold the same pointer before rendering, because the test reads through the
  // outer split where the frame starts when the content split has a panel on the right.
  content->RightBorderStartY = split->RightBorderStartY;
  CellGrid g = NewCellGrid(40, 10);
  RenderAt(*split, g, {0, 0, 40, 10});

  struct Cell {
    int64_t x, y;
    char32_t ch;
  } cells[] = {
      {0, 0, U'┌'},  {11, 0, U'┐'}, {0, 9, U'└'},  {11, 9, U'┴'}, {39, 9, U'┘'}, {0, 5, U'│'},
      {11, 5, U'│'}, {33, 0, U'┬'}, {33, 2, U'├'}, {33, 9, U'┴'}, {39, 0, U'┐'}, {39, 2, U'┤'},
      {39, 5, U'│'}, {36, 0, U'─'}, {20, 9, U'─'},
  };
  for (const auto& c : cells) EXPECT_EQ(at(g, c.x, c.y), c.ch) << c.x << "," << c.y;
  // With the panel on the right the frame reaches the top row, so the start is 0 and not the 2
  // seen in the other layouts.
  EXPECT_EQ(*split->RightBorderStartY, 0);
  EXPECT_EQ(content->GetRect().X, 12);
  EXPECT_EQ(panel->GetRect().X, 34);
  EXPECT_EQ(panel->GetRect().W, 5);
}

// The horizontal borders go out as runs: single cells are the corners, the tees and
// the vertical borders alone.
TEST(SplitPanelTest, HorizontalBordersAreWrittenInRuns) {
  for (const bool showLeft : {true, false}) {
    SplitPanelWidget split;
    split.ShowLeft = showLeft;
    split.DividerPos = 10;
    split.SetRect({0, 0, 40, 10});
    // The count of 7 right border cells below, rows 2 to 8, holds only for this start row, so the
    // test stops here if it differs.
    ASSERT_EQ(*split.RightBorderStartY, 2);
    CellGrid g = NewCellGrid(40, 10);
    RenderSurface rs(&g, {0, 0, 40, 10});
    testing::CountingSurface s(rs);
    split.Render(s);
    std::string bottom, top;
    for (int64_t x = 0; x < 40; ++x) {
      base::AppendRune(bottom, static_cast<int32_t>(at(g, x, 9)));
      base::AppendRune(top, static_cast<int32_t>(at(g, x, 0)));
    }
    std::string line;
    // 38 is the width of 40 less the two corners. Each line glyph takes three bytes in UTF-8,
    // hence the factor 3 in the substr calls: 10 * 3 bytes are 10 columns.
    for (int i = 0; i < 38; ++i) line += "\u2500";
    if (showLeft) {
      EXPECT_EQ(bottom, "\u2514" + line.substr(0, 10 * 3) + "\u2534" + line.substr(0, 27 * 3) + "\u2518");
      EXPECT_EQ(top.substr(0, 12 * 3), "\u250C" + line.substr(0, 10 * 3) + "\u2510");
      // Corners and tee (5), the two verticals of rows 1-8 (16), the right border from
      // its start row (2) down to row 8.
      EXPECT_EQ(s.singles, 5 + 16 + 7);
    } else {
      EXPECT_EQ(bottom, "\u2514" + line + "\u2518");
      // Bottom corners (2), both borders from their start row (2) down to row 8.
      EXPECT_EQ(s.singles, 2 + 2 * 7);
    }
    EXPECT_LE(s.runs, 5);
  }
}

TEST(SplitPanelTest, ContentSplitSizes) {
  ContentSplitWidget c;
  c.Position = SplitPosition::Right;
  c.ShowBottom = true;
  c.RightW = 90;
  // 100 columns less 20 for the editor and 1 for the divider leave 79, so the requested 90 is cut.
  EXPECT_EQ(c.bottomRect(0, 0, 100, 30).W, 79) << "the editor keeps 20 columns and the divider";
  // With RightW at 0 the size comes from the ratio: a quarter of 100 columns is 25.
  c.RightW = 0;
  c.BottomRatio = 0.25;
  EXPECT_EQ(c.bottomRect(0, 0, 100, 30).W, 25);

  auto top = std::make_shared<Recorder>();
  auto bottom = std::make_shared<Recorder>();
  ContentSplitWidget below;
  below.Top = top;
  below.Bottom = bottom;
  below.ShowBottom = true;
  below.BottomH = 15;
  // Starts at 7 so that the 2 expected after rendering can only have been written by the widget.
  below.RightBorderStartY = std::make_shared<int64_t>(7);
  CellGrid g = NewCellGrid(50, 30);
  RenderAt(below, g, {0, 0, 50, 30});
  EXPECT_EQ(top->GetRect().H, 14) << "editor rows 0-13";
  EXPECT_EQ(at(g, 10, 14), U'─');
  EXPECT_EQ(bottom->GetRect().Y, 15);
  EXPECT_EQ(bottom->GetRect().H, 15);
  EXPECT_EQ(*below.RightBorderStartY, 2);
  EXPECT_EQ(below.TopContentHeight(), 14);
  EXPECT_EQ(below.DividerScreenY(), 14);

  // Dragging the divider to the last row reports 0.
  std::vector<int64_t> sizes;
  // The height reported is the rows below the pointer: 30 - 1 - 20 = 9 at row 20, and 0 at row 29.
  // The release adds no further size and calls OnResizeEnd once.
  int ends = 0;
  below.OnResize = [&](int64_t s) { sizes.push_back(s); };
  below.OnResizeEnd = [&] { ends++; };
  EXPECT_EQ(below.HandleEvent(Mouse(5, 14, tui::ButtonPrimary)), widgets::EventCapture);
  below.HandleEvent(Mouse(5, 20, tui::ButtonPrimary));
  below.HandleEvent(Mouse(5, 29, tui::ButtonPrimary));
  below.HandleEvent(Mouse(5, 29, 0));
  EXPECT_EQ(sizes, (std::vector<int64_t>{9, 0}));
  EXPECT_EQ(ends, 1);

  // A press on the panel's first row that the panel leaves alone resizes too.
  bottom->result = widgets::EventNotHandled;
  EXPECT_EQ(below.HandleEvent(Mouse(5, 15, tui::ButtonPrimary)), widgets::EventCapture);
  EXPECT_TRUE(below.Dragging());
  below.HandleEvent(Mouse(5, 15, 0));

  below.ResizePanel(-100);
  EXPECT_EQ(below.BottomH, 1) << "never below 1";
}

TEST(SplitPanelTest, HiddenSidebarDragsFromTheLeftFrame) {
  SplitPanelWidget s;
  s.Left = std::make_shared<Recorder>();
  s.Right = std::make_shared<Recorder>();
  s.ShowLeft = false;
  CellGrid g = NewCellGrid(40, 10);
  RenderAt(s, g, {0, 0, 40, 10});
  EXPECT_EQ(s.Right->GetRect().X, 1);
  EXPECT_EQ(at(g, 0, 2), U'┌');
  EXPECT_EQ(at(g, 0, 9), U'└');
  std::vector<int64_t> sizes;
  s.OnResize = [&](int64_t v) { sizes.push_back(v); };
  EXPECT_EQ(s.HandleEvent(Mouse(0, 5, tui::ButtonPrimary)), widgets::EventCapture);
  s.HandleEvent(Mouse(20, 5, tui::ButtonPrimary));
  // The pointer column less the frame column gives the sidebar width, 20 - 1 = 19, even though the
  // drag began with the sidebar hidden.
  EXPECT_EQ(sizes, std::vector<int64_t>{19});
}

// A child that counts how often its pointer interaction was invalidated.
class Invalidated : public Recorder, public widgets::PointerInteractionInvalidator {
 public:
  int invalidations = 0;
  // Dropping the capture here is what lets the split's OwnsPointerCapture turn false once the
  // child is hidden.
  bool InvalidatePointerInteraction() override {
    ++invalidations;
    return CancelPointerCapture();
  }
};

// A hidden child is reset once, not on every frame: again only after it was drawn, and
// a child put in its place is reset on its own. The capture it held is dropped.
TEST(SplitPanelTest, HiddenChildIsResetOnceUntilDrawnAgain) {
  SplitPanelWidget s;
  auto left = std::make_shared<Invalidated>();
  s.Left = left;
  s.Right = std::make_shared<Recorder>();
  s.DividerPos = 10;
  CellGrid g = NewCellGrid(40, 10);
  RenderAt(s, g, {0, 0, 40, 10});
  left->result = widgets::EventCapture;
  left->owns = true;
  EXPECT_EQ(s.HandleEvent(Mouse(3, 3, tui::ButtonPrimary)), widgets::EventCapture);
  EXPECT_TRUE(s.OwnsPointerCapture());
  EXPECT_EQ(left->invalidations, 0);
  s.ShowLeft = false;
  // Three frames with the sidebar hidden must add one reset between them, not three.
  for (int i = 0; i < 3; i++) RenderAt(s, g, {0, 0, 40, 10});
  EXPECT_EQ(left->invalidations, 1);
  EXPECT_EQ(s.ChildResets(), 1u);
  EXPECT_FALSE(s.OwnsPointerCapture()) << "the hidden child's capture is dropped";
  s.ShowLeft = true;
  RenderAt(s, g, {0, 0, 40, 10});
  s.ShowLeft = false;
  RenderAt(s, g, {0, 0, 40, 10});
  RenderAt(s, g, {0, 0, 40, 10});
  EXPECT_EQ(left->invalidations, 2) << "drawn in between";
  auto other = std::make_shared<Invalidated>();
  // The replacement was never drawn, yet it gets its own reset, while the count of the child it
  // replaced stays at 2.
  s.Left = other;
  RenderAt(s, g, {0, 0, 40, 10});
  RenderAt(s, g, {0, 0, 40, 10});
  EXPECT_EQ(other->invalidations, 1);
  EXPECT_EQ(left->invalidations, 2);

  // The content split's hidden panel, the same way.
  ContentSplitWidget c;
  auto bottom = std::make_shared<Invalidated>();
  c.Top = std::make_shared<Recorder>();
  c.Bottom = bottom;
  c.ShowBottom = false;
  for (int i = 0; i < 3; i++) RenderAt(c, g, {0, 0, 40, 10});
  EXPECT_EQ(bottom->invalidations, 1);
  c.ShowBottom = true;
  c.BottomH = 4;
  RenderAt(c, g, {0, 0, 40, 10});
  c.ShowBottom = false;
  RenderAt(c, g, {0, 0, 40, 10});
  EXPECT_EQ(bottom->invalidations, 2);
}

// While a child owns the pointer, the split passes it events even at 80,30, outside the 40 by 10
// area. The child sees three: the press, the move outside and the release. Ownership is the fake's
// own flag, so it lasts past the release until the test clears it.
TEST(SplitPanelTest, CapturedChildKeepsEventsOutside) {
  SplitPanelWidget s;
  auto left = std::make_shared<Recorder>();
  auto right = std::make_shared<Recorder>();
  s.Left = left;
  s.Right = right;
  s.DividerPos = 10;
  int clicks = 0;
  s.OnLeftClick = [&] { clicks++; };
  CellGrid g = NewCellGrid(40, 10);
  RenderAt(s, g, {0, 0, 40, 10});
  left->result = widgets::EventCapture;
  left->owns = true;
  EXPECT_EQ(s.HandleEvent(Mouse(3, 3, tui::ButtonPrimary)), widgets::EventCapture);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(s.OwnsPointerCapture());
  left->result = widgets::EventHandled;
  EXPECT_EQ(s.HandleEvent(Mouse(80, 30, tui::ButtonPrimary)), widgets::EventHandled);
  EXPECT_EQ(s.HandleEvent(Mouse(80, 30, 0)), widgets::EventHandled);
  EXPECT_EQ(left->seen.size(), 3u);
  EXPECT_TRUE(right->seen.empty());
  left->owns = false;
  EXPECT_FALSE(s.OwnsPointerCapture());
  EXPECT_EQ(s.HandleEvent(Mouse(80, 30, tui::ButtonPrimary)), widgets::EventNotHandled) << "outside, no capture";

  // A press on the divider starts a drag only with a resize callback.
  EXPECT_EQ(s.HandleEvent(Mouse(11, 3, 0)), widgets::EventNotHandled);
  s.OnResize = [](int64_t) {};
  EXPECT_EQ(s.HandleEvent(Mouse(11, 3, tui::ButtonPrimary)), widgets::EventCapture);
  // Column 30 is far from the divider at 11: during a drag the resize shape applies wherever the
  // pointer is.
  EXPECT_EQ(s.PointerShapeAt(30, 3), "ew-resize");
  EXPECT_TRUE(s.CancelPointerCapture());
  EXPECT_FALSE(s.Dragging());
}

}  // namespace
}  // namespace zuv::ui

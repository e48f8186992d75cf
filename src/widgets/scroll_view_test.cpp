/*
 * Checks the scroll arithmetic on its own and then the whole view by drawing it to a virtual
 * screen and sending mouse events. The view tests mostly share a fixture with 40 numbered rows, so
 * the text of a screen row tells the scroll offset. Bars answer with the range and track of the
 * last Draw, so a test draws before it sends events and again after changing the offset or
 * content.
 */
#include "widgets/scroll_view.h"

#include <gtest/gtest.h>

#include "widgets/containers.h"
#include "widgets/labels.h"
#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::CellOf;
using testing::Mouse;

// Content of a fixed size whose rows read "r<n>".
class Rows : public BaseWidget, public ScrollableWidget {
 public:
  int64_t w, h;
  int renders = 0;
  Rows(int64_t w_, int64_t h_) : w(w_), h(h_) {}
  ContentSize ScrollSize() override { return {w, h}; }
  // Accepts every event, so EventNotHandled from the view shows that it kept the event from the
  // child.
  EventResult HandleEvent(const tui::Event&) override { return EventHandled; }
  int64_t Height() override { return 0; }
  int64_t Width() override { return 0; }
  void Render(Surface& s) override {
    ++renders;
    // Draws all rows, visible or not, and relies on the surface to drop those outside the window.
    for (int64_t y = 0; y < h; ++y) s.DrawText(0, y, "r" + std::to_string(y), 0, 0);
  }
};

// With track 10 and content 40 the thumb is 10 * 10 / 40 = 2 cells, leaving 8 cells of travel for
// offsets 0 to 30. Offset 15 puts it at 15 * 8 / 30 = 4, and start 6 maps back to 6 * 30 / 8 = 22,
// rounded down.
TEST(ScrollRange, ThumbAndOffsets) {
  scrollRange r = newScrollRange(10, 40, 15);
  EXPECT_EQ(r.maxOffset(), 30);
  EXPECT_EQ(r.thumb().Size, 2);
  EXPECT_EQ(r.thumb().Start, 4);
  EXPECT_EQ(newScrollRange(10, 40, 30).thumb().Start, 8);
  EXPECT_EQ(newScrollRange(10, 40, 99).offset, 30);
  EXPECT_EQ(newScrollRange(-3, 40, -1).offset, 0);
  EXPECT_FALSE(newScrollRange(10, 10, 0).visible());
  EXPECT_EQ(newScrollRange(10, 10, 0).thumb().Size, 10);
  EXPECT_EQ(r.offsetForThumb(6), 22);
  EXPECT_EQ(r.offsetForThumb(0), 0);
  EXPECT_EQ(r.offsetForThumb(8), 30);
}

// In the third case 12 rows need a vertical bar, which cuts the width to 9, and then the 10
// columns need a horizontal one too. The last case shows a negative width treated as 0.
TEST(ScrollRange, ViewportFitting) {
  struct Case {
    int64_t aw, ah, cw, ch, vw, vh;
  };
  for (const Case& c : {Case{10, 10, 10, 10, 10, 10}, Case{10, 10, 9, 12, 9, 10}, Case{10, 10, 10, 12, 9, 9},
                        Case{10, 10, 30, 5, 10, 9}, Case{-2, 3, 5, 5, 0, 2}}) {
    Extent e = fitScrollViewport(c.aw, c.ah, c.cw, c.ch);
    EXPECT_EQ(e.W, c.vw) << c.aw << "x" << c.ah << " " << c.cw << "x" << c.ch;
    EXPECT_EQ(e.H, c.vh) << c.aw << "x" << c.ah << " " << c.cw << "x" << c.ch;
  }
}

// A 11 × 11 view (10 × 10 viewport and bars) around 10 × 40 content.
struct Fixture {
  std::shared_ptr<Rows> rows = std::make_shared<Rows>(10, 40);
  std::shared_ptr<ScrollViewWidget> view = NewScrollViewWidget(rows);
  // Content 10 columns wide leaves column 10 to the vertical bar. The horizontal bar takes row 9
  // only in tests that widen the rows.
  VirtualSurface screen{11, 10};
  void Draw() {
    view->SetRect({0, 0, 11, 10});
    view->Render(screen);
  }
};

TEST(ScrollView, TrackPressDragAndRelease) {
  Fixture f;
  f.view->SetScroll(0, 15);
  f.Draw();
  EXPECT_EQ(f.screen.RowText(0).substr(0, 3), "r15");
  // The thumb of size 2 sits at 4 and 5 in column 10.
  EXPECT_EQ(CellOf(f.screen, 10, 4).Style, 22);
  EXPECT_EQ(CellOf(f.screen, 10, 3).Style, 21);
  int invalidated = 0;
  f.view->SetPointerCaptureInvalidated([&] { ++invalidated; });
  // Row 7 is off the thumb, so the press centres it: the grab is 2 / 2 = 1, the start is 6 and the
  // offset becomes 22.
  EXPECT_EQ(f.view->HandleEvent(Mouse(10, 7, tui::ButtonPrimary)), EventCapture);
  EXPECT_EQ(f.view->ScrollY(), 22);
  EXPECT_TRUE(f.view->OwnsPointerCapture());
  // Dragging: the grab (1) stays under the pointer, even off the track.
  EXPECT_EQ(f.view->HandleEvent(Mouse(3, 9, tui::ButtonPrimary)), EventCapture);
  // Pointer row 9 less the grab of 1 gives start 8, the end of the travel, hence the largest
  // offset.
  EXPECT_EQ(f.view->ScrollY(), 30);
  EXPECT_EQ(f.view->HandleEvent(Mouse(3, 9, 0)), EventHandled);
  EXPECT_FALSE(f.view->OwnsPointerCapture());
  // A press on the thumb keeps the offset.
  f.view->SetScroll(0, 15);
  // SetScroll does not touch the bar's stored range; only drawing again puts its thumb back at 4.
  f.Draw();
  EXPECT_EQ(f.view->HandleEvent(Mouse(10, 5, tui::ButtonPrimary)), EventCapture);
  EXPECT_EQ(f.view->ScrollY(), 15);
  EXPECT_TRUE(f.view->CancelPointerCapture());
  // The plain release earlier did not call back; only the cancelled drag did.
  EXPECT_EQ(invalidated, 1);
}

TEST(ScrollView, WheelClampsAndGoesSidewaysWithShift) {
  Fixture f;
  f.rows->w = 30;
  f.Draw();
  EXPECT_EQ(f.view->HandleEvent(Mouse(2, 2, tui::WheelUp)), EventHandled);
  EXPECT_EQ(f.view->ScrollY(), 0);
  // Twenty steps of 3 would reach 60, so this also shows the clamp at the end.
  for (int i = 0; i < 20; ++i) f.view->HandleEvent(Mouse(2, 2, tui::WheelDown));
  EXPECT_EQ(f.view->ScrollY(), 40 - 9);  // the horizontal bar takes a row
  f.view->HandleEvent(Mouse(2, 2, tui::WheelDown, tui::ModShift));
  EXPECT_EQ(f.view->ScrollX(), 3);
  f.view->HandleEvent(Mouse(2, 2, tui::WheelLeft));
  EXPECT_EQ(f.view->ScrollX(), 0);
}

TEST(ScrollView, PressesOutsideViewportAndCornerAreNotForwarded) {
  Fixture f;
  f.rows->w = 30;
  f.Draw();
  EXPECT_EQ(f.view->HandleEvent(Mouse(2, 2, tui::ButtonPrimary)), EventHandled);  // the child
  f.view->HandleEvent(Mouse(2, 2, 0));
  // The viewport covers columns 0 to 9 and rows 0 to 8, so (10, 9) lies in neither it nor a bar.
  EXPECT_EQ(f.view->HandleEvent(Mouse(10, 9, tui::ButtonPrimary)), EventNotHandled);  // the corner
  EXPECT_EQ(CellOf(f.screen, 10, 9).Ch, U' ');
}

TEST(ScrollView, FollowSticksToTheBottom) {
  Fixture f;
  f.view->Follow = true;
  f.Draw();
  // The first draw already goes to the end, since offset 0 equals the initial end of 0.
  EXPECT_EQ(f.view->ScrollY(), 30);
  f.rows->h = 45;
  f.Draw();
  EXPECT_EQ(f.view->ScrollY(), 35);
  EXPECT_EQ(f.screen.RowText(9).substr(0, 3), "r44");
  f.view->HandleEvent(Mouse(2, 2, tui::WheelUp));
  f.rows->h = 50;
  f.Draw();
  // The wheel moved the offset from 35 to 32, off the end, so growing to 50 rows no longer pulls
  // it down.
  EXPECT_EQ(f.view->ScrollY(), 32);
}

TEST(ScrollView, HugeContentAllocatesOnlyTheViewport) {
  auto rows = std::make_shared<Rows>(20, 100000);
  auto view = NewScrollViewWidget(rows);
  VirtualSurface screen(21, 10);
  view->SetRect({0, 0, 21, 10});
  view->SetScroll(0, 50000);
  // Read after the screen is built, so that the difference covers only what Render allocates.
  int64_t before = VirtualCellsAllocated();
  view->Render(screen);
  EXPECT_LE(VirtualCellsAllocated() - before, 21 * 10);
  EXPECT_EQ(screen.RowText(0).substr(0, 6), "r50000");
  EXPECT_EQ(screen.RowText(9).substr(0, 6), "r50009");
  // The child's rectangle puts its rows where they appear on screen.
  EXPECT_EQ(rows->GetRect().Y, -50000);
}

// Thumb and track share one glyph, so the row text shows that column 9 holds a bar but not where
// the thumb is.
TEST(ScrollView, WrappingChildIsRemeasuredNarrower) {
  auto para = std::make_shared<ParagraphWidget>(std::string(115, 'x'));
  auto stack = NewVStackWidget({para});
  auto view = NewScrollViewWidget(stack);
  VirtualSurface screen(10, 10);
  view->SetRect({0, 0, 10, 10});
  view->Render(screen);
  // 115 cells need 12 rows at width 10, 13 at width 9: the bar takes column 9.
  EXPECT_EQ(screen.RowText(0), "xxxxxxxxx█");
  EXPECT_EQ(view->ContentHeight(), 13);
}

// Row 25 becomes the last of ten visible rows, 25 - 10 + 1 = 16; row 3 lies above the window and
// becomes its first.
TEST(ScrollView, EnsureVisible) {
  Fixture f;
  f.Draw();
  f.view->EnsureVisible(0, 25);
  EXPECT_EQ(f.view->ScrollY(), 16);
  f.view->EnsureVisible(0, 3);
  EXPECT_EQ(f.view->ScrollY(), 3);
}

}  // namespace
}  // namespace zuv::widgets

/*
 * Checks which pointer shape an editor pane reports for a screen position: over text, gutter,
 * scrollbars and links, outside the pane, and while a button is held. Each test builds a
 * ShapePane, which draws a pane into an in-memory grid, feeds it mouse events and asks for the
 * shape. Drawing comes first, because Render is what places the scrollbars and collects the link
 * cells that the shape query reads.
 */
#include <gtest/gtest.h>

#include "ui/pane/editor_pane.h"
#include "ui/pane/testing_pane.h"
#include "ui/surface/surface.h"

namespace zuv::ui {
namespace {

// A drawn pane at (10, 5): a 1-cell gutter, so text starts at x = 11.
struct ShapePane {
  ShapePane(std::string_view text, int64_t w, int64_t h) : w(w), h(h) {
    pane = testing::NewTextPane(text);
    pane->SetRect({10, 5, w, h});
    // The grid reaches from the origin to the pane's far corner, so mouse, pane and grid share one
    // set of coordinates.
    grid = NewCellGrid(10 + w, 5 + h);
  }
  void Draw() {
    RenderSurface s(&grid, {10, 5, w, h});
    pane->Render(s);
  }
  widgets::EventResult Mouse(int64_t x, int64_t y, uint16_t buttons, uint16_t mod = tui::ModNone) {
    return pane->HandleEvent(tui::MouseEvent{static_cast<int>(x), static_cast<int>(y), buttons, mod});
  }
  std::string At(int64_t x, int64_t y) { return pane->PointerShapeAt(x, y); }
  int64_t w, h;
  std::shared_ptr<EditorPaneWidget> pane;
  CellGrid grid;
};

TEST(PanePointerShape, ByRegion) {
  // Two lines in four rows, no scrollbar.
  ShapePane p("alpha\nbeta", 20, 4);
  p.Draw();
  // The pane covers x 10 to 29 and y 5 to 8, so x = 30 and y = 9 are the first cells outside.
  struct Case {
    int64_t x, y;
    const char* shape;
    const char* where;
  } cases[] = {
      {11, 5, "text", "first character"},
      {25, 6, "text", "past the end of a line"},
      {10, 5, "default", "gutter"},
      {12, 7, "default", "row below the last line"},
      {9, 5, "", "left of the pane"},
      {12, 9, "", "below the pane"},
      {30, 5, "", "right of the pane"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.At(c.x, c.y), c.shape) << c.where;
}

TEST(PanePointerShape, ScrollbarsOnlyWhereDrawn) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + " " + std::string(40, 'x') + "\n";
  ShapePane p(text, 20, 6);
  p.Draw();
  p.Draw();  // the widest line is measured over the rows of the first frame
  // The horizontal bar takes one of the six rows, leaving five for text: it lies at y = 5 + 5 =
  // 10, and the vertical bar at x = 10 + 20 - 1 = 29.
  ASSERT_TRUE(p.pane->scrollbar.Visible());
  ASSERT_TRUE(p.pane->hscrollbar.Visible());
  EXPECT_EQ(p.At(29, 6), "default") << "vertical bar in the last column";
  EXPECT_EQ(p.At(29, 10), "default") << "corner under the vertical bar";
  EXPECT_EQ(p.At(14, 10), "default") << "horizontal bar on the last row";
  EXPECT_EQ(p.At(28, 6), "text");

  ShapePane fits("short", 20, 6);
  fits.Draw();
  EXPECT_FALSE(fits.pane->scrollbar.Visible());
  EXPECT_EQ(fits.At(29, 5), "text") << "no bar: the last column is text";
}

TEST(PanePointerShape, DragsKeepTheirShapeOffThePane) {
  ShapePane p("alpha\nbeta", 20, 4);
  p.Draw();
  ASSERT_EQ(p.Mouse(12, 5, tui::ButtonPrimary), widgets::EventCapture);
  EXPECT_EQ(p.At(50, 20), "text") << "selecting drag outside the pane";
  EXPECT_EQ(p.At(10, 5), "text") << "selecting drag over the gutter";
  p.Mouse(12, 5, tui::ButtonNone);
  EXPECT_EQ(p.At(50, 20), "");

  // A press in the gutter is no selection.
  p.Mouse(10, 6, tui::ButtonPrimary);
  // The press at x = 10 is left of the text start at 11, so the ordinary region checks still
  // apply.
  EXPECT_EQ(p.At(50, 20), "");
  EXPECT_EQ(p.At(10, 6), "default");
  p.Mouse(10, 6, tui::ButtonNone);

  std::string text;
  for (int i = 0; i < 30; ++i) text += "line\n";
  ShapePane s(text, 20, 6);
  s.Draw();
  ASSERT_EQ(s.Mouse(29, 5, tui::ButtonPrimary), widgets::EventCapture);
  ASSERT_TRUE(s.pane->scrollbar.dragging);
  EXPECT_EQ(s.At(12, 5), "default") << "scrollbar drag over the text";
}

TEST(PanePointerShape, LinkUnderTheHeldModifier) {
  ShapePane p("see https://example.com/x", 40, 3);
  p.pane->OnOpenURL = [](const std::string&) {};
  p.Draw();
  EXPECT_EQ(p.At(20, 5), "text") << "no modifier: plain text";
  p.Mouse(20, 5, tui::ButtonNone, tui::ModCtrl);
  // Link cells are recorded while rendering, so the held modifier needs a new frame before the
  // lookup can hit. The link starts at x = 11 + 4 = 15.
  p.Draw();
  EXPECT_EQ(p.At(20, 5), "pointer");
  EXPECT_EQ(p.At(12, 5), "text") << "a word that is no link";
  p.Mouse(20, 5, tui::ButtonNone);
  EXPECT_EQ(p.At(20, 5), "text") << "modifier released";
}

}  // namespace
}  // namespace zuv::ui

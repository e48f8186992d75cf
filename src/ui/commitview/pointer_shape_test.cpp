/*
 * Checks which pointer shape the commit view reports for a screen position, using rows looked up
 * in a view already drawn into an 80 by 40 grid. One test probes fixed points with no button down.
 * The other sends press, drag and release events and asks for the shape between them, so its steps
 * depend on their order.
 */
#include <gtest/gtest.h>

#include "ui/commitview/commit_detail.h"
#include "ui/commitview/testing_commit_test.h"

namespace zuv::ui {
namespace {

using testing::Grid;
using testing::ScreenRowOf;
using testing::ThreeHunks;
using testing::ViewOf;

tui::Event mouseAt(int64_t x, int64_t y, uint16_t buttons) {
  return tui::MouseEvent{static_cast<int>(x), static_cast<int>(y), buttons, tui::ModNone};
}

TEST(CommitDetailPointerShape, FilesDiffsDecideElsewhereNoOpinion) {
  Grid g(80, 40);
  auto c = ViewOf({ThreeHunks("a.txt")}, g, "Subject line");
  const int64_t gap = ScreenRowOf(*c, commitDetailRowDiff, 0);  // the first row is a collapsed gap
  ASSERT_GE(gap, 0);
  struct Case {
    int64_t x, y;
    const char* shape;
    const char* where;
  } cases[] = {
      {50, gap, "pointer", "collapsed gap of the diff"},
      {50, gap + 1, "text", "diff text"},
      {3, ScreenRowOf(*c, commitDetailRowMarkdown), "", "message"},
      {3, ScreenRowOf(*c, commitDetailRowFileHeading, 0), "", "file heading"},
      {90, gap + 1, "", "right of the view"},
  };
  // The last case asks at column 90, past the 80 columns of the grid, and expects an empty shape,
  // not an inherited one.
  for (const auto& k : cases) EXPECT_EQ(c->PointerShapeAt(k.x, k.y), k.shape) << k.where;
}

TEST(CommitDetailPointerShape, DragsKeepTheirShape) {
  Grid g(80, 40);
  auto c = ViewOf({ThreeHunks("a.txt")}, g, "Subject line");
  const int64_t gap = ScreenRowOf(*c, commitDetailRowDiff, 0);
  const int64_t message = ScreenRowOf(*c, commitDetailRowMarkdown);

  // The view's own selection, dragged over the gap.
  c->HandleEvent(mouseAt(1, message, tui::ButtonPrimary));
  c->HandleEvent(mouseAt(50, gap, tui::ButtonPrimary));
  ASSERT_TRUE(c->selecting);
  EXPECT_EQ(c->PointerShapeAt(50, gap), "text");
  // No button held ends the drag, so the same spot goes back to the gap's own shape.
  c->HandleEvent(mouseAt(50, gap, tui::ButtonNone));
  EXPECT_EQ(c->PointerShapeAt(50, gap), "pointer");

  // A selection the diff took, dragged onto the message.
  c->HandleEvent(mouseAt(50, gap + 1, tui::ButtonPrimary));
  c->HandleEvent(mouseAt(3, message, tui::ButtonPrimary));
  // The press landed on diff text, so file 0 keeps the drag and answers even for the message row.
  ASSERT_EQ(c->capturedFile, 0);
  EXPECT_EQ(c->PointerShapeAt(3, message), "text");
  c->HandleEvent(mouseAt(3, message, tui::ButtonNone));
  EXPECT_EQ(c->PointerShapeAt(3, message), "");
}

}  // namespace
}  // namespace zuv::ui

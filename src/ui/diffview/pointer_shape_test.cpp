/*
 * Checks the pointer shape the diff widget names for a cell: "pointer" on a gap row, "text" on
 * diff text, and an empty string where it has no answer. The tests draw a view first, then ask
 * about fixed cells, so the coordinates depend on the layout described at GapView().
 */
#include <gtest/gtest.h>

#include "ui/diffview/diff_editor.h"
#include "ui/diffview/testing_diff_test.h"

namespace zuv::ui {
namespace {

using testing::View;

// Compact hunks over known contents: row 0 of each pane is the collapsed gap before
// the first hunk; the split panes are x 0–39 and 41–80 with the divider at 40.
std::shared_ptr<DiffEditorWidget> GapView() {
  const testing::Sides d = testing::ThreeHunks();
  return NewDiffEditorWidget("f.txt", d.fd, d.oldLines, d.newLines, false);
}

TEST(DiffPointerShape, GapsTextAndTheDivider) {
  View w(GapView());
  w.Draw();
  ASSERT_TRUE(w.v->gapAt(w.v->left.get(), 0).second);
  struct Case {
    int x, y;
    const char* shape;
    const char* where;
  } cases[] = {
      {20, 0, "pointer", "gap row, left"},
      {60, 0, "pointer", "gap row, right"},
      {20, 2, "text", "text, left"},
      {60, 2, "text", "text, right"},
      {40, 2, "", "divider"},
      {20, 30, "", "below the view"},
  };
  for (const auto& c : cases) EXPECT_EQ(w.v->PointerShapeAt(c.x, c.y), c.shape) << c.where;

  // One pane now spans the width, so x 40, the divider before, answers like the rest of its row.
  w.v->SetMode(DiffMode::Unified);
  w.Draw();
  EXPECT_EQ(w.v->PointerShapeAt(40, 0), "pointer") << "unified gap row";
  EXPECT_EQ(w.v->PointerShapeAt(40, 2), "text");
  EXPECT_EQ(w.v->PointerShapeAt(100, 0), "") << "level with the gap but outside";
}

TEST(DiffPointerShape, CapturedPaneAnswersWherever) {
  View w(GapView());
  w.Draw();
  ASSERT_EQ(w.Mouse(20, 2, tui::ButtonPrimary), widgets::EventCapture);
  EXPECT_EQ(w.v->PointerShapeAt(60, 0), "text") << "drag from the left text over the right gap";
  EXPECT_EQ(w.v->PointerShapeAt(40, 5), "text") << "over the divider";
  // A move without a button ends the drag; the same cell answered "text" just before.
  w.Mouse(60, 0, tui::ButtonNone);
  EXPECT_EQ(w.v->PointerShapeAt(60, 0), "pointer");
}

TEST(DiffPointerShape, NoOpinionWhileContentsArrive) {
  View w(GapView());
  w.Draw();
  w.v->Loading = true;
  EXPECT_EQ(w.v->PointerShapeAt(20, 2), "");
  w.v->Loading = false;
  // Loading is off again, so this flag alone must silence the gap row.
  w.v->extendedFetching = true;
  EXPECT_EQ(w.v->PointerShapeAt(20, 0), "");
}

}  // namespace
}  // namespace zuv::ui

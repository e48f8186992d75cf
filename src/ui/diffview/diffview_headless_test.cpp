// A diff view of two 40-line files drawn through the renderer onto the headless screen,
// read back cell by cell, and driven by the mouse.
#include <gtest/gtest.h>

#include "ui/diffview/compact.h"
#include "ui/diffview/diff_editor.h"
#include "ui/diffview/testing_diff_test.h"
#include "ui/diffview/testing_screen_test.h"

namespace zuv::ui {
namespace {

using Screen = testing::RenderedScreen<120, 30>;

TEST(DiffViewHeadless, SplitAndUnifiedShowGuttersSignsAndGapLabels) {
  const testing::Sides d = testing::ThreeHunks();
  auto v = NewDiffEditorWidget("f.txt", d.fd, d.oldLines, d.newLines, false);
  v->SetDiffSigns(true);
  v->SetFocused(true);
  Screen s;
  s.frame(*v);
  // Halves of 59 cells around the divider in column 59; gutters of 5 cells.
  const std::string gap6 = collapsedDistanceLabel(6);
  EXPECT_EQ(s.row(0, 0, 59), "    \u203A" + gap6);
  EXPECT_EQ(s.row(0, 60), "    \u203A" + gap6);
  EXPECT_EQ(s.hs.sim->Get(59, 0).text, "\u2502");
  EXPECT_EQ(s.row(1, 0, 59), "  7  line 7");
  EXPECT_EQ(s.row(4, 0, 59), " 10 \u2212line 10");
  EXPECT_EQ(s.row(4, 60), " 10 +line 10 changed");
  EXPECT_EQ(s.row(24, 60), "    \u203A" + collapsedDistanceLabel(2));

  // A click on the gap between the first two hunks opens it in both panes.
  v->HandleEvent(tui::Event{tui::MouseEvent{70, 8, tui::ButtonPrimary, tui::ModNone}});
  v->HandleEvent(tui::Event{tui::MouseEvent{70, 8, tui::ButtonNone, tui::ModNone}});
  s.frame(*v);
  EXPECT_EQ(s.row(8, 0, 59), " 14  line 14");
  EXPECT_EQ(s.row(10, 60), " 16  line 16");

  v->SetMode(DiffMode::Unified);
  s.frame(*v);
  EXPECT_EQ(s.row(0), "    \u203A" + gap6);
  EXPECT_EQ(s.row(4), " 10 \u2212line 10");
  EXPECT_EQ(s.row(5), " 10 +line 10 changed");
  EXPECT_EQ(s.row(6), " 11  line 11");
}

}  // namespace
}  // namespace zuv::ui

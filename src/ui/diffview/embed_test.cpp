// The operations a host document uses to embed a diff view.
#include "ui/diffview/embed.h"

#include <gtest/gtest.h>

#include "render/renderer.h"
#include "ui/diffview/testing_diff_test.h"
#include "ui/surface/surface.h"

namespace zuv::ui {
namespace {

// Mode and wrap are written straight to the fields before setSource, so its rebuild already runs
// with them.
std::shared_ptr<DiffEditorWidget> embedded(const testing::Sides& d, DiffMode mode, DiffWrapMode wrap) {
  auto v = NewDiffEditorWidget("f.txt", {}, nullptr, nullptr, false);
  v->mode = mode;
  v->wrapMode = wrap;
  setSource(*v, d.fd, d.oldLines, d.newLines, true, false, nullptr);
  return v;
}

// Draws through a real grid at the origin, so screen coordinates and diff coordinates agree when
// top is 0. The renderer lives as long as the Frame and serves repeated draws.
struct Frame {
  render::Renderer renderer;
  void draw(DiffEditorWidget& v, int64_t w, int64_t h, int64_t top) {
    auto& grid = renderer.Prepare(static_cast<int>(w), static_cast<int>(h));
    RenderSurface s(&grid, {0, 0, w, h});
    renderEmbedded(v, s, {0, 0, w, h}, top, 0);
  }
};

// Width 2 is the widest split without a left half, since (2 - 1) / 2 is 0. Measuring and drawing
// must agree on that case, or the host would reserve a different number of rows than it shows.
TEST(DiffEmbed, NarrowSplitMeasuresAndDrawsTheRightPaneAlone) {
  auto v = embedded(testing::ThreeHunks(), DiffMode::Split, DiffWrapMode::On);
  const int64_t rows = embedRows(*v, 2);
  EXPECT_EQ(rows, v->right->rowLayout(v->right->Viewport->Width).total());
  EXPECT_EQ(v->left->wrapCols, 0);  // the left pane took no part
  Frame f;
  f.draw(*v, 2, 5, 0);
  EXPECT_EQ(v->left->GetRect().W, 0);
  EXPECT_EQ(v->right->GetRect().W, 2);
  EXPECT_TRUE(v->left->Embedded && v->right->Embedded);

  // Wide enough for both halves: the larger of the two totals, both wrapped alike.
  const int64_t wide = embedRows(*v, 41);
  // Width 41 splits into 20 + 1 + 20, so both sides take part and share one wrap width.
  EXPECT_EQ(v->left->wrapCols, v->right->wrapCols);
  EXPECT_EQ(wide, std::max(v->left->rowLayout(v->left->Viewport->Width).total(),
                           v->right->rowLayout(v->right->Viewport->Width).total()));
}

// Without wrap the count comes straight from the layout's row list, so the width of 80 has no
// influence on the expected values.
TEST(DiffEmbed, RowsWithoutWrapCountLayoutRowsAndNeverZero) {
  const testing::Sides d = testing::ThreeHunks();
  auto split = embedded(d, DiffMode::Split, DiffWrapMode::Off);
  EXPECT_EQ(embedRows(*split, 80), static_cast<int64_t>(split->pairs.size()));
  auto unified = embedded(d, DiffMode::Unified, DiffWrapMode::Off);
  EXPECT_EQ(embedRows(*unified, 80), static_cast<int64_t>(unified->unifiedRows.size()));
  EXPECT_GT(embedRows(*unified, 80), embedRows(*split, 80));  // changed rows take two lines

  // This widget never receives a source, so both row lists are empty and only the lower bound of 1
  // answers.
  auto empty = NewDiffEditorWidget("e.txt", {}, nullptr, nullptr, false);
  for (DiffMode m : {DiffMode::Split, DiffMode::Unified}) {
    empty->mode = m;
    EXPECT_EQ(embedRows(*empty, 80), 1);
  }
}

// Runs the same expectations in both layouts because the lookups take different paths: split rows
// index Lines directly, unified rows go through sourceLine.
TEST(DiffEmbed, GapsAndDiffRowsByScreenRow) {
  const testing::Sides d = testing::ThreeHunks();
  for (DiffMode m : {DiffMode::Split, DiffMode::Unified}) {
    auto v = embedded(d, m, DiffWrapMode::Off);
    // Row 0 is the gap before the first hunk (number 2 of 3 hunks), row 1 is line 7.
    EXPECT_EQ(embeddedGap(*v, 0), std::make_pair(int64_t{2}, true));
    EXPECT_FALSE(embeddedGap(*v, 1).second);
    // Far past the end must give no gap instead of reading outside the row list.
    EXPECT_FALSE(embeddedGap(*v, 10000).second);
    Frame f;
    // gapAtPoint works on pane rectangles, so a frame has to be drawn first.
    f.draw(*v, 80, 40, 0);
    EXPECT_EQ(EmbeddedDiffRowAt(*v, 1), 1);
    EXPECT_EQ(EmbeddedDiffRowAt(*v, 100000), static_cast<int64_t>(v->Lines.size()));
    // At width 80 the right half starts in column 40, so x 70 hits the right pane in split and the
    // only pane in unified.
    EXPECT_EQ(gapAtPoint(*v, 70, 0), std::make_pair(int64_t{2}, true));
    EXPECT_FALSE(gapAtPoint(*v, 70, 1).second);
  }
  auto v = embedded(d, DiffMode::Split, DiffWrapMode::Off);
  // The changed text is the widest at 15 cells, and it exists only on the right side, so both
  // sides have to be measured.
  EXPECT_EQ(maxTextWidth(*v), static_cast<int64_t>(std::string("line 10 changed").size()));
}

TEST(DiffEmbed, WrappedGapCountsOnlyOnItsFirstScreenRow) {
  auto v = embedded(testing::ThreeHunks(), DiffMode::Unified, DiffWrapMode::On);
  // Called for its effect: it stores the wrapped text width that the layout below and embeddedGap
  // both read.
  embedRows(*v, 12);  // narrow: long lines wrap onto several rows
  rowLayout& l = v->unified->rowLayout(v->unified->Viewport->Width);
  const auto gap = v->unified->DiffOverlay->Gaps.begin();
  // Phantom rows come before the line's own text, so the gap's first row lies after them.
  const int64_t first = l.startRow(gap->first) + l.phantomRows(gap->first);
  EXPECT_EQ(embeddedGap(*v, first), std::make_pair(gap->second, true));
  for (int64_t r = 0; r < l.total(); ++r)
    if (r != first && l.rowToTop(r).first == gap->first) {
      // Continuation rows map to the same pane line, yet must not count as the gap again.
      EXPECT_FALSE(embeddedGap(*v, r).second) << r;
    }
  EXPECT_FALSE(embeddedGap(*v, first + 1).second);
}

TEST(DiffEmbed, SelectionSurvivesARebuildAndIsDroppedWhenItsRowIsGone) {
  const testing::Sides d = testing::ThreeHunks();
  auto v = embedded(d, DiffMode::Split, DiffWrapMode::Off);
  v->ensurePanes();
  // The last two pane lines are used so that the much smaller diff further down cannot contain
  // their diff rows.
  const int64_t last = v->left->Buf->LineCount() - 1;
  v->left->Selection->Start(static_cast<int>(last - 1), 2);
  v->left->Cursor->Line = static_cast<int>(last);
  v->left->Cursor->Col = 4;
  const auto sel = captureSelection(*v);
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->pane, 1);
  EXPECT_FALSE(sel->anchor.right);
  // What is stored is the diff row, not the pane line; leftRows translates between them.
  EXPECT_EQ(sel->cursor.row, v->leftRows[static_cast<size_t>(last)]);

  // The same rows again (panes rebuilt, selection cleared): it comes back on the left.
  setSource(*v, d.fd, d.oldLines, d.newLines, true, false, nullptr);
  v->ensurePanes();
  // Shows that the rebuild itself drops the selection, so what follows is the work of
  // restoreSelection.
  EXPECT_FALSE(v->left->Selection->Active);
  ASSERT_TRUE(restoreSelection(*v, *sel));
  EXPECT_TRUE(v->left->Selection->Active);
  EXPECT_EQ(v->left->Selection->Anchor.Line, last - 1);
  EXPECT_EQ(v->left->Selection->Anchor.Col, 2);
  EXPECT_EQ(v->left->Cursor->Line, last);
  EXPECT_TRUE(v->focusLeft);

  // Fewer rows: the captured rows no longer exist and nothing is selected.
  const testing::Sides small = testing::Diff(testing::Numbered(3), testing::Numbered(4));
  setSource(*v, small.fd, small.oldLines, small.newLines, true, false, nullptr);
  // Set to the opposite of what a successful restore would leave, so a change on the failing path
  // would be noticed.
  v->focusLeft = false;
  EXPECT_FALSE(restoreSelection(*v, *sel));
  EXPECT_FALSE(v->left->Selection->Active);
  EXPECT_FALSE(v->focusLeft);
}

TEST(DiffEmbed, SourceShowsFullRowsOnlyWhenAskedAndLoaded) {
  const testing::Sides d = testing::ThreeHunks();
  auto v = NewDiffEditorWidget("f.txt", {}, nullptr, nullptr, false);
  // Full is requested but the text is not loaded, so the view has to stay compact.
  setSource(*v, d.fd, nullptr, nullptr, false, true, nullptr);
  EXPECT_EQ(v->contextMode, DiffContextMode::Compact);
  EXPECT_FALSE(v->extended);
  std::set<int64_t> gaps{0};
  setSource(*v, d.fd, d.oldLines, d.newLines, true, false, &gaps);
  EXPECT_EQ(v->expandedGaps, gaps);
  // Passing no gap set must also clear the one opened just before, and all 40 lines become rows.
  setSource(*v, d.fd, d.oldLines, d.newLines, true, true, nullptr);
  EXPECT_EQ(v->contextMode, DiffContextMode::Full);
  EXPECT_EQ(v->Lines.size(), 40u);
  EXPECT_TRUE(v->expandedGaps.empty());
}

}  // namespace
}  // namespace zuv::ui

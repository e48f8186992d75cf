#include "ui/pane/row_layout.h"

#include <gtest/gtest.h>

#include <random>

#include "core/undo/commands.h"

namespace zuv::ui {
namespace {

rowLayoutKey KeyOf(const buffer::Buffer& b, bool wrap, int64_t width, bool words = true) {
  rowLayoutKey k;
  k.buf = b.Id();
  k.lines = b.Lines().Generation();
  k.n = b.LineCount();
  k.version = b.Version();
  k.wrap = wrap;
  k.words = wrap && words;
  k.width = wrap ? width : 0;
  k.tabW = 4;
  return k;
}

rowLayout Make(const buffer::Buffer& b, bool wrap, int64_t width, bool words = true) {
  rowLayout l;
  l.lines = &b.Lines();
  l.wrap = wrap;
  l.words = words;
  l.width = width;
  l.key = KeyOf(b, wrap, width, words);
  return l;
}

std::vector<int64_t> LineRows(const std::vector<editorRow>& rows) {
  std::vector<int64_t> out;
  for (const auto& r : rows) out.push_back(r.bufLine);
  return out;
}

// Every row of the layout as one screen would show it, plus the row starts.
std::pair<std::vector<editorRow>, std::vector<int64_t>> Snapshot(rowLayout& l) {
  std::vector<int64_t> starts;
  for (int64_t i = 0; i <= l.n(); ++i) starts.push_back(l.startRow(i));
  return {l.appendRows({}, 0, 0, l.total() + 2), starts};
}

TEST(RowLayout, WrappedRowsAndQueries) {
  buffer::Buffer b;
  b.SetText("hello world\nab\nabcdefghij");
  rowLayout l = Make(b, true, 8);
  EXPECT_EQ(l.total(), 5);
  EXPECT_EQ(l.startRow(1), 2);
  EXPECT_EQ(l.startRow(2), 3);
  EXPECT_EQ(l.rowOf(0, 7), std::make_pair(int64_t{1}, int64_t{1}));
  EXPECT_EQ(l.rowOf(2, 9), std::make_pair(int64_t{4}, int64_t{1}));
  EXPECT_EQ(l.rowToTop(4), std::make_pair(int64_t{2}, int64_t{1}));
  EXPECT_EQ(l.rowToTop(-3), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_EQ(l.rowInBlock(0, 1), (editorRow{0, 6, 0, -1}));
  EXPECT_EQ(l.rowInBlock(2, 0), (editorRow{2, 0, 8, -1}));
  auto rows = l.appendRows({}, 0, 1, 4);  // one row of line 0 scrolled off
  EXPECT_EQ(rows, (std::vector<editorRow>{{0, 6, 0, -1}, {1, 0, 0, -1}, {2, 0, 8, -1}, {2, 8, 0, -1}}));
  // An offset at or past the block's size starts at the top line's first row.
  EXPECT_EQ(l.appendRows({}, 0, 2, 1), (std::vector<editorRow>{{0, 0, 6, -1}}));
}

TEST(RowLayout, RowsPastTheEnd) {
  buffer::Buffer b;
  b.SetText("a\nb\nc");
  rowLayout l = Make(b, false, 80);
  EXPECT_EQ(LineRows(l.appendRows({}, 0, 0, 6)), (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(LineRows(l.appendRows({}, 2, 0, 3)), (std::vector<int64_t>{2, 3, 4}));
  EXPECT_EQ(l.total(), 3);
  EXPECT_FALSE(l.built());  // no wrap, no phantoms: no row table
  EXPECT_EQ(l.startRow(5), 5);
}

TEST(RowLayout, LabelsPhantomsAndHiddenLines) {
  buffer::Buffer b;
  b.SetText("0123456789abc\nx\ny\nz");
  rowLayout l = Make(b, true, 5);
  l.labels[0] = "label";
  l.phantoms = {{1, 2}, {4, 1}};
  l.deleted[1] = {diff::SideLine{3, "deleted line", diff::LineKind::Removed}};
  // Line 0 is one row however long; the deleted line wraps into 3 rows, the filler 1.
  EXPECT_EQ(l.textRows(0), 1);
  EXPECT_EQ(l.phantomRows(1), 4);
  EXPECT_EQ(l.startRow(1), 1);
  EXPECT_EQ(l.total(), 1 + 4 + 1 + 1 + 1 + 1);
  auto rows = l.appendRows({}, 1, 0, 6);
  EXPECT_EQ(rows[0], (editorRow{1, 0, 5, 0}));  // "delet", "ed ", "line"
  EXPECT_EQ(rows[3], (editorRow{1, 0, 0, 1}));
  EXPECT_EQ(rows[4], (editorRow{1, 0, 0, -1}));
  // The trailing phantom belongs to the last line's block for scrolling.
  EXPECT_EQ(l.maxOffset(3), 2);
  EXPECT_EQ(l.rowInBlock(3, 1), (editorRow{4, 0, 0, 0}));

  rowLayout h = Make(b, false, 80);
  h.visible = std::make_shared<std::vector<int>>(std::vector<int>{0, 3});
  h.key.visible = 1;
  h.key.visN = 2;
  EXPECT_EQ(h.visIndex(2), 0);  // a hidden line maps to the visible line above it
  EXPECT_EQ(h.visibleLine(2), 0);
  EXPECT_EQ(h.startRow(3), 1);
  EXPECT_EQ(LineRows(h.appendRows({}, 0, 0, 4)), (std::vector<int64_t>{0, 3, 4, 5}));
}

TEST(RowLayout, AdvanceReMeasuresOnlyTheNewLine) {
  buffer::Buffer b;
  std::string text;
  for (int i = 0; i < 50; ++i) text += "word word word word " + std::to_string(i) + "\n";
  b.SetText(text);
  rowLayout l = Make(b, true, 10);
  const int64_t before = l.total();
  const int64_t measured = l.measured();
  undo::InsertLineCommand ins(20, "a much longer line that wraps over rows", false);
  ins.Apply(b);
  ASSERT_TRUE(l.advance(b, KeyOf(b, true, 10)));
  EXPECT_EQ(l.measured(), measured + 1);
  rowLayout fresh = Make(b, true, 10);
  EXPECT_EQ(l.total(), before + fresh.textRows(20));
  EXPECT_EQ(Snapshot(l), Snapshot(fresh));
}

TEST(RowLayout, RingCoversSixtyFourChanges) {
  for (int edits : {64, 65}) {
    buffer::Buffer b;
    b.SetText("abc\ndef");
    rowLayout l = Make(b, true, 2);
    l.ensure();
    for (int i = 0; i < edits; ++i) undo::InsertRuneCommand(0, 0, U'x').Apply(b);
    EXPECT_EQ(l.advance(b, KeyOf(b, true, 2)), edits == 64) << edits;
    EXPECT_EQ(l.built(), edits == 64) << edits;
  }
  // A version that went back cannot be followed either.
  buffer::Buffer b;
  b.SetText("abc");
  rowLayout l = Make(b, true, 2);
  l.ensure();
  l.key.version = b.Version() + 5;
  rowLayoutKey next = KeyOf(b, true, 2);
  next.version = l.key.version + 1;
  EXPECT_FALSE(l.advance(b, next));
  EXPECT_FALSE(l.built());
}

TEST(RowLayout, RandomEditsAdvanceToAFreshBuild) {
  const uint32_t seed = 4012;
  std::mt19937 rng(seed);
  buffer::Buffer b;
  b.SetText("alpha beta\ngamma\n\tdelta epsilon zeta\neta");
  for (bool wrap : {true, false}) {
    rowLayout l = Make(b, wrap, 7);
    l.ensure();
    for (int step = 0; step < 300; ++step) {
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits; ++e) {
        const auto n = b.LineCount();
        const int64_t line = static_cast<int64_t>(rng() % static_cast<uint32_t>(n));
        switch (rng() % 4) {
          case 0: undo::InsertLineCommand(line, std::string(rng() % 20, 'w') + " x", false).Apply(b); break;
          case 1: if (n > 1) undo::DeleteLineCommand(line).Apply(b); break;
          case 2: undo::SplitLineCommand(line, static_cast<int64_t>(rng() % 8)).Apply(b); break;
          default: undo::InsertStringCommand(line, 0, "abc def ").Apply(b); break;
        }
      }
      ASSERT_TRUE(l.advance(b, KeyOf(b, wrap, 7))) << "seed " << seed << " step " << step;
      rowLayout fresh = Make(b, wrap, 7);
      ASSERT_EQ(Snapshot(l), Snapshot(fresh)) << "seed " << seed << " step " << step << " wrap " << wrap;
    }
  }
}

TEST(RowLayout, SpliceRangeAndFoldedNotes) {
  EXPECT_EQ(spliceRange(0, 0, 5, 1, 1), std::make_pair(int64_t{5}, int64_t{6}));
  EXPECT_EQ(spliceRange(0, 0, 5, 2, 0), std::make_pair(int64_t{5}, int64_t{6}));  // at least one line
  EXPECT_EQ(spliceRange(5, 6, 2, 0, 3), std::make_pair(int64_t{2}, int64_t{9}));  // carried down
  EXPECT_EQ(spliceRange(5, 9, 6, 2, 0), std::make_pair(int64_t{5}, int64_t{7}));
  // Lines 2–4 are folded under line 1: a note after line 1 moves below the fold; a
  // note after hidden line 3 is dropped; a note after the last line goes to n.
  std::vector<int> visible{0, 1, 5, 6};
  PhantomMap notes{{2, 3}, {4, 1}, {7, 2}};
  EXPECT_EQ(foldedNotes(notes, visible, 7), (PhantomMap{{5, 3}, {7, 2}}));
}

}  // namespace
}  // namespace zuv::ui

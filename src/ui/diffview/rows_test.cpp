/*
 * Tests the row helpers on small hand-made inputs: unified order and counts, hunks, display
 * widths, drawing into a virtual surface, column lookup and selections. The expected values rest
 * on tab stops every 4 columns, two cells for a wide character and an excluded selection end.
 * Positions in text are characters, not bytes, which the cases with multi-byte text would reveal.
 */
#include "ui/diffview/rows.h"

#include <gtest/gtest.h>

namespace zuv::ui {
namespace {

using diff::DiffLine;
using K = diff::LineKind;

diff::SideLine S(int num, std::string text, K kind) { return {num, std::move(text), kind}; }
diff::SideLine None() { return {}; }

// Joins the texts without separators, so one short string shows the order of the lines.
std::string UnifiedTexts(const std::vector<DiffLine>& rows) {
  std::string out;
  for (const auto& u : buildUnifiedDiffLines(rows)) out += u.side.Text;
  return out;
}

TEST(DiffRows, UnifiedOrderPutsABlocksRemovedLinesBeforeItsAddedOnes) {
  const std::vector<DiffLine> mixed = {{S(1, "A", K::Removed), None()},
                                       {S(2, "B", K::Removed), S(1, "C", K::Added)},
                                       {S(3, "D", K::Context), S(2, "D", K::Context)},
                                       {None(), S(3, "E", K::Added)}};
  EXPECT_EQ(UnifiedTexts(mixed), "ABCDE");
  // Three changed rows in a run are one block, so C, removed in the last row, comes before B,
  // added in the middle one.
  const std::vector<DiffLine> oneBlock = {
      {S(1, "A", K::Removed), None()}, {None(), S(1, "B", K::Added)}, {S(2, "C", K::Removed), None()}};
  EXPECT_EQ(UnifiedTexts(oneBlock), "ACB");

  const auto u = buildUnifiedDiffLines(mixed);
  ASSERT_EQ(u.size(), 5u);
  // Row 1 has both sides changed and gives two lines: B at index 1 from the left and C at index 2
  // from the right.
  EXPECT_EQ(u[2], (diffUnifiedLine{1, true, S(1, "C", K::Added)}));
  EXPECT_EQ(u[3], (diffUnifiedLine{2, false, S(3, "D", K::Context)}));
  // An unchanged row whose left text is empty shows its right side, still as left.
  const std::vector<DiffLine> rightOnly = {{None(), S(7, "x", K::Context)}};
  EXPECT_EQ(buildUnifiedDiffLines(rightOnly)[0], (diffUnifiedLine{0, false, S(7, "x", K::Context)}));
  // The count a layout takes without building the lines.
  for (const auto* rows : {&mixed, &oneBlock, &rightOnly}) {
    int64_t n = 0;
    for (const DiffLine& r : *rows) n += unifiedDiffLineCount(r);
    EXPECT_EQ(n, static_cast<int64_t>(buildUnifiedDiffLines(*rows).size()));
  }
}

TEST(DiffRows, HunksAreBlocksAndAGapRowSeparatesThem) {
  // The gap is on both sides and counts as unchanged, so it ends the first block.
  const diff::SideLine gap{0, " ⋯ 3 lines ⋯", kKindGap};
  const std::vector<DiffLine> rows = {{None(), S(1, "a", K::Added)},
                                      {gap, gap},
                                      {S(5, "b", K::Removed), S(5, "c", K::Added)},
                                      {S(6, "d", K::Context), S(6, "d", K::Context)},
                                      {S(7, "e", K::Removed), None()}};
  // The numbers are the first row of each block, 0, 2 and 4, followed by the file index 2 that was
  // passed in.
  EXPECT_EQ(diffHunksInRows(rows, "f.go", 2),
            (std::vector<DiffHunk>{{"f.go", "added", 0, 2}, {"f.go", "modified", 2, 2}, {"f.go", "deleted", 4, 2}}));
}

TEST(DiffRows, VisualWidth) {
  struct Case {
    std::string text;
    int64_t want;
  };
  // In the case with ten letters, a wide character, a tab and z, the width goes 10, 12, 16, 17. In
  // the last case eight letters give 8, the tab 12, and the seven single bytes after it 19. The
  // text with a zero byte needs its length given, or it would end there.
  for (const Case& c : std::vector<Case>{{"abc\t", 4},
                                         {"\t", 4},
                                         {"ab\tc", 5},
                                         {"\xE4\xB8\xAD", 2},   // CJK
                                         {"\xCC\x81", 1},       // a lone combining mark
                                         {"a\xE4\xB8\xAD\t", 4},
                                         {std::string("a\x01\x7f\0b", 5), 5},  // controls take a cell
                                         {"x\xffy", 3},                           // an invalid byte shows as one mark
                                         {"abcdefghij\xE4\xB8\xAD\tz", 17},
                                         // Counted eight at a time: tabs, controls, wide and
                                         // invalid bytes at and across the words' ends.
                                         {"ab\tcdefghijk", 13},
                                         {"abcdefgh\tb", 13},
                                         {"abcdefghi\tb", 13},
                                         {"abcdefghijklmno\t", 16},
                                         {"abcdefghijklmnop", 16},
                                         {"abcdefghijklmn\xE4\xB8\xAD", 16},
                                         {"abcdefgh\x09\x08\x0a\x0b\x19\x29\x89z", 19}}) {
    EXPECT_EQ(diffLineVisualWidth(c.text), c.want) << c.text;
  }
}

std::u32string Row(const widgets::VirtualSurface& s, int64_t y) {
  std::u32string out;
  for (int64_t x = 0; x < s.Size().W; ++x) out += s.CellAt(x, y)->Ch;
  return out;
}

TEST(DiffRows, DrawTextSegmentScrollsTabsAndCutsWideCharacters) {
  term::Cell fill = term::BlankCell();
  fill.Ch = U'.';
  // The style records the character index passed in, so a test can tell which character a cell
  // came from.
  auto cell = [](int64_t idx, char32_t ch) {
    term::Cell c;
    c.Ch = ch;
    c.Style = 30 + idx;
    return c;
  };
  widgets::VirtualSurface s(8, 3);
  // a b <tab> c from character 0, scrolled by one column, 4 wide.
  drawTextSegment(s, 1, 0, 4, "ab\tc", 0, 1, fill, cell);
  EXPECT_EQ(Row(s, 0).substr(0, 6), U" b  c ");
  EXPECT_EQ(s.CellAt(2, 0)->Style, 32) << "the tab's cells carry its index";
  // A two-column character in the last column is a space.
  drawTextSegment(s, 0, 1, 3, "ab\xE4\xB8\xAD", 0, 0, fill, cell);
  EXPECT_EQ(Row(s, 1).substr(0, 3), U"ab ");
  // From character 1 on; negative first draws the fill only.
  drawTextSegment(s, 0, 2, 4, "xyz", 1, 0, fill, cell);
  EXPECT_EQ(Row(s, 2).substr(0, 4), U"yz..");
  // Draws over the row that just held "yz", so the dots also prove that the fill replaces old
  // text.
  drawTextSegment(s, 0, 2, 4, "xyz", -1, 0, fill, cell);
  EXPECT_EQ(Row(s, 2).substr(0, 4), U"....");
}

TEST(DiffRows, VisualColumnToCharacter) {
  // The tab covers columns 1 to 3 and b starts at column 4.
  EXPECT_EQ(diffSegmentVisualColToRune("a\tb", 0, 2), 1);  // inside the tab
  EXPECT_EQ(diffSegmentVisualColToRune("a\tb", 0, 4), 2);
  // Columns count from character 1: a is at 0 and the wide character at 1 and 2. Column 2 is thus
  // its second half and gives index 2 in the whole text, not in the segment.
  EXPECT_EQ(diffSegmentVisualColToRune("xa\xE4\xB8\xAD" "b", 1, 2), 2);
  EXPECT_EQ(diffSegmentVisualColToRune("abc", -1, 2), 0);
  // A start past the end gives the character count, 3.
  EXPECT_EQ(diffSegmentVisualColToRune("abc", 5, 0), 3);
}

TEST(DiffRows, SelectionMembershipAndText) {
  diffTextSelection sel{{2, 1}, {0, 2}};  // ends in either order
  EXPECT_EQ(sel.Range().first, (diffSelPos{0, 2}));
  EXPECT_FALSE(sel.Contains(0, 1));
  EXPECT_TRUE(sel.Contains(0, 2));
  EXPECT_TRUE(sel.Contains(1, 99));
  EXPECT_TRUE(sel.Contains(2, 0));
  EXPECT_FALSE(sel.Contains(2, 1));

  const std::vector<std::pair<std::string, bool>> lines = {{"abcd", true}, {"label", false}, {"wxyz", true}};
  auto fn = [&](int64_t l) -> std::pair<std::string_view, bool> { return lines[static_cast<size_t>(l)]; };
  // "abcd" from column 2 gives "cd" and "wxyz" up to column 1 gives "w". The label takes no part,
  // so there is one line break and not two.
  EXPECT_EQ(sel.Text(3, fn), "cd\nw");
  // Columns past a line's end are clamped; a selection outside the lines is empty.
  EXPECT_EQ((diffTextSelection{{0, 3}, {2, 99}}).Text(3, fn), "d\nwxyz");
  EXPECT_EQ((diffTextSelection{{5, 0}, {6, 0}}).Text(3, fn), "");
  EXPECT_EQ((diffTextSelection{{0, 1}, {0, 1}}).Text(3, fn), "");
}

TEST(DiffRows, SelectWord) {
  const std::string text = "foo_bar2(";
  // A letter, the underscore and the digit all find the same word, characters 0 to 7, with end 8
  // excluded.
  for (int64_t col : {0, 3, 7}) {
    diffTextSelection sel;
    ASSERT_TRUE(sel.SelectWord(4, col, text));
    EXPECT_EQ(sel.Anchor, (diffSelPos{4, 0})) << col;
    EXPECT_EQ(sel.Current, (diffSelPos{4, 8})) << col;
  }
  diffTextSelection paren;
  // The bracket is no word character, so it is selected alone and the word before it is not
  // joined.
  ASSERT_TRUE(paren.SelectWord(0, 8, text));
  EXPECT_EQ(paren.Range(), std::pair(diffSelPos{0, 8}, diffSelPos{0, 9}));
  // Past the end means the last character; letters of other scripts are word characters.
  diffTextSelection past;
  // Five characters in seven bytes: column 50 becomes 4, and the word runs from 2 to the excluded
  // 5. Byte positions would give 7 as the end.
  past.SelectWord(0, 50, "x \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(past.Range(), std::pair(diffSelPos{0, 2}, diffSelPos{0, 5}));
  // Starts with ends other than zero, so the check shows that a refused call leaves them as they
  // were.
  diffTextSelection empty{{1, 1}, {1, 1}};
  EXPECT_FALSE(empty.SelectWord(0, 0, ""));
  EXPECT_EQ(empty.Anchor, (diffSelPos{1, 1}));
}

}  // namespace
}  // namespace zuv::ui

#include "ui/pane/columns.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "core/buffer/column_index.h"
#include "core/buffer/utf8.h"

namespace zuv::ui {
namespace {

TEST(Columns, BufToVisual) {
  struct Case {
    std::string line;
    int64_t col, tab, want;
  } cases[] = {
      {"\ta", 1, 4, 4},
      {"\ta", 2, 4, 5},
      {"ab\tc", 3, 4, 4},
      {"ab\tc", 3, 8, 8},
      {"\u4e2dx", 1, 4, 2},    // a wide character takes two cells
      {"\u4e2dx", 9, 4, 3},    // past the end: the full width
      {"\xE9" "a", 2, 4, 2},   // a stray byte is one column of one cell
      {"e\u0301x", 2, 4, 2},   // a combining mark still takes a cell
      {"abc", -1, 4, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(bufColToVisualCol(c.line, c.col, c.tab), c.want) << c.line << " " << c.col;
}

TEST(Columns, VisualToBuf) {
  struct Case {
    std::string line;
    int64_t vcol, want;
  } cases[] = {
      {"\ta", 0, 0}, {"\ta", 3, 0}, {"\ta", 4, 1}, {"\ta", 5, 2}, {"\ta", 99, 2},
      {"\u4e2dx", 0, 0}, {"\u4e2dx", 1, 0}, {"\u4e2dx", 2, 1},
      {"\xE9\xE9" "a", 1, 1}, {"\xE9\xE9" "a", 2, 2},
      {"abc", -3, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(visualColToBufCol(c.line, c.vcol, 4), c.want) << c.line << " " << c.vcol;
  // Round trip over every column of a mixed line.
  const std::string line = "a\t\u4e2d\xE9z";
  for (int64_t col = 0; col <= 5; ++col)
    EXPECT_EQ(visualColToBufCol(line, bufColToVisualCol(line, col, 4), 4), col) << col;
}

// The per-character walk the plain-byte shortcuts must agree with.
int64_t walkVisual(std::string_view line, int64_t col, int64_t tab) {
  int64_t v = 0;
  for (size_t i = 0; i < line.size() && col > 0; --col) {
    int len = 1;
    char32_t r = buffer::DecodeAt(line, i, &len);
    i += static_cast<size_t>(len);
    v = r == U'\t' ? (v / tab + 1) * tab : v + runeCells(r);
  }
  return v;
}

TEST(Columns, ShortcutsAgreeWithTheCharacterWalk) {
  const std::string pieces[] = {"a", "Z", " ", "\t", "\x01", "\x7f", "\u4e2d", "\u00e9", "e\u0301",
                                "\xE9", "\xE4\xB8", "\xF0\x9F\x98\x80", "~"};
  std::mt19937 rng(75);
  std::vector<std::string> lines = {"", std::string(300, 'x'), "\t\t", "\xE4\xB8"};
  // Long plain runs broken by a tab, a wide rune or a raw byte at every offset of an
  // eight-byte block: the width walk takes plain bytes in blocks.
  for (const std::string stop : {"\t", "\u4e2d", "\xE9", "\x01\t"})
    for (size_t k = 0; k < 20; ++k) lines.push_back(std::string(k, 'x') + stop + std::string(9 + k, 'y') + stop + "z");
  for (int n = 0; n < 200; ++n) {
    std::string line;
    const int len = static_cast<int>(rng() % 40);
    for (int k = 0; k < len; ++k) line += pieces[rng() % std::size(pieces)];
    lines.push_back(line);
  }
  for (const std::string& line : lines) {
    const int64_t runes = buffer::RuneCount(line);
    for (int64_t tab : {1, 4, 8}) {
      const int64_t width = walkVisual(line, runes, tab);
      EXPECT_EQ(lineVisualWidth(line, tab), width) << line;
      // What the widest-line measure skips on: no tabs, no wider than the bytes.
      if (line.find('\t') == std::string::npos) {
        EXPECT_LE(width, static_cast<int64_t>(line.size())) << line;
      }
      for (int64_t col = -1; col <= runes + 1; ++col)
        EXPECT_EQ(bufColToVisualCol(line, col, tab), walkVisual(line, col, tab)) << line << " " << col;
      for (int64_t v = 0; v <= width + 1; ++v) {
        int64_t want = 0;  // the first column whose next display column passes v
        while (want < runes && walkVisual(line, want + 1, tab) <= v) ++want;
        if (v >= width) want = runes;
        EXPECT_EQ(visualColToBufCol(line, v, tab), want) << line << " " << v;
      }
    }
  }
}

TEST(Columns, WordAt) {
  struct Case {
    std::string line;
    int64_t col;
    std::string want;
  } cases[] = {
      {"x foo_bar9 y", 5, "foo_bar9"},
      {"x foo_bar9 y", 1, ""},
      {"h\u00e9llo", 1, "h\u00e9llo"},
      {"\u0436\u0443\u043a, 42", 0, "\u0436\u0443\u043a"},
      {"a \u0663\u0664", 3, "\u0663\u0664"},  // Arabic-Indic digits are decimal digits
      {"abc", 99, "abc"},
      {"abc", -1, ""},
      {"", 0, ""},
      {"ab\xE9" "cd", 0, "ab"},  // a stray byte is no letter
  };
  for (const auto& c : cases) EXPECT_EQ(wordAt(c.line, c.col), c.want) << c.line << " " << c.col;
}

TEST(Columns, IndentAndOffsets) {
  EXPECT_EQ(leadingIndentWidth("\t  x", 4), 1);
  EXPECT_EQ(leadingIndentWidth("      x", 4), 4);
  EXPECT_EQ(leadingIndentWidth("  x", 4), 2);
  EXPECT_EQ(leadingIndentWidth("x", 4), 0);
  EXPECT_EQ(leadingWhitespace(" \t x "), " \t ");
  EXPECT_EQ(leadingWhitespace("x"), "");
  EXPECT_EQ(runeByteOffset("h\u00e9llo", 2), 3u);
  EXPECT_EQ(runeByteOffset("h\u00e9llo", 0), 0u);
  EXPECT_EQ(runeByteOffset("h\u00e9llo", -2), 0u);
  EXPECT_EQ(runeByteOffset("h\u00e9llo", 5), 6u);
  EXPECT_EQ(runeByteOffset("h\u00e9llo", 50), 6u);
  EXPECT_EQ(runeByteOffset("\xE9\xE9x", 2), 2u);
}

}  // namespace
}  // namespace zuv::ui

namespace zuv::ui {
namespace {

// A long line passes its plain stretches by its column marks, and a plain stretch from
// the start without walking them: every answer must be the one a walk from the start
// gives, around tabs, wide characters and stray bytes placed on either side of the
// marks, the first of them at the start or only some marks on.
TEST(Columns, LongLinesAgreeWithTheWalkFromTheStart) {
  for (const size_t first : {size_t(5), 5 * buffer::kColumnStride + 3}) {
    SCOPED_TRACE(first);
    std::string text(buffer::kIndexedLineBytes + 3 * buffer::kColumnStride, 'a');
    for (size_t i = 0; i < text.size(); i += 11) text[i] = ' ';
    const std::pair<size_t, std::string> odd[] = {
        {first, "\t"},
        {first + buffer::kColumnStride - 1, "\u4e2d"},
        {first + 2 * buffer::kColumnStride + 1, "\t\t"},
        {first + 7 * buffer::kColumnStride, "\xE9"},
        {text.size() - 9, "\u00e9\t"},
    };
    for (const auto& [at, s] : odd) text.replace(at, s.size(), s);
    const buffer::Line line(text);
    ASSERT_NE(line.Columns(), nullptr);
    const int64_t n = buffer::RuneCount(text);
    for (int64_t tab : {4, 3}) {
      EXPECT_EQ(lineVisualWidth(line, tab), lineVisualWidth(std::string_view(text), tab));
      for (int64_t col = -1; col <= n + 2; col += col < 40 || col > n - 40 ? 1 : 613) {
        const VisualWalk a = walkVisualCol(line, col, tab),
                         b = walkVisualCol(std::string_view(text), col, tab);
        ASSERT_EQ(std::tie(a.v, a.cols, a.toEnd), std::tie(b.v, b.cols, b.toEnd)) << col;
      }
      const int64_t width = lineVisualWidth(line, tab);
      for (int64_t v = -1; v <= width + 2; v += v < 40 || v > width - 40 ? 1 : 587) {
        ASSERT_EQ(visualColToBufCol(line, v, tab), visualColToBufCol(std::string_view(text), v, tab)) << v;
        const VisualPos p = seekVisualCol(line, v, tab);
        ASSERT_LE(p.v, std::max<int64_t>(v, 0)) << v;
        ASSERT_EQ(buffer::ByteOffset(text, p.col), p.byte) << v;
        ASSERT_EQ(bufColToVisualCol(std::string_view(text), p.col, tab), p.v) << v;
      }
    }
  }
}

}  // namespace
}  // namespace zuv::ui

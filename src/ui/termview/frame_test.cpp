#include "ui/termview/frame.h"

#include <gtest/gtest.h>

#include "ui/termview/testing_termview_test.h"

namespace zuv::ui {
namespace {

using testing::cellAt;
using testing::emulator;

term::DirectColor rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, true}; }

// A palette whose entries are all distinct, with the real 256-colour cube.
TerminalColorPalette palette() {
  TerminalColorPalette p;
  p.Fg = rgb(200, 200, 200);
  p.Bg = rgb(10, 10, 10);
  for (uint8_t i = 0; i < 16; ++i) p.ANSI[i] = rgb(i, 100, 100);
  p.Color256 = Build256Palette();
  for (uint8_t i = 0; i < 16; ++i) p.Color256[i] = p.ANSI[i];
  return p;
}

widgets::VirtualSurface frame(xterm::Terminal& t, int64_t w, int64_t h, const termFrameInput& in,
                              termFrameOutput* out = nullptr) {
  widgets::VirtualSurface s(w, h);
  termFrameOutput o = drawTerminalFrame(t, s, in);
  if (out) *out = std::move(o);
  return s;
}

TEST(TerminalFrame, ColoursAndAttributes) {
  const TerminalColorPalette pal = palette();
  struct Case {
    std::string output;
    term::DirectColor fg, bg;
    term::CellAttr attrs;
  };
  const std::vector<Case> cases = {
      {"X", pal.Fg, pal.Bg, 0},
      {"\x1b[38;2;255;0;0mX", rgb(255, 0, 0), pal.Bg, 0},
      {"\x1b[31mX", pal.ANSI[1], pal.Bg, 0},
      {"\x1b[91mX", pal.ANSI[9], pal.Bg, 0},
      {"\x1b[38;5;196mX", rgb(255, 0, 0), pal.Bg, 0},
      {"\x1b[48;5;232mX", pal.Fg, rgb(8, 8, 8), 0},
      {"\x1b[42mX", pal.Fg, pal.ANSI[2], 0},
      {"\x1b[1mX", pal.Fg, pal.Bg, term::AttrBold},
      {"\x1b[4mX", pal.Fg, pal.Bg, term::AttrUnderline},
      {"\x1b[4:3mX", pal.Fg, pal.Bg, term::AttrUnderline},
      {"\x1b]8;;https://example.com\x1b\\X", pal.Fg, pal.Bg, term::AttrUnderline},
      {"\x1b[3mX", pal.Fg, pal.Bg, term::AttrItalic},
      // Inverse goes to the screen as a flag; the colours stay.
      {"\x1b[7mX", pal.Fg, pal.Bg, term::AttrReverse},
      {"\x1b[5mX", pal.Fg, pal.Bg, term::AttrBlink},
      // Dim, invisible, strike-through and overline are not carried; bold does not
      // brighten.
      {"\x1b[2;8;9;53mX", pal.Fg, pal.Bg, 0},
      {"\x1b[1;31mX", pal.ANSI[1], pal.Bg, term::AttrBold},
  };
  for (const auto& c : cases) {
    auto t = emulator(10, 2, 0, c.output);
    termFrameInput in;
    in.Palette = &pal;
    auto s = frame(*t, 10, 2, in);
    const term::Cell& x = cellAt(s, 0, 0);
    EXPECT_EQ(x.Ch, U'X') << c.output;
    EXPECT_TRUE(x.Direct) << c.output;
    EXPECT_EQ(x.Fg, c.fg) << c.output;
    EXPECT_EQ(x.Bg, c.bg) << c.output;
    EXPECT_EQ(x.Attrs, c.attrs) << c.output;
    EXPECT_EQ(x.Style, 0) << c.output;
    // Without a palette the same cell has no colours at all.
    auto bare = frame(*t, 10, 2, termFrameInput{});
    EXPECT_FALSE(cellAt(bare, 0, 0).Fg.Set) << c.output;
    EXPECT_FALSE(cellAt(bare, 0, 0).Bg.Set) << c.output;
    EXPECT_EQ(cellAt(bare, 0, 0).Attrs, c.attrs) << c.output;
  }
}

TEST(TerminalFrame, BlankCellsAndTheLiveScreensEdge) {
  const TerminalColorPalette pal = palette();
  auto t = emulator(4, 2, 0, "ab");
  termFrameInput in;
  in.Palette = &pal;
  widgets::VirtualSurface s(6, 3);
  term::Cell mark;
  mark.Ch = U'#';
  s.Fill(mark);
  drawTerminalFrame(*t, s, in);
  EXPECT_EQ(s.RowText(0), "ab  ##");
  EXPECT_EQ(s.RowText(2), "######");  // outside the emulator: untouched
  // An empty emulator cell has the default colours.
  EXPECT_EQ(cellAt(s, 3, 1).Fg, pal.Fg);
  EXPECT_EQ(cellAt(s, 3, 1).Bg, pal.Bg);

  // Scrolled back, the whole width is drawn; past a line's end the cell is blank with
  // only the background set.
  auto scrolled = emulator(4, 2, 4, "ab\r\ncd\r\nef\r\ngh");
  in.ScrollOffset = 1;
  widgets::VirtualSurface wide(6, 2);
  wide.Fill(mark);
  drawTerminalFrame(*scrolled, wide, in);
  EXPECT_EQ(wide.RowText(0), "cd    ");
  const term::Cell& blank = cellAt(wide, 5, 0);
  EXPECT_EQ(blank.Ch, U' ');
  EXPECT_TRUE(blank.Direct);
  EXPECT_FALSE(blank.Fg.Set);
  EXPECT_EQ(blank.Bg, pal.Bg);
}

TEST(TerminalFrame, SelectionLooks) {
  TerminalColorPalette withBg = palette();
  withBg.SelectionBg = rgb(1, 2, 3);
  const TerminalColorPalette noBg = palette();
  struct Case {
    const TerminalColorPalette* pal;
    std::string viewStyle, paletteStyle;
    term::DirectColor fg, bg;
  };
  const term::DirectColor unset{};
  const std::vector<Case> cases = {
      {&withBg, "", "", withBg.Fg, rgb(1, 2, 3)},
      {&withBg, "", "background", withBg.Fg, rgb(1, 2, 3)},
      {&withBg, "", "invert", withBg.Bg, withBg.Fg},
      {&withBg, "invert", "background", withBg.Bg, withBg.Fg},
      {&withBg, "background", "invert", withBg.Fg, rgb(1, 2, 3)},
      // Without a selection colour "background" inverts.
      {&noBg, "background", "", noBg.Bg, noBg.Fg},
      {nullptr, "invert", "", unset, unset},
  };
  for (const auto& c : cases) {
    term::Cell cell;
    cell.Fg = c.pal ? c.pal->Fg : unset;
    cell.Bg = c.pal ? c.pal->Bg : unset;
    TerminalColorPalette p = c.pal ? *c.pal : TerminalColorPalette{};
    p.SelectionStyle = c.paletteStyle;
    highlightSelected(cell, c.pal ? &p : nullptr, c.viewStyle);
    EXPECT_EQ(cell.Fg, c.fg) << c.viewStyle << "/" << c.paletteStyle;
    EXPECT_EQ(cell.Bg, c.bg) << c.viewStyle << "/" << c.paletteStyle;
  }
  // Default-coloured text inverts visibly: unset colours take the palette's.
  TerminalColorPalette p = noBg;
  p.Fg = rgb(9, 9, 9);
  term::Cell cell;
  cell.Bg = rgb(5, 5, 5);
  highlightSelected(cell, &p, "invert");
  EXPECT_EQ(cell.Fg, rgb(5, 5, 5));
  EXPECT_EQ(cell.Bg, rgb(9, 9, 9));
}

TEST(TerminalFrame, SelectedCellsAreHighlighted) {
  TerminalColorPalette pal = palette();
  pal.SelectionBg = rgb(1, 2, 3);
  auto t = emulator(10, 2, 0, "abcdefgh");
  termSelection sel{true, {0, 5}, {0, 2}};
  termFrameInput in;
  in.Palette = &pal;
  in.Selection = &sel;
  auto s = frame(*t, 10, 2, in);
  for (int64_t x = 0; x < 8; ++x) EXPECT_EQ(cellAt(s, x, 0).Bg == pal.SelectionBg, x >= 2 && x < 5) << x;
}

TEST(TerminalFrame, SelectionRule) {
  // Dragging from column 2 to 5 selects 2, 3 and 4; the end is exclusive.
  termSelection one{true, {3, 2}, {3, 5}};
  for (int64_t c = 0; c < 8; ++c) EXPECT_EQ(one.Contains(3, c), c >= 2 && c < 5) << c;
  // Over three lines, backwards: from the start column on the first line, everything
  // in between, up to the end column on the last.
  termSelection many{true, {7, 1}, {5, 4}};
  EXPECT_FALSE(many.Contains(5, 3));
  EXPECT_TRUE(many.Contains(5, 4));
  EXPECT_TRUE(many.Contains(5, 1000));
  EXPECT_TRUE(many.Contains(6, 0));
  EXPECT_TRUE(many.Contains(7, 0));
  EXPECT_FALSE(many.Contains(7, 1));
  EXPECT_FALSE(many.Contains(4, 5));
  EXPECT_FALSE((termSelection{false, {0, 0}, {9, 9}}).Contains(1, 1));
}

// 124 lines on a 24-row screen: 100 of them in the scrollback.
std::string numberedLines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += "\r\n";
    out += "L" + std::to_string(i);
  }
  return out;
}

TEST(TerminalFrame, ScrolledBackWindow) {
  auto t = emulator(20, 24, 1000, numberedLines(124));
  ASSERT_EQ(t->Buffer()->YBase, 100);
  ASSERT_EQ(t->Buffer()->Lines->Length(), 124);
  termFrameInput in;
  in.ScrollOffset = 5;
  termFrameOutput out;
  auto s = frame(*t, 20, 24, in, &out);
  EXPECT_EQ(s.RowText(0).substr(0, 3), "L95");
  EXPECT_EQ(s.RowText(23).substr(0, 4), "L118");
  EXPECT_EQ(out.TopItem, 95);
  EXPECT_EQ(out.TotalItems, 124);
  EXPECT_EQ(out.ScrollOffset, 5);
  EXPECT_EQ(firstShownLine(*t->Buffer(), 5, 24), 95);

  in.ScrollOffset = 0;
  s = frame(*t, 20, 24, in, &out);
  EXPECT_EQ(s.RowText(23).substr(0, 4), "L123");
  EXPECT_EQ(out.TopItem, 100);

  // More than there is stops at the top.
  in.ScrollOffset = 1000;
  frame(*t, 20, 24, in, &out);
  EXPECT_EQ(out.ScrollOffset, 100);
  EXPECT_EQ(out.TopItem, 0);
}

TEST(TerminalFrame, AlternateScreenHasNoScrollback) {
  auto t = emulator(20, 24, 1000, numberedLines(124) + "\x1b[?1049h");
  termFrameInput in;
  in.ScrollOffset = 5;
  termFrameOutput out;
  frame(*t, 20, 24, in, &out);
  EXPECT_EQ(out.ScrollOffset, 0);
  EXPECT_EQ(out.TotalItems, 0);
  EXPECT_EQ(out.TopItem, 0);
}

TEST(TerminalFrame, CursorState) {
  auto t = emulator(20, 5, 0, "\x1b[3;7H");
  termFrameOutput out;
  frame(*t, 20, 5, termFrameInput{}, &out);
  EXPECT_EQ(out.CurX, 6);
  EXPECT_EQ(out.CurY, 2);
  EXPECT_TRUE(out.CurVisible);
  t->Write("\x1b[?25l");
  frame(*t, 20, 5, termFrameInput{}, &out);
  EXPECT_FALSE(out.CurVisible);
}

TEST(TerminalFrame, WideCharacterInTheLastColumn) {
  // "中" takes columns 8 and 9 of a 10-column screen.
  auto t = emulator(10, 2, 0, "abcdefgh\xe4\xb8\xad");
  auto narrow = frame(*t, 9, 2, termFrameInput{});
  EXPECT_EQ(cellAt(narrow, 8, 0).Ch, U' ');
  auto wide = frame(*t, 10, 2, termFrameInput{});
  EXPECT_EQ(cellAt(wide, 8, 0).Ch, U'中');
  EXPECT_EQ(cellAt(wide, 9, 0), term::Cell{}) << "the second half holds no character";
}

TEST(TerminalFrame, CombinedCells) {
  struct Case {
    std::string output;
    std::string text;  // the cell's Text; empty when it falls back to Ch
    char32_t ch;
    int64_t zCol;  // where the "z" printed after it lands
  };
  const std::vector<Case> cases = {
      // A decomposed "é": one cell holding the whole cluster.
      {"e\xcc\x81", "e\xcc\x81", U'e', 1},
      {"a\xcc\x88\xcc\xa3", "a\xcc\x88\xcc\xa3", U'a', 1},
      // Conjoining jamo: two columns in both.
      {"\xe1\x84\x80\xe1\x85\xa1", "\xe1\x84\x80\xe1\x85\xa1", U'\u1100', 2},
      // Joined emoji take their own cells, as the shell counts them: "man" and the joiner
      // in one cell, "woman" in the next two. The dangling joiner is not drawn, lest the
      // screen join the two.
      {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", "", U'\U0001F468', 4},
      {"\xf0\x9f\x98\x80", "", U'\U0001F600', 2},
  };
  for (const auto& c : cases) {
    auto t = emulator(10, 2, 0, c.output + "z");
    auto s = frame(*t, 10, 2, termFrameInput{});
    EXPECT_EQ(cellAt(s, 0, 0).Text, c.text) << c.output;
    EXPECT_EQ(cellAt(s, 0, 0).Ch, c.ch) << c.output;
    EXPECT_EQ(cellAt(s, c.zCol, 0).Ch, U'z') << c.output;
  }
}

TEST(TerminalFrame, LinksOfDrawnLinesAreUnderlined) {
  auto t = emulator(30, 3, 0, "see https://a.example/x now\r\nplain");
  std::vector<linkSpan> spans;
  linkSpan sp;
  sp.StartCol = 4;
  sp.EndCol = 22;
  sp.URL = "https://a.example/x";
  spans.push_back(sp);
  std::vector<std::string> asked;
  const std::vector<linkSpan> none;
  termFrameInput in;
  in.LinksForLine = [&](const std::string& text) -> const std::vector<linkSpan>& {
    asked.push_back(text);
    return text.starts_with("see") ? spans : none;
  };
  termFrameOutput out;
  auto s = frame(*t, 30, 3, in, &out);
  for (int64_t x = 0; x < 26; ++x) EXPECT_EQ((cellAt(s, x, 0).Attrs & term::AttrUnderline) != 0, x >= 4 && x < 22) << x;
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[1], "plain" + std::string(25, ' '));
  EXPECT_EQ(out.LinkCache.size(), 3u);
  EXPECT_EQ(out.LinkCache[0], spans);
  // Without the modifier nothing is asked and nothing is underlined.
  auto plain = frame(*t, 30, 3, termFrameInput{}, &out);
  EXPECT_EQ(cellAt(plain, 5, 0).Attrs, 0);
  EXPECT_TRUE(out.LinkCache.empty());
}

TEST(TerminalText, SelectedText) {
  // "abcdefghij" wraps onto a second row of the 6-column screen.
  auto t = emulator(6, 4, 10, "abcdefghij\r\nxy  ");
  struct Case {
    termSelection sel;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{true, {0, 1}, {1, 2}}, "bcdef\ngh"},  // a wrapped line copies as two lines
      {{true, {1, 2}, {0, 1}}, "bcdef\ngh"},
      {{true, {2, 0}, {2, 4}}, "xy"},       // trailing spaces go
      {{true, {0, 4}, {0, 99}}, "ef"},      // clamped to the line
      {{true, {3, 0}, {99, 3}}, ""},        // lines past the buffer add nothing
      {{true, {-5, 0}, {0, 2}}, "ab"},
      {{false, {0, 0}, {1, 3}}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selectedTerminalText(*t, c.sel), c.want) << c.sel.Anchor.Line << ":" << c.sel.Anchor.Col;
  }
  // Emoji and CJK take two columns each, as in the shell: a, 😀, b, 中, c from column 0.
  auto wide = emulator(10, 2, 0, "a\xF0\x9F\x98\x80" "b\xE4\xB8\xAD" "c");
  EXPECT_EQ(selectedTerminalText(*wide, {true, {0, 1}, {0, 6}}), "\xF0\x9F\x98\x80" "b\xE4\xB8\xAD");
  EXPECT_EQ(extractLineText(*t->Buffer(), 2, 3), "xy ");
  EXPECT_EQ(extractLineText(*t->Buffer(), 2, 100), "xy    ");
  EXPECT_EQ(extractLineText(*t->Buffer(), 9, 3), "");
}

}  // namespace
}  // namespace zuv::ui

/*
 * Draws small documents through a pane into an in-memory cell grid and checks the characters and
 * styles a diff overlay gives them: gutter numbers and signs, gap rows, rows above a line, and
 * labels. The frame helper builds buffer, pane and overlay; a test sets the overlay's options and
 * then calls Draw, which attaches the overlay again and renders over a blank grid. Expectations
 * are read back by cell, mostly with text columns counted from the pane's own gutter width.
 */
#include <gtest/gtest.h>

#include "icons/icons.h"
#include "ui/pane/editor_pane.h"
#include "ui/surface/surface.h"

namespace zuv::ui {
namespace {

using K = diff::LineKind;

// A pane over lines with a diff overlay: kinds and numbers per line.
struct DiffFrame {
  DiffFrame(std::vector<std::string_view> lines, std::vector<K> kinds, std::vector<int64_t> nums, int64_t w = 30,
            int64_t h = 8)
      : w(w), h(h) {
    auto buf = std::make_shared<buffer::Buffer>();
    buffer::LineList ll;
    for (auto l : lines) ll.push_back(l);
    buf->SetLines(std::move(ll));
    pane = NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
    pane->Selection = std::make_shared<selection::Selection>();
    pane->LineNumbers = true;
    pane->ReadOnly = true;
    overlay = std::make_shared<DiffOverlay>();
    overlay->Kinds = std::move(kinds);
    // With numbers present, GutterWidth asks the overlay for the width instead of counting the
    // buffer's lines.
    overlay->Nums = std::move(nums);
    grid = NewCellGrid(w, h);
  }
  void Draw() {
    // Attaching again on each draw takes the phantom rows anew from the overlay, so fillers and
    // deleted rows set since construction count.
    pane->SetDiffOverlay(overlay);
    // A cell the pane leaves untouched must read as blank, not as what an earlier Draw put there.
    for (auto& row : grid)
      for (auto& c : row) c = term::Cell{};
    RenderSurface s(&grid, {0, 0, w, h});
    pane->Render(s);
  }
  // The grid is indexed row first and unchecked, so x and y must lie inside w and h.
  const term::Cell& At(int64_t x, int64_t y) const { return grid[static_cast<size_t>(y)][static_cast<size_t>(x)]; }
  std::u32string Row(int64_t y, int64_t from, int64_t to) const {
    std::u32string out;
    for (int64_t x = from; x < to; ++x) out += At(x, y).Ch;
    return out;
  }
  int64_t w, h;
  std::shared_ptr<EditorPaneWidget> pane;
  std::shared_ptr<DiffOverlay> overlay;
  CellGrid grid;
};

TEST(DiffRender, GutterSignsAndNumbers) {
  DiffFrame f({"ctx", "added", "removed"}, {K::Context, K::Added, K::Removed}, {9, 12, 11});
  f.overlay->Signs = true;
  f.overlay->SignsColor = true;
  f.overlay->GutterHighlight = true;
  f.overlay->MinGutter = 6;
  f.pane->Passive = true;
  f.Draw();
  // The fixed columns below, 5 for the sign and 6 for the first text cell, hold only at this
  // width, so a mismatch ends the test.
  ASSERT_EQ(f.pane->GutterWidth(), 6);
  // The number ends in column 3, column 4 stays blank and column 5 holds the sign; 12 therefore
  // has two blanks before it.
  EXPECT_EQ(f.Row(1, 0, 6), U"  12 +");
  EXPECT_EQ(f.At(5, 1).Style, term::StyleGutterAdded);
  EXPECT_EQ(f.At(0, 1).BgStyle, kStyleDiffAdded) << "the gutter of a changed line is highlighted";
  EXPECT_EQ(f.At(5, 2).Ch, U'\u2212') << "a minus sign, not a hyphen";
  EXPECT_EQ(f.Row(0, 0, 6), U"   9  ");
  EXPECT_EQ(f.At(6, 1).BgStyle, kStyleDiffAdded);
  EXPECT_EQ(f.At(6, 2).BgStyle, kStyleDiffDeleted);
  EXPECT_EQ(f.At(6, 0).BgStyle, 0);

  // Without the colour options signs and numbers take the line-number style and the
  // gutter keeps no background.
  f.overlay->SignsColor = false;
  f.overlay->GutterHighlight = false;
  f.Draw();
  EXPECT_EQ(f.At(5, 1).Style, term::StyleLineNumber);
  EXPECT_EQ(f.At(0, 1).BgStyle, 0);
  f.overlay->ColorNumbers = true;
  f.Draw();
  // Column 3 holds the last digit of 12, which now takes the colour of the sign.
  EXPECT_EQ(f.At(3, 1).Style, term::StyleGutterAdded);
}

TEST(DiffRender, GapStylesBySignsHoverEmphasisAndFocus) {
  const char32_t chevron = icons::Rune("chevron-right");
  struct Case {
    bool signs, emphasize, hovered, focused;
    term::Style text, gutter;
  };
  // Focus outranks hover and hover outranks emphasis. The gutter follows the text's style only
  // when the gap is emphasised or focused; a plain hover leaves it in the line-number style.
  const Case cases[] = {
      {true, false, false, false, kStyleMuted, term::StyleLineNumber},
      {false, false, true, false, kStyleGapHover, term::StyleLineNumber},
      {false, true, true, false, kStyleGapHover, kStyleGapHover},
      {false, true, false, false, kStyleGapEmphasis, kStyleGapEmphasis},
      {false, false, true, true, kStyleGapFocused, kStyleGapFocused},
      {false, true, true, true, kStyleGapFocused, kStyleGapFocused},
  };
  for (const Case& c : cases) {
    DiffFrame f({"a", " \u22EF 3 lines \u22EF", "b"}, {K::Added, kKindGap, K::Context}, {1, 0, 5});
    f.overlay->Gaps[1] = 7;
    f.overlay->Signs = c.signs;
    f.overlay->EmphasizeGaps = c.emphasize;
    f.overlay->HoveredGap = c.hovered ? 7 : -1;
    if (c.focused) f.overlay->focusedGap = std::make_shared<int64_t>(7);
    f.Draw();
    const int64_t g = f.pane->GutterWidth();
    SCOPED_TRACE(::testing::Message() << c.signs << c.emphasize << c.hovered << c.focused);
    // The label starts with a blank at column g, so its first visible character sits at g + 1.
    EXPECT_EQ(f.At(g + 1, 1).Style, c.text);
    EXPECT_EQ(f.At(g + 1, 1).Ch, U'\u22EF');
    EXPECT_EQ(f.At(0, 1).Style, c.gutter);
    // The gap always shows its chevron; an added line shows "+" only with signs.
    EXPECT_EQ(f.At(g - 1, 1).Ch, chevron);
    EXPECT_EQ(f.At(g - 1, 0).Ch, c.signs ? U'+' : U' ');
  }
}

TEST(DiffRender, NarrowOrMinimalGutterShowsNoSign) {
  for (const std::string style : {"minimal", ""}) {
    DiffFrame f({"a", "gap"}, {K::Added, kKindGap}, {1, 0});
    f.overlay->Signs = true;
    f.pane->GutterStyle = style;
    f.Draw();
    std::u32string gutter = f.Row(0, 0, f.pane->GutterWidth()) + f.Row(1, 0, f.pane->GutterWidth());
    // The empty style is the default gutter and must show the plus; under "minimal" neither row
    // may hold one.
    EXPECT_EQ(gutter.find(U'+') != std::u32string::npos, style.empty()) << style;
  }
  // Width 2 through the routine itself.
  DiffFrame f({"a"}, {K::Added}, {1});
  f.overlay->Signs = true;
  f.Draw();
  RenderSurface s(&f.grid, {0, 0, 2, 1});
  // Two cells have room for the digit and the blank after it, so the sign is dropped rather than
  // drawn over the number.
  f.pane->renderDiffGutterRow(s, 0, 2, 0, false);
  EXPECT_EQ(f.Row(0, 0, 2), U"1 ");
}

TEST(DiffRender, FillerAndDeletedRowsAboveALine) {
  DiffFrame f({"one", "two"}, {K::Context, K::Context}, {1, 2});
  f.overlay->Fillers[1] = 2;
  f.overlay->Deleted[0] = {{4, "gone", K::Removed}};
  f.overlay->Signs = true;
  f.Draw();
  const int64_t g = f.pane->GutterWidth();
  // Row 0: the deleted line; row 1: "one"; rows 2 and 3: fillers; row 4: "two".
  EXPECT_EQ(f.Row(0, g, g + 4), U"gone");
  EXPECT_EQ(f.At(g, 0).BgStyle, kStyleDiffDeleted);
  EXPECT_EQ(f.At(g - 1, 0).Ch, U'\u2212');
  EXPECT_EQ(f.Row(1, g, g + 3), U"one");
  for (int64_t y : {2, 3}) {
    EXPECT_EQ(f.Row(y, 0, f.w - 1), std::u32string(static_cast<size_t>(f.w - 1), U' ')) << y;
    // Filler rows hold blanks but still carry a style, in the gutter and over the text alike.
    EXPECT_EQ(f.At(0, y).Style, term::StyleLineNumber);
    EXPECT_EQ(f.At(g + 3, y).Style, term::StyleLineNumber);
  }
  EXPECT_EQ(f.Row(4, g, g + 3), U"two");
}

TEST(DiffRender, LabelRowsAndHighContrast) {
  DiffFrame f({"x", "y", "z"}, {K::Added, K::Removed, kKindGap}, {1, 1, 0}, 12, 4);
  f.overlay->HighContrast = true;
  // The label has 32 characters and the whole grid 12 columns, so it cannot fit beside the gutter.
  f.overlay->Labels[2] = "a label much longer than the row";
  f.Draw();
  const int64_t g = f.pane->GutterWidth();
  // With high contrast the text itself, from its first column on, takes the style of the added or
  // deleted gutter.
  EXPECT_EQ(f.At(g, 0).Style, term::StyleGutterAdded);
  EXPECT_EQ(f.At(g, 1).Style, term::StyleGutterDeleted);
  // The label is cut at the text width; its gutter is blank with the chevron.
  EXPECT_EQ(f.Row(2, g, f.w - 1).substr(0, 3), U"a l");
  EXPECT_EQ(f.At(g, 2).Style, kStyleMuted);
}

}  // namespace
}  // namespace zuv::ui

/*
 * Checks where the hover and signature popups land, how large they get and how the hover answers
 * events. Each test renders into a virtual surface first, since the frame read through GetRect and
 * used for mouse hits is set by Render. The expected numbers follow from the line count, the
 * anchor row and the surface size.
 */
#include "ui/panels/hover.h"

#include <gtest/gtest.h>

#include "widgets/scroll_view.h"
#include "widgets/surface.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

using widgets::testing::Char;
using widgets::testing::Key;
using widgets::testing::Mouse;

// Markdown rendering as n lines of about 20 columns.
std::string Lines(int n) {
  std::string md;
  // Numbering from 100 keeps the entries equally wide, so the measured width does not depend on n
  // for the counts used here.
  for (int i = 0; i < n; ++i) md += "- entry number " + std::to_string(100 + i) + "\n";
  return md;
}

TEST(HoverPopup, LongTextShowsTwelveLinesAndScrolls) {
  auto w = NewHoverWidget(Lines(30), 5, 20);
  ASSERT_EQ(w->numLines, 30);
  ASSERT_TRUE(w->HasContent());
  widgets::VirtualSurface s(80, 24);
  w->Render(s);
  const widgets::Rect r = w->GetRect();
  // 30 lines are capped at 12, plus two border rows.
  EXPECT_EQ(r.H, 14);
  EXPECT_EQ(r.W, w->maxLineW + 5) << "text, two inner columns, borders and the bar";
  EXPECT_EQ(r.Y + r.H, 20) << "the bottom border sits just above the anchor";
  // Two cells in from the corner is past the border, so the wheel event reaches the scroll view.
  EXPECT_EQ(w->HandleEvent(Mouse(static_cast<int>(r.X + 2), static_cast<int>(r.Y + 2), tui::WheelDown)),
            widgets::EventHandled);
  EXPECT_GT(w->scroll->ScrollY(), 0);
  EXPECT_EQ(w->HandleEvent(Char("x")), EventClosePopup) << "typing closes and goes on";

  auto small = NewHoverWidget("short text", 5, 20);
  small->Render(s);
  EXPECT_EQ(small->GetRect().W, small->maxLineW + 4) << "no bar without overflow";
}

TEST(HoverPopup, PlacedAboveBelowOrShortened) {
  struct Case {
    const char* name;
    int64_t offsetY, anchorY, height;
    int64_t wantY, wantH;
  } cases[] = {
      {"above when it fits", 0, 10, 24, 3, 7},
      {"below on row 2", 0, 2, 24, 3, 7},
      {"below and cut near the bottom", 0, 4, 8, 5, 3},
      {"in an area lower on the screen", 1, 3, 24, 4, 7},
  };
  for (const auto& c : cases) {
    // Anchor column 70 lies beyond the 40-column surface, so each case also checks the pull to the
    // left.
    auto w = NewHoverWidget(Lines(5), 70, c.anchorY);
    ASSERT_EQ(w->numLines, 5);
    w->OffsetY = c.offsetY;
    widgets::VirtualSurface s(40, c.height);
    w->Render(s);
    EXPECT_EQ(w->GetRect().Y, c.wantY) << c.name;
    EXPECT_EQ(w->GetRect().H, c.wantH) << c.name;
    EXPECT_EQ(w->GetRect().X + w->GetRect().W, 40) << c.name << ": pulled back inside";
  }
}

TEST(HoverPopup, OutsideClicksCloseAndMovesDoNot) {
  auto w = NewHoverWidget(Lines(3), 2, 10);
  widgets::VirtualSurface s(40, 20);
  w->Render(s);
  // The popup covers rows 5 to 9, so row 19 is outside whatever its width.
  EXPECT_EQ(w->HandleEvent(Mouse(39, 19, tui::ButtonNone)), widgets::EventNotHandled);
  EXPECT_EQ(w->HandleEvent(Mouse(39, 19, tui::ButtonPrimary)), EventClosePopup);
  EXPECT_EQ(w->HandleEvent(tui::FocusEvent{}), widgets::EventNotHandled);
}

// The surface is returned so that its cells can be read, while the widget is taken by reference so
// that the caller can read its new frame.
widgets::VirtualSurface DrawSignature(SignatureHelpWidget& w, int64_t width, int64_t height) {
  widgets::VirtualSurface s(width, height);
  w.Render(s);
  return s;
}

TEST(SignaturePopup, PlacedAboveBelowOrNotAtAll) {
  SignatureHelpWidget w;
  w.Label = "f(int a)";
  w.AnchorX = 2;
  w.AnchorY = 5;
  auto above = DrawSignature(w, 40, 10);
  // Eight characters, two blank columns and two borders make 12; the top is 5 - 3 = 2, so the text
  // stands on row 3.
  EXPECT_EQ(w.GetRect(), (widgets::Rect{2, 2, 12, 3}));
  EXPECT_EQ(above.RowText(3), "  │f(int a)  │" + std::string(26, ' '));
  w.AnchorY = 1;
  auto below = DrawSignature(w, 40, 10);
  EXPECT_EQ(w.GetRect().Y, 2);
  EXPECT_EQ(below.RowText(3), "  │f(int a)  │" + std::string(26, ' '));
  // Anchor row 1 would need rows 2 to 4, but a height of 4 ends at row 3.
  auto none = DrawSignature(w, 40, 4);
  for (int64_t y = 0; y < 4; ++y) EXPECT_EQ(none.RowText(y), std::string(40, ' ')) << y;
  w.Label = "";
  w.AnchorY = 5;
  auto empty = DrawSignature(w, 40, 10);
  EXPECT_EQ(empty.RowText(3), std::string(40, ' '));
}

TEST(SignaturePopup, HighlightsTheParameterBetweenByteOffsets) {
  // "é" and "ü" take two bytes each: bytes 6..10 are "b: ü", characters 5..8.
  const std::string label = "f(é, b: ü)";
  struct Case {
    const char* name;
    int64_t start, end;
    int64_t from, to;  // highlighted characters [from, to)
  } cases[] = {
      {"after a two-byte character", 6, 11, 5, 9},
      {"the first parameter", 2, 4, 2, 3},
      {"past the end", 40, 50, 0, 0},
      {"reversed", 6, 2, 0, 0},
      {"negative start", -5, 4, 0, 3},
      {"inside a character", 3, 7, 3, 6},
  };
  for (const auto& c : cases) {
    SignatureHelpWidget w;
    w.Label = label;
    w.ActiveParamStart = c.start;
    w.ActiveParamEnd = c.end;
    w.AnchorY = 5;
    auto s = DrawSignature(w, 40, 10);
    for (int64_t i = 0; i < 10; ++i) {
      const bool want = c.from <= i && i < c.to;
      // The frame starts at column 0, so character i is in column 1 + i; 7 is the highlighted
      // style and 6 the plain one.
      EXPECT_EQ(s.CellAt(1 + i, 3)->Style, want ? 7 : 6) << c.name << " character " << i;
    }
  }
}

TEST(SignaturePopup, AWideSignatureIsCutToTheArea) {
  SignatureHelpWidget w;
  w.Label = std::string(30, 'x');
  w.AnchorX = 10;
  w.AnchorY = 5;
  auto s = DrawSignature(w, 20, 10);
  // The full frame would be 34 columns; it shrinks to the surface's 20, which moves it from column
  // 10 to 0 and leaves 18 for text.
  EXPECT_EQ(w.GetRect(), (widgets::Rect{0, 2, 20, 3}));
  EXPECT_EQ(s.RowText(3), "│" + std::string(18, 'x') + "│");
}

}  // namespace
}  // namespace zuv::ui

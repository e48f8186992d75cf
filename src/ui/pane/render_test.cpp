#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "base/tempdir.h"
#include "core/undo/commands.h"
#include "ui/pane/columns.h"
#include "ui/pane/editor_pane.h"
#include "ui/pane/testing_pane.h"
#include "ui/surface/counting_test.h"
#include "ui/surface/surface.h"

namespace zuv::ui {
namespace {

// Spans given by the test, recording which lines were asked for.
class FakeHighlighter : public PaneHighlighter {
 public:
  void SyncBuffer(const buffer::Buffer&) override { ++syncs; }
  std::vector<SyntaxSpan> HighlightLineAt(const buffer::LineList&, int64_t line) override {
    asked.push_back(line);
    auto it = spans.find(line);
    return it == spans.end() ? std::vector<SyntaxSpan>{} : it->second;
  }
  std::map<int64_t, std::vector<SyntaxSpan>> spans;
  std::vector<int64_t> asked;
  int syncs = 0;
};

struct Frame {
  Frame(std::string_view text, int64_t w, int64_t h) : w(w), h(h) {
    pane = testing::NewTextPane(text);
    pane->Folds = std::make_shared<fold::State>();
    pane->Folds->SetRanges(fold::ComputeIndentRanges(pane->Buf->Lines()));
    grid = NewCellGrid(w, h);
  }
  void Draw(char32_t fill = U'X') {
    for (auto& row : grid)
      for (auto& c : row) {
        c = term::Cell{};
        c.Ch = fill;
      }
    RenderSurface s(&grid, {0, 0, w, h});
    pane->Render(s);
  }
  const term::Cell& At(int64_t x, int64_t y) const { return grid[static_cast<size_t>(y)][static_cast<size_t>(x)]; }
  std::u32string Row(int64_t y, int64_t from = 0, int64_t to = -1) const {
    std::u32string out;
    if (to < 0) to = w;
    for (int64_t x = from; x < to; ++x) out += At(x, y).Ch;
    return out;
  }
  int64_t w, h;
  std::shared_ptr<EditorPaneWidget> pane;
  CellGrid grid;
};

std::string NLines(int n) {
  std::string t = "line";
  for (int i = 1; i < n; ++i) t += "\nline";
  return t;
}

using testing::CountingSurface;

TEST(PaneRender, GutterNumbersByStyle) {
  struct Case {
    std::string style;
    int64_t line;
    std::u32string want;
  };
  const Case cases[] = {
      {"", 6, U"  7  "}, {"", 41, U" 42  "}, {"minimal", 6, U" 7 "}, {"extended", 6, U"   7   "}};
  for (const auto& c : cases) {
    Frame f(NLines(50), 40, 50);
    f.pane->LineNumbers = true;
    f.pane->GutterStyle = c.style;
    f.Draw();
    const int64_t g = f.pane->GutterWidth();
    EXPECT_EQ(f.Row(c.line, 0, g), c.want) << c.style << " " << c.line;
    EXPECT_EQ(f.At(0, c.line).Style, term::StyleLineNumber);
    // A number and the spaces around it go out as one run: no single cells, one run for
    // the gutter and one for the text of each of the 50 rows, and the frame is the same
    // cell for cell.
    const CellGrid first = f.grid;
    RenderSurface rs(&f.grid, {0, 0, f.w, f.h});
    CountingSurface counted(rs);
    f.pane->Render(counted);
    EXPECT_EQ(counted.singles, 0) << c.style;
    EXPECT_EQ(counted.runs, 50 * 2) << c.style;
    EXPECT_EQ(f.grid, first) << c.style;
  }
  // A gutter wider than one run of 32 cells: 33 spaces, the number, two spaces.
  {
    Frame wide("", 50, 1);
    for (auto& cell : wide.grid[0]) cell = widgets::StyledCell(U'X', 0);
    RenderSurface rs(&wide.grid, {0, 0, wide.w, wide.h});
    CountingSurface counted(rs);
    wide.pane->drawGutterNumber(counted, 0, 40, 12345, widgets::StyledCell(U' ', 9));
    EXPECT_EQ(wide.Row(0, 0, 41), std::u32string(33, U' ') + U"12345  X");
    EXPECT_EQ(wide.At(39, 0).Style, 9);
    EXPECT_EQ(counted.runs, 2);
  }
  // The cursor's line number takes the current-line style.
  Frame f(NLines(50), 40, 50);
  f.pane->LineNumbers = true;
  *f.pane->Cursor = {3, 0};
  f.Draw();
  EXPECT_EQ(f.At(0, 3).Style, term::StyleActiveLine);
  EXPECT_EQ(f.At(0, 4).Style, term::StyleLineNumber);
}

TEST(PaneRender, WrapMarginIsBlankedEveryFrame) {
  Frame f(std::string(300, 'a'), 120, 5);
  f.pane->WordWrap = true;
  f.pane->WordWrapColumn = 80;
  for (char32_t fill : {U'X', U'Y'}) {
    f.Draw(fill);
    const int64_t g = f.pane->GutterWidth();
    EXPECT_EQ(f.pane->Viewport->Width, 80);
    EXPECT_EQ(f.Row(0, g, g + 80), std::u32string(80, U'a'));
    EXPECT_EQ(f.Row(0, g + 80, 120), std::u32string(120 - g - 80, U' '));
    EXPECT_EQ(f.Row(4, g + 80, 120), std::u32string(120 - g - 80, U' '));
  }
}

TEST(PaneRender, BracketMatchBeatsSelection) {
  Frame f("(a)\nb", 20, 3);
  *f.pane->Cursor = {0, 0};
  f.pane->Selection->Start(0, 3);
  f.Draw();
  const int64_t g = f.pane->GutterWidth();
  EXPECT_EQ(f.At(g, 0).BgStyle, term::StyleBracketMatch);
  EXPECT_EQ(f.At(g + 1, 0).BgStyle, term::StyleSelection);
  EXPECT_EQ(f.At(g + 2, 0).BgStyle, term::StyleBracketMatch);
  // A passive pane shows no match and no current line.
  f.pane->Selection->Clear();
  f.pane->Passive = true;
  f.Draw();
  EXPECT_EQ(f.At(g, 0).BgStyle, 0);
  EXPECT_EQ(f.At(g + 1, 0).BgStyle, 0);
}

TEST(PaneRender, SearchHitsKeepTheirStyleOnTheCursorLine) {
  Frame f("abcdef\nabc", 20, 3);
  f.pane->SearchMatches = {{0, 1, 2}, {1, 0, 1}};
  f.pane->SearchActive = 1;
  f.pane->buildSearchIndex();
  f.Draw();
  const int64_t g = f.pane->GutterWidth();
  EXPECT_EQ(f.At(g + 1, 0).Style, term::StyleSearchMatch);
  EXPECT_EQ(f.At(g + 1, 0).BgStyle, 0);
  EXPECT_EQ(f.At(g + 3, 0).BgStyle, term::StyleActiveLine);
  EXPECT_EQ(f.At(g + 10, 0).BgStyle, term::StyleActiveLine);  // past the text too
  EXPECT_EQ(f.At(g, 1).Style, term::StyleSearchActive);
  EXPECT_EQ(f.At(g + 1, 1).BgStyle, 0);
}

TEST(PaneRender, SeveralCursorsAreReverseCellsWithoutGuides) {
  Frame f("        a\n        b", 20, 3);
  f.pane->IndentGuides = true;
  f.pane->Multi = std::make_shared<multicursor::MultiCursor>();
  f.pane->Multi->Cursors = {{0, 4, {}}, {1, 4, {}}};
  *f.pane->Cursor = {0, 4};
  f.Draw();
  const int64_t g = f.pane->GutterWidth();
  for (int64_t y : {0, 1}) {
    const term::Cell& c = f.At(g + 4, y);
    EXPECT_EQ(c.Style, term::StyleCursorCell) << y;
    EXPECT_TRUE(c.Attrs & term::AttrReverse) << y;
    EXPECT_EQ(c.Ch, U' ') << y;
    EXPECT_EQ(f.At(g, y).Ch, U'\u2502') << y;  // the guide at column 0 stays
    EXPECT_EQ(f.At(g + 1, y).BgStyle, term::StyleActiveLine) << y;
  }
}

TEST(PaneRender, IndentGuidesOnABlankLineBetweenIndents) {
  Frame f("    a\n\n        b", 20, 3);
  f.pane->IndentGuides = true;
  *f.pane->Cursor = {2, 9};
  f.Draw();
  const int64_t g = f.pane->GutterWidth();
  EXPECT_EQ(f.Row(1, g, g + 9), U"\u2502   \u2502    ");
  EXPECT_EQ(f.At(g, 1).Style, term::StyleIndentGuide);
  // Lines with text: guides only in the leading whitespace.
  EXPECT_EQ(f.Row(2, g, g + 9), U"\u2502   \u2502   b");
  EXPECT_EQ(f.Row(0, g, g + 5), U"\u2502   a");
}

TEST(PaneRender, BlankLineGuideSearchIsBoundedAndCached) {
  buffer::LineList lines;
  lines.push_back("        x");
  for (int i = 0; i < 600; ++i) lines.push_back("");
  lines.push_back("    y");
  std::vector<guideSpan> cache;
  EXPECT_EQ(indentGuideBlankWidth(lines, 4, 100, cache), 8);   // both in reach: the larger
  EXPECT_EQ(indentGuideBlankWidth(lines, 4, 20, cache), 8);    // only the upper
  EXPECT_EQ(indentGuideBlankWidth(lines, 4, 550, cache), 4);   // only the lower
  for (int64_t l : {1, 89, 90, 513, 514, 600}) {
    std::vector<guideSpan> fresh;
    EXPECT_EQ(indentGuideBlankWidth(lines, 4, l, cache), indentGuideBlankWidth(lines, 4, l, fresh)) << l;
  }
  buffer::LineList alone;
  for (int i = 0; i < 3; ++i) alone.push_back("");
  EXPECT_EQ(indentGuideBlankWidth(alone, 4, 1, cache = {}), 0);
}

TEST(PaneRender, DiagnosticsUnderlineBySeverity) {
  Frame f("abcdef\nghijkl", 20, 3);
  f.pane->Diagnostics = {{0, 2, 1, 3, DiagnosticSeverity::Warning, 0, "w", "", ""},
                         {1, 4, 1, 5, static_cast<DiagnosticSeverity>(7), 0, "x", "", ""}};
  f.pane->buildDiagIndex();
  f.Draw();
  const int64_t g = f.pane->GutterWidth();
  EXPECT_EQ(f.At(g + 1, 0).UlStyle, 0);
  EXPECT_EQ(f.At(g + 2, 0).UlStyle, term::StyleDiagWarning);
  EXPECT_EQ(f.At(g + 2, 1).UlStyle, term::StyleDiagWarning);
  EXPECT_EQ(f.At(g + 3, 1).UlStyle, 0);
  EXPECT_EQ(f.At(g + 4, 1).UlStyle, term::StyleDiagError);
  f.pane->Diagnostics[0].Style = 42;
  f.Draw();
  EXPECT_EQ(f.At(g + 2, 0).UlStyle, 42);
}

TEST(PaneRender, CollapsingTheTopLinesFoldMovesTheTopToItsHeader) {
  Frame f("a\nb\n  c\n  d\n  e\n  f\ng", 20, 3);
  f.pane->Viewport->TopLine = 4;
  f.pane->Folds->Toggle(1);
  f.Draw();
  EXPECT_EQ(f.pane->Viewport->TopLine, 1);
  const int64_t g = f.pane->GutterWidth();
  EXPECT_EQ(f.Row(0, g, g + 3), U"b \u22EF");  // the folded marker
  EXPECT_EQ(f.At(g + 2, 0).Style, term::StyleLineNumber);
  EXPECT_EQ(f.At(g, 1).Ch, U'g');
}

TEST(PaneRender, AStrayByteIsOneReplacementCellAndSurvivesSaving) {
  base::TempDir dir;
  const std::string path = dir.WriteFile("f.txt", "a\xE9z");
  Frame f("", 20, 3);
  ASSERT_FALSE(f.pane->Buf->LoadFile(path));
  f.Draw();
  const int64_t g = f.pane->GutterWidth();
  EXPECT_EQ(f.Row(0, g, g + 4), U"a\uFFFDz ");
  // Typing elsewhere on the line keeps the byte.
  f.pane->exec(std::make_unique<undo::InsertRuneCommand>(0, 3, U'!'));
  f.pane->FlushOnChange();
  f.Draw();
  EXPECT_EQ(f.Row(0, g, g + 4), U"a\uFFFDz!");
  ASSERT_FALSE(f.pane->Buf->SaveFile(path));
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "a\xE9z!");
}

TEST(PaneRender, WideCharactersAndTabs) {
  Frame f("ab\xE4\xB8\xAD", 0, 1);  // "ab中"
  auto& p = *f.pane;
  std::vector<screenCell>& cells = p.renderLineSegmentToScreen("ab\xE4\xB8\xAD", {}, false, 0, 4, 0, 3);
  EXPECT_EQ(cells[2].ch, U' ');  // no room for both halves
  EXPECT_EQ(cells[2].bufCol, 2);
  EXPECT_EQ(cells[2].width, 0);
  cells = p.renderLineSegmentToScreen("ab\xE4\xB8\xAD", {}, false, 0, 4, 0, 5);
  EXPECT_EQ(cells[2].ch, U'\u4E2D');
  EXPECT_EQ(cells[2].width, 2);
  EXPECT_EQ(cells[3].bufCol, -1);
  cells = p.renderLineSegmentToScreen("a\tb", {{0, 3, 7}}, false, 0, 4, 0, 6);
  for (int x = 1; x < 4; ++x) {
    EXPECT_EQ(cells[static_cast<size_t>(x)].bufCol, 1);
    EXPECT_EQ(cells[static_cast<size_t>(x)].byteCol, 1);
    EXPECT_EQ(cells[static_cast<size_t>(x)].style, 7);
  }
  EXPECT_EQ(cells[4].ch, U'b');
  // Scrolled left by two: the tab's last cells and b.
  cells = p.renderLineSegmentToScreen("a\tb", {}, false, 0, 4, 2, 3);
  EXPECT_EQ(cells[0].bufCol, 1);
  EXPECT_EQ(cells[2].ch, U'b');
}

TEST(PaneRender, TextRowsAreWrittenInRunsThatSkipWideCharactersSecondHalves) {
  // Row 0 ends in a wide character on the text's last two columns; row 1 holds two.
  Frame f("abcdefg\xE4\xB8\xAD\n\xE4\xB8\xADx\xE4\xB8\xAD", 0, 5);
  const int64_t g = f.pane->GutterWidth();
  f.w = g + 9;
  f.grid = NewCellGrid(f.w, 5);
  for (auto& row : f.grid)
    for (auto& c : row) c = widgets::StyledCell(U'X', 0);
  RenderSurface rs(&f.grid, {0, 0, f.w, 5});
  CountingSurface cs(rs);
  f.pane->Render(cs);
  // The second halves hold no character.
  const std::u32string half(1, U'\0');
  EXPECT_EQ(f.Row(0, g), U"abcdefg\u4E2D" + half);
  EXPECT_EQ(f.Row(1, g), U"\u4E2D" + half + U"x\u4E2D" + half + U"    ");
  for (int64_t y = 2; y < 5; ++y) EXPECT_EQ(f.Row(y, g), std::u32string(9, U' ')) << y;
  EXPECT_EQ(f.At(g + 1, 1).Style, 0);
  // One run per line, cut after each wide character, and one per blank gutter row; rows
  // past the end and the margin are cleared whole; no single cells.
  EXPECT_EQ(cs.runs, 1 + 3 + 5);
  EXPECT_EQ(cs.clears, 1 + 3);
  EXPECT_EQ(cs.singles, 0);
}

TEST(PaneRender, AKeyWalksTheTypedLineOnceAtItsEndAndTwiceBeforeIt) {
  // Keeping the cursor in view, drawing it and measuring the widest line each ask for a
  // walk over the line typed into: per key one walk is left at the line's end, two
  // before it (to the cursor, to the end), and the cursor lands where a fresh walk puts it.
  for (const bool atEnd : {true, false}) {
    Frame f(atEnd ? "a\tb\u4e2d" : "a\tb\u4e2dtail", 30, 4);
    auto& p = *f.pane;
    *p.Cursor = {0, 4};
    f.Draw();
    const int64_t g = p.GutterWidth();
    for (int k = 0; k < 60; ++k) {
      const uint64_t before = p.visualWalks;
      p.HandleEvent(tui::KeyEvent{tui::KeyRune, k % 7 == 0 ? "\u4e2d" : "x", tui::ModNone});
      f.Draw();
      EXPECT_EQ(p.visualWalks - before, atEnd ? 1u : 2u) << atEnd << " " << k;
      const std::string_view line = p.Buf->Lines()[0].view();
      EXPECT_EQ(p.CursorX, g + bufColToVisualCol(line, p.Cursor->Col, 4) - p.Viewport->LeftCol) << k;
      EXPECT_EQ(p.maxWidthSeen, lineVisualWidth(line, 4)) << k;
    }
  }
}

TEST(PaneRender, AScrolledSegmentIsTheWindowOfTheWholeOne) {
  // Plain bytes left of the view are skipped without decoding; every window of a mixed
  // line must still equal the same cells of the line drawn whole.
  std::vector<std::string> lines = {std::string(30, 'x') + "a\tb\xE4\xB8\xAD\xE9" + std::string(9, 'y') +
                                    "\x01\tz" + "\xE4\xB8\xAD" + std::string(20, 'q')};
  // Plain runs broken by a tab, a wide character or a raw byte at every offset of an
  // eight-byte block: they are passed over in blocks.
  for (const std::string stop : {"\t", "\xE4\xB8\xAD", "\xE9", "\x01\t"})
    for (size_t k = 0; k < 20; ++k)
      lines.push_back(std::string(k, 'x') + stop + std::string(9 + k, 'y') + stop + std::string(k, 'z'));
  const std::vector<SyntaxSpan> spans = {{0, 5, 3}, {31, 40, 7}, {45, 50, 9}};
  Frame f("", 0, 1);
  auto& p = *f.pane;
  for (const std::string& line : lines) {
    for (int64_t tab : {1, 4}) {
      const std::vector<screenCell> whole = p.renderLineSegmentToScreen(line, spans, true, 2, tab, 0, 200);
      for (int64_t width : {1, 5, 17}) {
        for (int64_t left = 0; left < 90; ++left) {
          const std::vector<screenCell>& cells =
              p.renderLineSegmentToScreen(line, spans, true, 2, tab, left, width);
          for (int64_t x = 0; x < width; ++x) {
            screenCell want = whole[static_cast<size_t>(left + x)];
            if (x == width - 1 && want.width == 2) {  // no room for both halves
              want.ch = U' ';
              want.width = 0;
            }
            const screenCell& got = cells[static_cast<size_t>(x)];
            EXPECT_TRUE(got.ch == want.ch && got.style == want.style && got.bufCol == want.bufCol &&
                        got.byteCol == want.byteCol && got.byteLen == want.byteLen && got.width == want.width)
                << line << " tab " << tab << " width " << width << " left " << left << " x " << x;
          }
        }
      }
    }
  }
}

TEST(PaneRender, SyntaxSpansThenBracketColours) {
  Frame f("f(x)", 20, 2);
  auto hl = std::make_shared<FakeHighlighter>();
  hl->spans[0] = {{0, 1, 26}, {0, 4, 30}};
  f.pane->Highlighter = hl;
  f.pane->BracketPairColorization = true;
  f.pane->BracketColorStyles = {78, 79};
  *f.pane->Cursor = {1, 0};
  f.Draw();
  const int64_t g = f.pane->GutterWidth();
  EXPECT_EQ(f.At(g, 0).Style, 26);  // the first span that holds the column
  EXPECT_EQ(f.At(g + 1, 0).Style, 78);
  EXPECT_EQ(f.At(g + 2, 0).Style, 30);
  EXPECT_EQ(f.At(g + 3, 0).Style, 78);
  EXPECT_GE(hl->syncs, 1);
  EXPECT_EQ(hl->asked, (std::vector<int64_t>{0}));  // only existing visible lines
}

// The owner no longer marks the colours stale on every frame: a change by any path, to
// the document or to the styles, colours the text again; an unchanged frame keeps them.
TEST(PaneRender, BracketColoursFollowEveryChangeWithoutAnInvalidation) {
  Frame f("(x)", 20, 2);
  f.pane->BracketPairColorization = true;
  f.pane->BracketColorStyles = {78, 79};
  *f.pane->Cursor = {1, 0};
  const int64_t g = f.pane->GutterWidth();
  f.Draw();
  EXPECT_EQ(f.At(g + 2, 0).Style, 78);
  struct Case {
    const char* what;
    std::function<void(EditorPaneWidget&)> change;
    int64_t x;
    term::Style style;
  } cases[] = {
      {"edit outside the pane", [](auto& p) { p.Buf->InsertRune(0, 0, U'('); }, 1, 79},
      {"another document at the same version",
       [](auto& p) {
         auto b = std::make_shared<buffer::Buffer>();
         b->SetText("y");
         b->SetLine(0, "(x)");
         ASSERT_EQ(b->Version(), p.Buf->Version());
         p.Buf = b;
       },
       2, 78},
      {"other styles", [](auto& p) { p.BracketColorStyles = {80, 81}; }, 2, 80},
  };
  for (const auto& c : cases) {
    c.change(*f.pane);
    f.pane->bracketColorDirty = false;  // nobody said so
    f.Draw();
    EXPECT_EQ(f.At(g + c.x, 0).Style, c.style) << c.what;
  }
}

TEST(PaneRender, GutterMarksChevronsAndBookmarks) {
  Frame f("a\n  b\nc\nd", 20, 4);
  f.pane->LineNumbers = true;
  f.pane->FoldChevronExpanded = U'v';
  f.pane->FoldChevronCollapsed = U'>';
  f.pane->SetLineChanges({diff::LineChangeKind::Added, diff::LineChangeKind::Modified,
                          diff::LineChangeKind::Deleted, diff::LineChangeKind::None});
  f.pane->SetBookmark(3, U'*', 5);
  f.Draw();
  const int64_t g = f.pane->GutterWidth();
  EXPECT_EQ(f.At(0, 0).Ch, U'\u258E');
  EXPECT_EQ(f.At(0, 0).Style, term::StyleGutterAdded);
  EXPECT_EQ(f.At(0, 1).Style, term::StyleGutterModified);
  EXPECT_EQ(f.At(0, 2).Ch, U'\u2304');
  EXPECT_EQ(f.At(0, 3).Ch, U'*');
  EXPECT_EQ(f.At(0, 3).BgStyle, term::StyleLineNumber);
  EXPECT_EQ(f.At(g - 2, 0).Ch, U' ');  // expanded: only while hovering
  f.pane->gutterHover = true;
  f.Draw();
  EXPECT_EQ(f.At(g - 2, 0).Ch, U'v');
  f.pane->Folds->Toggle(0);
  f.Draw();
  EXPECT_EQ(f.At(g - 2, 0).Ch, U'>');
}

TEST(PaneRender, ScrollbarsAndCursorCell) {
  Frame f(NLines(100) + "\n" + std::string(50, 'w'), 30, 10);
  *f.pane->Cursor = {3, 2};
  f.pane->SetLineChanges(std::vector<diff::LineChangeKind>(101, diff::LineChangeKind::None));
  f.pane->LineChanges[50] = diff::LineChangeKind::Modified;
  f.pane->Viewport->TopLine = 95;  // the long line is in view: a horizontal bar
  f.Draw();
  f.Draw();  // the widest line is measured over the rows of the last frame
  const int64_t g = f.pane->GutterWidth();
  EXPECT_EQ(f.pane->Viewport->Height, 9);
  EXPECT_EQ(f.pane->Viewport->Width, 30 - g - 1);
  EXPECT_TRUE(f.pane->scrollbar.Visible());
  EXPECT_EQ(f.pane->scrollbar.TotalItems, 101 + 9 - 1);
  EXPECT_EQ(f.pane->scrollbar.TopItem, 95);
  EXPECT_EQ(f.pane->scrollbar.Marks, (std::vector<ScrollMark>{{50, 1, term::StyleMarkModified, 2}}));
  EXPECT_EQ(f.At(29, 0).Style, term::StyleScrollTrack);
  EXPECT_EQ(f.At(g, 9).Ch, U'\u2584');
  EXPECT_EQ(f.pane->hscrollbar.TotalCols, 50);
  EXPECT_EQ(f.pane->CursorY, 3 - 95);
  f.pane->Viewport->TopLine = 0;
  f.pane->Viewport->LeftCol = 1;
  f.Draw();
  EXPECT_EQ(f.pane->CursorY, 3);
  EXPECT_EQ(f.pane->CursorX, g + 1);
  // The rows drawn are what hit-testing reads.
  EXPECT_EQ(f.pane->rowAt(2).bufLine, 2);
}

TEST(PaneRender, TheWidestLineCountsTabsThatOutgrowTheirBytes) {
  // Lines no longer in bytes than the widest so far are skipped unless they hold a tab.
  Frame f("abcdefgh\nab\n\t\t\t\nxy", 40, 6);
  f.Draw();
  f.Draw();  // measured over the rows of the last frame
  EXPECT_EQ(f.pane->maxWidthSeen, 12);
  f.pane->TabSize = 2;
  f.pane->maxWidthSeen = 0;
  f.Draw();
  EXPECT_EQ(f.pane->maxWidthSeen, 8);
}

TEST(PaneRender, WrappedRowsAndTheirCursor) {
  Frame f("abcdefghij\nxy", 9, 4);  // gutter 1, text 8 − margin 2 = 6 wide
  f.pane->WordWrap = true;
  *f.pane->Cursor = {0, 8};
  f.Draw();
  const int64_t g = f.pane->GutterWidth();
  EXPECT_EQ(f.pane->Viewport->Width, 6);
  EXPECT_EQ(f.Row(0, g, g + 6), U"abcdef");
  EXPECT_EQ(f.Row(1, g, g + 6), U"ghij  ");
  EXPECT_EQ(f.Row(2, g, g + 2), U"xy");
  EXPECT_EQ(f.pane->CursorY, 1);
  EXPECT_EQ(f.pane->CursorX, g + 2);
  EXPECT_EQ(f.pane->embeddedTextWidth(9), 6);
}

TEST(PaneRender, ResizingAWrappedPaneKeepsTheCursorVisible) {
  Frame f(std::string(400, 'a') + "\nb", 60, 4);
  f.pane->WordWrap = true;
  f.pane->WordWrapColumn = 40;
  *f.pane->Cursor = {0, 150};
  f.pane->scrollViewportTo(0, 150);
  f.Draw();
  f.w = 12;
  f.grid = NewCellGrid(12, 4);
  f.Draw();
  const int64_t top = f.pane->topRow();
  const int64_t row = f.pane->rowLayout(f.pane->Viewport->Width).rowOf(0, 150).first;
  EXPECT_GE(row, top);
  EXPECT_LT(row, top + f.pane->Viewport->Height);
}

TEST(PaneRender, AnOverlaysSideSyntaxComesBeforeTheDocumentsOwn) {
  Frame f("abc\nxyz", 20, 2);
  auto own = std::make_shared<FakeHighlighter>();
  own->spans[0] = {{0, 3, 30}};
  own->spans[1] = {{0, 3, 30}};
  f.pane->Highlighter = own;
  auto side = std::make_shared<FakeHighlighter>();
  side->spans[0] = {{0, 3, 41}};
  auto o = std::make_shared<DiffOverlay>();
  o->Nums = {1, 0};
  o->NewSide = {true, true};
  o->Syntax = std::make_shared<diffSyntax>();
  o->Syntax->newSide.path = "a.c";
  o->Syntax->newSide.lines.push_back("abc");
  o->Syntax->New = [side](const std::string&, PaneHighlighter*, PaneHighlighter*) { return side; };
  f.pane->SetDiffOverlay(o);
  f.Draw();
  const int64_t g = f.pane->GutterWidth();
  EXPECT_EQ(f.At(g, 0).Style, 41);  // the side's line is the drawn text
  EXPECT_EQ(f.At(g, 1).Style, 30);  // no side line: the document's highlighter
}

}  // namespace
}  // namespace zuv::ui

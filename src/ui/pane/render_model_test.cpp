// The pane's drawn text against a plain reference that looks every fact of every cell
// up from scratch: syntax spans from the first, bracket colours by binary search, each
// search hit, selection and caret in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "core/buffer/utf8.h"
#include "textwidth/textwidth.h"
#include "ui/pane/columns.h"
#include "ui/pane/editor_pane.h"
#include "ui/pane/span_walk.h"
#include "ui/pane/testing_pane.h"
#include "ui/surface/surface.h"

namespace zuv::ui {
namespace {

// Stands in for a real highlighter with a fixed list of spans per line, so the pane and the
// reference start from the same spans. A line without an entry has none.
class spanTable : public PaneHighlighter {
 public:
  void SyncBuffer(const buffer::Buffer&) override {}
  std::vector<SyntaxSpan> HighlightLineAt(const buffer::LineList&, int64_t line) override {
    auto it = spans.find(line);
    return it == spans.end() ? std::vector<SyntaxSpan>{} : it->second;
  }
  std::map<int64_t, std::vector<SyntaxSpan>> spans;
};

// Spans are half-open and tried in list order, not by position: with {3, 9} listed before {0, 5},
// column 4 takes the style of {3, 9}. An empty or inverted span holds no column, and 0 means that
// no span does.
term::Style firstSpanStyle(const std::vector<SyntaxSpan>& spans, int64_t c) {
  for (const SyntaxSpan& sp : spans)
    if (sp.Start <= c && c < sp.End) return sp.Style;
  return 0;
}

// One row laid out as cells, the first span holding a column giving its style.
std::vector<screenCell> referenceLayout(std::string_view seg, const std::vector<SyntaxSpan>& spans, bool folded,
                                        int64_t firstCol, int64_t tab, int64_t left, int64_t width) {
  // Cells the text never reaches keep the default bufCol of −1, which is how later steps tell
  // blanks from characters.
  std::vector<screenCell> out(static_cast<size_t>(width));
  // p counts display columns from the start of the segment, not of the view. Characters left of
  // the view are still walked, so tab stops and columns stay right, but they get a null cell and
  // are not stored.
  auto at = [&](int64_t p) -> screenCell* {
    const int64_t x = p - left;
    return x >= 0 && x < width ? &out[static_cast<size_t>(x)] : nullptr;
  };
  int64_t p = 0, c = firstCol;
  for (size_t i = 0; i < seg.size() && p - left < width;) {
    int len = 1;
    const char32_t r = buffer::DecodeAt(seg, i, &len);
    const term::Style style = firstSpanStyle(spans, c);
    const auto byteCol = static_cast<int64_t>(i);
    if (r == U'\t') {
      // A tab runs to the next multiple of tab: with tab 4, one at column 1 fills 1 to 3 and one
      // at column 4 fills 4 to 7. All its cells carry the same character column and byte offset.
      for (const int64_t next = (p / tab + 1) * tab; p < next; ++p)
        if (screenCell* cell = at(p)) *cell = {U' ', style, c, byteCol, len, 1};
    } else {
      // The replacement character is measured in place of the raw byte. Any width up to 1 counts
      // as one cell, so a control character such as \x01 still takes a column.
      const char32_t ch = buffer::IsRawByte(r) ? U'\uFFFD' : r;
      const int64_t w = textwidth::Rune(ch) > 1 ? 2 : 1;
      // A wide character on the last column has no room for its second half, so it becomes a blank
      // of width 0 that keeps its column and byte length; selections and hits still apply to it.
      // One cut by the left edge leaves its visible half a default blank.
      if (screenCell* cell = at(p)) *cell = {w == 2 && p - left == width - 1 ? U' ' : ch, style, c, byteCol, len,
                                             w == 2 && p - left == width - 1 ? 0 : w};
      p += w;
    }
    // i moves by bytes and c by characters; spans, hits and carets are matched against c, not
    // against byte offsets.
    i += static_cast<size_t>(len);
    ++c;
  }
  // The marker follows the text directly and takes the next two character columns, so a caret or
  // selection past the line's end can fall on it. Its byte length is 0, which keeps it out of the
  // rules for real characters. If the text already filled the row, both cells fall outside and are
  // dropped.
  if (folded) {
    for (char32_t m : {U' ', U'\u22EF'}) {
      if (screenCell* cell = at(p)) *cell = {m, term::StyleLineNumber, c, 0, 0, 1};
      ++p;
      ++c;
    }
  }
  return out;
}

// The text cells of row y as the pane must draw them; a wide character's second half
// holds no character.
std::vector<term::Cell> referenceRow(EditorPaneWidget& p, const std::vector<SyntaxSpan>& spans, int64_t y,
                                     const term::Cell& fill) {
  // The choice of rows comes from the pane's own map, so the pane must have rendered first; only
  // the contents of each row are checked here.
  const editorRow row = p.rowMap[static_cast<size_t>(y)];
  const int64_t line = row.bufLine;
  const int64_t fw = p.Viewport->Width;
  const int64_t tab = p.tabSize();
  const std::string_view text = p.Buf->Lines()[static_cast<size_t>(line)].view();
  std::string_view seg = text;
  int64_t left = p.Viewport->LeftCol, firstCol = 0;
  if (p.WordWrap) {
    // Wrapped rows are bounded by character columns, which must be turned into byte offsets before
    // slicing. A nextCol of 0 marks the last row of a line, which runs to the end of the text.
    const size_t from = buffer::ByteOffset(text, row.startCol);
    const size_t to = row.nextCol > 0 ? buffer::ByteOffset(text, row.nextCol) : text.size();
    seg = text.substr(from, to - from);
    left = 0;
    firstCol = row.startCol;
  }
  const bool firstRow = row.startCol == 0;
  const bool folded = !p.WordWrap && firstRow && p.Folds && p.Folds->IsCollapsed(static_cast<int>(line)) &&
                      p.Folds->FoldAt(static_cast<int>(line));
  const std::vector<screenCell> cells = referenceLayout(seg, spans, folded, firstCol, tab, left, fw);

  const bool multi = p.Multi && p.Multi->IsMulti();
  const auto [matchLine, matchCol, showMatch] =
      p.Passive ? std::tuple<int64_t, int64_t, bool>{0, 0, false} : p.findMatchingBracket();
  // This table is the pane's own, so the colours themselves are not recomputed; what is checked is
  // which cell gets which entry. A line past its end simply has no colours.
  const std::vector<bracketColorEntry>* colors =
      p.BracketPairColorization && line < static_cast<int64_t>(p.bracketColors.colors.size())
          ? &p.bracketColors.colors[static_cast<size_t>(line)]
          : nullptr;
  // Every hit is looked at, so the pane's index by line is checked too.
  std::vector<int64_t> hits;
  // Indices are gathered in list order, which decides the winner when hits overlap, even if the
  // list is not sorted by position.
  for (size_t i = 0; i < p.SearchMatches.size(); ++i)
    if (p.SearchMatches[i].Line == line) hits.push_back(static_cast<int64_t>(i));
  const std::vector<ColSpan>* colSpans = nullptr;
  if (p.DiffOverlay)
    if (auto it = p.DiffOverlay->Spans.find(line); it != p.DiffOverlay->Spans.end()) colSpans = &it->second;
  const auto [forcedStyle, forced, forcedRow] = p.diffLineFg(line);
  const term::Style lineBg = p.diffLineBg(line);
  bool onCursorLine = !p.Passive && line == p.Cursor->Line;
  if (multi && !p.Passive)
    for (const auto& c : p.Multi->Cursors) onCursorLine = onCursorLine || c.Line == line;
  const bool blankLine = text.find_first_not_of(" \t") == std::string_view::npos;
  int64_t guideW = 0, leadChars = 0, rowStartX = 0;
  if (p.IndentGuides) {
    // A new cache for each row makes the measure start over, so a wrong answer kept in the pane's
    // cache would show up as a difference.
    std::vector<guideSpan> cache;
    guideW = blankLine ? indentGuideBlankWidth(p.Buf->Lines(), tab, line, cache) : leadingWhitespaceWidth(text, tab);
    // Leading spaces and tabs are one byte each, so this byte count is also the number of
    // character columns they take.
    leadChars = blankLine ? 0 : static_cast<int64_t>(leadingWhitespace(text).size());
    // Display column of the row's first cell within the whole line. Guides are placed from it, so
    // they stay on the same tab stops when the view scrolls or the line wraps.
    rowStartX = p.WordWrap ? bufColToVisualCol(text, row.startCol, tab) : p.Viewport->LeftCol;
  }

  std::vector<term::Cell> out(static_cast<size_t>(fw), fill);
  for (int64_t x = 0; x < fw; ++x) {
    const screenCell& sc = cells[static_cast<size_t>(x)];
    // The cell after a wide character must be wholly empty: no style, background or underline,
    // even inside a selection or on the current line.
    if (x > 0 && cells[static_cast<size_t>(x - 1)].width == 2) {
      out[static_cast<size_t>(x)] = term::Cell{};
      continue;
    }
    const int64_t col = sc.bufCol;
    // From here the foreground goes from weakest to strongest, each step replacing the one before:
    // syntax, forced diff style, bracket colour, search hit, caret. Moving a step changes which
    // one wins.
    term::Style style = sc.style;
    if (forced && (forcedRow || sc.byteLen > 0)) style = forcedStyle;
    term::Style bg = 0;
    bool hidden = false, cursorCell = false, searchHit = false, selected = false;
    if (colors && col >= 0) {
      // The search needs entries sorted by column, and lower_bound may stop at a later one, so the
      // column is compared again before its style is used.
      auto e = std::lower_bound(colors->begin(), colors->end(), col,
                                [](const bracketColorEntry& a, int64_t c) { return a.col < c; });
      if (e != colors->end() && e->col == col) style = e->style;
    }
    if (col >= 0) {
      // The first listed hit wins and the loop stops there, so an active hit listed after another
      // that covers the same column does not show as active. A hit of length 0 covers nothing.
      for (int64_t idx : hits) {
        const FindMatch& m = p.SearchMatches[static_cast<size_t>(idx)];
        if (m.Col <= col && col < m.Col + m.Len) {
          style = idx == p.SearchActive ? term::StyleSearchActive : term::StyleSearchMatch;
          searchHit = true;
          break;
        }
      }
    }
    // With several carets each has its own selection, ending at that caret, and the pane's single
    // selection is not consulted.
    if (multi) {
      for (const auto& c : p.Multi->Cursors)
        selected = selected || (c.Sel.Active && c.Sel.Contains(static_cast<int>(line), static_cast<int>(col), c.Line, c.Col));
    } else if (p.Selection && p.Selection->Active) {
      selected = p.Selection->Contains(static_cast<int>(line), static_cast<int>(col), p.Cursor->Line, p.Cursor->Col);
    }
    if (selected) bg = term::StyleSelection;
    if (!selected && !searchHit && onCursorLine) bg = term::StyleActiveLine;
    // A diff background replaces the current-line one but yields to selections and hits. The
    // hidden and cursor-cell styles act only on cells that hold a character; any other style
    // colours the whole row, blanks included.
    if (lineBg != 0 && !selected && !searchHit && (bg == 0 || bg == term::StyleActiveLine)) {
      if (lineBg == term::StyleHidden) {
        if (sc.byteLen > 0) hidden = true;
      } else if (lineBg != term::StyleCursorCell || sc.byteLen > 0) {
        bg = lineBg;
      }
    }
    if (colSpans && sc.byteLen > 0 && !selected && !searchHit) {
      const ColSpan* last = nullptr;  // the last listed span holding the column wins
      for (const ColSpan& cs : *colSpans)
        if (cs.Start <= col && col < cs.End) last = &cs;
      // A span of style 0 leaves the line's background as it was, a hidden one hides the text, and
      // any other sets its own background and shows text the line had hidden. With {0, 5, 43} then
      // {2, 4, hidden}, column 1 gets 43 and column 3 is hidden.
      if (last && last->Style == term::StyleHidden) hidden = true;
      if (last && last->Style != 0 && last->Style != term::StyleHidden) {
        bg = last->Style;
        hidden = false;
      }
    }
    // Placed after selection and diff backgrounds, so a matched bracket shows through both. Only a
    // caret of a multi-cursor set, handled next, overrides it.
    if (showMatch && col >= 0 &&
        ((line == p.Cursor->Line && col == p.Cursor->Col) || (line == matchLine && col == matchCol)))
      bg = term::StyleBracketMatch;
    // The caret drops any background set so far, so the cell is drawn by reversal alone.
    if (multi && col >= 0) {
      for (const auto& c : p.Multi->Cursors)
        if (c.Line == line && c.Col == col) {
          style = term::StyleCursorCell;
          bg = 0;
          cursorCell = true;
        }
    }
    term::Cell cell;
    cell.Ch = sc.ch;
    cell.Style = style;
    if (p.diagByLine.count(line)) cell.UlStyle = p.diagStyleAt(line, col);
    // A cursor-cell background and a caret both reverse the cell.
    cell.BgStyle = bg == term::StyleCursorCell ? 0 : bg;
    cell.Attrs = static_cast<term::CellAttr>((bg == term::StyleCursorCell || cursorCell ? term::AttrReverse : 0) |
                                             (hidden ? term::AttrHidden : 0));
    // Guides come last because they replace both character and foreground, while the background
    // and underline stay. Hits and carets are spared. On a blank line any cell qualifies;
    // otherwise only those in the leading whitespace do.
    if (p.IndentGuides && !searchHit && style != term::StyleCursorCell &&
        (blankLine || (col >= 0 && col < leadChars))) {
      const int64_t v = rowStartX + x;
      // With a guide width of 8 and tab 4 the guides stand at display columns 0 and 4, not at 8,
      // where the text begins. Scrolled by 3, the second one lands on x 1.
      if (v < guideW && v % tab == 0) {
        cell.Ch = U'\u2502';
        cell.Style = term::StyleIndentGuide;
      }
    }
    out[static_cast<size_t>(x)] = cell;
  }
  return out;
}

// The pieces mix one- and two-cell characters, tabs, brackets, a control character and a lone
// \xE9. No piece starts with a continuation byte, so that \xE9 always stays an invalid byte.
std::string randomLine(std::mt19937& rng) {
  static const char* const pieces[] = {"a", "b", "x", " ", " ", "\t", "(", ")", "[", "]", "{", "}",
                                       "\xE4\xB8\xAD", "\xC3\xA9", "\xE9", "\x01", "ab", "yy"};
  std::string s;
  if (rng() % 3 == 0) s.append(rng() % 9, ' ');
  // A blank line may still hold the spaces added above, so both empty and whitespace-only lines
  // occur.
  if (rng() % 8 == 0) return s;  // blank
  const size_t n = rng() % 40;
  for (size_t i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
  return s;
}

// Mostly what a highlighter gives (in order, apart), sometimes overlapping, empty,
// inverted or out of order.
std::vector<SyntaxSpan> randomSpans(std::mt19937& rng, int64_t cols) {
  std::vector<SyntaxSpan> out;
  const int kind = static_cast<int>(rng() % 4);
  int64_t at = 0;
  const size_t n = rng() % 12;
  for (size_t i = 0; i < n; ++i) {
    // Styles run from 20 to 29, so a span's style is never mistaken for the 0 of an uncovered
    // column.
    const auto style = static_cast<term::Style>(20 + rng() % 10);
    if (kind == 0) {
      const int64_t a = static_cast<int64_t>(rng() % static_cast<uint64_t>(cols + 3));
      // Lengths run from −1 to 5, which gives the inverted and empty spans; the starts are
      // unordered and may lie up to two columns past cols.
      out.push_back({a, a + static_cast<int64_t>(rng() % 7) - 1, style});
    } else {
      at += static_cast<int64_t>(rng() % 4);
      const int64_t len = static_cast<int64_t>(rng() % 6);
      out.push_back({at, at + len, style});
      at += len;
    }
  }
  return out;
}

TEST(PaneRenderModel, CellsMatchAReferenceThatLooksEveryFactUpPerCell) {
  // The seed is fixed, so the round number in a failure message is enough to reproduce it. Adding
  // or moving a draw changes every case after it.
  std::mt19937 rng(75);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (int i = static_cast<int>(rng() % 30); i >= 0; --i) text += randomLine(rng) + (i ? "\n" : "");
    auto pane = testing::NewTextPane(text);
    auto& p = *pane;
    const int nLines = static_cast<int>(p.Buf->LineCount());
    p.Folds = std::make_shared<fold::State>();
    p.Folds->SetRanges(fold::ComputeIndentRanges(p.Buf->Lines()));
    const auto lines = p.Buf->Lines().Strings();
    const auto pick = [&](uint64_t n) { return static_cast<int>(rng() % n); };
    // Gives 0 to two past the line's byte length, so carets, selections and hits also land beyond
    // the text, more often on lines with multibyte characters.
    const auto colOn = [&](int l) { return pick(static_cast<uint64_t>(lines[static_cast<size_t>(l)].size()) + 3); };

    auto hl = std::make_shared<spanTable>();
    for (int l = 0; l < nLines; ++l) hl->spans[l] = randomSpans(rng, static_cast<int64_t>(lines[static_cast<size_t>(l)].size()));
    p.Highlighter = hl;
    p.IndentGuides = pick(2) == 0;
    p.WordWrap = pick(4) == 0;
    p.TabSize = pick(3) == 0 ? 2 : 4;
    p.Passive = pick(6) == 0;
    p.LineNumbers = pick(2) == 0;
    p.BracketPairColorization = pick(2) == 0;
    p.BracketColorStyles = {78, 79, 80};
    const int cl = pick(static_cast<uint64_t>(nLines));
    *p.Cursor = {cl, colOn(cl)};
    if (pick(2) == 0) {
      const int al = pick(static_cast<uint64_t>(nLines));
      p.Selection->Start(al, colOn(al));
    }
    if (pick(3) == 0) {
      p.ensureMulti();
      // Carets share lines; the primary one takes the pane's caret when drawn, which
      // may leave the list out of order.
      for (int k = pick(5); k >= 0; --k) {
        const int l = pick(2) == 0 ? cl : pick(static_cast<uint64_t>(nLines));
        p.Multi->Add(l, colOn(l));
      }
      if (pick(2) == 0) *p.Cursor = {cl, colOn(cl)};
      for (auto& c : p.Multi->Cursors)
        if (pick(3) == 0) {
          const int al = pick(static_cast<uint64_t>(nLines));
          c.Sel.Start(al, colOn(al));
        }
    }
    for (int k = pick(12); k > 0; --k) {
      const int l = pick(static_cast<uint64_t>(nLines));
      p.SearchMatches.push_back({l, colOn(l), pick(5)});
    }
    // Only half the rounds sort the hits, so the pane has to handle lists in either order.
    if (pick(2) == 0) std::sort(p.SearchMatches.edit().begin(), p.SearchMatches.edit().end(), [](const FindMatch& a, const FindMatch& b) {
      return std::tie(a.Line, a.Col) < std::tie(b.Line, b.Col);
    });
    p.SearchActive = pick(4);
    // Must run after the list has its final order, because a hit is known by its position in it,
    // as SearchActive is too.
    p.buildSearchIndex();
    for (int k = pick(3); k > 0; --k) {
      const int l = pick(static_cast<uint64_t>(nLines));
      p.Diagnostics.push_back({l, colOn(l), l + pick(2), colOn(l), DiagnosticSeverity::Warning, 0, "d", "", ""});
    }
    p.buildDiagIndex();
    if (pick(4) == 0) {
      auto o = std::make_shared<DiffOverlay>();
      const term::Style backs[] = {term::StyleHidden, term::StyleCursorCell, 42};
      const term::Style spanStyles[] = {0, term::StyleHidden, 43};
      for (int k = pick(4); k > 0; --k) o->LineBg[pick(static_cast<uint64_t>(nLines))] = backs[pick(3)];
      for (int k = pick(4); k > 0; --k) {
        const int l = pick(static_cast<uint64_t>(nLines));
        const int64_t a = colOn(l);
        // Lines can repeat, so spans pile up and overlap, which exercises the rule that the last
        // one wins; a draw of 0 for the length gives an empty span.
        o->Spans[l].push_back({a, a + pick(6), spanStyles[pick(3)]});
      }
      p.SetDiffOverlay(o);
    }
    // Folding comes after carets, hits and diagnostics are placed, so some of them may sit on
    // lines that are now hidden.
    if (pick(3) == 0 && !p.Folds->Ranges().empty()) p.Folds->Toggle(p.Folds->Ranges()[0].StartLine);

    const int64_t w = 12 + pick(40), h = 3 + pick(12);
    CellGrid grid = NewCellGrid(w, h);
    term::Cell fill;
    // No generated line contains a capital X, so a text cell the pane fails to write cannot match
    // the reference.
    fill.Ch = U'X';
    for (int pass = 0; pass < 2; ++pass) {
      // The second pass scrolls sideways: rows left of the view and straddling it.
      if (pass == 1) p.Viewport->LeftCol = pick(12);
      for (auto& r : grid) std::fill(r.begin(), r.end(), fill);
      RenderSurface s(&grid, {0, 0, w, h});
      p.Render(s);
      const int64_t g = std::min<int64_t>(p.GutterWidth(), w);
      for (int64_t y = 0; y < p.Viewport->Height && y < static_cast<int64_t>(p.rowMap.size()); ++y) {
        const editorRow& row = p.rowMap[static_cast<size_t>(y)];
        // Phantom rows and rows past the document's end show no buffer line, so the reference has
        // nothing to compare them with.
        if (row.phantom >= 0 || row.bufLine < 0 || row.bufLine >= nLines) continue;
        const std::vector<term::Cell> want = referenceRow(p, hl->spans[row.bufLine], y, fill);
        for (int64_t x = 0; x < p.Viewport->Width; ++x)
          ASSERT_EQ(grid[static_cast<size_t>(y)][static_cast<size_t>(g + x)], want[static_cast<size_t>(x)])
              << "round " << round << " pass " << pass << " row " << y << " x " << x << " line '"
              << lines[static_cast<size_t>(row.bufLine)] << "'";
      }
    }
  }
}

TEST(PaneRenderModel, ASpanWalkFindsTheFirstSpanHoldingEachColumn) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const std::vector<SyntaxSpan> spans = randomSpans(rng, 30);
    spanWalk walk(spans);
    // Columns never go back, but steps of 0 to 2 repeat and skip some. Starting at −1 and running
    // past the 30 columns used for the spans covers queries before the first span and after the
    // last.
    for (int64_t col = -1; col < 45; col += static_cast<int64_t>(rng() % 3)) {
      const SyntaxSpan* got = walk.at(col);
      const SyntaxSpan* want = nullptr;
      for (const SyntaxSpan& sp : spans)
        if (sp.Start <= col && col < sp.End) {
          want = &sp;
          break;
        }
      // Pointers are compared, not contents, so the walk must return the very element of the
      // caller's list, or null when no span holds the column.
      ASSERT_EQ(got, want) << "round " << round << " col " << col;
    }
  }
}

}  // namespace
}  // namespace zuv::ui

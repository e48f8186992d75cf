// Drawing one frame of the pane: frame preparation (sizes, scrollbars, top row), then
// every row's gutter and styled text, then the scrollbars and the cursor's cell.
#include <algorithm>
#include <limits>

#include "core/buffer/utf8.h"
#include "icons/icons.h"
#include "textwidth/textwidth.h"
#include "ui/pane/columns.h"
#include "ui/pane/editor_pane.h"
#include "ui/pane/span_walk.h"
#include "ui/surface/runs.h"

namespace zuv::ui {

namespace {

constexpr char32_t kGuide = U'\u2502';
constexpr char32_t kFoldedMarker = U'\u22EF';
constexpr char32_t kChangeBar = U'\u258E';
constexpr char32_t kDeletedBelow = U'\u2304';
constexpr int64_t kGuideSearch = 512;
constexpr int64_t kMaxColoredLines = 10000;

bool isBlankLine(std::string_view t) { return t.find_first_not_of(" \t") == std::string_view::npos; }

// What a row's text cells are decided from, worked out once per row. The column
// lookups move forward only: the columns of a row's text cells never decrease.
struct rowFacts {
  int64_t line = 0;
  term::Style forcedStyle = 0;
  bool forced = false;
  bool forcedRow = false;
  term::Style lineBg = 0;
  bool onCursorLine = false;
  bool blankSelected = false;  // whether cells without a column are selected
  const std::vector<ColSpan>* colSpans = nullptr;
  const bracketColorEntry* color = nullptr;
  const bracketColorEntry* colorEnd = nullptr;
  spanWalk hits;
  spanWalk selected;
  const int64_t* caret = nullptr;  // the columns of the carets on the line, in order
  const int64_t* caretEnd = nullptr;
  int64_t matchA = -1;  // the matched brackets' columns on the line, −1 for none
  int64_t matchB = -1;
  bool hasDiag = false;
  // None of the above touches the row: a text cell is its character in its syntax
  // style, on the current line's background or none.
  bool plain = false;
};

// One text cell: syntax, bracket colour, search hit, selection, current line, diff
// backgrounds, bracket match, carets and the diagnostic underline, in that order of
// precedence as the later ones overrule.
term::Cell decideCell(const EditorPaneWidget& p, rowFacts& f, const screenCell& sc, bool& searchHit) {
  const int64_t col = sc.bufCol;
  term::Style style = sc.style;
  if (f.forced && (f.forcedRow || sc.byteLen > 0)) style = f.forcedStyle;
  term::Style bg = 0;
  bool hidden = false;
  bool cursorCell = false;
  bool selected = f.blankSelected;
  searchHit = false;
  if (col >= 0) {
    while (f.color != f.colorEnd && f.color->col < col) ++f.color;
    if (f.color != f.colorEnd && f.color->col == col) style = f.color->style;
    if (const SyntaxSpan* hit = f.hits.at(col)) {
      style = hit->Style;
      searchHit = true;
    }
    selected = f.selected.at(col) != nullptr;
  }
  if (selected) bg = term::StyleSelection;
  if (!selected && !searchHit && f.onCursorLine) bg = term::StyleActiveLine;
  // The diff line's background (a hiding one marks text cells instead).
  if (f.lineBg != 0 && !selected && !searchHit && (bg == 0 || bg == term::StyleActiveLine)) {
    if (f.lineBg == term::StyleHidden) {
      if (sc.byteLen > 0) hidden = true;
    } else if (f.lineBg != term::StyleCursorCell || sc.byteLen > 0) {
      bg = f.lineBg;
    }
  }
  if (f.colSpans && sc.byteLen > 0 && !selected && !searchHit) {
    for (auto it = f.colSpans->rbegin(); it != f.colSpans->rend(); ++it) {
      if (it->Start <= col && col < it->End) {
        if (it->Style == term::StyleHidden) {
          hidden = true;
        } else if (it->Style != 0) {
          bg = it->Style;
          hidden = false;
        }
        break;
      }
    }
  }
  if (col >= 0 && (col == f.matchA || col == f.matchB)) bg = term::StyleBracketMatch;
  if (col >= 0) {
    while (f.caret != f.caretEnd && *f.caret < col) ++f.caret;
    if (f.caret != f.caretEnd && *f.caret == col) {
      style = term::StyleCursorCell;
      bg = 0;
      cursorCell = true;
    }
  }
  term::Cell cell = CellOf(sc.ch, style);
  if (f.hasDiag) cell.UlStyle = p.diagStyleAt(f.line, col);
  if (bg == term::StyleCursorCell) {
    cell.Attrs |= term::AttrReverse;
  } else {
    cell.BgStyle = bg;
  }
  if (hidden) cell.Attrs |= term::AttrHidden;
  // Reverse whatever the cursor slot holds.
  if (cursorCell) cell.Attrs |= term::AttrReverse;
  return cell;
}

}  // namespace

int64_t leadingWhitespaceWidth(std::string_view text, int64_t tab) {
  int64_t w = 0;
  for (char c : text) {
    if (c == ' ') {
      ++w;
    } else if (c == '\t') {
      w = (w / tab + 1) * tab;
    } else {
      break;
    }
  }
  return w;
}

int64_t indentGuideBlankWidth(const buffer::LineList& lines, int64_t tab, int64_t l, std::vector<guideSpan>& cache) {
  for (const guideSpan& s : cache)
    if (s.start <= l && l <= s.end) return s.width;
  const auto n = static_cast<int64_t>(lines.size());
  int64_t up = -1, down = -1;  // the non-blank neighbours found
  for (int64_t i = l - 1; i >= 0 && i >= l - kGuideSearch; --i) {
    if (!isBlankLine(lines[static_cast<size_t>(i)].view())) {
      up = i;
      break;
    }
  }
  for (int64_t i = l + 1; i < n && i <= l + kGuideSearch; ++i) {
    if (!isBlankLine(lines[static_cast<size_t>(i)].view())) {
      down = i;
      break;
    }
  }
  const int64_t upW = up >= 0 ? leadingWhitespaceWidth(lines[static_cast<size_t>(up)].view(), tab) : 0;
  const int64_t downW = down >= 0 ? leadingWhitespaceWidth(lines[static_cast<size_t>(down)].view(), tab) : 0;
  int64_t result = 0;
  if (up >= 0 && down >= 0) {
    result = std::max(upW, downW);
  } else if (up >= 0) {
    result = upW;
  } else if (down >= 0) {
    result = downW;
  }
  // The run between the neighbours (or from l where one was not found): each line sees
  // a neighbour only within the search distance.
  const int64_t runStart = up >= 0 ? up + 1 : l;
  const int64_t runEnd = down >= 0 ? down - 1 : l;
  if (up >= 0 && down >= 0) {
    // Lines near both: the larger; near only the upper or only the lower: that one.
    const int64_t bothFrom = std::max(runStart, down - kGuideSearch);
    const int64_t bothTo = std::min(runEnd, up + kGuideSearch);
    if (bothFrom <= bothTo) cache.push_back({bothFrom, bothTo, std::max(upW, downW)});
    if (runStart < bothFrom) cache.push_back({runStart, std::min(bothFrom - 1, runEnd), upW});
    if (bothTo < runEnd) cache.push_back({std::max(bothTo + 1, runStart), runEnd, downW});
  } else {
    cache.push_back({runStart, runEnd, result});
  }
  return result;
}

int64_t EditorPaneWidget::wrapWidth(int64_t t) const {
  if (!WordWrap) return t;
  int64_t w = t;
  if (!NoWrapMargin && t > 4) {
    if (GutterStyle == "minimal") {
      w -= 1;
    } else if (GutterStyle == "extended") {
      w -= 3;
    } else {
      w -= 2;
    }
  }
  if (wrapCols > 0) w = std::min(w, wrapCols);
  if (WordWrapColumn > 0) w = std::min(w, WordWrapColumn);
  return w;
}

int64_t EditorPaneWidget::embeddedTextWidth(int64_t w) const {
  return wrapWidth(std::max<int64_t>(w - GutterWidth(), 1));
}

term::Style EditorPaneWidget::diagStyleAt(int64_t line, int64_t col) const {
  auto it = diagByLine.find(line);
  if (it == diagByLine.end()) return 0;
  for (int64_t i : it->second) {
    if (i < 0 || i >= static_cast<int64_t>(Diagnostics.size())) continue;
    const Diagnostic& d = Diagnostics[static_cast<size_t>(i)];
    if (line == d.StartLine && col < d.StartCol) continue;
    if (line == d.EndLine && col >= d.EndCol) continue;
    if (d.Style != 0) return d.Style;
    switch (d.Severity) {
      case DiagnosticSeverity::Warning:
        return term::StyleDiagWarning;
      case DiagnosticSeverity::Information:
        return term::StyleDiagInfo;
      case DiagnosticSeverity::Hint:
        return term::StyleDiagHint;
      default:
        return term::StyleDiagError;
    }
  }
  return 0;
}

void EditorPaneWidget::drawGutterNumber(widgets::Surface& s, int64_t y, int64_t g, int64_t num,
                                        const term::Cell& tmpl) const {
  int64_t lead = 1, reserve = 3, trail = 2;
  if (GutterStyle == "minimal") {
    lead = 0, reserve = 1, trail = 1;
  } else if (GutterStyle == "extended") {
    lead = 2, reserve = 5, trail = 3;
  }
  char digits[24];
  int64_t nd = 0;
  for (int64_t k = num; k > 0; k /= 10) digits[nd++] = static_cast<char>('0' + k % 10);
  // The spaces, the digits and the trailing spaces go out as one run (in pieces of 32
  // on a gutter wider than that).
  constexpr int64_t kRun = 32;
  CellRun<kRun> run;
  const int64_t spaces = std::max<int64_t>(g - reserve - nd, 0) + lead;
  const int64_t total = spaces + nd + trail;
  for (int64_t from = 0; from < total; from += kRun) {
    const int64_t n = std::min(kRun, total - from);
    for (int64_t i = 0; i < n; ++i) {
      const int64_t d = from + i - spaces;  // the digit's place in the number
      run.at[i] = tmpl;
      run.at[i].Ch = d >= 0 && d < nd ? static_cast<char32_t>(digits[nd - 1 - d]) : U' ';
    }
    s.SetCells(from, y, run.at, n);
  }
}

std::vector<screenCell>& EditorPaneWidget::renderLineSegmentToScreen(std::string_view seg,
                                                                     const std::vector<SyntaxSpan>& spans,
                                                                     bool folded, int64_t firstCol, int64_t tab,
                                                                     int64_t left, int64_t width,
                                                                     int64_t firstCell) {
  width = std::max<int64_t>(width, 0);
  // Cells from lineScratchEnd on are still blank: only the last row's text is cleared.
  std::fill_n(lineScratch.begin(), std::min(static_cast<size_t>(lineScratchEnd), lineScratch.size()), screenCell{});
  if (static_cast<int64_t>(lineScratch.size()) < width) lineScratch.resize(static_cast<size_t>(width));
  auto at = [&](int64_t p) -> screenCell* {
    const int64_t x = p - left;
    return x >= 0 && x < width ? &lineScratch[static_cast<size_t>(x)] : nullptr;
  };
  spanWalk styles(spans);
  int64_t p = firstCell, c = firstCol;
  for (size_t i = 0; i < seg.size() && p - left < width;) {
    // Left of the view plain bytes only move the position: a long line scrolled to its
    // end is passed over in blocks, without decoding.
    if (p < left && plainByte(seg[i])) {
      const size_t k = plainRun(seg, i, left - p);
      i += k;
      p += static_cast<int64_t>(k);
      c += static_cast<int64_t>(k);
      continue;
    }
    int len = 1;
    const bool plain = plainByte(seg[i]);
    const char32_t r = plain ? static_cast<unsigned char>(seg[i]) : buffer::DecodeAt(seg, i, &len);
    const SyntaxSpan* sp = styles.at(c);
    const term::Style style = sp ? sp->Style : 0;
    const auto byteCol = static_cast<int64_t>(i);
    if (r == U'\t') {
      const int64_t next = (p / tab + 1) * tab;
      for (; p < next; ++p)
        if (screenCell* cell = at(p)) *cell = {U' ', style, c, byteCol, len, 1};
    } else {
      // A stray byte stays in the document; it shows as the replacement character.
      const char32_t ch = buffer::IsRawByte(r) ? U'\uFFFD' : r;
      const int64_t w = !plain && textwidth::Rune(ch) > 1 ? 2 : 1;
      if (screenCell* cell = at(p)) {
        if (w == 2 && p - left == width - 1) {
          *cell = {U' ', style, c, byteCol, len, 0};
        } else {
          *cell = {ch, style, c, byteCol, len, w};
        }
      }
      p += w;
    }
    i += static_cast<size_t>(len);
    ++c;
  }
  if (folded) {
    for (char32_t m : {U' ', kFoldedMarker}) {
      if (screenCell* cell = at(p)) *cell = {m, term::StyleLineNumber, c, 0, 0, 1};
      ++p;
      ++c;
    }
  }
  // Every cell written lies before p.
  lineScratchEnd = std::clamp<int64_t>(p - left, 0, width);
  return lineScratch;
}

void EditorPaneWidget::Render(widgets::Surface& s) {
  const auto [w, h] = s.Size();
  if (!Buf || !Viewport || !Cursor || w <= 0 || h <= 0) {
    s.ClearRect(0, 0, w, h, 0);
    return;
  }
  // 1. In step with the document.
  syncDiffOverlay();
  if (auto hl = Highlighter) hl->SyncBuffer(*Buf);

  // 2–3. Sizes and the horizontal bar.
  const int64_t n = Buf->LineCount();
  const int64_t g = std::min<int64_t>(GutterWidth(), w);
  const int64_t widest = computeMaxLineWidth();
  const int64_t tab = tabSize();
  int64_t t = w - g;
  const bool hbar = !Embedded && !WordWrap && widest > t;
  const int64_t hp = std::max<int64_t>(hbar ? h - 1 : h, 0);

  // 4. A top line inside a collapsed fold moves to the fold's header.
  if (!WordWrap && Folds && Folds->HasCollapsedFolds()) {
    while (auto f = Folds->ContainingFold(static_cast<int>(Viewport->TopLine))) Viewport->TopLine = f->StartLine;
  }

  // 5–8. Text width with or without the vertical bar.
  t = std::max<int64_t>(t, 1);
  rewrapNotes(wrapWidth(t));
  bool vbar = !Embedded && rowLayout(wrapWidth(t)).total() > hp;
  const int64_t fw = std::max<int64_t>(vbar ? wrapWidth(std::max<int64_t>(t - 1, 1)) : wrapWidth(t), 1);
  if (Viewport->Width != fw) {
    wrapGoal = {};
    if (WordWrap && !Embedded && WordWrapColumn > 0 && Viewport->Width > 0) {
      const int64_t oldTop = topRow();
      const int64_t row = rowLayout(Viewport->Width).rowOf(Cursor->Line, Cursor->Col).first;
      if (row >= oldTop && row < oldTop + Viewport->Height) hScrollPending = true;
    }
  }
  Viewport->Width = fw;
  Viewport->Height = hp;
  rewrapNotes(fw);

  // 9. A scroll asked for before the view had a width.
  if (hScrollPending) {
    hScrollPending = false;
    scrollViewportToRange(Cursor->Line, Cursor->Col, Cursor->Col);
  }

  // 10. The layout at the final width.
  ui::rowLayout& layout = rowLayout(fw);
  if (WordWrap) {
    Viewport->LeftCol = 0;
    vbar = !Embedded && layout.total() > hp;
  }

  // 11. The primary entry of the cursor set follows the pane's own caret.
  const bool multi = Multi && Multi->IsMulti();
  if (multi && Multi->Primary >= 0 && Multi->Primary < static_cast<int>(Multi->Cursors.size())) {
    auto& pc = Multi->Cursors[static_cast<size_t>(Multi->Primary)];
    pc.Line = Cursor->Line;
    pc.Col = Cursor->Col;
    if (Selection) pc.Sel = *Selection;
  }

  // 12–13. Bracket match and colours.
  int64_t matchLine = 0, matchCol = 0;
  bool showMatch = false;
  if (!Passive) std::tie(matchLine, matchCol, showMatch) = findMatchingBracket();
  if (Viewport->TopLine < 0) Viewport->TopLine = 0;
  const bool useColors = BracketPairColorization && n <= kMaxColoredLines;
  if (useColors) {
    if (bracketColorDirty) bracketColors.buf = 0;
    bracketColorDirty = false;
    updateBracketColors(bracketColors, *Buf, BracketColorStyles);
  }

  // 14–15. The rows of this frame.
  const int64_t top = Viewport->TopLine;
  int64_t off = topOffset();
  if (off > 0 && off >= layout.maxOffset(top)) {
    topRowOffset = 0;
    off = 0;
  }
  rowMap.clear();
  rowMap = layout.appendRows(std::move(rowMap), top, off, hp);
  rowMapTop = top;
  rowMapOffset = off;
  const int64_t topRowNum = layout.startRow(top) + off;
  const bool linkFrame = beginLinkFrame();
  guideCache.clear();

  // 16. The wrap margin.
  const int64_t textEnd = g + fw;
  const int64_t marginEnd = vbar ? w - 1 : w;
  s.ClearRect(textEnd, 0, marginEnd - textEnd, hp, 0);

  const bool minimal = GutterStyle == "minimal";
  const bool extended = GutterStyle == "extended";
  const buffer::LineList& lines = Buf->Lines();
  std::vector<SyntaxSpan> spans;
  int64_t spansLine = -1;
  std::vector<SyntaxSpan> hitRanges, selRanges;
  std::vector<int64_t> caretCols;

  for (int64_t y = 0; y < hp; ++y) {
    const editorRow row = y < static_cast<int64_t>(rowMap.size()) ? rowMap[static_cast<size_t>(y)]
                                                                   : editorRow{n + y, 0, 0, -1};
    const int64_t line = row.bufLine;
    const bool exists = line >= 0 && line < n;
    const bool firstRow = row.startCol == 0;
    if (row.phantom >= 0) {
      renderPhantomRow(s, y, g, fw, layout, row);
      continue;
    }
    if (DiffOverlay && exists && firstRow) {
      if (auto it = DiffOverlay->Labels.find(line); it != DiffOverlay->Labels.end()) {
        renderGapRow(s, y, g, fw, line, it->second);
        continue;
      }
    }

    // Gutter.
    const bool diffGutter = DiffOverlay && !DiffOverlay->Nums.empty();
    if (g > 0 && diffGutter) {
      renderDiffGutterRow(s, y, g, line, !firstRow);
    } else if (g > 0) {
      const term::Style numStyle =
          (exists && line == Cursor->Line && !Passive) ? term::StyleActiveLine : term::StyleLineNumber;
      term::Style rowStyle = numStyle;
      const diff::LineKind kind =
          DiffOverlay && exists && firstRow ? DiffOverlay->kind(line) : diff::LineKind::Context;
      if (DiffOverlay && (kind == diff::LineKind::Added || kind == diff::LineKind::Removed)) {
        const auto [ns, bg, ss] = renderEditorDiffGutter(s, y, g, LineNumbers ? line + 1 : 0, kind, numStyle);
        (void)ns;
        (void)ss;
        if (bg != 0) rowStyle = bg;
      } else if (LineNumbers && (firstRow || !WordWrap)) {
        drawGutterNumber(s, y, g, exists ? line + 1 : 0, CellOf(U' ', numStyle));
      } else {
        FillCells(s, 0, y, g, CellOf(U' ', numStyle));
      }
      if (!WordWrap && exists && firstRow && Folds) {
        if (auto f = Folds->FoldAt(static_cast<int>(line))) {
          const bool collapsed = Folds->IsCollapsed(f->StartLine);
          if (collapsed || gutterHover) {
            char32_t glyph = collapsed ? FoldChevronCollapsed : FoldChevronExpanded;
            if (glyph == 0) glyph = icons::Rune(collapsed ? "chevron-right" : "chevron-down");
            const int64_t x = minimal ? g - 1 : g - 2;
            if (x >= 0 && glyph != 0) s.SetCell(x, y, CellOf(glyph, numStyle));
          }
        }
      }
      if ((!DiffOverlay || DiffOverlay->annotate) && exists && firstRow &&
          line < static_cast<int64_t>(LineChanges.size())) {
        switch (LineChanges[static_cast<size_t>(line)]) {
          case diff::LineChangeKind::Added:
            s.SetCell(0, y, CellOf(kChangeBar, term::StyleGutterAdded));
            break;
          case diff::LineChangeKind::Modified:
            s.SetCell(0, y, CellOf(kChangeBar, term::StyleGutterModified));
            break;
          case diff::LineChangeKind::Deleted:
            s.SetCell(0, y, CellOf(kDeletedBelow, term::StyleGutterDeleted));
            break;
          default:
            break;
        }
      }
      if (exists && firstRow) {
        if (auto [b, ok] = GetBookmark(line); ok) {
          term::Cell c = CellOf(b.Icon, b.Style);
          c.BgStyle = rowStyle;
          const int64_t x = extended ? 1 : 0;
          if (x < g) s.SetCell(x, y, c);
        }
      }
    }

    if (!exists) {
      s.ClearRect(g, y, fw, 1, 0);
      continue;
    }

    // Text.
    std::string_view text = lines[static_cast<size_t>(line)].view();
    std::string_view seg = text;
    int64_t left = Viewport->LeftCol;
    int64_t firstCol = 0;
    int64_t firstCell = 0;  // the display column where seg starts
    size_t segFrom = 0;     // byte offset of seg in the line
    if (WordWrap) {
      const size_t from = buffer::ByteOffset(text, row.startCol);
      segFrom = from;
      const size_t to = row.nextCol > 0 ? buffer::ByteOffset(text, row.nextCol) : text.size();
      seg = text.substr(from, to - from);
      left = 0;
      firstCol = row.startCol;
    } else if (left > 0) {
      // A long line scrolled far right starts its walk near the view.
      const VisualPos start = seekVisualCol(lines[static_cast<size_t>(line)], left, tab);
      seg = text.substr(start.byte);
      segFrom = start.byte;
      firstCol = start.col;
      firstCell = start.v;
    }
    rowFacts f;
    f.line = line;
    std::tie(f.forcedStyle, f.forced, f.forcedRow) = diffLineFg(line);
    f.lineBg = diffLineBg(line);
    // The rows of one wrapped line share its spans.
    if (f.forced) {
      spans.clear();
      spansLine = -1;
    } else if (line != spansLine) {
      spansLine = line;
      spans.clear();
      bool fromOverlay = false;
      if (DiffOverlay) std::tie(spans, fromOverlay) = DiffOverlay->syntaxAt(line, text);
      if (!fromOverlay) {
        spans.clear();
        if (auto hl = Highlighter) spans = hl->HighlightLineAt(lines, line);
      }
    }
    const bool folded = !WordWrap && firstRow && Folds && Folds->IsCollapsed(static_cast<int>(line)) &&
                        Folds->FoldAt(static_cast<int>(line));
    std::vector<screenCell>& cells =
        renderLineSegmentToScreen(seg, spans, folded, firstCol, tab, left, fw, firstCell);

    // Per-line facts for the cells: what can be decided for the whole row is, and the
    // lookups by column walk forward, as the columns of text cells never decrease along
    // a row.
    if (useColors && line < static_cast<int64_t>(bracketColors.colors.size())) {
      const std::vector<bracketColorEntry>& colors = bracketColors.colors[static_cast<size_t>(line)];
      f.color = colors.data();
      f.colorEnd = colors.data() + colors.size();
    }
    hitRanges.clear();
    if (!SearchMatches.empty()) {
      // Only the hits that reach the columns this row can show: a long line may hold
      // millions.
      const int64_t colsFrom = WordWrap ? row.startCol : firstCol;
      const int64_t colsTo = WordWrap ? (row.nextCol > 0 ? row.nextCol : std::numeric_limits<int64_t>::max())
                                      : firstCol + (left - firstCell) + fw + 1;
      const HitsByLine::Range onLine = searchByLine.Within(SearchMatches, line, colsFrom, colsTo);
      for (size_t k = onLine.From; k < onLine.To; ++k) {
        const int64_t idx = searchByLine.Hit(k);
        const FindMatch& m = SearchMatches[static_cast<size_t>(idx)];
        hitRanges.push_back(
            {m.Col, m.Col + m.Len, idx == SearchActive ? term::StyleSearchActive : term::StyleSearchMatch});
      }
    }
    f.hits = spanWalk(hitRanges);
    selRanges.clear();
    const auto addSelection = [&](const selection::Selection& sel, int cl, int cc) {
      if (!sel.Active) return;
      const auto [from, to] = sel.Range(cl, cc);
      const int l = static_cast<int>(line);
      if (l < from.Line || l > to.Line) return;
      f.blankSelected = f.blankSelected || l < to.Line;
      selRanges.push_back({l == from.Line ? from.Col : 0,
                           l == to.Line ? to.Col : std::numeric_limits<int64_t>::max(), 0});
    };
    caretCols.clear();
    if (multi) {
      for (const auto& c : Multi->Cursors) {
        addSelection(c.Sel, c.Line, c.Col);
        if (c.Line == line) caretCols.push_back(c.Col);
      }
      std::sort(caretCols.begin(), caretCols.end());
    } else if (Selection) {
      addSelection(*Selection, Cursor->Line, Cursor->Col);
    }
    f.selected = spanWalk(selRanges);
    f.caret = caretCols.data();
    f.caretEnd = caretCols.data() + caretCols.size();
    f.onCursorLine = !Passive && (line == Cursor->Line || !caretCols.empty());
    if (DiffOverlay) {
      if (auto it = DiffOverlay->Spans.find(line); it != DiffOverlay->Spans.end()) f.colSpans = &it->second;
    }
    if (showMatch) {
      if (line == Cursor->Line) f.matchA = Cursor->Col;
      if (line == matchLine) f.matchB = matchCol;
    }
    f.hasDiag = diagByLine.count(line) != 0;
    f.plain = !f.forced && f.lineBg == 0 && !f.colSpans && f.color == f.colorEnd && hitRanges.empty() &&
              selRanges.empty() && caretCols.empty() && !(showMatch && (line == Cursor->Line || line == matchLine)) &&
              !f.hasDiag;
    const bool blankLine = isBlankLine(text);
    int64_t guideW = 0;
    int64_t leadChars = 0;
    int64_t rowStartX = 0;
    if (IndentGuides) {
      if (blankLine) {
        guideW = indentGuideBlankWidth(lines, tab, line, guideCache);
      } else {
        guideW = leadingWhitespaceWidth(text, tab);
        leadChars = static_cast<int64_t>(leadingWhitespace(text).size());
      }
      rowStartX = WordWrap ? bufColToVisualCol(text, row.startCol, tab) : Viewport->LeftCol;
    }
    const auto guide = [&](term::Cell& cell, int64_t x, int64_t col, bool searchHit) {
      if (IndentGuides && !searchHit && cell.Style != term::StyleCursorCell &&
          (blankLine || (col >= 0 && col < leadChars))) {
        const int64_t v = rowStartX + x;
        if (v < guideW && v % tab == 0) {
          cell.Ch = kGuide;
          cell.Style = term::StyleIndentGuide;
        }
      }
    };
    // Cells without a column are all alike but for the guides.
    bool noHit = false;
    const term::Cell blank = decideCell(*this, f, screenCell{}, noHit);
    term::Cell plainCell = CellOf(0, 0);
    plainCell.BgStyle = f.onCursorLine ? term::StyleActiveLine : 0;

    // Cells go out in runs; a run ends before the second half of a wide character.
    if (static_cast<int64_t>(rowCells.size()) < fw) rowCells.resize(static_cast<size_t>(fw));
    const int64_t textTo = lineScratchEnd;
    int64_t runFrom = 0;
    bool skipNext = false;
    for (int64_t x = 0; x < textTo; ++x) {
      const screenCell& sc = cells[static_cast<size_t>(x)];
      if (skipNext) {
        // The second half of a wide character: writing it would cut the character.
        skipNext = false;
        s.SetCells(g + runFrom, y, rowCells.data() + runFrom, x - runFrom);
        runFrom = x + 1;
        continue;
      }
      bool searchHit = false;
      // Built in place: a copy from the stack after narrow field writes stalls the load.
      term::Cell& cell = rowCells[static_cast<size_t>(x)];
      if (sc.bufCol >= 0 && f.plain) {
        cell = plainCell;
        cell.Ch = sc.ch;
        cell.Style = sc.style;
      } else if (sc.bufCol >= 0) {
        cell = decideCell(*this, f, sc, searchHit);
      } else {
        cell = blank;
      }
      guide(cell, x, sc.bufCol, searchHit);
      if (linkFrame && sc.byteLen > 0 && sc.width > 0 && !(cell.Attrs & term::AttrHidden)) {
        const auto b = static_cast<int64_t>(segFrom) + sc.byteCol;
        recordLinkCell(g + x, y, line, sc.bufCol, b, b + sc.byteLen, cell, sc.width);
      }
      if (sc.width == 2) skipNext = true;
    }
    // Past the text: the row's blank, with the guides of a blank line.
    std::fill(rowCells.begin() + textTo, rowCells.begin() + fw, blank);
    if (IndentGuides && blankLine)
      for (int64_t x = textTo; x < fw; ++x) guide(rowCells[static_cast<size_t>(x)], x, -1, false);
    if (runFrom < fw) s.SetCells(g + runFrom, y, rowCells.data() + runFrom, fw - runFrom);
  }

  if (linkFrame) renderLinks(s);

  // Scrollbars.
  const widgets::Point origin = s.Origin();
  if (vbar) {
    scrollbar.X = origin.X + w - 1;
    scrollbar.Y = origin.Y;
    scrollbar.Height = hp;
    scrollbar.TotalItems = layout.total() + hp - 1;
    scrollbar.TopItem = topRowNum;
    scrollbar.LegacyGlyphs = LegacyScrollbarGlyphs;
    const bool marks = (DiffOverlay && !DiffOverlay->annotate) ? DiffOverlay->ScrollMarks : ScrollbarGitMarks;
    scrollbar.Marks = marks ? gitScrollMarks(layout) : std::vector<ScrollMark>{};
    scrollbar.Render(s, w - 1, 0);
  } else {
    scrollbar.Height = 0;
    scrollbar.dragging = false;
  }
  if (hbar) {
    hscrollbar.X = origin.X + g;
    hscrollbar.Y = origin.Y + hp;
    hscrollbar.Width = fw;
    hscrollbar.TotalCols = widest;
    hscrollbar.LeftCol = Viewport->LeftCol;
    hscrollbar.Render(s, g, hp);
  } else {
    hscrollbar.Width = 0;
    hscrollbar.dragging = false;
  }

  // The primary cursor's cell.
  int64_t cl = Cursor->Line;
  if (!WordWrap) cl = std::clamp<int64_t>(cl, 0, std::max<int64_t>(n - 1, 0));
  const auto [crow, cx] = layout.rowOf(cl, Cursor->Col);
  CursorY = origin.Y + crow - topRowNum;
  if (WordWrap) {
    CursorX = origin.X + g + cx;
  } else {
    const int64_t cv = cl >= 0 && cl < n ? lineVisualCol(cl, Cursor->Col) : 0;
    CursorX = origin.X + g + cv - Viewport->LeftCol;
  }
}

}  // namespace zuv::ui

// The layout (text area and scroll bars, settled in at most three passes), screen rows
// for a width, and drawing the visible ones: header with its collapse-all label,
// metadata, summary, message, divider, headings with their counts, notes, each file's
// diff drawn by its embedded view, a sticky copy of the current file's heading and the
// bars. Every draw records the clickable areas the pointer handling hit-tests.
#include <algorithm>

#include "base/filepath.h"
#include "core/buffer/utf8.h"
#include "i18n/i18n.h"
#include "textwidth/textwidth.h"
#include "ui/commitview/commit_detail.h"
#include "ui/pane/wrap.h"
#include "ui/surface/fileicon.h"

namespace zuv::ui {
namespace {

constexpr term::Style kSelected = 5;  // sidebar.selected
constexpr term::Style kHeaderStyle = 2;
constexpr term::Style kBorderStyle = 11;
constexpr term::Style kMuted = 58;
constexpr term::Style kDanger = 61;

// A file heading's text style: its status colour for a file with a stage.
term::Style headingStyle(const CommitDetailFile* f, bool focused) {
  // Focus wins over the status colour. A null file or one without a stage gets style 0.
  if (focused) return kSelected;
  return f && f->Stage != CommitDetailStageNone ? GitDecorationStyle(f->Status, false) : 0;
}

void drawHeadingChevron(widgets::Surface& s, int64_t y, char32_t ch, term::Style style, term::Style bg) {
  term::Cell c;
  c.Ch = ch;
  c.Style = style;
  c.BgStyle = bg;
  c.Bold = true;
  s.SetCell(1, y, c);
}

}  // namespace

// Shortens from the left so that the file name at the end survives. One cell is kept for the
// ellipsis: "abcdef" at width 4 has 6 cells, so 3 remain for text and the result is the ellipsis
// and "def". A width of zero or less gives an empty string.
std::string truncateCommitDetailPath(std::string_view text, int64_t width) {
  if (width <= 0) return "";
  const std::u32string runes = buffer::DecodeRunes(text);
  auto cells = [](char32_t r) -> int64_t { return textwidth::Rune(r) == 2 ? 2 : 1; };
  int64_t total = 0;
  for (char32_t r : runes) total += cells(r);
  if (total <= width) return std::string(text);
  size_t from = runes.size();
  // Walks back from the end while the next character still fits in width - 1. A wide character
  // that would overshoot is dropped whole, so the result can be one cell narrower than asked.
  for (int64_t used = 0; from > 0 && used + cells(runes[from - 1]) <= width - 1;) used += cells(runes[--from]);
  std::string out = "\u2026";
  for (size_t i = from; i < runes.size(); ++i) buffer::AppendRune(out, runes[i]);
  return out;
}

// The two bars depend on each other: a vertical bar takes a column, which can wrap text into more
// rows, and a horizontal bar takes a row, which can make the rows overflow. Each pass lays out
// with the current guess and stops once the height and the vertical bar come out as assumed. With
// height 20, 20 unwrapped rows and one line too wide, pass one finds a text height of 19 and so a
// vertical bar; pass two, one column narrower, confirms both.
commitDetailLayout CommitDetailWidget::layout(int64_t width, int64_t height) {
  // The first guess is the row total of the previous layout, which is usually still right and then
  // needs no rebuild.
  bool V = totalVisualRows > height;
  if (!V && visualRowsW < 0 && wrapMode != DiffWrapMode::On) {
    // New rows that surely overflow settle on the bar's width whichever guess starts
    // the passes; starting there spares building a long document's screen rows twice.
    int64_t least = 0;
    // A lower bound on the screen rows: a diff counts its known rows and other rows at least one.
    // Message rows are left out because their number is known only after laying them out for a
    // width.
    for (const commitDetailRow& r : rows) {
      if (r.kind == commitDetailRowDiff) {
        if (r.fileIndex >= 0 && r.fileIndex < static_cast<int64_t>(Files.size())) least += r.screenRows;
      } else if (r.kind != commitDetailRowMarkdown) {
        ++least;
      }
    }
    V = least > height;
  }
  int64_t textH = height;
  bool Hb = false;
  int64_t W = 0;
  for (int pass = 0; pass < 3; ++pass) {
    W = std::max<int64_t>(width, 0) - (V ? 1 : 0);
    // Rows depend on the width alone here, so a pass that changes only the height reuses them.
    if (visualRowsW != W) {
      visualRows = buildVisualRows(W);
      visualRowsW = W;
    }
    totalVisualRows = static_cast<int64_t>(visualRows.size());
    maxLeftCol = horizontalLimit(W);
    Hb = maxLeftCol > 0;
    const int64_t h2 = height - (Hb ? 1 : 0);
    const bool v2 = totalVisualRows > h2;
    if (h2 == textH && v2 == V) break;
    textH = h2;
    V = v2;
  }
  return {std::max<int64_t>(W, 0), std::max<int64_t>(textH, 0), V, Hb};
}

// Gives one entry per screen row, in the order of rows, with row as the index back into it. Diff
// entries are told apart by offset, the screen row within the diff, and wrapped text by leftStart,
// where its segment begins. A width of zero or less gives no entries.
std::vector<commitDetailVisualRow> CommitDetailWidget::buildVisualRows(int64_t width) {
  std::vector<commitDetailVisualRow> out;
  if (width <= 0) return out;
  const bool wrap = wrapMode == DiffWrapMode::On;
  // Thousands of files make tens of thousands of rows: one allocation, not a doubling series.
  size_t expected = rows.size();
  for (const commitDetailRow& r : rows) expected += static_cast<size_t>(std::max<int64_t>(r.screenRows, 0));
  out.reserve(expected);
  for (size_t i = 0; i < rows.size(); ++i) {
    const commitDetailRow& r = rows[i];
    const auto ri = static_cast<int64_t>(i);
    if (r.kind == commitDetailRowMarkdown) {
      for (commitDetailVisualRow& vr : messageVisualRows(ri, width, r.markdown)) out.push_back(std::move(vr));
      continue;
    }
    if (r.kind == commitDetailRowDiff) {
      if (r.fileIndex < 0 || r.fileIndex >= static_cast<int64_t>(Files.size())) continue;
      // Wrapped rows depend on the panes; unwrapped ones were counted with the rows.
      DiffEditorWidget* v = Files[static_cast<size_t>(r.fileIndex)].view.get();
      // Only wrapping needs the view itself. Without it a file whose view does not exist yet is
      // counted from screenRows, so files out of sight get no view just for the layout.
      if (wrap) v = ensureFileView(r.fileIndex);
      const int64_t n = v ? embedRows(*v, width) : r.screenRows;
      for (int64_t k = 0; k < n; ++k) {
        commitDetailVisualRow& vr = out.emplace_back();  // in place: a long diff makes thousands
        vr.row = ri;
        vr.offset = k;
        vr.continuation = k > 0;
      }
      continue;
    }
    int64_t segW = 0;  // 0: never split
    if (wrap) {
      switch (r.kind) {
        case commitDetailRowMetadata:
          // The split widths must equal the widths the drawing uses, or text would be cut off or
          // wrapped early. Metadata is drawn from column 1 with W - 2 columns.
          segW = width - 2;
          break;
        case commitDetailRowFileHeading: {
          const bool valid = r.fileIndex >= 0 && r.fileIndex < static_cast<int64_t>(Files.size());
          const int64_t icon = valid ? fileIconPrefixWidth(Icons, Files[static_cast<size_t>(r.fileIndex)].Path) : 0;
          // Three columns for the chevron and its margins, then the icon: the same start column
          // renderHeading uses for the text.
          segW = width - icon - 3;
          break;
        }
        case commitDetailRowSummary:
        case commitDetailRowNote:
          segW = width;
          break;
        default:
          break;
      }
    }
    if (segW == 0) {
      commitDetailVisualRow vr;
      vr.row = ri;
      out.push_back(vr);
      continue;
    }
    bool first = true;
    // Each segment's start becomes leftStart, from which drawTextRow draws. Only the first is not
    // a continuation, which is what keeps chevrons, icons and counts off the further rows.
    for (int64_t start : wrapLineSegments(r.text, std::max<int64_t>(segW, 1), 4, false)) {
      commitDetailVisualRow vr;
      vr.row = ri;
      vr.leftStart = start;
      vr.continuation = !first;
      first = false;
      out.push_back(vr);
    }
  }
  return out;
}

// Lets code that needs screen rows outside a frame get them. It takes the text width of the last
// frame, or the whole widget's width if there was none, and rebuilds only if that width differs or
// there are no rows.
void CommitDetailWidget::ensureVisualRows() {
  const int64_t w = layoutViewW > 0 ? layoutViewW : std::max<int64_t>(rect.W, 0);
  if (w > 0 && (w != visualRowsW || visualRows.empty())) {
    visualRows = buildVisualRows(w);
    visualRowsW = w;
    totalVisualRows = static_cast<int64_t>(visualRows.size());
  }
}

void CommitDetailWidget::drawTextRow(widgets::Surface& s, int64_t x, int64_t y, int64_t width, std::string_view text,
                                     term::Style style, term::Style bg, bool bold, int64_t first,
                                     int64_t rowIndex) const {
  term::Cell fill = term::BlankCell();
  fill.Style = bg;
  // Wrapped text already starts at its segment, so scrolling it sideways as well would shift it
  // twice.
  const int64_t scroll = wrapMode == DiffWrapMode::On ? 0 : LeftCol;
  drawTextSegment(s, x, y, width, text, first, scroll, fill, [&](int64_t i, char32_t ch) {
    term::Cell c;
    c.Ch = ch;
    c.Style = style;
    c.BgStyle = bg;
    c.Bold = bold;
    // The selection is kept by index into rows, not by screen row, so it stays on the same text
    // when wrapping or scrolling moves that text. A negative rowIndex draws without any highlight.
    if (hasSelection && rowIndex >= 0 && selection.Contains(rowIndex, i)) c.BgStyle = term::StyleSelection;
    return c;
  });
}

// Unlike drawTextRow this ignores LeftCol and the selection, so the header, the sticky heading and
// the loading and error texts stay put when the view scrolls sideways.
void CommitDetailWidget::drawStaticText(widgets::Surface& s, int64_t x, int64_t y, int64_t width,
                                        std::string_view text, term::Style style, term::Style bg, bool bold) const {
  term::Cell fill = term::BlankCell();
  fill.Style = bg;
  drawTextSegment(s, x, y, width, text, 0, 0, fill, [&](int64_t, char32_t ch) {
    term::Cell c;
    c.Ch = ch;
    c.Style = style;
    c.BgStyle = bg;
    c.Bold = bold;
    return c;
  });
}

// Draws one screen row of any kind but a diff, which Render hands to the file's view as a whole
// block. Blank rows need nothing because the surface was cleared first.
void CommitDetailWidget::renderRow(widgets::Surface& s, int64_t rowIndex, int64_t y, int64_t W,
                                   const commitDetailVisualRow& vr) {
  const commitDetailRow& r = rows[static_cast<size_t>(rowIndex)];
  const bool validFile = r.fileIndex >= 0 && r.fileIndex < static_cast<int64_t>(Files.size());
  switch (r.kind) {
    case commitDetailRowHeader:
      renderMessageHeader(s, y, W, r.text);
      break;
    case commitDetailRowDivider: {
      term::Cell c;
      c.Ch = U'\u2500';
      c.Style = kBorderStyle;
      for (int64_t x = 0; x < W; ++x) s.SetCell(x, y, c);
      break;
    }
    case commitDetailRowMetadata:
      drawTextRow(s, 1, y, W - 2, r.text, kMuted, kHeaderStyle, false, vr.leftStart, rowIndex);
      break;
    case commitDetailRowSummary:
      // The counts draw as one piece; a wrapped summary's further rows stay blank.
      if (!vr.continuation) renderSummary(s, y, W);
      break;
    case commitDetailRowMarkdown:
      renderMarkdownRow(s, rowIndex, y, W, r, vr);
      break;
    case commitDetailRowFileHeading:
      renderHeading(s, rowIndex, y, W, r, vr);
      break;
    case commitDetailRowNote: {
      // A note is drawn as an error if it is marked so itself or if its file failed to load its
      // diff.
      const bool danger = r.danger || (validFile && !Files[static_cast<size_t>(r.fileIndex)].Error.empty());
      drawTextRow(s, 0, y, W, r.text, danger ? kDanger : kMuted, 0, false, vr.leftStart, rowIndex);
      break;
    }
    case commitDetailRowBlank:
    case commitDetailRowDiff:
      break;
  }
}

bool CommitDetailWidget::allFilesCollapsed() const {
  if (Files.empty()) return false;
  for (size_t i = 0; i < Files.size(); ++i)
    if (!fileCollapsed(static_cast<int64_t>(i))) return false;
  return true;
}

// Draws the title and, right-aligned with one free column after it, the label that collapses or
// expands all files. At width 29 the 12 column label starts at 16, clear of a 14 column title; at
// 28 it would start at 15 and is left out. Returning early leaves topControl empty, so a label
// that is not drawn cannot be clicked.
void CommitDetailWidget::renderMessageHeader(widgets::Surface& s, int64_t y, int64_t W, const std::string& title) {
  s.ClearRect(0, y, W, 1, kHeaderStyle);
  drawStaticText(s, 1, y, W - 2, title, kHeaderStyle, kHeaderStyle, true);
  if (Files.empty()) return;
  const std::string label(i18n::Text(allFilesCollapsed() ? "changes.expandAll" : "changes.collapseAll"));
  const int64_t L = diffLineVisualWidth(label);
  const int64_t x = W - L - 1;
  if (x <= 0) return;
  // A label that would touch the title shows only while the keyboard is on it.
  if (diffLineVisualWidth(title) + 1 >= x && !(keyboardDisclosure && selectedDisclosure.file.empty())) return;
  const term::Style style = disclosureFocused(-1, -1) ? kSelected : kHeaderStyle;
  drawStaticText(s, x, y, L, label, style, style, true);
  // Recorded in screen coordinates, hence the widget's origin is added. File index -1 stands for
  // the control of all files.
  topControl = {{rect.X + x, rect.Y + y, L, 1}, -1};
}

void CommitDetailWidget::renderHeading(widgets::Surface& s, int64_t rowIndex, int64_t y, int64_t W,
                                       const commitDetailRow& row, const commitDetailVisualRow& vr) {
  const bool valid = row.fileIndex >= 0 && row.fileIndex < static_cast<int64_t>(Files.size());
  const bool focused = valid && disclosureFocused(row.fileIndex, -1);
  const term::Style bg = focused ? kSelected : 0;
  if (focused) s.ClearRect(0, y, W, 1, kSelected);
  const CommitDetailFile* f = valid ? &Files[static_cast<size_t>(row.fileIndex)] : nullptr;
  const term::Style style = headingStyle(f, focused);
  if (!vr.continuation) drawHeadingChevron(s, y, chevron(fileCollapsed(row.fileIndex)), style, bg);
  // Every screen row of a wrapped heading records its own full-width control, so a click on a
  // continuation row counts too.
  if (valid) fileControls.push_back({{rect.X, rect.Y + y, W, 1}, row.fileIndex});
  int64_t x = 3;
  if (f && !vr.continuation) {
    x = drawFileIcon(s, 3, y, W, Icons, f->Path, bg, focused, false);
  } else if (f) {
    // Continuation rows draw no icon but are indented by its width, which lines their text up with
    // the first row.
    x += fileIconPrefixWidth(Icons, f->Path);
  }
  drawTextRow(s, x, y, W - x, row.text, style, bg, true, vr.leftStart, rowIndex);
  if (f && !vr.continuation) renderFileStats(s, *f, x, y, W, row.text, bg);
}

// Tells which file's heading to pin when this screen row is at the top, or -1 for none. A heading
// row itself gives -1, since it is already visible, and so does the first screen row.
int64_t CommitDetailWidget::stickyFileAt(int64_t screenRow) const {
  if (screenRow <= 0 || screenRow >= static_cast<int64_t>(visualRows.size())) return -1;
  const int64_t ri = visualRows[static_cast<size_t>(screenRow)].row;
  const commitDetailRow& r = rows[static_cast<size_t>(ri)];
  if (r.fileIndex < 0 || r.fileIndex >= static_cast<int64_t>(Files.size())) return -1;
  if (r.kind == commitDetailRowDiff) return r.fileIndex;
  if (r.kind != commitDetailRowNote) return -1;
  // Only a file's own notes, which follow its heading; a refresh error above the
  // divider belongs to no file.
  int64_t k = ri;
  while (k > 0 && rows[static_cast<size_t>(k)].kind == commitDetailRowNote) --k;
  // The walk stops at the first row that is not a note, or at row 0. The note belongs to the file
  // only if that row is the heading of the same file.
  const commitDetailRow& h = rows[static_cast<size_t>(k)];
  return h.kind == commitDetailRowFileHeading && h.fileIndex == r.fileIndex ? r.fileIndex : -1;
}

void CommitDetailWidget::renderStickyHeading(widgets::Surface& s, int64_t W) {
  if (W <= 0) return;
  const int64_t fi = stickyFileAt(TopLine);
  if (fi < 0) return;
  const CommitDetailFile& f = Files[static_cast<size_t>(fi)];
  const bool focused = disclosureFocused(fi, -1);
  const term::Style bg = focused ? kSelected : 0;
  s.ClearRect(0, 0, W, 1, bg);
  const term::Style style = headingStyle(&f, focused);
  drawHeadingChevron(s, 0, chevron(false), style, bg);
  const int64_t x = drawFileIcon(s, 3, 0, W, Icons, f.Path, bg, focused, false);
  // Shortened from the left and kept to one row even when headings wrap, so that it covers just
  // the top row.
  drawStaticText(s, x, 0, W - x, truncateCommitDetailPath(commitDetailFileHeading(f), W - x), style, bg, true);
  stickyRect = {rect.X, rect.Y, W, 1};
  stickyControl = {stickyRect, fi};
}

// Draws the bars on row H, just under the text: one under each pane in the split view, one in the
// unified view. If the panes have no room beside the gutter, a single bar spans the whole text
// width.
void CommitDetailWidget::renderHorizontalScrollbars(widgets::Surface& s, int64_t W, int64_t H) {
  const bool unified = mode == DiffMode::Unified;
  const int64_t G = gutterW;
  auto place = [&](HScrollbar& bar, int64_t start, int64_t width) {
    bar.X = rect.X + start;
    bar.Y = rect.Y + H;
    bar.Width = width;
    // Makes the furthest scroll position equal maxLeftCol: with a limit of 20 and a width of 30
    // the total is 50, and the last 30 columns start at 20.
    bar.TotalCols = maxLeftCol + width;
    bar.LeftCol = LeftCol;
    // The bar's own X and Y are screen coordinates, while drawing takes positions within the
    // surface.
    bar.Render(s, start, H);
  };
  if (layoutLeftW > 0 && (unified || layoutRightW > 0)) {
    s.ClearRect(0, H, G, 1, 0);
    place(hscrollbar, layoutLeftStart, layoutLeftW);
    if (unified) {
      rhscroll.TotalCols = 0;
      return;
    }
    // Recovers the separator's column from the way Render set layoutRightStart, so the line
    // continues between the two bars.
    const int64_t half = layoutRightStart - G - 1;
    term::Cell sep;
    sep.Ch = U'\u2502';
    sep.Style = kBorderStyle;
    s.SetCell(half, H, sep);
    s.ClearRect(half + 1, H, G, 1, 0);
    place(rhscroll, layoutRightStart, layoutRightW);
    return;
  }
  place(hscrollbar, 0, W);
  rhscroll.TotalCols = 0;
}

// Order matters here: the layout fixes the text area and the rows, then the scroll position is
// clamped to them, then the rows are drawn, then the sticky heading over the top row, and the bars
// last in the space the layout left free.
void CommitDetailWidget::Render(widgets::Surface& s) {
  const auto [w, h] = s.Size();
  const widgets::Point o = s.Origin();
  rect = {o.X, o.Y, w, h};
  // Controls are the last frame's; a loading or failed frame has none.
  fileControls.clear();
  topControl = {};
  stickyRect = {};
  stickyControl = {};
  if (w <= 0 || h <= 0) return;
  s.ClearRect(0, 0, w, h, 0);
  // Loading is tested before Error, so a reload shows its loading text even if the last load
  // failed.
  if (Loading) {
    const std::string text =
        LoadingText.empty() ? i18n::Format("changes.loadingCommit", {{"short", Short}}) : LoadingText;
    drawStaticText(s, 0, 0, w, text, kMuted, 0, false);
    return;
  }
  if (!Error.empty()) {
    drawStaticText(s, 0, 0, w, Error, kDanger, 0, false);
    return;
  }
  const commitDetailLayout L = layout(w, h);
  const int64_t W = L.W, H = L.H;
  viewH = H;
  const int64_t G = gutterW;
  layoutViewW = W;
  layoutLeftStart = G;
  if (mode == DiffMode::Unified) {
    layoutLeftW = W - G;
    layoutRightStart = layoutRightW = 0;
  } else {
    // One column is the separator: with W 81 and a gutter of 6, half is 40, the left text has 34
    // columns, and the right text starts at 47 and also has 34.
    const int64_t half = (W - 1) / 2;
    layoutLeftW = half - G;
    layoutRightStart = half + G + 1;
    layoutRightW = W - half - G - 1;
  }
  // Has to come before the row loop, because new rows or a taller window can leave TopLine past
  // the end.
  clampScroll();
  reconcileDisclosure();
  const int64_t hOffset = wrapMode == DiffWrapMode::On ? 0 : LeftCol;

  for (int64_t y = 0; y < H && TopLine + y < totalVisualRows;) {
    const commitDetailVisualRow& vr = visualRows[static_cast<size_t>(TopLine + y)];
    const commitDetailRow& r = rows[static_cast<size_t>(vr.row)];
    if (r.kind != commitDetailRowDiff) {
      renderRow(s, vr.row, y, W, vr);
      ++y;
      continue;
    }
    // Counts the visible screen rows of this one diff, so its view is drawn once for the block. If
    // the top is 10 rows into a 100 row diff and H is 20, n is 20 and vr.offset is 10.
    int64_t n = 1;
    while (y + n < H && TopLine + y + n < totalVisualRows &&
           visualRows[static_cast<size_t>(TopLine + y + n)].row == vr.row)
      ++n;
    if (ensureFileView(r.fileIndex)) {
      CommitDetailFile& f = Files[static_cast<size_t>(r.fileIndex)];
      if (configurePaneLinks) {
        // A relative file path is resolved against Dir, so links get a full path.
        const std::string path = base::IsAbs(f.Path) ? f.Path : base::Join(Dir, f.Path);
        for (EditorPaneWidget* p : f.view->panes()) configurePaneLinks(*p, path);
      }
      const int64_t gap = selectedDisclosure.gap;
      // Set again on each draw, and to null when no gap of this file has the focus, so an earlier
      // highlight does not linger.
      f.view->focusedGap = gap >= 0 && disclosureFocused(r.fileIndex, gap) ? std::make_shared<int64_t>(gap) : nullptr;
      f.view->applyOverlayOptions();
      // The view draws in coordinates of its own block, but also gets the block's place on the
      // screen.
      auto sub = s.Sub({0, y, W, n});
      renderEmbedded(*f.view, *sub, {o.X, o.Y + y, W, n}, vr.offset, hOffset);
    }
    // Advances even when no view could be made; the block then stays blank and the following rows
    // keep their places.
    y += n;
  }
  renderStickyHeading(s, W);

  if (L.vbar) {
    scrollbar.X = o.X + W;
    scrollbar.Y = o.Y;
    scrollbar.Height = H;
    scrollbar.TotalItems = totalVisualRows;
    scrollbar.TopItem = TopLine;
    scrollbar.Render(s, W, 0);
  } else {
    // A zero total hides the bar, which would otherwise keep the values of an earlier frame.
    scrollbar.TotalItems = 0;
  }
  // Row H exists on the surface only if the layout gave up a row for the bar.
  if (L.hbar && H < h) {
    renderHorizontalScrollbars(s, W, H);
  } else {
    hscrollbar.TotalCols = 0;
    rhscroll.TotalCols = 0;
  }
}

}  // namespace zuv::ui

// Screen rows for a width and drawing the visible ones: header, metadata, summary,
// message, divider, headings with their counts, notes, and each file's diff drawn by
// its embedded view.
#include <algorithm>

#include "base/filepath.h"
#include "i18n/i18n.h"
#include "textwidth/textwidth.h"
#include "ui/commitview/commit_detail.h"
#include "ui/surface/fileicon.h"

namespace zuv::ui {
namespace {

constexpr term::Style kCommitHeader = 2;
constexpr term::Style kBorder = 11;
constexpr term::Style kMuted = 58;
constexpr term::Style kDanger = 61;

}  // namespace

std::vector<commitDetailVisualRow> CommitDetailWidget::buildVisualRows(int64_t width) {
  std::vector<commitDetailVisualRow> out;
  if (width <= 0) return out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const commitDetailRow& r = rows[i];
    const auto ri = static_cast<int64_t>(i);
    if (r.kind == commitDetailRowMarkdown) {
      for (commitDetailVisualRow& vr : messageVisualRows(ri, width, r.markdown)) out.push_back(std::move(vr));
      continue;
    }
    if (r.kind == commitDetailRowDiff) {
      if (r.fileIndex < 0 || r.fileIndex >= static_cast<int64_t>(Files.size())) continue;
      auto& v = Files[static_cast<size_t>(r.fileIndex)].view;
      if (!v) continue;
      const int64_t n = embedRows(*v, width);
      for (int64_t k = 0; k < n; ++k) {
        commitDetailVisualRow vr;
        vr.row = ri;
        vr.offset = k;
        vr.continuation = k > 0;
        out.push_back(vr);
      }
      continue;
    }
    commitDetailVisualRow vr;
    vr.row = ri;
    out.push_back(vr);
  }
  return out;
}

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
  const int64_t scroll = wrapMode == DiffWrapMode::On ? 0 : LeftCol;
  drawTextSegment(s, x, y, width, text, first, scroll, fill, [&](int64_t i, char32_t ch) {
    term::Cell c;
    c.Ch = ch;
    c.Style = style;
    c.BgStyle = bg;
    c.Bold = bold;
    if (hasSelection && rowIndex >= 0 && selection.Contains(rowIndex, i)) c.BgStyle = term::StyleSelection;
    return c;
  });
}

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

void CommitDetailWidget::renderRow(widgets::Surface& s, int64_t rowIndex, int64_t y, int64_t W,
                                   const commitDetailVisualRow& vr) {
  const commitDetailRow& r = rows[static_cast<size_t>(rowIndex)];
  const bool validFile = r.fileIndex >= 0 && r.fileIndex < static_cast<int64_t>(Files.size());
  switch (r.kind) {
    case commitDetailRowHeader:
      s.ClearRect(0, y, W, 1, kCommitHeader);
      drawStaticText(s, 1, y, W - 2, r.text, kCommitHeader, kCommitHeader, true);
      break;
    case commitDetailRowDivider: {
      term::Cell c;
      c.Ch = U'\u2500';
      c.Style = kBorder;
      for (int64_t x = 0; x < W; ++x) s.SetCell(x, y, c);
      break;
    }
    case commitDetailRowMetadata:
      drawTextRow(s, 1, y, W - 2, r.text, kMuted, kCommitHeader, false, vr.leftStart, rowIndex);
      break;
    case commitDetailRowSummary:
      renderSummary(s, y, W);
      break;
    case commitDetailRowMarkdown:
      renderMarkdownRow(s, rowIndex, y, W, r, vr);
      break;
    case commitDetailRowFileHeading: {
      if (!validFile) break;
      const CommitDetailFile& f = Files[static_cast<size_t>(r.fileIndex)];
      const term::Style style = f.Stage != CommitDetailStageNone ? GitDecorationStyle(f.Status, false) : 0;
      int64_t x = 3;
      if (!vr.continuation) {
        term::Cell c;
        c.Ch = chevron(fileCollapsed(r.fileIndex));
        c.Style = style;
        c.Bold = true;
        s.SetCell(1, y, c);
        x = drawFileIcon(s, 3, y, W, Icons, f.Path, 0, false, false);
      } else {
        x += fileIconPrefixWidth(Icons, f.Path);
      }
      drawTextRow(s, x, y, W - x, r.text, style, 0, true, vr.leftStart, rowIndex);
      if (!vr.continuation) renderFileStats(s, f, x, y, W, r.text, 0);
      break;
    }
    case commitDetailRowNote: {
      const bool danger = r.danger || (validFile && !Files[static_cast<size_t>(r.fileIndex)].Error.empty());
      drawTextRow(s, 0, y, W, r.text, danger ? kDanger : kMuted, 0, false, vr.leftStart, rowIndex);
      break;
    }
    case commitDetailRowBlank:
    case commitDetailRowDiff:
      break;
  }
}

void CommitDetailWidget::Render(widgets::Surface& s) {
  const auto [w, h] = s.Size();
  const widgets::Point o = s.Origin();
  rect = {o.X, o.Y, w, h};
  if (w <= 0 || h <= 0) return;
  s.ClearRect(0, 0, w, h, 0);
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
  const int64_t W = w, H = h;
  viewH = H;
  layoutViewW = W;
  if (visualRowsW != W) {
    visualRows = buildVisualRows(W);
    visualRowsW = W;
  }
  totalVisualRows = static_cast<int64_t>(visualRows.size());
  maxLeftCol = horizontalLimit(W);
  clampScroll();
  const int64_t hOffset = wrapMode == DiffWrapMode::On ? 0 : LeftCol;

  for (int64_t y = 0; y < H && TopLine + y < totalVisualRows;) {
    const commitDetailVisualRow& vr = visualRows[static_cast<size_t>(TopLine + y)];
    const commitDetailRow& r = rows[static_cast<size_t>(vr.row)];
    if (r.kind != commitDetailRowDiff) {
      renderRow(s, vr.row, y, W, vr);
      ++y;
      continue;
    }
    int64_t n = 1;
    while (y + n < H && TopLine + y + n < totalVisualRows &&
           visualRows[static_cast<size_t>(TopLine + y + n)].row == vr.row)
      ++n;
    CommitDetailFile& f = Files[static_cast<size_t>(r.fileIndex)];
    if (f.view) {
      if (configurePaneLinks) {
        const std::string path = base::IsAbs(f.Path) ? f.Path : base::Join(Dir, f.Path);
        for (EditorPaneWidget* p : f.view->panes()) configurePaneLinks(*p, path);
      }
      f.view->applyOverlayOptions();
      auto sub = s.Sub({0, y, W, n});
      renderEmbedded(*f.view, *sub, {o.X, o.Y + y, W, n}, vr.offset, hOffset);
    }
    y += n;
  }
}

}  // namespace zuv::ui

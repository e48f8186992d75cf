// Split alignment with fillers, the follower kept at the lead's row, and anchors that
// carry the scroll position across rebuilds and mode switches.
#include <algorithm>
#include <cstdlib>

#include "ui/diffview/diff_editor.h"

namespace zuv::ui {
namespace {

// Keeps the two panes of a split diff level with filler rows, and keeps the reader's place when
// the rows or the layout change. alignSplit compares a key of what the fillers depend on with the
// last one, and recomputes them through alignSplitFillers when it differs. With the heights equal,
// syncFollower can simply copy the lead's top row. A scroll position is held as a diff row across
// mode and wrap switches, or as a line number in an anchor, and scrollToDiffRow turns either back
// into a screen row.
paneAlignKey paneAlignKeyOf(const EditorPaneWidget& p) {
  paneAlignKey k;
  k.buf = p.Buf->Id();
  k.lines = p.Buf->Lines().Generation();
  k.n = p.Buf->LineCount();
  k.version = p.Buf->Version();
  k.wrap = p.WordWrap;
  // An unwrapped line takes one row at whatever width, so 0 is stored and a resize does not force
  // new fillers.
  k.width = p.WordWrap ? std::max<int64_t>(p.Viewport->Width, 1) : 0;
  k.tabW = p.tabSize();
  return k;
}

int64_t numberOn(const diff::DiffLine& r, bool right) { return right ? r.Right.Num : r.Left.Num; }

}  // namespace

int64_t alignSegs(EditorPaneWidget& pane, ui::rowLayout& layout, int64_t line) {
  // A line inside a gap takes no row: counted, it would push the other side down.
  if (line >= 0 && pane.DiffOverlay && pane.DiffOverlay->hidden(line)) return 0;
  // An absent line, given as -1, counts as one row, so a pair is at least one row high.
  if (line < 0 || line >= pane.Buf->LineCount() || !pane.WordWrap) return 1;
  // A labelled line takes a single row even when the pane wraps.
  if (pane.DiffOverlay && pane.DiffOverlay->Labels.count(line) != 0) return 1;
  return layout.textRows(line);
}

int64_t unownedSegs(EditorPaneWidget& pane, ui::rowLayout& layout, int64_t line, int64_t next) {
  if (line < 0) return 0;
  int64_t n = 0;
  for (int64_t k = line + 1; k < next; ++k) n += alignSegs(pane, layout, k);
  return n;
}

// Lines above the first owned one belong to no pair, so each side gets fillers for the other's
// height. Two rows above on the left and none on the right put two fillers before the right side's
// first owned line.
alignContrib leadFillers(EditorPaneWidget& left, ui::rowLayout& ll, int64_t firstL, EditorPaneWidget& right,
                         ui::rowLayout& rl, int64_t firstR) {
  int64_t aboveL = 0, aboveR = 0;
  for (int64_t k = 0; k < firstL; ++k) aboveL += alignSegs(left, ll, k);
  for (int64_t k = 0; k < firstR; ++k) aboveR += alignSegs(right, rl, k);
  alignContrib c;
  if (aboveR > 0) {
    c.lKey = firstL;
    c.lAmt = aboveR;
  }
  if (aboveL > 0) {
    c.rKey = firstR;
    c.rAmt = aboveL;
  }
  return c;
}

splitFillers alignSplitFillers(const std::vector<splitPair>& pairs, EditorPaneWidget& left, EditorPaneWidget& right) {
  splitFillers out;
  ui::rowLayout& ll = left.rowLayout(std::max<int64_t>(left.Viewport->Width, 1));
  ui::rowLayout& rl = right.rowLayout(std::max<int64_t>(right.Viewport->Width, 1));
  const auto n = static_cast<int64_t>(pairs.size());
  // Slot i holds the first line owned at or after pair i, and the extra last slot holds the end of
  // the buffer, where fillers for the tail go.
  std::vector<int64_t> nl(static_cast<size_t>(n + 1)), nr(static_cast<size_t>(n + 1));
  // A side no row owns a line of (an added or deleted file) holds only the pane's
  // placeholder line: its fillers go above it, and nothing faces it.
  const bool ownsL = std::any_of(pairs.begin(), pairs.end(), [](const splitPair& p) { return p.l >= 0; });
  const bool ownsR = std::any_of(pairs.begin(), pairs.end(), [](const splitPair& p) { return p.r >= 0; });
  nl[static_cast<size_t>(n)] = ownsL ? left.Buf->LineCount() : 0;
  nr[static_cast<size_t>(n)] = ownsR ? right.Buf->LineCount() : 0;
  // Going backwards lets a pair without a line on one side take the answer of the pair after it.
  for (int64_t i = n - 1; i >= 0; --i) {
    const splitPair& p = pairs[static_cast<size_t>(i)];
    nl[static_cast<size_t>(i)] = p.l >= 0 ? p.l : nl[static_cast<size_t>(i + 1)];
    nr[static_cast<size_t>(i)] = p.r >= 0 ? p.r : nr[static_cast<size_t>(i + 1)];
  }
  out.lead = leadFillers(left, ll, nl[0], right, rl, nr[0]);
  if (out.lead.lAmt > 0) out.left[out.lead.lKey] += out.lead.lAmt;
  if (out.lead.rAmt > 0) out.right[out.lead.rKey] += out.lead.rAmt;
  out.contribs.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const splitPair& p = pairs[static_cast<size_t>(i)];
    const int64_t ls = alignSegs(left, ll, p.l), rs = alignSegs(right, rl, p.r);
    const int64_t m = std::max(ls, rs);
    // Lines no row owns (typed into a live document since its rows were made) follow
    // the row before them and are faced by fillers on the other side.
    const int64_t extraL = unownedSegs(left, ll, p.l, nl[static_cast<size_t>(i + 1)]);
    const int64_t extraR = unownedSegs(right, rl, p.r, nr[static_cast<size_t>(i + 1)]);
    alignContrib c;
    // Fillers go before the side's next owned line. If the left is absent and the right wraps to 3
    // rows, the left gets all 3; if the left has one row of its own, it gets 3 - 1 = 2.
    c.lKey = p.l < 0 ? nl[static_cast<size_t>(i)] : nl[static_cast<size_t>(i + 1)];
    c.lAmt = (p.l < 0 ? m : m - ls) + extraR;
    c.rKey = p.r < 0 ? nr[static_cast<size_t>(i)] : nr[static_cast<size_t>(i + 1)];
    c.rAmt = (p.r < 0 ? m : m - rs) + extraL;
    // Added up, not assigned: several added lines in a row share the same next line on the left.
    if (c.lAmt > 0) out.left[c.lKey] += c.lAmt;
    if (c.rAmt > 0) out.right[c.rKey] += c.rAmt;
    out.contribs.push_back(c);
  }
  return out;
}

// The same top row shows facing lines only while the fillers are up to date, so alignment has to
// come first.
void syncFollower(EditorPaneWidget& lead, EditorPaneWidget& follower) {
  follower.Viewport->Width = std::max<int64_t>(follower.Viewport->Width, 1);
  follower.setTopRow(lead.topRow());
  follower.Viewport->LeftCol = lead.Viewport->LeftCol;
}

// Reads both panes and both base overlays without a check, so all four must exist, as alignSplit
// makes sure.
splitAlignKey DiffEditorWidget::currentAlignKey() const {
  return {pairsGen, static_cast<int64_t>(pairs.size()), leftBase->Id(), rightBase->Id(), paneAlignKeyOf(*left),
          paneAlignKeyOf(*right)};
}

void DiffEditorWidget::alignSplit() {
  if (!left || !right || !leftBase || !rightBase) return;
  const splitAlignKey key = currentAlignKey();
  // The overlays are compared too: a pane whose overlay was swapped needs its base one back even
  // though the key is unchanged.
  if (alignValid && key == alignKey && left->DiffOverlay == leftBase && right->DiffOverlay == rightBase) return;
  alignKey = key;
  alignValid = true;
  splitFillers f = alignSplitFillers(pairs, *left, *right);
  leftBase->Fillers = std::move(f.left);
  rightBase->Fillers = std::move(f.right);
  alignContribs = std::move(f.contribs);
  alignLead = f.lead;
  alignVer = right->Buf->Version();
  left->SetDiffOverlay(leftBase);
  right->SetDiffOverlay(rightBase);
}

// A row with no line in this pane maps to the next one that has, and a row past the end to the
// last line. The split branch searches by halves, so paneRows must be in rising order.
int64_t DiffEditorWidget::bufLineForDiffRow(const EditorPaneWidget* pane, int64_t row) const {
  if (!pane) return 0;
  const int64_t last = std::max<int64_t>(pane->Buf->LineCount() - 1, 0);
  if (pane == unified.get()) {
    for (size_t i = 0; i < unifiedRows.size(); ++i)
      if (unifiedRows[i].sourceLine >= row) return static_cast<int64_t>(i);
    return last;
  }
  const auto& rows = paneRows(pane);
  auto it = std::lower_bound(rows.begin(), rows.end(), row);
  return it == rows.end() ? last : static_cast<int64_t>(it - rows.begin());
}

// Gives the diff row count with false when there is no lead pane or its top line has no unified
// row, so callers must expect an index one past the end.
std::pair<int64_t, bool> DiffEditorWidget::topDiffRow() {
  ensurePanes();
  EditorPaneWidget* p = lead();
  const auto n = static_cast<int64_t>(Lines.size());
  if (!p) return {n, false};
  const int64_t line = p->rowLayout(std::max<int64_t>(p->Viewport->Width, 1)).rowToTop(p->topRow()).first;
  if (p == unified.get()) {
    if (line < 0 || line >= static_cast<int64_t>(unifiedRows.size())) return {n, false};
    return {unifiedRows[static_cast<size_t>(line)].sourceLine, unifiedRows[static_cast<size_t>(line)].right};
  }
  return {diffRowForBufLine(p, line), p == right.get()};
}

diffEditorAnchor DiffEditorWidget::anchorFor(int64_t row, bool right) {
  diffEditorAnchor a;
  a.row = row;
  a.right = right;
  if (EditorPaneWidget* p = lead()) a.atTop = p->topRow() == 0;
  const auto n = static_cast<int64_t>(Lines.size());
  // Searches outward from the wanted row, trying the row above before the one below at equal
  // distance, until one carries a line number.
  for (int64_t d = 0; d <= n; ++d) {
    const int64_t candidates[2] = {row - d, row + d};
    for (int k = 0; k < (d == 0 ? 1 : 2); ++k) {
      const int64_t r = candidates[k];
      if (r < 0 || r >= n) continue;
      const diff::DiffLine& dl = Lines[static_cast<size_t>(r)];
      if (dl.Left.Num == 0 && dl.Right.Num == 0) continue;
      // The wanted side is used if it has a number. Otherwise the other one is, and a.right is
      // changed to tell which side the number belongs to.
      if (right && dl.Right.Num > 0) {
        a.right = true;
        a.line = dl.Right.Num;
      } else if (dl.Left.Num != 0) {
        a.right = false;
        a.line = dl.Left.Num;
      } else {
        a.right = true;
        a.line = dl.Right.Num;
      }
      return a;
    }
  }
  return a;
}

void DiffEditorWidget::restoreAnchor(const diffEditorAnchor& a) {
  ensurePanes();
  // A view that was at the very top goes back there, whatever rows have since appeared above the
  // anchored line.
  if (a.atTop) {
    if (EditorPaneWidget* p = lead()) p->setTopRow(0);
    return;
  }
  const auto n = static_cast<int64_t>(Lines.size());
  int64_t best = -1, bestDist = 0;
  for (int64_t r = 0; r < n; ++r) {
    const int64_t num = numberOn(Lines[static_cast<size_t>(r)], a.right);
    if (num == 0) continue;
    const int64_t d = std::llabs(num - a.line);
    if (best < 0 || d < bestDist) {
      best = r;
      bestDist = d;
    }
  }
  // With no numbers on that side, the old row index is used, limited to the rows there are now, or
  // 0 when there are none.
  if (best < 0) best = std::clamp<int64_t>(a.row, 0, std::max<int64_t>(n - 1, 0));
  scrollToDiffRow(best, a.right ? 2 : 1, true);
}

void DiffEditorWidget::scrollToDiffRow(int64_t row, int side, bool top) {
  if (editable) return;  // the live pane scrolls itself
  ensurePanes();
  EditorPaneWidget* p = lead();
  if (!p) return;
  int64_t line = bufLineForDiffRow(p, row);
  // A changed row can have a unified line for either side, so side 1 or 2 picks among them. A
  // negative index keeps the line found above.
  if (p == unified.get() && (side == 1 || side == 2)) {
    const int64_t u = unifiedIndex(row, side == 2);
    if (u >= 0) line = u;
  }
  line = std::clamp<int64_t>(line, 0, std::max<int64_t>(p->Buf->LineCount() - 1, 0));
  p->Cursor->Line = static_cast<int>(line);
  p->Cursor->Col = 0;
  ui::rowLayout& l = p->rowLayout(std::max<int64_t>(p->Viewport->Width, 1));
  int64_t target = l.startRow(line) + l.phantomRows(line);
  const int64_t h = p->Viewport->Height;
  if (top) {
    // Stops at the last full page: with 100 rows and a height of 30, a target of 90 becomes 70. A
    // height of 0 skips the limit.
    if (h > 0) target = std::min(target, std::max<int64_t>(l.total() - h, 0));
    p->setTopRow(target);
    return;
  }
  const int64_t cur = p->topRow();
  // A row already in sight does not move the view; otherwise it lands about half a height down.
  if (h > 0 && target >= cur && target < cur + h) return;
  p->setTopRow(std::max<int64_t>(target - h / 2, 0));
}

void DiffEditorWidget::applyMode(DiffMode m) {
  if (m == mode) return;
  if (editable) {
    mode = m;
    focusLeft = false;
    rebuildLive();
    if (OnRecompute) {
      // Called through a copy, so the callback may replace OnRecompute while it runs.
      auto cb = OnRecompute;
      cb();
    } else {
      applyStoredSearch();
    }
    return;
  }
  // Read while the old layout stands, because afterwards the pane's top line would no longer stand
  // for the same diff row.
  const auto [row, right] = topDiffRow();
  (void)right;
  mode = m;
  ensurePanes();
  for (EditorPaneWidget* p : panes()) p->Selection->Clear();
  applyStoredSearch();
  scrollToDiffRow(row, 0, true);
}

void DiffEditorWidget::applyWrapMode(DiffWrapMode w) {
  if (w == wrapMode) return;
  // No position is saved for a live document, since scrollToDiffRow returns at once for one.
  if (editable) {
    wrapMode = w;
    for (EditorPaneWidget* p : viewPanes()) {
      p->WordWrap = IsWrapped();
      p->Viewport->LeftCol = 0;
    }
    return;
  }
  const auto [row, right] = topDiffRow();
  const int side = IsUnified() ? (right ? 2 : 1) : 0;
  wrapMode = w;
  // The panes must wrap the new way before the scroll below, which works out its target from their
  // layout.
  for (EditorPaneWidget* p : panes()) {
    p->WordWrap = IsWrapped();
    p->Viewport->LeftCol = 0;
    p->Selection->Clear();
  }
  scrollToDiffRow(row, side, true);
}

}  // namespace zuv::ui

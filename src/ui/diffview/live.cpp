// The live view: the document's own pane shows the present text with the base's
// removed lines above their anchors, a read-only base pane beside it in the split
// layout, rows compacted into gaps that edits and the cursor open.
#include <algorithm>

#include "ui/diffview/compact.h"
#include "ui/diffview/diff_editor.h"

namespace zuv::ui {

// Keys that may rest on a collapsed gap without opening it; handleLiveKey opens the gap for all
// others. Modifiers are not looked at, so Shift with an arrow counts as navigation too.
bool isNavigationKey(const tui::KeyEvent& k) {
  switch (k.key) {
    case tui::KeyEsc:
    case tui::KeyUp:
    case tui::KeyDown:
    case tui::KeyLeft:
    case tui::KeyRight:
    case tui::KeyPgUp:
    case tui::KeyPgDn:
    case tui::KeyHome:
    case tui::KeyEnd: return true;
    default: return false;
  }
}

// Turns the full rows into the shown ones in two passes: the first marks rows to keep, the second
// copies those and folds each unmarked run into one gap row. The keys of gaps and gapLen are
// indexes into the resulting rows, while gap numbers index spans.
liveCompact compactLiveDiff(const std::vector<diff::DiffLine>& full, bool compact,
                            const std::vector<lineRange>& revealed) {
  const auto n = static_cast<int64_t>(full.size());
  std::vector<bool> keep(static_cast<size_t>(n), !compact);
  if (compact) {
    auto isRevealed = [&](int64_t num) {
      for (const auto& r : revealed)
        if (r.first <= num && num <= r.last) return true;
      return false;
    };
    for (int64_t i = 0; i < n; ++i) {
      const diff::DiffLine& r = full[static_cast<size_t>(i)];
      if (r.Left.Kind == diff::LineKind::Context && r.Right.Kind == diff::LineKind::Context) {
        // Revealed ranges are inclusive and use base line numbers, which typing in the document
        // does not shift.
        if (isRevealed(r.Left.Num)) keep[static_cast<size_t>(i)] = true;
        continue;
      }
      // Each changed row keeps three neighbours on both sides. A change at index 9 keeps 6 to 12,
      // so indexes 0 to 5 fold into a gap of 6.
      for (int64_t k = std::max<int64_t>(i - 3, 0); k <= std::min(i + 3, n - 1); ++k) keep[static_cast<size_t>(k)] = true;
    }
  }
  liveCompact out;
  for (int64_t i = 0; i < n;) {
    const diff::DiffLine& r = full[static_cast<size_t>(i)];
    if (keep[static_cast<size_t>(i)]) {
      out.rows.push_back(r);
      // Zero-based document line; a right side numbered 0 gives -1, meaning no line of its own.
      out.rowLines.push_back(r.Right.Num - 1);
      ++i;
      continue;
    }
    // Only context rows can be unmarked, so both ends of the run have a base number for the span.
    int64_t j = i;
    while (j < n && !keep[static_cast<size_t>(j)]) ++j;
    const auto at = static_cast<int64_t>(out.rows.size());
    const auto g = static_cast<int64_t>(out.spans.size());
    out.gaps[at] = g;
    out.gapLen[at] = j - i;
    out.spans.push_back({r.Left.Num, full[static_cast<size_t>(j - 1)].Left.Num});
    diff::DiffLine gap;
    gap.Left.Kind = gap.Right.Kind = kKindGap;
    gap.Left.Text = gap.Right.Text = collapsedDistanceLabel(j - i);
    out.rows.push_back(std::move(gap));
    // The gap stands on the document line of its first folded row; buildLiveOverlays puts the
    // label there and hides the rest.
    out.rowLines.push_back(r.Right.Num - 1);
    i = j;
  }
  return out;
}

// Creates only the base pane. The document's pane arrives later through bind, which uses it for
// both the unified and the right side.
std::shared_ptr<DiffEditorWidget> NewEditableDiffWidget(const std::string& path, DiffEditorWidget::LinesPtr base,
                                                        std::vector<diff::DiffLine> full) {
  auto w = std::make_shared<DiffEditorWidget>();
  w->editable = true;
  w->left = w->newDiffPane();
  w->left->NoWrapMargin = false;
  w->FilePath = path;
  w->oldLines = std::move(base);
  w->full = std::move(full);
  w->contextMode = DiffContextMode::Compact;
  w->contextLoaded = true;
  w->syntax = true;
  w->signs = false;
  w->signsColor = true;
  w->gutterHighlight = true;
  // Negative means the cursor has not been placed yet, which syncLive checks before it opens any
  // gap.
  w->liveCursor = -1;
  w->liveActive = -1;
  w->attachHighlighters();
  w->rebuild();
  return w;
}

// Comparing buffer ids catches a pane that has since been given another buffer: its text must not
// be matched against this diff, so the result is null until bind runs again.
buffer::Buffer* DiffEditorWidget::liveDoc() const {
  if (!live || !live->Buf || liveBuf == 0 || live->Buf->Id() != liveBuf) return nullptr;
  return live->Buf.get();
}

void DiffEditorWidget::SetLiveDiff(LinesPtr base, std::vector<diff::DiffLine> rows, uint64_t version,
                                   SnapshotPtr snapshot) {
  liveHunk = {};
  oldLines = std::move(base);
  full = std::move(rows);
  // The new rows replace the ones these edits were recorded against; keeping them would shift line
  // numbers twice.
  fullChanges.clear();
  liveTouched.clear();
  // The rows may have been computed from older text. Starting from that snapshot lets later edits
  // still be found as changes; without one, the present text is the starting point.
  if (snapshot) {
    liveVer = version;
    liveSnap = snapshot->vec();
  } else if (buffer::Buffer* doc = liveDoc()) {
    liveVer = doc->Version();
    liveSnap = doc->Lines().vec();
  }
  ClearSearch();
  rebuild();
  if (OnRecompute) {
    // The copy keeps the function alive if the callback replaces OnRecompute while it runs.
    auto cb = OnRecompute;
    cb();
  }
}

// Attaches the document's pane. Repeating it with the same buffer keeps the edit tracking and only
// refreshes the pane settings; a different buffer restarts tracking from its present text.
void DiffEditorWidget::bind(const std::shared_ptr<EditorPaneWidget>& pane) {
  if (!editable || !pane || !pane->Buf) return;
  live = pane;
  docSyntax->oldSide.anchor = pane->Highlighter;
  docSyntax->newSide.anchor = pane->Highlighter;
  if (pane->Buf->Id() != liveBuf) {
    liveHunk = {};
    liveBuf = pane->Buf->Id();
    // Asks for a new initial cursor placement in syncLive below.
    liveCursor = -1;
    liveVer = pane->Buf->Version();
    liveSnap = pane->Buf->Lines().vec();
    fullChanges.clear();
    liveTouched.clear();
    // The rows were built for liveN lines; with 42 lines in the buffer and liveN at 40, the shift
    // is 2.
    if (pane->Buf->LineCount() != liveN) shiftStaleDiff(pane->Buf->LineCount() - liveN);
  }
  // One pane plays both roles, so switching layout swaps its overlay and not the pane.
  unified = right = pane;
  pane->WordWrap = IsWrapped();
  pane->WordWrapColumn = 0;
  pane->WrapWords = false;
  pane->Folds.reset();
  auto want = IsUnified() ? liveUnified : rightBase;
  if (want && pane->DiffOverlay != want) pane->SetDiffOverlay(want);
  syncLive();
}

// Recomputes rows, base pane and overlays from full plus the edits made since. It repeats when the
// result would hide the cursor, each time with one more revealed span.
void DiffEditorWidget::rebuildLive() {
  // Each pass that finds the cursor hidden reveals one more gap, so a pass per gap at most.
  for (size_t pass = 0; pass <= liveSpans.size() + 1; ++pass) {
    auto [changes, incremental] = takeChanges();
    (void)incremental;
    // Recorded before anything is laid out, because the line count and shifts below depend on
    // these edits.
    for (const auto& c : changes) recordChange(c);

    liveCompact c = compactLiveDiff(full, contextMode != DiffContextMode::Full, revealed);
    Lines = std::move(c.rows);
    gapByLine = std::move(c.gaps);
    liveRows = std::move(c.rowLines);
    liveGapLen = std::move(c.gapLen);
    liveSpans = std::move(c.spans);

    // The expected document length: rows with a right side, corrected by the edits. 40 such rows
    // and an edit replacing 1 line with 3 give 42. The bound buffer's real count overrides it
    // further down.
    int64_t n = 0;
    for (const auto& r : full)
      if (r.Right.Kind != diff::LineKind::Empty) ++n;
    for (const auto& ch : fullChanges) n += ch.Added - ch.Removed;
    liveN = n;
    for (int64_t& line : liveRows)
      if (line >= 0) line = shiftFullLine(line);
    if (buffer::Buffer* doc = liveDoc()) liveN = doc->LineCount();

    // Gap numbers are assigned anew in each pass, so an old hover could point at another gap.
    hoveredGap = -1;
    captured.reset();
    syncDocSyntax();

    leftBase = std::make_shared<DiffOverlay>();
    leftBase->Syntax = docSyntax;
    buffer::LineList ll;
    leftRows.clear();
    for (size_t i = 0; i < Lines.size(); ++i) {
      const diff::SideLine& side = Lines[i].Left;
      const auto at = static_cast<int64_t>(ll.size());
      if (side.Kind == diff::LineKind::Empty) {
        ++leftBase->Fillers[at];
        continue;
      }
      if (side.Kind == kKindGap) {
        auto g = gapByLine.find(static_cast<int64_t>(i));
        if (g != gapByLine.end()) leftBase->Gaps[at] = g->second;
      }
      ll.push_back(side.Text);
      leftBase->Kinds.push_back(side.Kind);
      leftBase->Nums.push_back(side.Num);
      // Maps a base pane line back to its row in Lines; it skips the same rows as the fillers and
      // so stays in step with ll.
      leftRows.push_back(static_cast<int64_t>(i));
    }
    if (!left) left = newDiffPane();
    resetPane(*left, std::move(ll), leftBase);
    ++panesGen;

    buildLiveOverlays();
    applyOverlayOptions();

    const auto [gap, found] = hiddenCursorGap();
    if (!found || gap < 0 || gap >= static_cast<int64_t>(liveSpans.size())) return;
    // The next pass keeps these rows, which brings the cursor's line back into view.
    revealed.push_back(liveSpans[static_cast<size_t>(gap)]);
  }
}

// Builds both overlays for the document's pane, unified with removed lines and split without, from
// a single set of per-line kinds. Expects Lines, liveRows and the gap maps to be from the same
// pass.
void DiffEditorWidget::buildLiveOverlays() {
  const int64_t n = std::max<int64_t>(liveN, 0);
  std::vector<diff::LineKind> kinds(static_cast<size_t>(n), diff::LineKind::Context);
  std::map<int64_t, int64_t> gaps;
  std::map<int64_t, std::string> labels;
  std::vector<diffHiddenRange> hidden;
  for (size_t i = 0; i < Lines.size(); ++i) {
    const int64_t line = i < liveRows.size() ? liveRows[i] : -1;
    // Stale rows can point outside the present text and are skipped, which keeps the indexing of
    // kinds in range.
    if (line < 0 || line >= n) continue;
    const diff::DiffLine& row = Lines[i];
    if (diffRowIsGap(row)) {
      kinds[static_cast<size_t>(line)] = kKindGap;
      labels[line] = row.Left.Text;
      if (auto g = gapByLine.find(static_cast<int64_t>(i)); g != gapByLine.end()) gaps[line] = g->second;
      auto len = liveGapLen.find(static_cast<int64_t>(i));
      if (len != liveGapLen.end() && len->second > 1) {
        diffHiddenRange h{line + 1, std::min(line + len->second - 1, n - 1)};
        if (h.start <= h.end && (hidden.empty() || hidden.back().end < h.start)) hidden.push_back(h);
      }
    } else if (row.Right.Kind != diff::LineKind::Empty) {
      kinds[static_cast<size_t>(line)] = row.Right.Kind;
    }
  }
  // Touched ranges exclude their last line. Only context lines are recoloured, so gaps and lines
  // already marked keep their kind.
  for (const auto& t : liveTouched)
    for (int64_t k = std::max<int64_t>(t.first, 0); k < std::min(t.last, n); ++k)
      if (kinds[static_cast<size_t>(k)] == diff::LineKind::Context) kinds[static_cast<size_t>(k)] = diff::LineKind::Added;

  // Removed lines stand above the block's first added line, else above the next line
  // that exists, else after the last line.
  std::map<int64_t, std::vector<diff::SideLine>> deleted;
  const auto rows = static_cast<int64_t>(Lines.size());
  auto changed = [&](int64_t i) {
    const diff::DiffLine& r = Lines[static_cast<size_t>(i)];
    return r.Left.Kind == diff::LineKind::Removed || r.Right.Kind == diff::LineKind::Added;
  };
  for (int64_t i = 0; i < rows;) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    int64_t j = i;
    while (j < rows && changed(j)) ++j;
    int64_t anchor = -1;
    for (int64_t k = i; k < j && anchor < 0; ++k)
      if (Lines[static_cast<size_t>(k)].Right.Kind == diff::LineKind::Added) anchor = liveRows[static_cast<size_t>(k)];
    for (int64_t k = j; k < rows && anchor < 0; ++k)
      if (liveRows[static_cast<size_t>(k)] >= 0) anchor = liveRows[static_cast<size_t>(k)];
    // Nothing follows the removed block, so it hangs below the last line, at index n.
    if (anchor < 0) anchor = n;
    for (int64_t k = i; k < j; ++k) {
      const diff::SideLine& l = Lines[static_cast<size_t>(k)].Left;
      if (l.Kind == diff::LineKind::Removed) deleted[anchor].push_back({l.Num, l.Text, diff::LineKind::Removed});
    }
    i = j;
  }

  liveUnified = std::make_shared<DiffOverlay>();
  // Copied here because the same containers are moved into rightBase below; the order of the two
  // blocks matters.
  liveUnified->Kinds = kinds;
  liveUnified->Deleted = std::move(deleted);
  liveUnified->Gaps = gaps;
  liveUnified->Labels = labels;
  liveUnified->Hidden = hidden;
  liveUnified->DeletedActive = {-1, -1};
  liveUnified->Syntax = docSyntax;
  rightBase = std::make_shared<DiffOverlay>();
  rightBase->Kinds = std::move(kinds);
  rightBase->Gaps = std::move(gaps);
  rightBase->Labels = std::move(labels);
  rightBase->Hidden = std::move(hidden);
  rightBase->Syntax = docSyntax;
  if (liveDoc()) {
    // Stamps the overlays with the buffer and version their line numbers belong to.
    for (DiffOverlay* o : {liveUnified.get(), rightBase.get()}) {
      o->buf = liveBuf;
      o->ver = liveVer;
    }
  }

  alignContribs.clear();
  alignValid = false;
  pairs.clear();
  pairs.reserve(Lines.size());
  int64_t l = 0;
  for (size_t i = 0; i < Lines.size(); ++i) {
    splitPair p;
    // Counts the rows with a base side, the same ones rebuildLive put into the base pane, so p.l
    // is a line of that pane.
    if (Lines[i].Left.Kind != diff::LineKind::Empty) p.l = l++;
    p.r = liveRows[i];
    pairs.push_back(p);
  }
  pairsGen = buffer::NewGeneration();

  if (liveDoc()) live->SetDiffOverlay(IsUnified() ? liveUnified : rightBase);
  applyOverlayOptions();
  applyLiveSearch();
}

// Finds the gap that covers the cursor. The label line is not part of the hidden range, so a
// cursor resting on it is left to revealCursorGap. Before the first placement nothing is reported,
// which keeps a freshly opened view compact.
std::pair<int64_t, bool> DiffEditorWidget::hiddenCursorGap() const {
  buffer::Buffer* doc = liveDoc();
  if (!doc || liveCursor < 0 || !live->DiffOverlay) return {-1, false};
  const int64_t line = live->Cursor->Line;
  if (!live->DiffOverlay->hidden(line)) return {-1, false};
  for (const auto& [row, len] : liveGapLen) {
    const int64_t at = liveRows[static_cast<size_t>(row)];
    if (at >= 0 && at <= line && line < at + len) {
      auto g = gapByLine.find(row);
      if (g != gapByLine.end()) return {g->second, true};
    }
  }
  return {-1, false};
}

void DiffEditorWidget::revealSpan(int64_t gap) {
  if (gap < 0 || gap >= static_cast<int64_t>(liveSpans.size())) return;
  // The span is copied out first, since the rebuild replaces liveSpans and renumbers the gaps.
  revealed.push_back(liveSpans[static_cast<size_t>(gap)]);
  rebuildLive();
}

void DiffEditorWidget::revealCursorGap() {
  if (!bound() || !live->DiffOverlay) return;
  auto g = live->DiffOverlay->Gaps.find(live->Cursor->Line);
  if (g != live->DiffOverlay->Gaps.end()) expandContextGap(g->second);
}

void DiffEditorWidget::placeInitialCursor() {
  buffer::Buffer* doc = liveDoc();
  if (!doc) return;
  live->revealGapRow = false;
  const int64_t line = live->Cursor->Line;
  const bool onGap = live->DiffOverlay && (live->DiffOverlay->Labels.count(line) != 0 || live->DiffOverlay->hidden(line));
  if (onGap) {
    for (size_t i = 0; i < Lines.size(); ++i) {
      if (diffRowIsGap(Lines[i]) || Lines[i].Right.Kind == diff::LineKind::Empty || liveRows[i] < 0) continue;
      const int64_t to = std::clamp<int64_t>(liveRows[i], 0, std::max<int64_t>(doc->LineCount() - 1, 0));
      live->Cursor->Line = static_cast<int>(to);
      live->Cursor->Col = 0;
      ui::rowLayout& l = live->rowLayout(std::max<int64_t>(live->Viewport->Width, 1));
      live->setTopRow(l.startRow(to));
      break;
    }
  }
  // Ends the unplaced state, so from here on cursor moves can open gaps.
  liveCursor = live->Cursor->Line;
}

void DiffEditorWidget::syncLive() {
  if (!bound()) return;
  const bool changed = trackLiveEdits();
  // Checked again after the edit tracking because everything below dereferences live.
  if (!bound()) return;
  if (liveCursor < 0) {
    placeInitialCursor();
    return;
  }
  const int64_t cur = live->Cursor->Line;
  if (changed || cur != liveCursor || live->revealGapRow) {
    liveCursor = cur;
    // The request is consumed before acting on it, so it opens at most one gap.
    const bool asked = live->revealGapRow;
    live->revealGapRow = false;
    const auto [gap, found] = hiddenCursorGap();
    // A hidden cursor always opens its gap, while one on the label line does so only on request;
    // plain arrow movement can thus pass over labels.
    if (found) expandContextGap(gap);
    else if (asked) revealCursorGap();
  }
  live->revealGapRow = false;
}

EditorPaneWidget* DiffEditorWidget::keyPane() {
  // An editable view gets its panes from rebuildLive and bind, so nothing is built on demand here.
  if (!editable) ensurePanes();
  if (IsUnified()) return unified.get();
  return focusLeft ? left.get() : right.get();
}

// Needs a bound pane. Keys for the focused base pane bypass the gap handling; otherwise a key that
// is not navigation first opens the gap under the cursor and then acts on the revealed text.
widgets::EventResult DiffEditorWidget::handleLiveKey(const tui::KeyEvent& k) {
  const tui::Event ev{k};
  if (!IsUnified() && focusLeft) return left->HandleEvent(ev);
  if (live->DiffOverlay && !isNavigationKey(k)) {
    auto g = live->DiffOverlay->Gaps.find(live->Cursor->Line);
    if (g != live->DiffOverlay->Gaps.end()) {
      expandContextGap(g->second);
      // Plain Enter is used up by opening the gap, so no line break is inserted; with a modifier
      // it still reaches the pane.
      if (k.key == tui::KeyEnter && k.mod == tui::ModNone) return widgets::EventHandled;
    }
  }
  return live->HandleEvent(ev);
}

// Yields text only for a selection in the focused base pane of the split layout; the flag
// separates no such selection from an empty text.
std::pair<std::string, bool> DiffEditorWidget::HeadSelection() {
  if (IsUnified() || !focusLeft || !left || !left->Selection->Active) return {{}, false};
  return {CopySelection(), true};
}

}  // namespace zuv::ui

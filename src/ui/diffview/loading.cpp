// Context modes, gap expansion and the request for the complete contents.
#include "ui/diffview/diff_editor.h"

namespace zuv::ui {

// Switches between the full and the compact view, rebuilding at once unless contents must first be
// fetched.
void DiffEditorWidget::applyExtended(bool wantFull) {
  if (editable) {
    extended = wantFull;
    contextMode = wantFull ? DiffContextMode::Full : DiffContextMode::Compact;
    revealed.clear();
    rebuildLive();
    return;
  }
  // The anchor must come from the rows still on screen, before rebuild() replaces them.
  const auto [row, right] = topDiffRow();
  const diffEditorAnchor a = anchorFor(row, right);
  extended = wantFull;
  if (wantFull) {
    contextMode = DiffContextMode::Full;
    if (!contextLoaded && OnFetchExtended) {
      // -1 stands for no single gap. With a gap fetch already running this call does nothing, but
      // the mode set above still makes FinishLoading() show everything.
      startExtendedFetch(-1);  // the fetch keeps its own anchor
      return;
    }
  } else {
    contextMode = DiffContextMode::Compact;
    pendingGap = -1;
    expandedGaps.clear();
  }
  rebuild();
  restoreAnchor(a);
}

void DiffEditorWidget::expandContextGap(int64_t gap) {
  setHoveredGap(-1);
  if (editable) {
    revealSpan(gap);
    return;
  }
  if (gap < 0 || expandedGaps.count(gap) != 0 || extendedFetching) return;
  if (!contextLoaded) {
    if (OnFetchExtended) startExtendedFetch(gap);
    return;
  }
  const auto [row, right] = topDiffRow();
  const diffEditorAnchor a = anchorFor(row, right);
  expandedGaps.insert(gap);
  rebuild();
  restoreAnchor(a);
}

bool DiffEditorWidget::startExtendedFetch(int64_t gap) {
  if (extendedFetching || contextLoaded || !OnFetchExtended) return false;
  const auto [row, right] = topDiffRow();
  loadingAnchor = anchorFor(row, right);
  // All of this is set before the fetch runs. An answer from inside the call clears the flags in
  // FinishLoading() or FailLoading(), and setting them afterwards would leave the widget loading.
  Loading = true;
  extendedFetching = true;
  pendingGap = gap;
  setHoveredGap(-1);
  cancelPointer();
  // The owner may answer at once, from inside the call.
  DiffFetcher fetch = OnFetchExtended;
  fetch(weak_from_this());
  return true;
}

void DiffEditorWidget::FinishLoading() {
  if (closed) return;
  Loading = false;
  extendedFetching = false;
  contextLoaded = true;
  // A gap opens only if the mode did not turn Full during the fetch. If applyExtended(false) ran
  // meanwhile, neither branch applies and the rows stay compact.
  if (pendingGap >= 0 && contextMode != DiffContextMode::Full) {
    expandedGaps.insert(pendingGap);
    pendingGap = -1;
    extended = false;
    contextMode = DiffContextMode::Compact;
  } else if (contextMode == DiffContextMode::Full) {
    pendingGap = -1;
    extended = true;
  }
  rebuild();
  restoreAnchor(loadingAnchor);
}

// contextLoaded stays false, so a later request can fetch again.
void DiffEditorWidget::FailLoading() {
  if (closed) return;
  Loading = false;
  extendedFetching = false;
  extended = false;
  contextMode = DiffContextMode::Compact;
  pendingGap = -1;
  rebuild();
  restoreAnchor(loadingAnchor);
}

}  // namespace zuv::ui

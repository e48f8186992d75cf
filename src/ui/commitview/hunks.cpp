// Hunk navigation across the files of the view: the hunks of every file in order, the
// hunk at a position, the file and diff row at the top of the view, and moving to a
// hunk (expanding its file first) so that it shows right under the sticky heading.
#include <algorithm>

#include "ui/commitview/commit_detail.h"

namespace zuv::ui {

std::vector<DiffHunk> CommitDetailWidget::Hunks() {
  std::vector<DiffHunk> out;
  for (size_t i = 0; i < Files.size(); ++i) {
    CommitDetailFile& f = Files[i];
    // A collapsed file has no view yet; its hunks still count.
    if (!f.view) fileView(f);
    for (DiffHunk& h : diffHunksInRows(f.view->Lines, f.Path, static_cast<int64_t>(i))) out.push_back(std::move(h));
  }
  return out;
}

int64_t CommitDetailWidget::HunkAt(int64_t file, int64_t row) {
  int64_t n = 0;
  for (const DiffHunk& h : Hunks())
    if (h.FileIndex < file || (h.FileIndex == file && h.Row <= row)) ++n;
  return n;
}

int64_t CommitDetailWidget::diffRowAt(int64_t screenRow) {
  const commitDetailVisualRow& vr = visualRows[static_cast<size_t>(screenRow)];
  const commitDetailRow& r = rows[static_cast<size_t>(vr.row)];
  if (r.kind == commitDetailRowDiff && r.fileIndex >= 0 && r.fileIndex < static_cast<int64_t>(Files.size())) {
    if (DiffEditorWidget* v = ensureFileView(r.fileIndex)) return EmbeddedDiffRowAt(*v, vr.offset);
  }
  return vr.offset;
}

std::pair<int64_t, int64_t> CommitDetailWidget::ViewportFileAndRow() {
  // After a jump the view reports that hunk, even when the last hunks cannot be
  // scrolled to the top.
  if (navValid && navFile >= 0 && navFile < static_cast<int64_t>(Files.size())) return {navFile, navRow};
  ensureVisualRows();
  const auto n = static_cast<int64_t>(visualRows.size());
  const int64_t top = std::max<int64_t>(TopLine, 0);
  const int64_t end = std::min(top + viewH, n);
  for (int64_t sr = top + stickyRect.H; sr < end; ++sr) {
    const commitDetailRow& r = rows[static_cast<size_t>(visualRows[static_cast<size_t>(sr)].row)];
    if (r.kind == commitDetailRowDiff) return {r.fileIndex, diffRowAt(sr)};
  }
  return {0, -1};
}

base::Error CommitDetailWidget::GoToHunk(int64_t n) {
  const std::vector<DiffHunk> hunks = Hunks();
  const auto count = static_cast<int64_t>(hunks.size());
  if (n < 1 || n > count)
    return base::Error::New("hunk " + std::to_string(n) + " out of range (1-" + std::to_string(count) + ")");
  const DiffHunk& h = hunks[static_cast<size_t>(n - 1)];
  const int64_t file = h.FileIndex;
  if (fileCollapsed(file)) {
    collapsedFiles[static_cast<size_t>(file)] = false;
    afterCollapseChange();
  }
  int64_t k = 1;
  for (int64_t i = 0; i < n - 1; ++i)
    if (hunks[static_cast<size_t>(i)].FileIndex == file) ++k;
  CommitDetailFile& f = Files[static_cast<size_t>(file)];
  const std::shared_ptr<DiffEditorWidget> view = f.view ? f.view : fileView(f);
  if (base::Error err = view->GoToHunk(k)) return err;
  navFile = file;
  navRow = h.Row;
  navValid = true;
  scrollToFileHunk(file, h.Row);
  return {};
}

void CommitDetailWidget::scrollToFileHunk(int64_t file, int64_t row) {
  ensureVisualRows();
  for (size_t sr = 0; sr < visualRows.size(); ++sr) {
    const commitDetailRow& r = rows[static_cast<size_t>(visualRows[sr].row)];
    if (r.kind != commitDetailRowDiff || r.fileIndex != file) continue;
    if (diffRowAt(static_cast<int64_t>(sr)) != row) continue;
    // One row above: the sticky heading covers the top row.
    TopLine = std::max<int64_t>(static_cast<int64_t>(sr) - 1, 0);
    clampScroll();
    return;
  }
}

}  // namespace zuv::ui

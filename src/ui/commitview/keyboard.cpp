// Reaching the disclosure controls from the keyboard: Tab and Shift+Tab cycle through
// the header's collapse-all control, the file headings and the collapsed gaps on the
// current screen rows; Enter or Space activates the selected one; Escape leaves.
#include <algorithm>

#include "ui/commitview/commit_detail.h"

namespace zuv::ui {

// Turns the current visual rows into an ordered list of controls and moves a selection through it.
// A control is identified by file key and gap, not by position, with -1 for no gap, so the
// selection can outlive a new layout or file list. Each Tab lists the controls afresh, repairs a
// selection that is no longer there, then steps and scrolls; activation finds the file again by
// its key. The list is only as good as visualRows, so those must be up to date first.
std::vector<detailDisclosureRow> CommitDetailWidget::disclosureRows() {
  std::vector<detailDisclosureRow> out;
  std::vector<std::string> keys;
  keys.reserve(Files.size());
  for (const CommitDetailFile& f : Files) keys.push_back(commitDetailFileKey(f));
  for (size_t i = 0; i < visualRows.size(); ++i) {
    const commitDetailVisualRow& vr = visualRows[i];
    const commitDetailRow& r = rows[static_cast<size_t>(vr.row)];
    const auto at = static_cast<int64_t>(i);
    const bool valid = r.fileIndex >= 0 && r.fileIndex < static_cast<int64_t>(Files.size());
    switch (r.kind) {
      case commitDetailRowHeader:
        if (!Files.empty()) out.push_back({{"", -1}, at});
        break;
      case commitDetailRowFileHeading:
        if (!vr.continuation) out.push_back({{valid ? keys[static_cast<size_t>(r.fileIndex)] : "", -1}, at});
        break;
      case commitDetailRowDiff: {
        if (!valid) break;
        // Asking for the view makes it if the file was not drawn yet, so Tab also reaches gaps off
        // the screen.
        DiffEditorWidget* v = ensureFileView(r.fileIndex);
        if (!v) break;
        if (const auto [gap, found] = embeddedGap(*v, vr.offset); found)
          out.push_back({{keys[static_cast<size_t>(r.fileIndex)], gap}, at});
        break;
      }
      default:
        break;
    }
  }
  return out;
}

void CommitDetailWidget::reconcileDisclosure() {
  // Listing the controls can make diff views, so it is skipped while the mode is off.
  if (keyboardDisclosure) reconcileDisclosure(disclosureRows());
}

void CommitDetailWidget::reconcileDisclosure(const std::vector<detailDisclosureRow>& ctrls) {
  if (!keyboardDisclosure) return;
  auto has = [&](const detailDisclosure& d) {
    return std::any_of(ctrls.begin(), ctrls.end(), [&](const detailDisclosureRow& c) { return c.id == d; });
  };
  if (has(selectedDisclosure)) return;
  // An opened gap hands the selection to its file's heading.
  const detailDisclosure heading{selectedDisclosure.file, -1};
  if (has(heading)) {
    selectedDisclosure = heading;
    return;
  }
  keyboardDisclosure = false;
}

bool CommitDetailWidget::handleDisclosureKey(const tui::KeyEvent& k) {
  if ((k.mod & (tui::ModCtrl | tui::ModAlt | tui::ModMeta)) != 0) return false;
  if (k.key == tui::KeyEsc) {
    if (!keyboardDisclosure) return false;
    keyboardDisclosure = false;
    return true;
  }
  if (k.key == tui::KeyEnter || (k.key == tui::KeyRune && !k.text.empty() && k.text[0] == ' ')) {
    if (!keyboardDisclosure) return false;
    activateDisclosure(selectedDisclosure);
    return true;
  }
  if (k.key != tui::KeyTab && k.key != tui::KeyBacktab) return false;
  // The control rows compared with TopLine below are indexes into visualRows, which must be
  // current.
  ensureVisualRows();
  const std::vector<detailDisclosureRow> ctrls = disclosureRows();
  if (ctrls.empty()) return false;
  reconcileDisclosure(ctrls);
  const bool backward = k.key == tui::KeyBacktab || (k.mod & tui::ModShift) != 0;
  const auto n = static_cast<int64_t>(ctrls.size());
  int64_t pos = -1;
  if (keyboardDisclosure) {
    for (int64_t i = 0; i < n; ++i)
      if (ctrls[static_cast<size_t>(i)].id == selectedDisclosure) pos = i;
  }
  // With five controls and none selected (pos -1), forward gives 0 and backward gives 4; forward
  // from 4 wraps to 0. Adding n first keeps the dividend from going negative.
  const int64_t next = backward ? (std::max<int64_t>(pos, 0) + n - 1) % n : (pos + 1) % n;
  const detailDisclosureRow& c = ctrls[static_cast<size_t>(next)];
  selectedDisclosure = c.id;
  keyboardDisclosure = true;
  const int64_t old = TopLine;
  // A control on the top row is moved too, since the sticky heading can cover it.
  if (c.row <= TopLine) {
    TopLine = std::max<int64_t>(c.row - 1, 0);  // one row of context above
  } else if (c.row >= TopLine + viewH) {
    // In a view of 10 rows, a control on row 30 gives TopLine 21 and is the last row shown.
    TopLine = c.row - viewH + 1;
  }
  clampScroll();
  // A Tab that scrolls nothing leaves the position of an earlier hunk jump in force.
  if (TopLine != old) navValid = false;
  return true;
}

void CommitDetailWidget::activateDisclosure(const detailDisclosure& d) {
  if (d.file.empty() && d.gap < 0) {
    setAllFilesCollapsed(!allFilesCollapsed());
    return;
  }
  for (size_t i = 0; i < Files.size(); ++i) {
    if (commitDetailFileKey(Files[i]) != d.file) continue;
    if (d.gap < 0) {
      toggleFile(static_cast<int64_t>(i));
    } else {
      requestFileContext(static_cast<int64_t>(i), d.gap);
    }
    return;
  }
}

// A negative fileIndex asks about the header's control. Without focus the answer is false, though
// the selection itself is kept.
bool CommitDetailWidget::disclosureFocused(int64_t fileIndex, int64_t gap) const {
  if (!focused || !keyboardDisclosure) return false;
  if (fileIndex < 0) return selectedDisclosure == detailDisclosure{"", -1};
  if (fileIndex >= static_cast<int64_t>(Files.size())) return false;
  return selectedDisclosure == detailDisclosure{commitDetailFileKey(Files[static_cast<size_t>(fileIndex)]), gap};
}

}  // namespace zuv::ui

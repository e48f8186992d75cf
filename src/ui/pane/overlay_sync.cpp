// The pane's side of keeping an attached overlay in step with edits: replaying the
// change ring, phantom counts, filler patches and catching cached layouts up.
#include <algorithm>

#include "ui/pane/editor_pane.h"
#include "ui/pane/shift_keys.h"

namespace zuv::ui {

bool EditorPaneWidget::syncDiffOverlay() {
  if (!DiffOverlay) return true;
  ui::DiffOverlay& o = *DiffOverlay;
  if (!Buf) return !o.stale;
  // An overlay not bound yet follows the document as it is now.
  if (o.buf == 0) {
    o.buf = Buf->Id();
    o.ver = Buf->Version();
  }
  if (o.buf != Buf->Id() || o.ver == Buf->Version()) return !o.stale;

  o.replay(*Buf, [this](const buffer::Change& c) { shiftKeys(phantoms, c.Start, c.Removed, c.Added, sumInts); });
  if (o.refreshNoteIndents(Buf->Lines(), tabSize())) o.notesMoved = true;
  if (o.notesMoved) {
    o.notesMoved = false;
    // Never wrapped yet: the first frame wraps at its width.
    if (o.noteWidth > 0) o.wrapNotes(o.noteWidth, true);
    else if (o.NoteTexts.empty()) o.Notes.clear();
    phantoms = o.phantoms();
    ++phantomGen;
  }
  return !o.stale;
}

void EditorPaneWidget::addFillers(int64_t line, int64_t delta) {
  if (!DiffOverlay || delta == 0) return;
  auto bump = [&](PhantomMap& m) {
    auto [it, fresh] = m.try_emplace(line, 0);
    it->second += delta;
    if (it->second == 0) m.erase(it);
  };
  bump(DiffOverlay->Fillers);
  const bool had = !phantoms.empty();
  bump(phantoms);
  rowMap.clear();

  const uint64_t ver = Buf ? Buf->Version() : 0;
  const uint64_t id = Buf ? Buf->Id() : 0;
  for (auto& slot : layoutCache_) {
    if (!slot) continue;
    ui::rowLayout& l = *slot;
    const bool keep = had && !l.phantoms.empty() && !l.visible && l.key.buf == id && l.key.version == ver &&
                      l.key.overlay == DiffOverlay->Id() && l.key.phantomGen == phantomGen;
    if (!keep) {
      slot.reset();
      continue;
    }
    // The layout keeps its own copy of the counts: patch it like the pane's.
    bump(l.phantoms);
    if (l.built()) {
      const int64_t at = std::min(line, l.n());
      l.restart(at, at + 1);
    }
  }
}

void EditorPaneWidget::advanceLayouts() {
  syncDiffOverlay();
  if (!Buf) return;
  for (auto& slot : layoutCache_) {
    if (!slot || slot->key.version == Buf->Version()) continue;
    if (slot->key.buf != Buf->Id()) {
      slot.reset();
      continue;
    }
    rowLayoutKey next = slot->key;
    next.lines = Buf->Lines().Generation();
    next.n = Buf->LineCount();
    next.version = Buf->Version();
    if (!slot->advance(*Buf, next)) slot.reset();
  }
}

void EditorPaneWidget::rewrapNotes(int64_t width) {
  if (auto o = DiffOverlay; o && o->wrapNotes(width, false)) SetDiffOverlay(o);
}

}  // namespace zuv::ui

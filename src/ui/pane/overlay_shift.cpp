// Keeping an overlay's line-keyed data in step with edits of its document.
#include <algorithm>

#include "ui/pane/diff_overlay.h"
#include "ui/pane/shift_keys.h"

namespace zuv::ui {

// Replaces r lines from s by a new ones in every structure keyed by line. Parts hold their own
// keys, so they get the same edit.
void DiffOverlay::splice(int64_t s, int64_t r, int64_t a) {
  for (auto& p : parts)
    if (p) p->splice(s, r, a);
  const int64_t e = s + r;

  // A replaced line keeps its background and notes; one removed beyond the new lines
  // loses them; every replaced or removed line loses its column spans.
  for (auto it = Spans.lower_bound(s); it != Spans.end() && it->first < e;) it = Spans.erase(it);
  if (a < r) {
    for (auto it = LineBg.lower_bound(s + a); it != LineBg.end() && it->first < e;) it = LineBg.erase(it);
    for (auto it = NoteTexts.lower_bound(s + a); it != NoteTexts.end() && it->first < e;) it = NoteTexts.erase(it);
  }
  // The wrapped rows are not shifted here; the flag records that they no longer match their lines.
  if (!Notes.empty() && r != a) notesMoved = true;

  // Equal counts move no key, so only the kinds change, and just Context lines turn into Added.
  if (r == a) {
    const auto n = static_cast<int64_t>(Kinds.size());
    for (int64_t k = std::max<int64_t>(s, 0); k < std::min(s + a, n); ++k)
      if (Kinds[static_cast<size_t>(k)] == diff::LineKind::Context) Kinds[static_cast<size_t>(k)] = diff::LineKind::Added;
    return;
  }

  // Inserted lines count as added.
  const auto len = static_cast<int64_t>(Kinds.size());
  // The clamps keep the edit inside Kinds even when it lies beyond the end.
  const int64_t from = std::clamp<int64_t>(s, 0, len);
  const int64_t to = std::clamp<int64_t>(e, from, len);
  Kinds.erase(Kinds.begin() + from, Kinds.begin() + to);
  Kinds.insert(Kinds.begin() + from, static_cast<size_t>(std::max<int64_t>(a, 0)), diff::LineKind::Added);

  // The last argument settles what happens when two keys meet: lists are joined, filler counts are
  // added up, and of gaps and labels the last one stays.
  shiftKeys(Deleted, s, r, a, appendList<diff::SideLine>);
  shiftKeys(Fillers, s, r, a, sumInts);
  shiftKeys(Gaps, s, r, a, keepLast<int64_t>);
  shiftKeys(Labels, s, r, a, keepLast<std::string>);
  shiftKeys(LineBg, s, r, a, keepLast<term::Style>);
  shiftKeys(Spans, s, r, a, appendList<ColSpan>);
  shiftKeys(NoteTexts, s, r, a, appendList<NoteText>);
  shiftKeys(DeletedMatches, s, r, a, appendList<FindMatch>);
  if (DeletedActive[0] >= 0) DeletedActive[0] = shiftLine(DeletedActive[0], s, r, a);
  for (auto& h : Hidden) {
    h.start = shiftLine(h.start, s, r, a);
    h.end = shiftLine(h.end, s, r, a);
  }
  visible_.reset();
  visN_ = -1;
}

void DiffOverlay::syncParts() {
  // A stale annotation overlay drops its marks because their lines can't be known any more; other
  // overlays keep theirs.
  if (stale && annotate) {
    LineBg.clear();
    Spans.clear();
    NoteTexts.clear();
    if (!Notes.empty()) notesMoved = true;
  }
  for (auto& p : parts) {
    if (!p) continue;
    p->ver = ver;
    // Set before the recursion, so that a part which is an annotation overlay clears itself too.
    p->stale = stale;
    p->syncParts();
  }
}

bool DiffOverlay::catchUp(const buffer::Buffer& doc) {
  if (buf != doc.Id() || stale) return false;
  if (doc.Version() == ver) return true;
  replay(doc, [](const buffer::Change&) {});
  // The replay can itself make the overlay stale, so the flag is read again.
  return !stale;
}

std::shared_ptr<DiffOverlay> NewAnnotationOverlay() {
  auto o = std::make_shared<DiffOverlay>();
  o->annotate = true;
  return o;
}

}  // namespace zuv::ui

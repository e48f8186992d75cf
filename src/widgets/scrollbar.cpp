/*
 * Converts between a content offset and a thumb position, and turns presses and drags on a track
 * into new offsets. Draw stores the range and track in the interaction, and HandleEvent works from
 * that stored state, so a bar must be drawn before it can be hit. The owner must take over the
 * returned offset and pass it to the next Draw, which overwrites the stored one.
 */
#include "widgets/scrollbar.h"

#include <algorithm>

namespace zuv::widgets {

scrollRange newScrollRange(int64_t track, int64_t content, int64_t offset) {
  scrollRange r{std::max<int64_t>(track, 0), std::max<int64_t>(content, 0), 0};
  r.offset = r.clampOffset(offset);
  return r;
}

int64_t scrollRange::maxOffset() const {
  return (trackLength > 0 && contentLength > trackLength) ? contentLength - trackLength : 0;
}

int64_t scrollRange::clampOffset(int64_t o) const { return o < 0 ? 0 : std::min(o, maxOffset()); }

Thumb scrollRange::thumb() const {
  if (!visible()) return {0, trackLength};
  // The thumb covers the same share of the track as the track does of the content, but at least
  // one cell. visible() ensures that neither contentLength nor max is zero in these divisions.
  int64_t size = std::max<int64_t>(trackLength * trackLength / contentLength, 1);
  int64_t max = maxOffset();
  if (offset >= max) return {trackLength - size, size};
  return {offset * (trackLength - size) / max, size};
}

// The inverse of thumb(), rounded down. The ends are handled first, so positions off the track
// give 0 or the largest offset, and a thumb that fills the track leaves no division by zero.
int64_t scrollRange::offsetForThumb(int64_t thumbStart) const {
  int64_t free = trackLength - thumb().Size;
  if (thumbStart < 1) return 0;
  if (free < 1 || thumbStart >= free) return maxOffset();
  return thumbStart * maxOffset() / free;
}

bool scrollbarInteraction::configure(scrollRange r, scrollbarGeometry g) {
  rangeModel = r;
  if (r.visible()) {
    geometry = g;
    return false;
  }
  geometry = {};
  return endDrag();
}

bool scrollbarInteraction::endDrag() {
  bool was = dragging;
  dragging = false;
  grabOffset = 0;
  return was;
}

ScrollbarResult scrollbarInteraction::handlePointer(const tui::MouseEvent& m, int64_t pos, bool inside) {
  int64_t offset = rangeModel.offset;
  bool primary = (m.buttons & tui::ButtonPrimary) != 0;
  // While dragging, inside is ignored, so the pointer may leave the track. Another button held
  // without the primary one keeps the capture but does not move the thumb.
  if (dragging) {
    if (m.buttons == tui::ButtonNone) {
      dragging = false;
      return {offset, EventHandled};
    }
    if (primary) {
      rangeModel.offset = rangeModel.offsetForThumb(pos - grabOffset);
      return {rangeModel.offset, EventCapture};
    }
    return {offset, EventCapture};
  }
  if (!rangeModel.visible() || !primary || !inside) return {offset, EventNotHandled};
  dragging = true;
  Thumb t = rangeModel.thumb();
  if (t.Start <= pos && pos < t.Start + t.Size) {
    grabOffset = pos - t.Start;
  } else {
    // A press beside the thumb centres it under the pointer: size 2 gives a grab of 1, so a press
    // at 7 starts the thumb at 6.
    grabOffset = t.Size / 2;
    rangeModel.offset = rangeModel.offsetForThumb(pos - grabOffset);
  }
  return {rangeModel.offset, EventCapture};
}

bool scrollbar::Draw(Surface& s, scrollRange r, scrollbarGeometry g) {
  // Configured before the visibility test, so that a bar no longer needed still ends its drag.
  bool ended = interaction.configure(r, g);
  if (!r.visible()) return ended;
  Thumb t = r.thumb();
  char32_t glyph = vertical_ ? U'\u2588' : U'\u2584';
  for (int64_t i = 0; i < r.trackLength; ++i) {
    term::Style st = (t.Start <= i && i < t.Start + t.Size) ? StyleScrollThumb : StyleScrollTrack;
    if (vertical_)
      s.SetCell(g.localTrack.X, g.localTrack.Y + i, StyledCell(glyph, st));
    else
      s.SetCell(g.localTrack.X + i, g.localTrack.Y, StyledCell(glyph, st));
  }
  return ended;
}

ScrollbarResult scrollbar::HandleEvent(const tui::Event& ev) {
  const tui::MouseEvent* m = AsMouse(ev);
  if (!m) return {interaction.rangeModel.offset, EventNotHandled};
  const Rect& hit = interaction.geometry.hitTrack;
  bool inside = hit.Contains(m->x, m->y);
  int64_t pos = vertical_ ? m->y - hit.Y : m->x - hit.X;
  return interaction.handlePointer(*m, pos, inside);
}

Extent fitScrollViewport(int64_t availW, int64_t availH, int64_t contentW, int64_t contentH) {
  int64_t aw = std::max<int64_t>(availW, 0), ah = std::max<int64_t>(availH, 0);
  int64_t vw = aw, vh = ah;
  // One bar can make the other necessary, so this repeats until nothing changes. An area of 10 ×
  // 10 with content of 10 × 12 goes to 9 × 10, then 9 × 9. It ends because each side can lose only
  // one cell.
  for (;;) {
    int64_t nw = std::max<int64_t>(aw - (contentH > vh ? 1 : 0), 0);
    int64_t nh = std::max<int64_t>(ah - (contentW > vw ? 1 : 0), 0);
    if (nw == vw && nh == vh) return {vw, vh};
    vw = nw;
    vh = nh;
  }
}

bool HorizontalWheelMod(uint16_t mods) { return (mods & (tui::ModShift | tui::ModAlt)) != 0; }

}  // namespace zuv::widgets

/*
 * Draws a one-row pager and turns clicks and keys into new offsets. The page targets come from a
 * clamped offset, with -1 marking a disabled direction. Render records the columns of each enabled
 * button, and the mouse handler tests presses against that record, so clicks match what was last
 * drawn. Both input paths end in selectOffset, which updates the configuration and calls the
 * callback.
 */
#include "widgets/pager.h"

#include <algorithm>

#include "i18n/i18n.h"
#include "textwidth/textwidth.h"
#include "widgets/labels.h"

namespace zuv::widgets {
namespace {

constexpr std::string_view kFirst = " \u00AB ";
constexpr std::string_view kPrev = " \u2039 ";
constexpr std::string_view kNext = " \u203A ";
constexpr std::string_view kLast = " \u00BB ";
constexpr term::Style StyleButton = 88;
constexpr term::Style StyleButtonFocused = 89;

}  // namespace

// Without a page size everything is one page; the minimum of 1 keeps the step above zero when
// there are no items.
int64_t PagerWidget::limit() const { return Config.Limit > 0 ? Config.Limit : std::max<int64_t>(Config.Total, 1); }

int64_t PagerWidget::lastOffset() const {
  if (Config.Total <= 0) return 0;
  int64_t l = Config.Limit > 0 ? Config.Limit : Config.Total;
  // Subtracting 1 avoids an empty last page: 25 items by 10 give 20, and 20 items give 10, not 20.
  return l * ((Config.Total - 1) / l);
}

int64_t PagerWidget::offset() const { return std::min(std::max<int64_t>(Config.Offset, 0), lastOffset()); }

PagerTargets PagerWidget::targets() const {
  PagerTargets t;
  int64_t o = offset(), l = limit();
  if (o > 0) {
    t.First = 0;
    // An offset of 5 with a limit of 10 goes back to 0, not to -5.
    t.Prev = std::max<int64_t>(o - l, 0);
  }
  if (o + l < Config.Total) {
    t.Next = o + l;
    t.Last = lastOffset();
  }
  return t;
}

std::string PagerWidget::rangeText() const {
  if (Config.Total <= 0) return std::string(i18n::Text("pager.noItems"));
  int64_t o = offset();
  return i18n::Format("pager.range",
                      {{"first", o + 1}, {"last", std::min(o + limit(), Config.Total)}, {"total", Config.Total}});
}

int64_t PagerWidget::Width() {
  // The 6 is the two blanks around the range text plus the four gaps between five parts. "21–25 of
  // 25" gives 11 + 6 + 12 = 29 before the box.
  return textwidth::String(rangeText()) + 6 + textwidth::String(kFirst) + textwidth::String(kPrev) +
         textwidth::String(kNext) + textwidth::String(kLast) + BoxOverheadW();
}

void PagerWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  // Cleared before the size check, so a surface too small to draw on leaves no old click areas.
  hits.clear();
  auto [w, h] = inner->Size();
  if (w <= 0 || h <= 0) return;
  PagerTargets t = targets();
  int64_t x = 0;
  auto button = [&, w = w](std::string_view text, int64_t target) {
    int64_t end = inner->DrawText(x, 0, text, w, target >= 0 ? StyleButton : StyleMuted);
    if (target >= 0) hits.push_back({x, end, target});
    x = end + 1;
  };
  button(kFirst, t.First);
  button(kPrev, t.Prev);
  x = inner->DrawText(x, 0, " " + rangeText() + " ", w, focused ? StyleButtonFocused : 0) + 1;
  button(kNext, t.Next);
  button(kLast, t.Last);
}

void PagerWidget::selectOffset(int64_t target) {
  if (target < 0 || target == Config.Offset) return;
  Config.Offset = target;
  // The callback runs from a copy, so it may replace Config while it is running, and it already
  // sees the new offset there.
  auto cb = Config.OnChange;
  if (cb) cb(target);
}

EventResult PagerWidget::HandleEvent(const tui::Event& ev) {
  if (const tui::MouseEvent* m = AsMouse(ev)) {
    bool down = (m->buttons & tui::ButtonPrimary) != 0;
    bool fresh = down && !wasPressed;
    // Updated even for events outside the pager, so dragging in with the button held is not taken
    // as a press.
    wasPressed = down;
    if (!rect.Contains(m->x, m->y) || !fresh) return EventNotHandled;
    Point o = contentOrigin();
    if (m->y != o.Y) return EventHandled;
    int64_t lx = m->x - o.X;
    for (const pagerHit& hit : hits) {
      if (hit.x0 <= lx && lx < hit.x1) {
        selectOffset(hit.offset);
        break;
      }
    }
    return EventHandled;
  }
  const tui::KeyEvent* k = AsKey(ev);
  if (!k || !focused) return EventNotHandled;
  PagerTargets t = targets();
  switch (k->key) {
    case tui::KeyLeft:
    case tui::KeyPgUp:
      // A disabled target is -1, which selectOffset ignores; the key still counts as handled.
      selectOffset(t.Prev);
      return EventHandled;
    case tui::KeyRight:
    case tui::KeyPgDn:
      selectOffset(t.Next);
      return EventHandled;
    case tui::KeyHome:
      selectOffset(t.First);
      return EventHandled;
    case tui::KeyEnd:
      selectOffset(t.Last);
      return EventHandled;
    default:
      return EventNotHandled;
  }
}

}  // namespace zuv::widgets

/*
 * Maps between a scroll position and a thumb on a track, draws both bars and turns mouse presses
 * into positions. The two bars share the integer arithmetic of thumbOf and posToFirst; only the
 * vertical one adds marks, which slotOwners spreads over eighth-row slots before rowMark or
 * markCell picks a cell. A press sets dragging and an offset, and later events are read against
 * these until the button is released, so the same bar object must see the whole gesture.
 */
#include "ui/surface/scrollbar.h"

#include <algorithm>
#include <array>

#include "ui/surface/runs.h"
#include "ui/surface/tables.h"

namespace zuv::ui {
namespace {

// Thumb geometry of a bar h long over t items scrolled to top.
std::pair<int64_t, int64_t> thumbOf(int64_t h, int64_t t, int64_t top) {
  // Content that fits gives a thumb as long as the bar; this also keeps t - h above 0 for the
  // division below.
  if (t <= h || h <= 0) return {0, std::max<int64_t>(h, 0)};
  // 10 rows over 20 items scrolled to 5 give size 100 / 20 = 5 and position 5 * 5 / 10 = 2.
  const int64_t size = std::max<int64_t>(h * h / t, 1);
  top = std::clamp<int64_t>(top, 0, t - h);
  int64_t pos = top * (h - size) / (t - h);
  if (pos + size > h) pos = h - size;
  return {pos, size};
}

// Inverse of thumbOf up to rounding. A one-row bar has a one-row thumb, so its track is 0 and the
// guard prevents a division by zero.
int64_t posToFirst(int64_t h, int64_t t, int64_t size, int64_t pos) {
  const int64_t track = h - size;
  if (track <= 0 || t <= h) return 0;
  pos = std::clamp<int64_t>(pos, 0, track);
  return std::clamp<int64_t>(pos * (t - h) / track, 0, t - h);
}

const tui::MouseEvent* mouseOf(const tui::Event& ev) { return std::get_if<tui::MouseEvent>(&ev); }

constexpr char32_t kFull = U'\u2588';
constexpr char32_t kRightHalf = U'\u2590';
constexpr char32_t kLowerHalf = U'\u2584';

}  // namespace

std::pair<int64_t, int64_t> Scrollbar::thumb() const { return thumbOf(Height, TotalItems, TopItem); }

int64_t Scrollbar::posToTopItem(int64_t pos) const {
  return posToFirst(Height, TotalItems, thumb().second, pos);
}

std::vector<int> Scrollbar::slotOwners() const {
  const int64_t t = TotalItems;
  if (Marks.empty() || t <= 0 || Height <= 0) return {};
  const int64_t slots = Height * 8;
  std::vector<int> owner(static_cast<size_t>(slots), -1);
  for (size_t i = 0; i < Marks.size(); ++i) {
    const ScrollMark& m = Marks[i];
    // Clamped into the items first so the products stay small.
    const int64_t item = std::clamp<int64_t>(m.Item, 0, t);
    const int64_t count = std::clamp<int64_t>(m.Count, 1, t);
    const int64_t first = std::clamp<int64_t>(item * slots / t, 0, slots - 1);
    // The end slot comes from the last covered item, inclusive: with 80 slots over 10000 items,
    // item 5000 alone gives first = last = 40, the top eighth of row 5.
    const int64_t last = std::clamp<int64_t>((item + count - 1) * slots / t, 0, slots - 1);
    for (int64_t s = first; s <= last; ++s) {
      int& o = owner[static_cast<size_t>(s)];
      // The strict comparison leaves a slot with the earlier mark when ranks are equal.
      if (o < 0 || Marks[static_cast<size_t>(o)].Rank < m.Rank) o = static_cast<int>(i);
    }
  }
  return owner;
}

int Scrollbar::rowMark(const std::vector<int>& owners, int64_t r) const {
  int best = -1;
  for (int64_t s = r * 8; s < r * 8 + 8 && s < static_cast<int64_t>(owners.size()); ++s) {
    const int o = owners[static_cast<size_t>(s)];
    if (o >= 0 && (best < 0 || Marks[static_cast<size_t>(o)].Rank > Marks[static_cast<size_t>(best)].Rank)) best = o;
  }
  return best;
}

term::Cell Scrollbar::markCell(const std::vector<int>& owners, int64_t r) const {
  constexpr term::Style track = term::StyleScrollTrack;
  std::array<term::Style, 8> wanted{};
  std::vector<term::Style> palette{track};
  for (int e = 0; e < 8; ++e) {
    const size_t s = static_cast<size_t>(r * 8 + e);
    const int o = s < owners.size() ? owners[s] : -1;
    wanted[static_cast<size_t>(e)] = o >= 0 ? Marks[static_cast<size_t>(o)].Style : track;
    if (std::find(palette.begin(), palette.end(), wanted[static_cast<size_t>(e)]) == palette.end())
      palette.push_back(wanted[static_cast<size_t>(e)]);
  }
  if (palette.size() == 1) return CellOf(kFull, track);

  // Sums the error over the eight eighths. Spilling a mark onto two track eighths costs 2, less
  // than the 3 for losing one mark eighth to the track, so small marks tend to grow, not vanish.
  auto cost = [&](const scrollGlyph& g, term::Style fg, term::Style bg) {
    std::array<term::Style, 8> painted{};
    for (int e = 0; e < 8; ++e) painted[static_cast<size_t>(e)] = (e >= g.top && e <= g.bottom) ? fg : bg;
    int64_t c = 0;
    for (size_t e = 0; e < 8; ++e) {
      const term::Style w = wanted[e], p = painted[e];
      if (p == w) continue;
      if (w == track) c += 1;
      else if (p == track) c += 3;
      else c += 1;
    }
    // A mark that shows nowhere in the cell is the worst outcome.
    for (size_t e = 0; e < 8; ++e)
      if (wanted[e] != track && std::find(painted.begin(), painted.end(), wanted[e]) == painted.end()) c += 100;
    return c;
  };

  int64_t bestCost = -1;
  char32_t ch = kFull;
  term::Style bestFg = track, bestBg = track;
  for (const scrollGlyph& g : scrollGlyphs(LegacyGlyphs)) {
    for (term::Style fg : palette) {
      for (term::Style bg : palette) {
        const int64_t c = cost(g, fg, bg);
        // A strict comparison keeps the first of equally good candidates, so the order of the
        // glyph table and the palette decides ties.
        if (bestCost < 0 || c < bestCost) {
          bestCost = c;
          ch = g.ch;
          bestFg = fg;
          bestBg = bg;
        }
      }
    }
  }
  // The track and thumb have separate slots for use as a background; a mark's style is used as it
  // is.
  if (bestBg == term::StyleScrollTrack) bestBg = term::StyleScrollTrackBg;
  else if (bestBg == term::StyleScrollThumb) bestBg = term::StyleScrollThumbBg;
  return CellOf(ch, bestFg, bestBg);
}

void Scrollbar::Render(widgets::Surface& s, int64_t x, int64_t y) const {
  if (!Visible()) return;
  const auto [pos, size] = thumb();
  const std::vector<int> owners = slotOwners();
  for (int64_t r = 0; r < Height; ++r) {
    const bool inThumb = r >= pos && r < pos + size;
    term::Cell c;
    if (owners.empty()) {
      c = CellOf(kFull, inThumb ? term::StyleScrollThumb : term::StyleScrollTrack);
    } else if (inThumb) {
      // A thumb row shows only its highest-ranked mark, on the right half, so the thumb stays
      // visible beside it.
      const int m = rowMark(owners, r);
      c = m >= 0 ? CellOf(kRightHalf, Marks[static_cast<size_t>(m)].Style, term::StyleScrollThumbBg)
                 : CellOf(kFull, term::StyleScrollThumb);
    } else {
      c = markCell(owners, r);
    }
    s.SetCell(x, y + r, c);
  }
}

std::pair<int64_t, bool> Scrollbar::HandleEvent(const tui::Event& ev) {
  const tui::MouseEvent* m = mouseOf(ev);
  if (!m) return {TopItem, false};
  // While dragging, the pointer's place is not checked against the bar, so the drag goes on when
  // it strays off.
  if (dragging) {
    if (m->buttons == tui::ButtonNone || !Visible()) {
      dragging = false;
      onMark = false;
      return {TopItem, false};
    }
    if (m->buttons & tui::ButtonPrimary) {
      if (onMark) return {TopItem, true};
      return {posToTopItem(m->y - Y - dragOffset), true};
    }
    return {TopItem, false};
  }
  // A bar whose content fits is not drawn, so it takes no press.
  if (!(m->buttons & tui::ButtonPrimary) || m->x != X || m->y < Y || m->y >= Y + Height || !Visible())
    return {TopItem, false};
  dragging = true;
  const int64_t r = m->y - Y;
  const auto [pos, size] = thumb();
  if (r >= pos && r < pos + size) {
    dragOffset = r - pos;
    // Returned as it is because converting back would round: top 5 becomes position 2, which maps
    // to 4.
    return {TopItem, true};
  }
  const std::vector<int> owners = slotOwners();
  if (const int mk = owners.empty() ? -1 : rowMark(owners, r); mk >= 0) {
    onMark = true;
    // Keeps three items above the mark in view. TopItem is stored here, since held moves return
    // it; a track press leaves storing to the caller.
    TopItem = std::clamp<int64_t>(Marks[static_cast<size_t>(mk)].Item - 3, 0, TotalItems - Height);
    return {TopItem, true};
  }
  dragOffset = size / 2;
  return {posToTopItem(r - dragOffset), true};
}

std::pair<int64_t, int64_t> HScrollbar::thumb() const { return thumbOf(Width, TotalCols, LeftCol); }

int64_t HScrollbar::posToLeftCol(int64_t pos) const { return posToFirst(Width, TotalCols, thumb().second, pos); }

void HScrollbar::Render(widgets::Surface& s, int64_t x, int64_t y) const {
  if (!Visible()) return;
  const auto [pos, size] = thumb();
  // Track, thumb, track: three runs.
  const int64_t a = std::clamp<int64_t>(pos, 0, Width), b = std::clamp<int64_t>(pos + size, a, Width);
  // A part of length 0, such as the leading track at LeftCol 0, writes nothing.
  FillCells(s, x, y, a, CellOf(kLowerHalf, term::StyleScrollTrack));
  FillCells(s, x + a, y, b - a, CellOf(kLowerHalf, term::StyleScrollThumb));
  FillCells(s, x + b, y, Width - b, CellOf(kLowerHalf, term::StyleScrollTrack));
}

// Same gesture as the vertical bar along x, without marks. LeftCol is only read; the caller must
// store the returned value.
std::pair<int64_t, bool> HScrollbar::HandleEvent(const tui::Event& ev) {
  const tui::MouseEvent* m = mouseOf(ev);
  if (!m) return {LeftCol, false};
  if (dragging) {
    if (m->buttons == tui::ButtonNone || !Visible()) {
      dragging = false;
      return {LeftCol, false};
    }
    if (m->buttons & tui::ButtonPrimary) return {posToLeftCol(m->x - X - dragOffset), true};
    return {LeftCol, false};
  }
  if (!(m->buttons & tui::ButtonPrimary) || m->y != Y || m->x < X || m->x >= X + Width || !Visible())
    return {LeftCol, false};
  dragging = true;
  const int64_t c = m->x - X;
  const auto [pos, size] = thumb();
  if (c >= pos && c < pos + size) {
    dragOffset = c - pos;
    return {LeftCol, true};
  }
  dragOffset = size / 2;
  return {posToLeftCol(c - dragOffset), true};
}

}  // namespace zuv::ui

#include "tui/scroll_region.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "tui/frame_diff.h"

namespace zuv::tui {
namespace {

// Below this many rows saved, the region's sequences are not worth it.
constexpr int kMinRowsSaved = 2;

bool RowLocked(const CellBuffer& b, int y) {
  const Cell* row = b.Row(y);
  return std::any_of(row, row + b.Width(), [](const Cell& c) { return c.locked; });
}

// About what drawing a row costs, given which of its cells differ: a row's first
// differing cell pays for a cursor move and a style besides its text, a later one for
// the short move or the cells written through to reach it.
constexpr int kRunBytes = 16;
constexpr int kStepBytes = 4;
template <typename Differs>
int RowCost(int w, Differs differs) {
  int cost = 0, last = -1;
  for (int x = 0; x < w; ++x) {
    if (!differs(x)) continue;
    cost += 1 + (last < 0 ? kRunBytes : std::min(x - last - 1, kStepBytes));
    last = x;
  }
  return cost;
}

// The cost of rows [top, bottom] of back drawn over front shifted by k, the rows the
// shift uncovers being blanks of fill.
int RegionCost(const CellBuffer& front, const CellBuffer& back, int top, int bottom, int k, const Cell& fill) {
  int cost = 0;
  for (int y = top; y <= bottom; ++y) {
    const int from = y + k;
    const Cell* b = back.Row(y);
    if (from < top || from > bottom) {
      cost += RowCost(back.Width(), [&](int x) { return !LooksSame(b[x], fill); });
    } else {
      const Cell* f = front.Row(from);
      cost += RowCost(back.Width(), [&](int x) { return !LooksSame(b[x], f[x]); });
    }
  }
  return cost;
}

Cell BlankOf(const Style& fill) {
  Cell c;
  c.style = fill;
  return c;
}

}  // namespace

Style EraseFill(const CellBuffer& back, bool bce) {
  if (!bce) return Style{};
  // Few distinct backgrounds: a short list beats a map.
  std::vector<std::pair<Color, int>> counts;
  for (int y = 0; y < back.Height(); ++y) {
    const Cell* row = back.Row(y);
    for (int x = 0; x < back.Width(); ++x) {
      const Cell& c = row[x];
      if (!PlainBlank(c) || c.locked) continue;
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& p) { return p.first == c.style.bg; });
      if (it == counts.end()) {
        if (counts.size() < 64) counts.emplace_back(c.style.bg, 1);
      } else {
        ++it->second;
      }
    }
  }
  Style fill;
  int most = 0;
  for (const auto& [bg, n] : counts)
    if (n > most) most = n, fill.bg = bg;
  return fill;
}

std::optional<RowShift> FindRowShift(const CellBuffer& front, const CellBuffer& back, RowChanges& changes) {
  const int w = back.Width(), h = back.Height();
  if (h < 3 || w == 0 || front.Width() != w || front.Height() != h) return std::nullopt;
  // Rows are compared over the columns that changed, so a still sidebar beside a
  // scrolled pane does not hide the shift; the exact cost counts it.
  int x0 = w, x1 = -1, changedRows = 0;
  for (int y = 0; y < h; ++y) {
    if (!changes.Changed(y)) continue;
    x0 = std::min(x0, changes.first[size_t(y)]);
    x1 = std::max(x1, changes.last[size_t(y)]);
    ++changedRows;
  }
  // A shift worth making changes the rows it saves and at least one it uncovers; a
  // keystroke's frame (its line and the status) stops here.
  if (changedRows <= kMinRowsSaved) return std::nullopt;
  const auto rows = static_cast<size_t>(h);
  std::vector<uint64_t> hb(rows), hf(rows);
  for (int y = 0; y < h; ++y) {
    hb[size_t(y)] = changes.back_hashes.Range(back, y, x0, x1);
    // Cells that look the same hash the same.
    hf[size_t(y)] = changes.Changed(y) ? changes.front_hashes.Range(front, y, x0, x1) : hb[size_t(y)];
  }
  const std::vector<uint8_t>& locked = changes.locked;
  // The run of rows that a shift by k makes right and that are wrong now.
  int bestGain = 0;
  RowShift best;
  for (int k = 1 - h; k < h; ++k) {
    if (k == 0) continue;
    int start = -1, gain = 0;
    for (int y = std::max(0, -k); y <= std::min(h - 1, h - 1 - k) + 1; ++y) {
      const bool match = y <= std::min(h - 1, h - 1 - k) && !locked[size_t(y)] && !locked[size_t(y + k)] &&
                         hb[size_t(y)] == hf[size_t(y + k)];
      if (match) {
        if (start < 0) start = y, gain = 0;
        gain += hb[size_t(y)] != hf[size_t(y)];
        continue;
      }
      if (start >= 0 && gain > bestGain) {
        bestGain = gain;
        // Up: new rows start..y−1 come from start+k..y−1+k; the region spans both.
        best = k > 0 ? RowShift{start, y - 1 + k, k} : RowShift{start + k, y - 1, k};
      }
      start = -1;
    }
  }
  if (bestGain < kMinRowsSaved) return std::nullopt;
  for (int y = best.top; y <= best.bottom; ++y)
    if (locked[size_t(y)]) return std::nullopt;
  return best;
}

bool ShiftPays(const CellBuffer& front, const CellBuffer& back, const RowChanges& changes, const RowShift& s,
               const Style& fill) {
  // In place, the cost is that of the differences already found.
  int inPlace = 0;
  for (int y = s.top; y <= s.bottom; ++y) {
    const uint8_t* d = changes.Differs(y);
    inPlace += RowCost(back.Width(), [d](int x) { return d[x] != 0; });
  }
  // The region's own sequences take about 20 bytes.
  return RegionCost(front, back, s.top, s.bottom, s.k, BlankOf(fill)) + 20 < inPlace;
}

void ApplyRowShift(std::string& out, CellBuffer& front, const CellBuffer& back, const RowShift& s, const Style& fill,
                   TermState& t) {
  const int n = std::abs(s.k), h = front.Height();
  const std::string count = n == 1 ? std::string() : std::to_string(n);
  // Margins, then delete lines at the top (up) or insert lines there (down), then the
  // whole screen again; both margin changes home the cursor.
  std::string margins = fmt::format("\x1b[{};{}r\x1b[{}H\x1b[{}{}\x1b[r", s.top + 1, s.bottom + 1, s.top + 1, count,
                                    s.k > 0 ? 'M' : 'L');
  TermState at = t;
  at.x = at.y = 0;
  // Without margins: delete lines where rows leave the region and insert as many where
  // rows enter it; what is below the region moves up and back. Images there must not
  // move, and a region down to the last row needs no insert (up) or delete (down).
  bool lockedBelow = false;
  for (int y = s.bottom + 1; y < h && !lockedBelow; ++y) lockedBelow = RowLocked(back, y);
  if (!lockedBelow) {
    std::string plain;
    TermState moved = t;
    auto lines = [&](int y, char final) {
      MoveToRow(plain, moved, y);
      plain += "\x1b[" + count + final;
      // Some terminals put the cursor at the row's start, others leave its column.
      moved.x = -1;
    };
    if (s.k > 0) {
      lines(s.top, 'M');
      if (s.bottom < h - 1) lines(s.bottom - n + 1, 'L');
    } else {
      if (s.bottom < h - 1) lines(s.bottom - n + 1, 'M');
      lines(s.top, 'L');
    }
    if (plain.size() <= margins.size()) margins.swap(plain), at = moved;
  }
  out += margins;
  t = at;
  const int w = front.Width();
  auto moveRow = [&](int to, int from) { std::move(front.Row(from), front.Row(from) + w, front.Row(to)); };
  // Inserted lines are blanks in the style of the moment (or the default colours,
  // which are that style unless the terminal erases with the background).
  const Cell blank = BlankOf(fill);
  auto blankRow = [&](int y) { std::fill(front.Row(y), front.Row(y) + w, blank); };
  if (s.k > 0) {
    for (int y = s.top; y + n <= s.bottom; ++y) moveRow(y, y + n);
    for (int y = s.bottom - n + 1; y <= s.bottom; ++y) blankRow(y);
  } else {
    for (int y = s.bottom; y - n >= s.top; --y) moveRow(y, y - n);
    for (int y = s.top; y < s.top + n; ++y) blankRow(y);
  }
}

}  // namespace zuv::tui

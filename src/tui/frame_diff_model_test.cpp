// The frame writer checked against a copy of the one it replaced: random frame pairs
// (text, wide characters, styles, blanks of several backgrounds, locked and unknown
// cells, rows shifted in a region, background erase on and off) must give the same
// bytes, the same terminal state and the same shown frame from both.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tui/emulator_test.h"
#include "tui/frame_diff.h"
#include "tui/scroll_region.h"
#include "tui/sgr.h"

// The writer as it was before one comparison of the two frames served the shift
// search, the erase choice and the rows to draw: the model the tests hold it to.
namespace zuv::tui::reference {
namespace {

bool RefSameLook(const Cell& a, const Cell& b) { return a.width == b.width && a.text == b.text && a.style == b.style; }

bool RefPlainBlank(const Cell& c) {
  return c.width == 1 && c.text == " " && c.style.underline == Underline::None &&
         (c.style.attrs & (AttrReverse | AttrStrikeThrough)) == 0 && !c.style.link;
}

bool RefLooksSame(const Cell& a, const Cell& b) {
  return RefSameLook(a, b) || (RefPlainBlank(a) && RefPlainBlank(b) && a.style.bg == b.style.bg);
}

// Below this many rows saved, the region's sequences are not worth it.
constexpr int kMinRowsSaved = 2;

uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }

uint64_t ColorBits(Color c) {
  return uint64_t(c.IsPalette()) << 25 | uint64_t(c.IsRGB()) << 24 | uint64_t(c.R()) << 16 | uint64_t(c.G()) << 8 |
         c.B();
}

// Equal looks give equal hashes; the hashes only guide the choice of a shift.
uint64_t CellHash(const Cell& c) {
  if (RefPlainBlank(c)) return Mix(0x5bd1e995, ColorBits(c.style.bg));
  uint64_t h = std::hash<std::string_view>()(c.text);
  h = Mix(h, c.width);
  h = Mix(h, ColorBits(c.style.fg));
  h = Mix(h, ColorBits(c.style.bg));
  return Mix(h, uint64_t(c.style.attrs) << 8 | uint64_t(c.style.underline));
}

bool RowLocked(const CellBuffer& b, int y) {
  for (int x = 0; x < b.Width(); ++x)
    if (b.At(x, y)->locked) return true;
  return false;
}

// About what drawing row by of back costs over row fy of front (-1: a blank row of
// fill): a row's first differing cell pays for a cursor move and a style besides its
// text, a later one for the short move or the cells written through to reach it.
constexpr int kRunBytes = 16;
constexpr int kStepBytes = 4;
int RowCost(const CellBuffer& front, int fy, const CellBuffer& back, int by, const Cell& fill) {
  int cost = 0, last = -1;
  for (int x = 0; x < back.Width(); ++x) {
    if (RefLooksSame(*back.At(x, by), fy < 0 ? fill : *front.At(x, fy))) continue;
    cost += 1 + (last < 0 ? kRunBytes : std::min(x - last - 1, kStepBytes));
    last = x;
  }
  return cost;
}

// The cost of rows [top, bottom] drawn over front shifted by k.
int RegionCost(const CellBuffer& front, const CellBuffer& back, int top, int bottom, int k, const Cell& fill) {
  int cost = 0;
  for (int y = top; y <= bottom; ++y) {
    const int from = y + k;
    cost += RowCost(front, from < top || from > bottom ? -1 : from, back, y, fill);
  }
  return cost;
}

Cell BlankOf(const Style& fill) {
  Cell c;
  c.style = fill;
  return c;
}


Style RefEraseFill(const CellBuffer& back, bool bce) {
  if (!bce) return Style{};
  // Few distinct backgrounds: a short list beats a map.
  std::vector<std::pair<Color, int>> counts;
  for (int y = 0; y < back.Height(); ++y) {
    for (int x = 0; x < back.Width(); ++x) {
      const Cell& c = *back.At(x, y);
      if (!RefPlainBlank(c) || c.locked) continue;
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

std::optional<RowShift> RefFindRowShift(const CellBuffer& front, const CellBuffer& back, const Style& fill) {
  const int w = back.Width(), h = back.Height();
  if (h < 3 || w == 0 || front.Width() != w || front.Height() != h) return std::nullopt;
  // Rows are compared over the columns that changed, so a still sidebar beside a
  // scrolled pane does not hide the shift; the exact cost below counts it.
  int x0 = w, x1 = -1, changedRows = 0;
  for (int y = 0; y < h; ++y) {
    bool changed = false;
    for (int x = 0; x < w; ++x)
      if (!RefLooksSame(*back.At(x, y), *front.At(x, y))) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        changed = true;
      }
    changedRows += changed;
  }
  // A shift worth making changes the rows it saves and at least one it uncovers; a
  // keystroke's frame (its line and the status) stops here.
  if (changedRows <= kMinRowsSaved) return std::nullopt;
  const auto rows = static_cast<size_t>(h);
  std::vector<uint64_t> hb(rows), hf(rows);
  std::vector<bool> locked(rows);
  for (int y = 0; y < h; ++y) {
    uint64_t b = 0, f = 0;
    for (int x = x0; x <= x1; ++x) {
      b = Mix(b, CellHash(*back.At(x, y)));
      f = Mix(f, CellHash(*front.At(x, y)));
    }
    hb[size_t(y)] = b;
    hf[size_t(y)] = f;
    locked[size_t(y)] = RowLocked(back, y) || RowLocked(front, y);
  }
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
  // The region's own sequences take about 20 bytes.
  const Cell blank = BlankOf(fill);
  if (RegionCost(front, back, best.top, best.bottom, best.k, blank) + 20 >=
      RegionCost(front, back, best.top, best.bottom, 0, blank))
    return std::nullopt;
  return best;
}

void RefApplyRowShift(std::string& out, CellBuffer& front, const CellBuffer& back, const RowShift& s, const Style& fill,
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
  auto moveRow = [&](int to, int from) {
    for (int x = 0; x < w; ++x) *front.At(x, to) = std::move(*front.At(x, from));
  };
  // Inserted lines are blanks in the style of the moment (or the default colours,
  // which are that style unless the terminal erases with the background).
  const Cell blank = BlankOf(fill);
  auto blankRow = [&](int y) {
    for (int x = 0; x < w; ++x) *front.At(x, y) = blank;
  };
  if (s.k > 0) {
    for (int y = s.top; y + n <= s.bottom; ++y) moveRow(y, y + n);
    for (int y = s.bottom - n + 1; y <= s.bottom; ++y) blankRow(y);
  } else {
    for (int y = s.bottom; y - n >= s.top; --y) moveRow(y, y - n);
    for (int y = s.top; y < s.top + n; ++y) blankRow(y);
  }
}

// A run of blanks shorter than these is cheaper written than erased (the erase and
// the cursor move that follows it).
constexpr int kMinErased = 12;
constexpr int kMinErasedToEdge = 4;

bool SameSGR(const Style& a, const Style& b) {
  return a.fg == b.fg && a.bg == b.bg && a.attrs == b.attrs && a.underline == b.underline &&
         (a.underline == Underline::None || a.ul_color == b.ul_color);
}

bool SameLink(const Hyperlink* a, const Hyperlink* b) { return a == b || (a && b && *a == *b); }

bool MultiCodePoint(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80 && ++n > 1) return true;
  return false;
}

// A space written or a cell erased in style st shows bg and nothing else.
bool BlankIn(const Style& st, Color bg) {
  return st.bg == bg && st.underline == Underline::None && (st.attrs & (AttrReverse | AttrStrikeThrough)) == 0;
}

// The length of CSI n final (n under 1,000).
size_t CsiBytes(int n) { return n == 1 ? 3 : n < 10 ? 4 : n < 100 ? 5 : 6; }

// A stretch of a row to draw: cells [x, end) written in order, or erased.
struct Stretch {
  int x = 0;
  int end = 0;
  bool erase = false;
};

class Writer {
 public:
  Writer(std::string& out, CellBuffer& front, const CellBuffer& back, const FrameDiffOptions& o, TermState& t)
      : out_(&out), front_(front), back_(back), o_(o), t_(t) {}

  void Run() {
    const Style fill = RefEraseFill(back_, o_.bce);
    // Erasing shows the background alone: a style that shows as a blank of the fill
    // will do.
    if (o_.full) {
      // What the terminal shows after the clear is known: blanks of the fill.
      setBlankStyle(fill);
      *out_ += "\x1b[2J";
      front_.Fill(fill);
    } else if (auto shift = RefFindRowShift(front_, back_, fill)) {
      setBlankStyle(fill);
      RefApplyRowShift(*out_, front_, back_, *shift, fill, t_);
    }
    std::string& out = *out_;
    std::vector<std::vector<Stretch>> todo(static_cast<size_t>(back_.Height()));
    std::vector<int> rows;
    for (int y = 0; y < back_.Height(); ++y) {
      todo[size_t(y)] = stretches(y);
      if (!todo[size_t(y)].empty()) rows.push_back(y);
    }
    if (rows.size() > kMaxOrderedRows) {
      for (int y : rows) commitRow(out, y, planRow(todo[size_t(y)], y));
    } else {
      // Few rows (a scroll, a keystroke): each next row is the one that costs least
      // from where the last left the cursor and style; the cursor's row goes last, so
      // the cursor is near when the frame ends.
      while (!rows.empty()) {
        size_t best = rows.size();
        Planned plan;
        for (size_t i = 0; i < rows.size(); ++i) {
          if (rows[i] == o_.cursor_y && rows.size() > 1) continue;
          Planned p = planRow(todo[size_t(rows[i])], rows[i]);
          if (best == rows.size() || p.bytes.size() < plan.bytes.size()) best = i, plan = std::move(p);
        }
        commitRow(out, rows[best], plan);
        rows.erase(rows.begin() + std::ptrdiff_t(best));
      }
    }
    out_ = &out;
    if (open_) out += "\x1b]8;;\x1b\\";
  }

 private:
  // Past this many changed rows they are drawn top to bottom: ordering them costs
  // more time than the bytes it saves.
  static constexpr size_t kMaxOrderedRows = 8;

  // A row's bytes and the terminal's state after them.
  struct Planned {
    std::string bytes;
    TermState end;
    const Hyperlink* link = nullptr;
  };

  // What draws the stretches of row y from the current state: left to right, or one
  // style after another when jumping over the other styles' cells takes fewer bytes
  // than changing style at each of them (a highlighted line drawn afresh).
  Planned planRow(const std::vector<Stretch>& todo, int y) {
    const TermState start = t_;
    const Hyperlink* const startLink = open_;
    const std::vector<Stretch> byStyle = styleRuns(todo, y);
    Planned best;
    out_ = &best.bytes;
    for (const Stretch& s : todo) draw(s, y);
    best.end = t_;
    best.link = open_;
    if (!byStyle.empty()) {
      t_ = start;
      open_ = startLink;
      Planned passes;
      out_ = &passes.bytes;
      for (const Stretch& s : byStyle) draw(s, y);
      passes.end = t_;
      passes.link = open_;
      if (passes.bytes.size() < best.bytes.size()) best = std::move(passes);
    }
    t_ = start;
    open_ = startLink;
    return best;
  }

  void commitRow(std::string& out, int y, const Planned& p) {
    out += p.bytes;
    t_ = p.end;
    open_ = p.link;
    // Every cell of the row now looks as wanted; locked ones are the image's.
    for (int x = 0; x < back_.Width(); ++x)
      if (!back_.At(x, y)->locked) *front_.At(x, y) = *back_.At(x, y);
  }

  // The cells of row y that look different, as stretches: blank runs worth erasing,
  // and runs of cells to write.
  std::vector<Stretch> stretches(int y) const {
    std::vector<Stretch> out;
    const int w = back_.Width();
    for (int x = 0; x < w; ++x) {
      const Cell& b = *back_.At(x, y);
      if (b.width == 0 || b.locked) continue;
      bool changed = !RefLooksSame(b, *front_.At(x, y));
      if (!changed && b.width == 2 && x + 1 < w) changed = !RefLooksSame(*back_.At(x + 1, y), *front_.At(x + 1, y));
      if (!changed) continue;
      if (int end = erasable(x, y)) {
        out.push_back({x, end, true});
        x = end - 1;
        continue;
      }
      const int end = std::min(w, x + std::max<int>(b.width, 1));
      if (!out.empty() && !out.back().erase && out.back().end == x)
        out.back().end = end;
      else
        out.push_back({x, end, false});
    }
    return out;
  }

  // The stretches to write regrouped by style: the erased ones first, then the runs
  // of each style. The next style is the one cheapest to change to (the current one
  // first), ties in the order styles first appear; a style's runs go left to right from
  // the one nearest the cursor. Empty when that cannot pay (a single style) or could
  // draw wrongly: a link, or a cluster of several code points the terminal may measure
  // differently, whose neighbours are drawn after it in order.
  std::vector<Stretch> styleRuns(const std::vector<Stretch>& todo, int y) const {
    struct Run {
      Stretch s;
      Style st;
      bool text = false;
    };
    std::vector<Stretch> out;
    std::vector<Run> runs;
    for (const Stretch& s : todo) {
      if (s.erase) {
        out.push_back(s);
        continue;
      }
      for (int x = s.x; x < s.end; ++x) {
        const Cell& c = *back_.At(x, y);
        if (c.width == 0) continue;
        if (c.style.link || MultiCodePoint(c.text)) return {};
        const bool blank = RefPlainBlank(c);
        Run* last = runs.empty() || runs.back().s.end != x ? nullptr : &runs.back();
        if (last && (blank ? BlankIn(last->st, c.style.bg) : last->text && SameSGR(last->st, c.style))) {
          last->s.end = x + std::max<int>(c.width, 1);
        } else if (last && !blank && !last->text && BlankIn(c.style, last->st.bg)) {
          // Blanks before the first letter are written in its style.
          last->st = c.style;
          last->text = true;
          last->s.end = x + std::max<int>(c.width, 1);
        } else {
          runs.push_back({{x, x + std::max<int>(c.width, 1), false}, c.style, !blank});
        }
      }
    }
    // Each style's runs, styles in the order they first appear.
    struct Group {
      Style st;
      bool text = false;
      std::vector<Stretch> runs;
    };
    std::vector<Group> groups;
    std::vector<bool> taken(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      if (taken[i]) continue;
      Group& g = groups.emplace_back(Group{runs[i].st, runs[i].text, {}});
      for (size_t j = i; j < runs.size(); ++j) {
        if (taken[j]) continue;
        const bool same = runs[j].text ? runs[i].text && SameSGR(runs[i].st, runs[j].st)
                                       : BlankIn(runs[i].st, runs[j].st.bg);
        if (!same) continue;
        taken[j] = true;
        g.runs.push_back(runs[j].s);
      }
    }
    // One style: the order is the same.
    if (groups.size() < 2) return {};
    std::optional<Style> style = t_.style;
    // From another row the move arrives at this row's start about as cheaply.
    int x = t_.y == y ? t_.x : 0;
    if (!out.empty()) {
      style = back_.At(out.back().x, y)->style;
      x = out.back().x;
    }
    std::string sgr;
    auto changeBytes = [&](const Group& g) -> size_t {
      if (!style) return 0;  // stated in full for every style
      if (g.text ? SameSGR(*style, g.st) : BlankIn(*style, g.st.bg)) return 0;
      sgr.clear();
      AppendSGRChange(sgr, *style, g.st, o_.true_color);
      return sgr.size();
    };
    // About what moving along the row to a group's nearest run takes.
    auto moveBytes = [&](const Group& g) -> size_t {
      if (x < 0) return 0;
      size_t best = SIZE_MAX;
      for (const Stretch& r : g.runs) {
        const int d = std::abs(r.x - x);
        best = std::min(best, d == 0 ? 0 : CsiBytes(d));
        best = std::min(best, 1 + (r.x == 0 ? 0 : CsiBytes(r.x)));
      }
      return best;
    };
    for (size_t left = groups.size(); left > 0; --left) {
      size_t next = groups.size();
      size_t bytes = 0;
      for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].runs.empty()) continue;
        const size_t b = changeBytes(groups[i]) + moveBytes(groups[i]);
        if (next == groups.size() || b < bytes) next = i, bytes = b;
      }
      std::vector<Stretch>& rs = groups[next].runs;
      if (x >= 0) {
        auto nearest = std::min_element(rs.begin(), rs.end(), [x](const Stretch& a, const Stretch& b) {
          return std::abs(a.x - x) < std::abs(b.x - x);
        });
        std::rotate(rs.begin(), nearest, rs.end());
      }
      out.insert(out.end(), rs.begin(), rs.end());
      if (groups[next].text || !style || !BlankIn(*style, groups[next].st.bg)) style = groups[next].st;
      // Past the last column the next move starts from the row's start.
      x = rs.back().end < back_.Width() ? rs.back().end : 0;
      rs.clear();
    }
    return out;
  }

  void draw(const Stretch& s, int y) {
    if (s.erase) {
      erase(s.x, s.end, y);
      return;
    }
    for (int x = s.x; x < s.end; ++x)
      if (back_.At(x, y)->width != 0) put(x, y);
  }

  void setStyle(const Style& st) {
    if (!t_.style) {
      AppendSGR(*out_, st, o_.true_color);
    } else if (!SameSGR(*t_.style, st)) {
      AppendSGRChange(*out_, *t_.style, st, o_.true_color);
    }
    t_.style = st;
  }

  void setLink(const Style& st) {
    const Hyperlink* want = st.link.get();
    if (want && !(SafeTerminalText(want->url) && SafeTerminalText(want->id))) want = nullptr;
    if (SameLink(open_, want)) return;
    if (want)
      fmt::format_to(std::back_inserter(*out_), "\x1b]8;{}{};{}\x1b\\", want->id.empty() ? "" : "id=", want->id, want->url);
    else
      *out_ += "\x1b]8;;\x1b\\";
    open_ = want;
  }

  // The style for a plain blank: the current one when it already shows as that blank,
  // else the current one with only its background changed when nothing else of it
  // shows on a blank.
  void setBlankStyle(const Style& st) {
    if (t_.style && BlankIn(*t_.style, st.bg)) return;
    if (t_.style && BlankIn(*t_.style, t_.style->bg)) {
      Style t = *t_.style;
      t.bg = st.bg;
      setStyle(t);
      return;
    }
    setStyle(st);
  }

  // Whether the cells from t_.x to x on this row can be written as they are in the
  // current style, for fewer bytes than a cursor move.
  bool writeThrough(int x, int y, size_t moveBytes) {
    if (t_.y != y || t_.x < 0 || t_.x >= x || !t_.style || open_) return false;
    size_t bytes = 0;
    for (int i = t_.x; i < x; ++i) {
      const Cell& g = *back_.At(i, y);
      if (g.width != 1 || g.locked || g.style.link || MultiCodePoint(g.text)) return false;
      if (!(RefPlainBlank(g) ? BlankIn(*t_.style, g.style.bg) : SameSGR(*t_.style, g.style))) return false;
      bytes += g.text.size();
      if (bytes >= moveBytes) return false;
    }
    for (int i = t_.x; i < x; ++i) *out_ += back_.At(i, y)->text;
    t_.x = x;
    return true;
  }

  void moveTo(int x, int y) {
    if (t_.x == x && t_.y == y) return;
    std::string move;
    TermState at{std::nullopt, t_.x, t_.y};
    AppendMove(move, at, x, y);
    if (t_.y == y && t_.x >= 0 && t_.x < x && writeThrough(x, y, move.size())) return;
    *out_ += move;
    t_.x = x;
    t_.y = y;
  }

  // The end of the blank run from x worth erasing rather than writing; 0 when none.
  int erasable(int x, int y) const {
    const Cell& b = *back_.At(x, y);
    if (!RefPlainBlank(b) || !(o_.bce || b.style.bg.IsDefault())) return 0;
    const int w = back_.Width();
    int end = x, differing = 0;
    for (; end < w; ++end) {
      const Cell& c = *back_.At(end, y);
      if (c.locked || !RefPlainBlank(c) || c.style.bg != b.style.bg) break;
      differing += !RefLooksSame(c, *front_.At(end, y));
    }
    return differing >= (end == w ? kMinErasedToEdge : kMinErased) ? end : 0;
  }

  void erase(int x, int end, int y) {
    moveTo(x, y);
    setLink(Style{});
    const Cell& b = *back_.At(x, y);
    setBlankStyle(b.style);
    if (end == back_.Width())
      *out_ += "\x1b[K";
    else
      fmt::format_to(std::back_inserter(*out_), "\x1b[{}X", end - x);
    // Erasing leaves the cursor where it was.
  }

  void put(int x, int y) {
    const Cell& b = *back_.At(x, y);
    const int w = back_.Width();
    moveTo(x, y);
    if (RefPlainBlank(b))
      setBlankStyle(b.style);
    else
      setStyle(b.style);
    setLink(b.style);
    *out_ += b.text.empty() ? std::string_view(" ") : std::string_view(b.text);
    t_.x = x + b.width;
    // The terminal may measure a cluster differently, and at the right edge the cursor
    // stays put: the column is unknown then (the row is not).
    if (MultiCodePoint(b.text) || t_.x >= w) t_.x = -1;
  }

  std::string* out_;  // where the row being planned goes
  CellBuffer& front_;
  const CellBuffer& back_;
  const FrameDiffOptions& o_;
  TermState& t_;
  const Hyperlink* open_ = nullptr;
};

}  // namespace

void AppendFrameDiff(std::string& out, CellBuffer& front, const CellBuffer& back, const FrameDiffOptions& o,
                     TermState& t) {
  Writer(out, front, back, o, t).Run();
}

}  // namespace zuv::tui::reference

namespace zuv::tui {
namespace {

using testing::St;

// Equal in every field the writer keeps, not only in look.
bool SameCell(const Cell& a, const Cell& b) {
  return a.text == b.text && a.style == b.style && a.width == b.width && a.locked == b.locked;
}

std::string Differences(const CellBuffer& got, const CellBuffer& want) {
  std::string out;
  for (int y = 0; y < want.Height(); ++y)
    for (int x = 0; x < want.Width(); ++x)
      if (!SameCell(*got.At(x, y), *want.At(x, y)))
        out += fmt::format("({},{}) \"{}\" w{} l{} against \"{}\" w{} l{}\n", x, y, got.At(x, y)->text,
                           got.At(x, y)->width, got.At(x, y)->locked, want.At(x, y)->text, want.At(x, y)->width,
                           want.At(x, y)->locked);
  return out;
}

// Two fronts and terminal states, one for each writer, fed the same wanted frames.
struct Pair {
  Pair(int w, int h) : front(w, h), refFront(w, h) {}
  CellBuffer front, refFront;
  TermState t, refT;
  RowChanges changes;  // kept from frame to frame, as the screen keeps it

  void Show(const CellBuffer& back, const FrameDiffOptions& o) {
    std::string out, refOut;
    AppendFrameDiff(out, front, back, o, t, changes);
    reference::AppendFrameDiff(refOut, refFront, back, o, refT);
    ASSERT_EQ(testing::Escaped(out), testing::Escaped(refOut));
    ASSERT_EQ(t.style.has_value(), refT.style.has_value());
    if (t.style) {
      ASSERT_TRUE(*t.style == *refT.style);
    }
    ASSERT_EQ(t.x, refT.x);
    ASSERT_EQ(t.y, refT.y);
    ASSERT_EQ(Differences(front, refFront), "");
  }
  template <typename F>
  void OnBothFronts(F f) {
    f(front);
    f(refFront);
  }
};

TEST(FrameDiffModelTest, RandomFramesWriteWhatTheOldWriterWrote) {
  const Color p234 = Color::Palette(234), p235 = Color::Palette(235);
  const std::vector<Style> styles = {
      Style{},
      St(Color(), p234),
      St(Color::Palette(74), p234),
      St(Color::Palette(231), p235),
      St(Color::Palette(231), p235, AttrBold),
      St(Color::RGB(200, 10, 10), p234, AttrBold),
      St(Color(), p234, AttrReverse),
      St(Color(), p234, AttrNone, Underline::Curly),
      St(Color::Palette(3), Color(), AttrStrikeThrough),
      St(Color::Palette(2), Color()).Url("https://example.test/x"),
      St(Color::Palette(9), Color::RGB(20, 20, 30), AttrItalic),
  };
  const std::vector<std::string> texts = {" ", " ", " ", " ", " ", "a", "b", "=", "\xe4\xb8\xad", "e\xcc\x81"};
  struct Size {
    int w, h;
  };
  int seed = 0;
  for (Size size : {Size{24, 10}, Size{40, 16}, Size{9, 3}, Size{5, 2}}) {
    for (bool bce : {true, false}) {
      for (bool trueColor : {true, false}) {
        const int w = size.w, h = size.h;
        SCOPED_TRACE(fmt::format("{}x{}, bce {}, true colour {}", w, h, bce, trueColor));
        std::mt19937 rng(unsigned(++seed));
        auto pick = [&](size_t n) { return size_t(rng() % n); };
        auto rows = [&] { return std::vector<std::vector<std::pair<size_t, size_t>>>(size_t(h), std::vector<std::pair<size_t, size_t>>(size_t(w), {0, 1})); };
        auto grid = rows();
        CellBuffer back(w, h);
        Pair pair(w, h);
        for (int step = 0; step < 250; ++step) {
          SCOPED_TRACE(step);
          if (pick(3) == 0) {
            // Rows top..bottom move by k, as a scrolled pane's.
            const int top = int(pick(size_t(h))), bottom = top + int(pick(size_t(h - top)));
            const int k = int(pick(7)) - 3;
            auto moved = grid;
            for (int y = top; y <= bottom; ++y)
              if (int from = y + k; from >= top && from <= bottom) moved[size_t(y)] = grid[size_t(from)];
            grid = moved;
          }
          // Some frames change little: the first difference of a row is then alone.
          for (int n = pick(3) == 0 ? 0 : int(pick(size_t(w))); n > 0; --n) grid[pick(size_t(h))][pick(size_t(w))] = {pick(texts.size()), pick(styles.size())};
          if (pick(3) == 0) {  // a run of one style, as a highlighted line
            auto& row = grid[pick(size_t(h))];
            const size_t from = pick(size_t(w)), st = pick(styles.size());
            for (size_t x = from; x < row.size() && x < from + 1 + pick(size_t(w)); ++x) row[x].second = st;
          }
          if (pick(4) == 0) {  // a run of blanks, as the end of a line
            auto& row = grid[pick(size_t(h))];
            const size_t from = pick(size_t(w)), st = pick(3) + 1;
            for (size_t x = from; x < row.size(); ++x) row[x] = {0, st};
          }
          if (pick(12) == 0) grid = rows();
          if (pick(10) == 0) {
            // An image comes or goes; where it went the terminal's cells are unknown.
            const int x = int(pick(size_t(w))), y = int(pick(size_t(h))), cw = 1 + int(pick(4)), ch = 1 + int(pick(3));
            const bool lock = pick(2) == 0;
            back.Lock(x, y, cw, ch, lock);
            if (!lock)
              pair.OnBothFronts([&](CellBuffer& f) {
                for (int yy = y; yy < y + ch; ++yy)
                  for (int xx = x; xx < x + cw; ++xx)
                    if (Cell* c = f.At(xx, yy)) c->width = 255;
              });
          }
          if (pick(4) == 0) {
            // The terminal lost one cell, often a wide character's right half.
            int x = int(pick(size_t(w))), y = int(pick(size_t(h)));
            for (int tries = 0; tries < 40 && back.At(x, y)->width != 0; ++tries)
              x = int(pick(size_t(w))), y = int(pick(size_t(h)));
            pair.OnBothFronts([&](CellBuffer& f) { f.At(x, y)->width = 255; });
          }
          if (pick(40) == 0) {
            const int x = int(pick(size_t(w))), y = int(pick(size_t(h)));
            const bool lock = pick(2) == 0;
            pair.OnBothFronts([&](CellBuffer& f) { f.Lock(x, y, 3, 2, lock); });
          }
          // Something else wrote to the terminal, or left it in a known state.
          if (pick(8) == 0) pair.t = pair.refT = {};
          if (pick(10) == 0) {
            pair.t = pair.refT = {styles[pick(styles.size())], int(pick(size_t(w) + 1)) - 1, int(pick(size_t(h) + 1)) - 1};
          }
          // A wide character covers the next cell of the grid.
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w;) {
              auto [t, st] = grid[size_t(y)][size_t(x)];
              x += std::max(1, back.Put(x, y, texts[t], styles[st]).second);
            }
          const FrameDiffOptions o{.full = pick(20) == 0, .true_color = trueColor, .bce = bce,
                                   .cursor_y = int(pick(size_t(h) + 2)) - 2};
          pair.Show(back, o);
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

// Kept changes compare again only the rows either buffer wrote since: the row a
// frame changed, that row once more after it was drawn, and every row of a buffer
// that is new or copied.
TEST(FrameDiffModelTest, OnlyWrittenRowsAreComparedAgain) {
  constexpr int w = 30, h = 8;
  CellBuffer front(w, h), back(w, h);
  TermState t;
  RowChanges changes;
  auto show = [&](CellBuffer& b) {
    std::string out;
    const size_t before = changes.compared;
    AppendFrameDiff(out, front, b, {}, t, changes);
    return changes.compared - before;
  };
  EXPECT_EQ(show(back), size_t(h));
  EXPECT_EQ(show(back), 0u);
  back.Put(3, 5, "x", Style{});
  EXPECT_EQ(show(back), 1u);
  EXPECT_EQ(show(back), 1u);  // drawing row 5 wrote it in front
  EXPECT_EQ(show(back), 0u);
  back.Lock(0, 2, 4, 2, true);
  EXPECT_EQ(show(back), 2u);
  CellBuffer copy = back;
  EXPECT_EQ(show(copy), size_t(h));
  EXPECT_EQ(show(copy), 0u);
  copy.Put(0, 7, "y", Style{});
  EXPECT_EQ(show(back), size_t(h));  // back again: its id is no longer the one seen
  back.Resize(w, h);
  EXPECT_EQ(show(back), size_t(h));
  front.Fill(Style{});
  EXPECT_EQ(show(back), size_t(h));
}

}  // namespace
}  // namespace zuv::tui

#include "tui/frame_diff.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "tui/scroll_region.h"
#include "tui/sgr.h"

namespace zuv::tui {
namespace {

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

// CSI n final, n left out when it is the default 1.
void AppendCsi(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) out += std::to_string(n);
  out += final;
}

// A stretch of a row to draw: cells [x, end) written in order, or erased.
struct Stretch {
  int x = 0;
  int end = 0;
  bool erase = false;
};

class Writer {
 public:
  Writer(std::string& out, CellBuffer& front, const CellBuffer& back, const FrameDiffOptions& o, TermState& t,
         RowChanges& changes)
      : out_(&out), front_(front), back_(back), o_(o), t_(t), changes_(changes) {}

  void Run() {
    // Erasing shows the background alone: a style that shows as a blank of the fill
    // will do. Working it out walks the whole frame: only a clear or a shift needs it.
    if (o_.full) {
      // What the terminal shows after the clear is known: blanks of the fill.
      const Style fill = EraseFill(back_, o_.bce);
      setBlankStyle(fill);
      *out_ += "\x1b[2J";
      front_.Fill(fill);
      changes_.Update(front_, back_);
    } else {
      changes_.Update(front_, back_);
      const std::optional<RowShift> shift = FindRowShift(front_, back_, changes_);
      const Style fill = shift ? EraseFill(back_, o_.bce) : Style{};
      if (shift && ShiftPays(front_, back_, changes_, *shift, fill)) {
        setBlankStyle(fill);
        // Moving a row writes it: its hashes move along, as they were before.
        const std::vector<uint8_t> known = changes_.front_hashes.Known(front_);
        ApplyRowShift(*out_, front_, back_, *shift, fill, t_);
        changes_.front_hashes.MoveRows(front_, shift->top, shift->bottom, shift->k, known);
        for (int y = shift->top; y <= shift->bottom; ++y) changes_.CompareRow(front_, back_, y);
      }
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
    const Cell* b = back_.Row(y);
    Cell* f = front_.Row(y);
    for (int x = 0; x < back_.Width(); ++x)
      if (!b[x].locked) f[x] = b[x];
    // Without locked cells the row is now back's, and so are its hashes.
    if (!changes_.locked[size_t(y)]) changes_.front_hashes.Take(changes_.back_hashes, back_, front_, y);
  }

  // The cells of row y that look different, as stretches: blank runs worth erasing,
  // and runs of cells to write.
  std::vector<Stretch> stretches(int y) const {
    std::vector<Stretch> out;
    if (!changes_.Changed(y)) return out;
    const int w = back_.Width();
    const Cell* row = back_.Row(y);
    const uint8_t* differs = changes_.Differs(y);
    // A wide cell just left of the first difference may differ in its right half.
    for (int x = std::max(0, changes_.first[size_t(y)] - 1); x <= changes_.last[size_t(y)]; ++x) {
      const Cell& b = row[x];
      if (b.width == 0 || b.locked) continue;
      const bool changed = differs[x] || (b.width == 2 && x + 1 < w && differs[x + 1]);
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
        const bool blank = PlainBlank(c);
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
    for (int x = s.x; x < s.end;) x += back_.At(x, y)->width == 0 ? 1 : put(x, y, s.end);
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
      if (!(PlainBlank(g) ? BlankIn(*t_.style, g.style.bg) : SameSGR(*t_.style, g.style))) return false;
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
    if (!PlainBlank(b) || !(o_.bce || b.style.bg.IsDefault())) return 0;
    const int w = back_.Width();
    const Cell* row = back_.Row(y);
    const uint8_t* differs = changes_.Differs(y);
    int end = x, differing = 0;
    for (; end < w; ++end) {
      const Cell& c = row[end];
      if (c.locked || !PlainBlank(c) || c.style.bg != b.style.bg) break;
      differing += differs[end];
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

  // Writes cell x and, where the terminal repeats and that is shorter, the cells up to
  // end that look the same as a repeat of it; returns how many cells it wrote.
  int put(int x, int y, int end) {
    const Cell& b = *back_.At(x, y);
    const int w = back_.Width();
    moveTo(x, y);
    if (PlainBlank(b))
      setBlankStyle(b.style);
    else
      setStyle(b.style);
    setLink(b.style);
    const std::string_view text = b.text.empty() ? std::string_view(" ") : std::string_view(b.text);
    *out_ += text;
    int n = 1;
    // Only an ASCII character: some terminals that offer the repeat (tmux among them)
    // repeat nothing after a character of several bytes.
    if (o_.rep && b.width == 1 && text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
      int r = x + 1;
      while (r < end && repeats(*back_.At(r, y), b)) ++r;
      const int count = r - x - 1;
      if (count > 0 && size_t(count) * text.size() > CsiBytes(count)) {
        AppendCsi(*out_, count, 'b');
        n += count;
      }
    }
    t_.x = x + n * b.width;
    // The terminal may measure a cluster differently, and at the right edge the cursor
    // stays put: the column is unknown then (the row is not).
    if (MultiCodePoint(b.text) || t_.x >= w) t_.x = -1;
    return n;
  }

  // Whether c, written after first in the terminal's style now, shows as first again.
  bool repeats(const Cell& c, const Cell& first) const {
    if (c.width != 1 || c.locked || c.text != first.text || !SameLink(c.style.link.get(), open_)) return false;
    return PlainBlank(first) ? PlainBlank(c) && BlankIn(*t_.style, c.style.bg) : SameSGR(c.style, *t_.style);
  }

  std::string* out_;  // where the row being planned goes
  CellBuffer& front_;
  const CellBuffer& back_;
  const FrameDiffOptions& o_;
  TermState& t_;
  const Hyperlink* open_ = nullptr;
  RowChanges& changes_;  // of front_ against back_, up to date until rows are drawn
};

}  // namespace

void RowChanges::Update(const CellBuffer& front, const CellBuffer& back) {
  const auto rows = static_cast<size_t>(back.Height());
  if (front.Id() != front_id_ || back.Id() != back_id_ || width != back.Width() || first.size() != rows) {
    front_id_ = front.Id();
    back_id_ = back.Id();
    width = back.Width();
    differs.assign(rows * size_t(width), 0);
    first.assign(rows, width);
    last.assign(rows, -1);
    locked.assign(rows, 0);
    // No version matches: every row is compared.
    front_seen_.assign(rows, UINT64_MAX);
    back_seen_.assign(rows, UINT64_MAX);
  }
  for (int y = 0; y < back.Height(); ++y)
    if (front.Version(y) != front_seen_[size_t(y)] || back.Version(y) != back_seen_[size_t(y)])
      CompareRow(front, back, y);
}

void RowChanges::CompareRow(const CellBuffer& front, const CellBuffer& back, int y) {
  const Cell* b = back.Row(y);
  const Cell* f = front.Row(y);
  uint8_t* d = differs.data() + size_t(y) * size_t(width);
  int lo = width, hi = -1;
  bool anyLocked = false;
  for (int x = 0; x < width; ++x) {
    anyLocked |= b[x].locked || f[x].locked;
    d[x] = !LooksSame(b[x], f[x]);
    if (d[x]) {
      lo = std::min(lo, x);
      hi = x;
    }
  }
  first[size_t(y)] = lo;
  last[size_t(y)] = hi;
  locked[size_t(y)] = anyLocked;
  front_seen_[size_t(y)] = front.Version(y);
  back_seen_[size_t(y)] = back.Version(y);
  ++compared;
}

void AppendCup(std::string& out, int x, int y) {
  if (x > 0)
    fmt::format_to(std::back_inserter(out), "\x1b[{};{}H", y + 1, x + 1);
  else if (y > 0)
    fmt::format_to(std::back_inserter(out), "\x1b[{}H", y + 1);
  else
    out += "\x1b[H";
}

void AppendMove(std::string& out, TermState& t, int x, int y) {
  if (t.x == x && t.y == y) return;
  std::string best;
  AppendCup(best, x, y);
  auto consider = [&](std::string s) {
    if (s.size() < best.size()) best = std::move(s);
  };
  if (t.y >= 0) {
    // Up or down, then along the row from the known column or from its start.
    const int dy = y - t.y;
    std::string vertical;
    if (dy != 0) AppendCsi(vertical, std::abs(dy), dy > 0 ? 'B' : 'A');
    if (t.x >= 0) {
      std::string s = vertical;
      // A backspace or three beat CSI n D.
      if (x < t.x && t.x - x <= 3)
        s.append(size_t(t.x - x), '\b');
      else if (x != t.x)
        AppendCsi(s, std::abs(x - t.x), x > t.x ? 'C' : 'D');
      consider(std::move(s));
    }
    std::string fromStart = "\r";
    if (x > 0) AppendCsi(fromStart, x, 'C');
    consider(vertical + fromStart);
    // A line feed never scrolls here: the target row is below the cursor's.
    if (dy == 1 || dy == 2) {
      std::string s = dy == 1 ? "\r\n" : "\r\n\n";
      if (x > 0) AppendCsi(s, x, 'C');
      consider(std::move(s));
    }
  }
  out += best;
  t.x = x;
  t.y = y;
}

void MoveToRow(std::string& out, TermState& t, int y) {
  if (t.y == y) return;
  std::string best;
  AppendCup(best, 0, y);
  int x = 0;
  if (t.y >= 0) {
    std::string s;
    if (y == t.y + 1)
      s = "\n";  // the row below the cursor's: a line feed cannot scroll
    else
      AppendCsi(s, std::abs(y - t.y), y > t.y ? 'B' : 'A');
    // A line feed may also return the cursor, depending on the device's settings.
    if (s.size() < best.size()) best = std::move(s), x = y == t.y + 1 ? -1 : t.x;
  }
  out += best;
  t.x = x;
  t.y = y;
}

void AppendFrameDiff(std::string& out, CellBuffer& front, const CellBuffer& back, const FrameDiffOptions& o,
                     TermState& t) {
  RowChanges changes;
  AppendFrameDiff(out, front, back, o, t, changes);
}

void AppendFrameDiff(std::string& out, CellBuffer& front, const CellBuffer& back, const FrameDiffOptions& o,
                     TermState& t, RowChanges& changes) {
  Writer(out, front, back, o, t, changes).Run();
}

}  // namespace zuv::tui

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
    const Style fill = EraseFill(back_, o_.bce);
    // Erasing shows the background alone: a style that shows as a blank of the fill
    // will do.
    if (o_.full) {
      // What the terminal shows after the clear is known: blanks of the fill.
      setBlankStyle(fill);
      *out_ += "\x1b[2J";
      front_.Fill(fill);
    } else if (auto shift = FindRowShift(front_, back_, fill)) {
      setBlankStyle(fill);
      ApplyRowShift(*out_, front_, *shift, fill);
      t_.x = t_.y = -1;
    }
    std::string& out = *out_;
    for (int y = 0; y < back_.Height(); ++y) drawRow(out, y);
    out_ = &out;
    if (open_) out += "\x1b]8;;\x1b\\";
  }

 private:
  // Draws what differs in row y: left to right, or one style after another when
  // jumping over the other styles' cells takes fewer bytes than changing style at
  // each of them (a highlighted line drawn afresh).
  void drawRow(std::string& out, int y) {
    const std::vector<Stretch> todo = stretches(y);
    if (todo.empty()) return;
    const TermState start = t_;
    const Hyperlink* const startLink = open_;
    std::string inOrder;
    out_ = &inOrder;
    for (const Stretch& s : todo) draw(s, y);
    const std::vector<Stretch> byStyle = styleRuns(todo, y);
    if (!byStyle.empty()) {
      const TermState inOrderEnd = t_;
      const Hyperlink* const inOrderLink = open_;
      t_ = start;
      open_ = startLink;
      std::string passes;
      out_ = &passes;
      for (const Stretch& s : byStyle) draw(s, y);
      if (passes.size() < inOrder.size()) {
        inOrder.swap(passes);
      } else {
        t_ = inOrderEnd;
        open_ = inOrderLink;
      }
    }
    out += inOrder;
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
      bool changed = !LooksSame(b, *front_.At(x, y));
      if (!changed && b.width == 2 && x + 1 < w) changed = !LooksSame(*back_.At(x + 1, y), *front_.At(x + 1, y));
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
  // of each style, styles in the order they first appear. Empty when that cannot pay
  // (a single style) or could draw wrongly: a link, or a cluster of several code points
  // the terminal may measure differently, whose neighbours are drawn after it in order.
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
    const size_t erased = out.size();
    std::vector<bool> taken(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      if (taken[i]) continue;
      for (size_t j = i; j < runs.size(); ++j) {
        if (taken[j]) continue;
        const bool same = runs[j].text ? runs[i].text && SameSGR(runs[i].st, runs[j].st)
                                       : BlankIn(runs[i].st, runs[j].st.bg);
        if (!same) continue;
        taken[j] = true;
        out.push_back(runs[j].s);
      }
    }
    // One style: the order is the same.
    size_t styles = 0;
    for (size_t i = erased; i < out.size(); ++i) styles += i == erased || out[i].x < out[i - 1].x;
    if (styles < 2) return {};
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
    int end = x, differing = 0;
    for (; end < w; ++end) {
      const Cell& c = *back_.At(end, y);
      if (c.locked || !PlainBlank(c) || c.style.bg != b.style.bg) break;
      differing += !LooksSame(c, *front_.At(end, y));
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
    if (PlainBlank(b))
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

// CSI n final, n left out when it is the default 1.
void AppendCsi(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) out += std::to_string(n);
  out += final;
}

}  // namespace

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
      if (x != t.x) AppendCsi(s, std::abs(x - t.x), x > t.x ? 'C' : 'D');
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

void AppendFrameDiff(std::string& out, CellBuffer& front, const CellBuffer& back, const FrameDiffOptions& o,
                     TermState& t) {
  Writer(out, front, back, o, t).Run();
}

}  // namespace zuv::tui

#include "tui/frame_diff.h"

#include <fmt/format.h>

#include <optional>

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

class Writer {
 public:
  Writer(std::string& out, CellBuffer& front, const CellBuffer& back, const FrameDiffOptions& o)
      : out_(out), front_(front), back_(back), o_(o) {}

  CursorAt Run() {
    const Style fill = EraseFill(back_, o_.bce);
    if (o_.full) {
      // What the terminal shows after the clear is known: blanks of the fill.
      setStyle(fill);
      out_ += "\x1b[2J";
      front_.Fill(fill);
    } else if (auto shift = FindRowShift(front_, back_, fill)) {
      setStyle(fill);
      ApplyRowShift(out_, front_, *shift, fill);
      cx_ = cy_ = -1;
    }
    const int w = back_.Width(), h = back_.Height();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Cell& b = *back_.At(x, y);
        if (b.width == 0 || b.locked) continue;
        bool changed = !LooksSame(b, *front_.At(x, y));
        if (!changed && b.width == 2 && x + 1 < w) changed = !LooksSame(*back_.At(x + 1, y), *front_.At(x + 1, y));
        if (!changed) continue;
        if (int end = erasable(x, y)) {
          erase(x, end, y);
          x = end - 1;
          continue;
        }
        put(x, y);
      }
    }
    if (open_) out_ += "\x1b]8;;\x1b\\";
    return {cx_, cy_};
  }

 private:
  void setStyle(const Style& st) {
    if (!cur_) {
      AppendSGR(out_, st, o_.true_color);
    } else if (!SameSGR(*cur_, st)) {
      AppendSGRChange(out_, *cur_, st, o_.true_color);
    }
    cur_ = st;
  }

  void setLink(const Style& st) {
    const Hyperlink* want = st.link.get();
    if (want && !(SafeTerminalText(want->url) && SafeTerminalText(want->id))) want = nullptr;
    if (SameLink(open_, want)) return;
    if (want)
      fmt::format_to(std::back_inserter(out_), "\x1b]8;{}{};{}\x1b\\", want->id.empty() ? "" : "id=", want->id, want->url);
    else
      out_ += "\x1b]8;;\x1b\\";
    open_ = want;
  }

  // The style for a plain blank: the current one when it already shows as that blank,
  // else the current one with only its background changed when nothing else of it
  // shows on a blank.
  void setBlankStyle(const Style& st) {
    if (cur_ && BlankIn(*cur_, st.bg)) return;
    if (cur_ && BlankIn(*cur_, cur_->bg)) {
      Style t = *cur_;
      t.bg = st.bg;
      setStyle(t);
      return;
    }
    setStyle(st);
  }

  // Whether the cells from cx_ to x on this row can be written as they are in the
  // current style, for fewer bytes than a cursor move.
  bool writeThrough(int x, int y, size_t moveBytes) {
    if (cy_ != y || cx_ < 0 || cx_ >= x || !cur_ || open_) return false;
    size_t bytes = 0;
    for (int i = cx_; i < x; ++i) {
      const Cell& g = *back_.At(i, y);
      if (g.width != 1 || g.locked || g.style.link || MultiCodePoint(g.text)) return false;
      if (!(PlainBlank(g) ? BlankIn(*cur_, g.style.bg) : SameSGR(*cur_, g.style))) return false;
      bytes += g.text.size();
      if (bytes >= moveBytes) return false;
    }
    for (int i = cx_; i < x; ++i) {
      out_ += back_.At(i, y)->text;
      *front_.At(i, y) = *back_.At(i, y);
    }
    cx_ = x;
    return true;
  }

  void moveTo(int x, int y) {
    if (cx_ == x && cy_ == y) return;
    if (cy_ == y && cx_ >= 0 && cx_ < x) {
      const std::string cuf = x - cx_ == 1 ? std::string("\x1b[C") : fmt::format("\x1b[{}C", x - cx_);
      if (!writeThrough(x, y, cuf.size())) out_ += cuf;
    } else {
      AppendCup(out_, x, y);
    }
    cx_ = x;
    cy_ = y;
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
      out_ += "\x1b[K";
    else
      fmt::format_to(std::back_inserter(out_), "\x1b[{}X", end - x);
    for (int i = x; i < end; ++i) *front_.At(i, y) = *back_.At(i, y);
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
    out_ += b.text.empty() ? std::string_view(" ") : std::string_view(b.text);
    *front_.At(x, y) = b;
    if (b.width == 2 && x + 1 < w) *front_.At(x + 1, y) = *back_.At(x + 1, y);
    cx_ = x + b.width;
    // The terminal may measure a cluster differently: place the next cell afresh.
    if (MultiCodePoint(b.text)) cx_ = -1;
  }

  std::string& out_;
  CellBuffer& front_;
  const CellBuffer& back_;
  const FrameDiffOptions& o_;
  std::optional<Style> cur_;  // the terminal's style; unknown at first
  const Hyperlink* open_ = nullptr;
  int cx_ = -1, cy_ = -1;
};

}  // namespace

void AppendCup(std::string& out, int x, int y) { fmt::format_to(std::back_inserter(out), "\x1b[{};{}H", y + 1, x + 1); }

CursorAt AppendFrameDiff(std::string& out, CellBuffer& front, const CellBuffer& back, const FrameDiffOptions& o) {
  return Writer(out, front, back, o).Run();
}

}  // namespace zuv::tui

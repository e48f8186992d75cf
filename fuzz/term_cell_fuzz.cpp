// The cell writer on arbitrary cells: out-of-range positions and style numbers, any
// text. Whatever a caller passes, what lands in the screen's cells must be safe to send
// to a terminal and take the columns the screen gives it: no code point that may take
// no column of its own first, no bidirectional control or separator anywhere, no final
// joiner.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text.h"
#include "term/tcell_screen.h"
#include "textwidth/textwidth.h"
#include "tui/style.h"

namespace {

using namespace zuv;

struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return static_cast<int32_t>(v);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static term::HeadlessScreen h = [] {
    term::HeadlessScreen s = term::NewHeadlessScreen(12, 4);
    term::StyleMap m = term::DefaultStyleMap();
    m[3].Url("https://example.test/\x1b]2;x\x07");
    m[4].underline = tui::Underline::Dotted;
    m[5].bg = tui::Color::RGB(1, 2, 3);
    s.screen->SetStyleMap(m);
    return s;
  }();
  Input in{data, size};
  while (in.n > 0) {
    term::Cell c;
    uint8_t flags = in.Byte();
    int x = static_cast<int8_t>(in.Byte()) % 16;
    int y = static_cast<int8_t>(in.Byte()) % 6;
    c.Ch = static_cast<char32_t>(in.Int());
    if (flags & 1) {
      size_t len = in.Byte() % 12;
      len = len < in.n ? len : in.n;
      c.Text = std::string_view(reinterpret_cast<const char*>(in.p), len);
      in.p += len;
      in.n -= len;
    }
    c.Style = (flags & 2) ? in.Int() : in.Byte() % 8;
    c.BgStyle = (flags & 4) ? in.Int() : in.Byte() % 8;
    c.UlStyle = in.Byte() % 8;
    c.Underline = flags & 8;
    c.Bold = flags & 16;
    c.Direct = flags & 32;
    c.Attrs = in.Byte();
    c.Fg = {in.Byte(), in.Byte(), in.Byte(), (flags & 64) != 0};
    h.screen->SetCell(x, y, c);
  }
  for (int yy = 0; yy < 4; ++yy)
    for (int xx = 0; xx < 12; ++xx) {
      tui::CellContent cell = h.sim->Get(xx, yy);
      if (cell.width == 0) continue;
      if (!tui::SafeTerminalText(cell.text) || cell.width > 2) std::abort();
      for (size_t i = 0; i < cell.text.size();) {
        int len = 1;
        const auto r = static_cast<char32_t>(base::DecodeRune(cell.text, i, &len));
        if (i == 0 ? textwidth::NoCellOfItsOwn(r) : textwidth::NoCellOfItsOwn(r) && !textwidth::JoinsCluster(r))
          std::abort();
        i += static_cast<size_t>(len);
      }
      if (cell.text.ends_with("\u200D")) std::abort();
      if (cell.style.link && !tui::SafeTerminalText(cell.style.link->url)) std::abort();
    }
  return 0;
}

// The terminal view's frame on arbitrary program output: the first bytes choose the
// emulator's and the view's size, the scrollback, the scroll offset, a selection and
// whether the link modifier is held; the rest is written in pieces, each followed by
// a frame, the selected text and the links of every drawn line.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "ui/pane/link_detect.h"
#include "ui/termview/frame.h"
#include "widgets/surface.h"
#include "xterm/terminal.h"

namespace {

using namespace zuv;

// Aborts on a write outside its own size.
class StrictSurface : public widgets::VirtualSurface {
 public:
  using VirtualSurface::VirtualSurface;
  void SetCell(int64_t x, int64_t y, const term::Cell& c) override {
    const widgets::Extent e = Size();
    if (x < 0 || y < 0 || x >= e.W || y >= e.H) std::abort();
    VirtualSurface::SetCell(x, y, c);
  }
};

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): a two-byte letter counts 1, a
// stray continuation byte 0.
int64_t codePoints(std::string_view s) {
  int64_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// 0xFF becomes -1, so a selection may start or end before the first line or column.
int64_t signedByte(uint8_t b) { return static_cast<int8_t>(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The header is the 12 bytes data[0] to data[11]; a shorter input has no complete setup and is
  // skipped.
  if (size < 12) return 0;
  const int cols = 2 + data[0] % 100;
  const int rows = 1 + data[1] % 40;
  const int scrollback = data[2] * 4;
  // The view is sized apart from the emulator, and either side can be 0, so a frame must also cope
  // with an empty surface.
  const int64_t sw = data[3] % 120, sh = data[4] % 50;
  ui::termSelection sel;
  sel.Active = data[5] & 1;
  sel.Anchor = {signedByte(data[6]) * 3, signedByte(data[7])};
  sel.Current = {signedByte(data[8]) * 3, signedByte(data[9])};
  // Bit 0 of this byte is the selection flag; the other seven give an offset of 0 to 1016 in steps
  // of 8, often past the real scrollback.
  const int64_t offset = (data[5] >> 1) * 8;
  const bool links = data[10] & 1;
  const size_t piece = 1 + data[11];
  std::string_view rest(reinterpret_cast<const char*>(data) + 12, size - 12);

  auto t = xterm::New(xterm::WithCols(cols), xterm::WithRows(rows), xterm::WithScrollback(scrollback));
  std::map<std::string, std::vector<ui::linkSpan>> memo;
  ui::termFrameInput in;
  in.ScrollOffset = offset;
  in.Selection = &sel;
  if (links) {
    // The result is a reference into memo, which stays valid while other texts are added because
    // map nodes do not move.
    in.LinksForLine = [&](const std::string& text) -> const std::vector<ui::linkSpan>& {
      auto it = memo.find(text);
      if (it == memo.end()) it = memo.emplace(text, ui::detectLinkCandidates(text)).first;
      // A span is a half-open range in code points: in a text of 10, StartCol 9 with EndCol 10 is
      // the last one that fits.
      for (const ui::linkSpan& sp : it->second)
        if (sp.StartCol < 0 || sp.StartCol >= sp.EndCol || sp.EndCol > codePoints(text)) std::abort();
      return it->second;
    };
  }
  const ui::TerminalColorPalette palette{};
  // The pos == 0 test gives an empty rest one pass, so a terminal that was never written to is
  // drawn as well.
  for (size_t pos = 0; pos < rest.size() || pos == 0; pos += piece) {
    t->Write(rest.substr(pos, piece));
    StrictSurface s(sw, sh);
    // Even pieces are drawn with no palette and odd ones with a default palette, so one input
    // takes both paths.
    in.Palette = (pos / piece) % 2 ? &palette : nullptr;
    const ui::termFrameOutput out = ui::drawTerminalFrame(*t, s, in);
    const xterm::Buffer& b = *t->Buffer();
    // The requested offset may be too large, but the one handed back must lie between 0 and YBase.
    if (out.ScrollOffset < 0 || out.ScrollOffset > b.YBase || out.TopItem < 0) std::abort();
    if (!links && !out.LinkCache.empty()) std::abort();
    for (const auto& [line, spans] : out.LinkCache) {
      const int64_t len = codePoints(ui::extractLineText(b, line, sw));
      for (const ui::linkSpan& sp : spans)
        if (sp.EndCol > len) std::abort();
    }
    const std::string text = ui::selectedTerminalText(*t, sel);
    const auto [a, z] = sel.Ordered();
    const int64_t lines = 1 + static_cast<int64_t>(std::count(text.begin(), text.end(), '\n'));
    if (!text.empty() && lines > z.Line - a.Line + 1) std::abort();
    if (!sel.Active && !text.empty()) std::abort();
    if (rest.empty()) break;
  }
  return 0;
}

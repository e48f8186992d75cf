// The whole emulator on arbitrary output: the first bytes choose size, scrollback and
// options; the rest is written in pieces interleaved with resizes, resets and screen
// switches; OSC 133 prompt marks are noted and the prompt is blanked before each resize,
// which reflows. After every step the screen's invariants must hold.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "terminal/prompt_marks.h"
#include "xterm/terminal.h"

namespace {

using namespace zuv::xterm;

// Runs after each write and again after each resize, reset or screen switch, so a broken rule is
// caught at the step that broke it.
void check(Terminal& t, const zuv::terminal::PromptMarks& pm, const std::string& replies) {
  if (const auto& m = pm.promptMarker()) {
    // A disposed marker may keep a stale Line, so only a live one has to point into the normal
    // buffer.
    if (!m->IsDisposed && (m->Line < 0 || m->Line >= t.NormalBuffer()->Lines->Length())) std::abort();
  }
  Buffer& b = *t.Buffer();
  int cols = t.Cols(), rows = t.Rows();
  // X may equal cols, one past the last column, while Y must be a real row.
  if (b.Y < 0 || b.Y >= rows || b.X < 0 || b.X > cols) std::abort();
  if (b.YDisp > b.YBase || b.YBase < 0) std::abort();
  // The screen is lines YBase to YBase + rows - 1, so the list must reach at least that far.
  if (b.Lines->Length() < b.YBase + rows) std::abort();
  for (int r = 0; r < rows; ++r) {
    const BufferLine* l = b.Lines->Get(b.YBase + r);
    if (!l) std::abort();
    // Exact width is required only of screen lines in the normal buffer.
    if (&b == t.NormalBuffer() && l->Len != cols) std::abort();
  }
  for (int i = 0; i < b.Lines->Length(); ++i) {
    const BufferLine* l = b.Lines->Get(i);
    if (!l) std::abort();
    // Flags and side maps must agree both ways: these two loops find entries without a flag, the
    // cell loop below finds flags without an entry.
    for (auto& [col, text] : l->Combined())
      if (col >= l->Len || !l->IsCombined(col)) std::abort();
    for (auto& [col, e] : l->ExtendedAttrsMap())
      if (col >= l->Len || !(l->GetBg(col) & bgflags::HAS_EXTENDED)) std::abort();
    for (int x = 0; x < l->Len; ++x) {
      if (l->IsCombined(x) && !l->Combined().contains(x)) std::abort();
      if ((l->GetBg(x) & bgflags::HAS_EXTENDED) && !l->ExtendedAttrsMap().contains(x)) std::abort();
    }
  }
  // Both buffers are checked whichever is active, and a disposed marker must already have left its
  // list.
  for (Buffer* buf : {t.NormalBuffer(), t.bufferService().Buffers->Alt()})
    for (auto& m : buf->Markers)
      if (m->IsDisposed || m->Line < 0 || m->Line >= buf->Lines->Length()) std::abort();
  if (t.oscLinkService().Size() > kMaxLinks) std::abort();
  if (t.inputHandler().WindowTitle().size() > kMaxTitleBytes) std::abort();
  for (char c : replies) {
    // Replies may hold only ESC and the printable ASCII bytes 0x20 to 0x7E, so no reply can carry
    // a line break.
    auto u = static_cast<uint8_t>(c);
    if (u != 0x1B && (u < 0x20 || u > 0x7E)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  TerminalOptions o;
  o.Cols = 2 + data[0] % 39;
  o.Rows = 1 + data[1] % 12;
  o.Scrollback = data[2] % 51;
  o.VtExtensions.KittyKeyboard = data[3] & 1;
  o.ConvertEol = data[3] & 2;
  if (o.Scrollback == 0) o.Scrollback = 1;  // 0 means the default of 1000
  Terminal t(o);
  std::string replies;
  auto sub = t.OnData([&](std::string_view d) { replies += d; });
  zuv::terminal::PromptMarks pm(t);
  std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  uint32_t seed = data[3];
  while (!rest.empty()) {
    // Unsigned wraparound makes this a repeatable generator: the same input gives the same pieces
    // and steps.
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % 97;
    if (n > rest.size()) n = rest.size();
    t.Write(rest.substr(0, n));
    rest.remove_prefix(n);
    check(t, pm, replies);
    // Twelve of the sixteen values do nothing, so writes often follow each other directly.
    switch ((seed >> 8) % 16) {
      case 0: {
        int c = 2 + static_cast<int>((seed >> 20) % 39), r = 1 + static_cast<int>((seed >> 12) % 12);
        // This must come before Resize, while t.Rows() is still the old height; an unchanged size
        // leaves the prompt alone.
        if (c != t.Cols() || r != t.Rows()) pm.clearPromptForRedraw(t.Rows());
        t.Resize(c, r);
        break;
      }
      case 1: t.Reset(); break;
      // Private mode 1049 enters the alternate screen when set and leaves it when reset. The piece
      // before may have ended inside a sequence, so these bytes can also land in the middle of
      // one.
      case 2: t.Write("\x1b[?1049h"); break;
      case 3: t.Write("\x1b[?1049l"); break;
      default: break;
    }
    check(t, pm, replies);
  }
  return 0;
}

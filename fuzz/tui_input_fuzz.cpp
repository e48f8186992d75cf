// The terminal input decoder on arbitrary bytes: it must not crash, must resolve
// everything it holds on Expire, and must decode the same however the bytes are split
// across reads.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tui/input.h"

namespace {

using namespace zuv::tui;

std::string Describe(const std::vector<Event>& evs) {
  std::string s;
  for (const Event& ev : evs) {
    if (auto* k = std::get_if<KeyEvent>(&ev)) {
      s += "k" + std::to_string(k->key) + ":" + k->text + ":" + std::to_string(k->mod) + ";";
    } else if (auto* m = std::get_if<MouseEvent>(&ev)) {
      s += "m" + std::to_string(m->x) + "," + std::to_string(m->y) + "," + std::to_string(m->buttons) + "," +
           std::to_string(m->mod) + ";";
    } else if (auto* p = std::get_if<PasteEvent>(&ev)) {
      s += p->start ? "P;" : "p;";
    } else if (auto* f = std::get_if<FocusEvent>(&ev)) {
      s += f->focused ? "F;" : "f;";
    } else {
      s += "?;";
    }
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first byte seeds the split points; the rest is the terminal's input.
  uint32_t seed = size > 0 ? data[0] : 0;
  if (size > 0) in.remove_prefix(1);

  InputDecoder whole;
  std::vector<Event> a;
  whole.Feed(in, a);
  whole.Expire(a);
  if (whole.Pending()) std::abort();

  InputDecoder split;
  std::vector<Event> b;
  size_t pos = 0;
  while (pos < in.size()) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % 7;
    split.Feed(in.substr(pos, n), b);
    pos += n;
  }
  split.Expire(b);
  if (split.Pending()) std::abort();
  if (Describe(a) != Describe(b)) std::abort();
  return 0;
}

/*
 * Finds a file's icon by looking up its lower-cased name whole, then what follows each dot in
 * turn, in two hash maps built from the parallel key and row arrays on first use.
 */
#include "fileicons/fileicons.h"

#include <unordered_map>

#include "base/text.h"
#include "fileicons/table.h"

namespace zuv::fileicons {
namespace {

using Map = std::unordered_map<std::string_view, Icon>;

template <size_t N>
const Map* Build(const std::array<std::string_view, N>& keys, const std::array<Row, N>& rows) {
  // Never freed, so references to the map hold until the process exits. Of two equal keys, emplace
  // keeps the first.
  auto* m = new Map;
  for (size_t i = 0; i < N; i++) m->emplace(keys[i], Icon{rows[i].glyph, static_cast<Color>(rows[i].color)});
  return m;
}

const Map& Names() {
  static const Map* m = Build(kNameKeys, kNameRows);
  return *m;
}
const Map& Exts() {
  static const Map* m = Build(kExtKeys, kExtRows);
  return *m;
}

}  // namespace

std::string Icon::Glyph() const {
  std::string s;
  base::AppendRune(s, static_cast<int32_t>(glyph));
  return s;
}

Icon ForFile(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (auto it = Names().find(lower); it != Names().end()) return it->second;
  std::string_view rest = lower;
  for (;;) {
    size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return kDefault;
    // With "a." the rest becomes empty and matches no key; the next search then finds no dot and
    // returns the default.
    rest.remove_prefix(dot + 1);
    if (auto it = Exts().find(rest); it != Exts().end()) return it->second;
  }
}

}  // namespace zuv::fileicons

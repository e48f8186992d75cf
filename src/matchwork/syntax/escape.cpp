/*
 * Turns runes into readable text for dumps. Both public string forms go through escape(), which
 * first asks IsPrint whether the rune can stand as it is and otherwise picks a short name or a hex
 * form.
 */
#include "matchwork/syntax/escape.h"

#include <fmt/format.h>

#include "base/text.h"
#include "matchwork/syntax/unicode.h"

namespace zuv::matchwork::syntax {
namespace {

bool IsPrint(int32_t r) {
  if (r < 0x20) return false;
  if (r < 0x7F) return true;
  // The tables are looked up once and kept. Separators are not among them, so U+00A0 comes out as
  // \xa0.
  static const RuneTable* tables[] = {PropertyTable("L"), PropertyTable("M"), PropertyTable("N"),
                                      PropertyTable("P"), PropertyTable("S")};
  for (const RuneTable* t : tables)
    if (t->Contains(r)) return true;
  return false;
}

}  // namespace

void escape(std::string& buf, int32_t r, bool force) {
  if (IsPrint(r)) {
    static constexpr std::string_view kMeta = "\\.+*?()|[]{}^$# ";
    // The ASCII test must come before the cast: U+012E cut to a char would be a dot and gain a
    // backslash.
    if (force || (r < 128 && kMeta.find(char(r)) != std::string_view::npos)) buf += '\\';
    base::AppendRune(buf, r);
    return;
  }
  switch (r) {
    case 7: buf += "\\a"; return;
    case 9: buf += "\\t"; return;
    case 10: buf += "\\n"; return;
    case 11: buf += "\\v"; return;
    case 12: buf += "\\f"; return;
    case 13: buf += "\\r"; return;
    default: break;
  }
  if (r >= 0 && r < 256) {
    buf += fmt::format("\\x{:02x}", r);
  } else {
    buf += fmt::format("\\u{:x}", uint32_t(r));
  }
}

std::string Escape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    int len = 1;
    int32_t r = base::DecodeRune(text, i, &len);
    i += len;
    // A negative decode result is written as the replacement character.
    escape(out, r < 0 ? 0xFFFD : r, false);
  }
  return out;
}

std::string CharDescription(int32_t r) {
  std::string out;
  escape(out, r, false);
  return out;
}

}  // namespace zuv::matchwork::syntax

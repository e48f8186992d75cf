/*
 * Decodes HTML character references to UTF-8 in one pass from left to right. A numeric reference
 * is summed up digit by digit and then checked for values that need replacing; a name is looked up
 * whole if a ";" follows, and otherwise by its longest legacy start. What is no reference is
 * copied as it stands. Output is not scanned again, so "&amp;lt;" becomes "&lt;". The lookups are
 * binary searches and depend on the tables' sort order.
 */
#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "markdown/entity_tables.h"
#include "markdown/internal.h"

namespace zuv::markdown {

namespace {

using entities::kInvalid;
using entities::kInvalidCount;
using entities::kLegacy;
using entities::kLegacyCount;
using entities::kNamed;
using entities::kNamedCount;

const char* namedValue(std::string_view name) {
  const auto* end = kNamed + kNamedCount;
  const auto* it = std::lower_bound(kNamed, end, name,
                                    [](const entities::NamedReference& r, std::string_view n) { return r.Name < n; });
  if (it == end || std::string_view(it->Name) != name) return nullptr;
  return it->Value;
}

bool isLegacy(std::string_view name) {
  const auto* end = kLegacy + kLegacyCount;
  return std::binary_search(kLegacy, end, name,
                            [](auto a, auto b) { return std::string_view(a) < std::string_view(b); });
}

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t numericReplacement(uint64_t v) {
  // Surrogates and values past U+10FFFF are not characters, so they are caught before the table is
  // searched. A value the table does not list stands for itself.
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0xFFFD;
  const auto* end = kInvalid + kInvalidCount;
  const auto* it = std::lower_bound(kInvalid, end, v,
                                    [](const entities::InvalidReplacement& r, uint64_t x) { return r.From < x; });
  if (it != end && it->From == v) return it->To;
  return static_cast<uint32_t>(v);
}

// Longest name the references table knows, at most this long.
constexpr size_t kMaxNameLength = 40;

}  // namespace

std::string decodeReferences(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    size_t j = i + 1;
    if (j < text.size() && text[j] == '#') {
      ++j;
      const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
      if (hex) ++j;
      const size_t digits = j;
      uint64_t v = 0;
      while (j < text.size()) {
        const int d = hex ? hexValue(text[j]) : (text[j] >= '0' && text[j] <= '9' ? text[j] - '0' : -1);
        if (d < 0) break;
        // Saturate: anything past the last code point ends as U+FFFD anyway.
        v = std::min<uint64_t>(v * (hex ? 16 : 10) + static_cast<uint64_t>(d), 0x110000);
        ++j;
      }
      // No digits means no reference: for "&#x;" only the "&" is copied, and the scan goes on at
      // "#".
      if (j == digits) {
        out += text[i++];
        continue;
      }
      if (j < text.size() && text[j] == ';') ++j;
      base::AppendRune(out, static_cast<int32_t>(numericReplacement(v)));
      i = j;
      continue;
    }
    size_t e = j;
    while (e < text.size() && e - j < kMaxNameLength && alnum(text[e])) ++e;
    const std::string_view name = text.substr(j, e - j);
    if (!name.empty() && e < text.size() && text[e] == ';') {
      if (const char* v = namedValue(name)) {
        out += v;
        i = e + 1;
        continue;
      }
    }
    // Without ";" only the legacy names count, the longest that starts the run.
    bool done = false;
    // For "&notit;" this tries "notit", "noti" and then "not", which is a legacy name. Its value
    // is added and i moves just behind it, so "it;" follows as plain text.
    for (size_t n = name.size(); n > 0 && !done; --n) {
      if (isLegacy(name.substr(0, n))) {
        if (const char* v = namedValue(name.substr(0, n))) {
          out += v;
          i = j + n;
          done = true;
        }
      }
    }
    if (!done) out += text[i++];
  }
  return out;
}

}  // namespace zuv::markdown

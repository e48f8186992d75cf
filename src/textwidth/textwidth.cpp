#include "textwidth/textwidth.h"

#include <unicode/uchar.h>
#include <utf8proc.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "base/text.h"

namespace zuv::textwidth {
namespace {

// 0 unset, 1 narrow, 2 wide.
std::atomic<int> g_east_asian{0};

// Decodes the code point at s[i]; invalid bytes give U+FFFD with length 1.
inline char32_t DecodeAt(std::string_view s, size_t i, int* len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    *len = 1;
    return c;
  }
  int32_t r = base::DecodeRune(s, i, len);
  return r < 0 ? 0xFFFD : static_cast<char32_t>(r);
}

// The skin tones: wide on their own, but a terminal that draws clusters puts one inside
// the columns of whatever character comes before it.
bool EmojiModifier(char32_t r) { return r >= 0x1F3FB && r <= 0x1F3FF; }

// Prepended concatenation marks are format characters that print as a sign of their own.
bool PrependedMark(char32_t r) {
  return (r >= 0x600 && r <= 0x605) || r == 0x6DD || r == 0x70F || r == 0x890 || r == 0x891 || r == 0x8E2 ||
         r == 0x110BD || r == 0x110CD;
}

int ComputeCellWidth(char32_t r) {
  if (r < 0x20 || (r >= 0x7f && r < 0xa0)) return 0;
  if (r < 0x7f) return 1;
  if (r > 0x10FFFF) return 1;
  // The ideograph planes are wide even where the width library's data has no entry yet.
  if (r >= 0x20000 && r <= 0x3FFFD) return 2;
  const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(r));
  if (p->charwidth >= 2) return 2;
  switch (p->category) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME: return 0;
    case UTF8PROC_CATEGORY_CF: return r == 0xAD || PrependedMark(r) ? 1 : 0;
    default: break;
  }
  // Hangul vowel and final jamo join the initial consonant before them.
  if ((r >= 0x1160 && r <= 0x11FF) || (r >= 0xD7B0 && r <= 0xD7C6) || (r >= 0xD7CB && r <= 0xD7FB)) return 0;
  return 1;
}

// CellWidth widened for ambiguous characters under the setting: 0, 1 or 2.
int RawWidth(char32_t r) {
  int w = CellWidth(r);
  if (w == 1 && r >= 0xa0 && EastAsian() &&
      u_getIntPropertyValue(static_cast<UChar32>(r), UCHAR_EAST_ASIAN_WIDTH) == U_EA_AMBIGUOUS)
    return 2;
  return w;
}

}  // namespace

bool EastAsianFromValue(std::string_view v) {
  std::string low;
  for (char c : v) low += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return low == "1" || low == "yes" || low == "true";
}

bool EastAsian() {
  int v = g_east_asian.load(std::memory_order_relaxed);
  if (v == 0) {
    const char* env = std::getenv("RUNEWIDTH_EASTASIAN");
    v = env && EastAsianFromValue(env) ? 2 : 1;
    int expected = 0;
    if (!g_east_asian.compare_exchange_strong(expected, v)) v = expected;
  }
  return v == 2;
}

void SetEastAsianForTesting(bool on) { g_east_asian.store(on ? 2 : 1); }

namespace detail {

std::atomic<const uint8_t*> g_bmp_widths{nullptr};

const uint8_t* BuildBmpWidths() {
  static const auto* table = [] {
    auto* t = new uint8_t[0x10000];
    for (char32_t r = 0; r < 0x10000; ++r) t[r] = static_cast<uint8_t>(ComputeCellWidth(r));
    return t;
  }();
  g_bmp_widths.store(table, std::memory_order_release);
  return table;
}

int CellWidthAbovePlane(char32_t r) { return ComputeCellWidth(r); }

}  // namespace detail

bool NoCellOfItsOwn(char32_t r) {
  if (r < 0x300) return r < 0x20 || (r >= 0x7f && r < 0xa0) || r == 0xAD;
  if (r == 0x2028 || r == 0x2029 || PrependedMark(r) || EmojiModifier(r)) return true;
  return CellWidth(r) == 0;
}

bool JoinsCluster(char32_t r) {
  if (r < 0x300) return false;
  if (r == 0x200C || r == 0x200D || (r >= 0xE0020 && r <= 0xE007F) || EmojiModifier(r)) return true;
  if (CellWidth(r) != 0) return false;
  // What is left of the zero-width code points is a format character unless a mark or a jamo.
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(r))->category != UTF8PROC_CATEGORY_CF;
}

bool ShowsOnABase(char32_t r) {
  if ((r >= 0xFE00 && r <= 0xFE0F) || (r >= 0xE0100 && r <= 0xE01EF)) return false;
  if (r < 0x300) return false;
  const int cat = utf8proc_get_property(static_cast<utf8proc_int32_t>(r))->category;
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME;
}

int Rune(char32_t r) { return RawWidth(r) > 1 ? 2 : 1; }

int String(std::string_view s) {
  int w = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++w;
      ++i;
      continue;
    }
    int len = 1;
    w += Rune(DecodeAt(s, i, &len));
    i += static_cast<size_t>(len);
  }
  return w;
}

int Runes(std::span<const char32_t> rs) {
  int w = 0;
  for (char32_t r : rs) w += Rune(r);
  return w;
}

std::string Truncate(std::string_view s, int max, std::string_view tail) {
  if (String(s) <= max) return std::string(s);
  int tw = String(tail);
  if (tw > max) {
    tail = {};
    tw = 0;
  }
  std::vector<char32_t> runes;
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    runes.push_back(DecodeAt(s, i, &len));
    i += static_cast<size_t>(len);
  }
  std::string out;
  int budget = max - tw, used = 0;
  for (char32_t r : runes) {
    int w = Rune(r);
    if (used + w > budget) break;
    used += w;
    base::AppendRune(out, static_cast<int32_t>(r));
  }
  out += tail;
  return out;
}

size_t NextClusterEnd(std::string_view s, size_t start) {
  int len = 1;
  char32_t prev = DecodeAt(s, start, &len);
  size_t i = start + static_cast<size_t>(len);
  // ASCII followed by ASCII (other than CR LF) always breaks: skip the library.
  if (prev < 0x80 && prev != '\r' && (i >= s.size() || static_cast<unsigned char>(s[i]) < 0x80)) return i;
  utf8proc_int32_t state = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int32_t next;
    if (c < 0x80) {
      next = c;
      len = 1;
    } else {
      next = base::DecodeRune(s, i, &len);
      // An invalid byte is a cluster of its own.
      if (next < 0) break;
    }
    if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev), next, &state)) break;
    prev = static_cast<char32_t>(next);
    i += static_cast<size_t>(len);
  }
  return i;
}

int ClusterRawWidth(std::string_view cluster) {
  // The first code point with a width decides (a base letter, an emoji); marks,
  // joiners and selectors after it add nothing.
  for (size_t i = 0; i < cluster.size();) {
    int len = 1;
    int w = RawWidth(DecodeAt(cluster, i, &len));
    if (w > 0) return w > 1 ? 2 : 1;
    i += static_cast<size_t>(len);
  }
  return 0;
}

int ClusterWidth(std::string_view cluster) {
  int w = ClusterRawWidth(cluster);
  return w > 0 ? w : 1;
}

bool Graphemes::Next() {
  start_ = end_;
  if (start_ >= s_.size()) return false;
  end_ = NextClusterEnd(s_, start_);
  raw_width_ = ClusterRawWidth(Text());
  width_ = raw_width_ > 0 ? raw_width_ : 1;
  return true;
}

int GraphemeWidth(std::string_view s) {
  int w = 0;
  for (Graphemes g(s); g.Next();) w += g.Width();
  return w;
}

std::string TruncateGraphemes(std::string_view s, int max, std::string_view tail) {
  if (GraphemeWidth(s) <= max) return std::string(s);
  int tw = GraphemeWidth(tail);
  if (tw > max) {
    tail = {};
    tw = 0;
  }
  int budget = max - tw, used = 0;
  size_t cut = 0;
  for (Graphemes g(s); g.Next();) {
    if (used + g.Width() > budget) break;
    used += g.Width();
    cut = g.Offset() + g.Text().size();
  }
  std::string out(s.substr(0, cut));
  out += tail;
  return out;
}

}  // namespace zuv::textwidth

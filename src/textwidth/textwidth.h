// Display widths of text in terminal cells: a character measure (every code point one
// or two cells) and a grapheme measure (every user-perceived character at least one).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zuv::textwidth {

// 1 or 2: zero-width code points still take a cell.
int Rune(char32_t r);
// The cells a terminal gives one code point, as the programs running in it count them:
// 0 for controls and for what joins the character before it (combining and enclosing
// marks, format characters other than the soft hyphen and the prepended marks, Hangul
// vowel and final jamo); 2 for East Asian Wide and Fullwidth (emoji presentation among
// them) and the two ideograph planes; 1 otherwise. Ambiguous characters count 1 whatever
// the East Asian setting, as the C library's width does. Rune is this, made at least 1
// and widened for ambiguous characters under the setting. Inline: the terminal emulator
// asks for every character it prints.
inline int CellWidth(char32_t r);
// Whether a terminal may give the code point no column of its own, or let it change
// how the text around it is laid out: zero-width and format characters (the soft
// hyphen, the joiners, the bidirectional controls, the byte order mark, the tag
// characters and the prepended marks among them), line and paragraph separators,
// combining marks and jamo with nothing to join, and the skin tones (joined to the
// character before by terminals that draw clusters).
bool NoCellOfItsOwn(char32_t r);
// Whether, after a base character, the code point joins it on screen: combining marks
// (variation selectors among them), Hangul vowel and final jamo, the two joiners, the
// tag characters and the skin tones.
bool JoinsCluster(char32_t r);
// A combining or enclosing mark other than a variation selector: drawn on a stand-in
// base it still shows.
bool ShowsOnABase(char32_t r);
// Sum of Rune over the code points; an invalid byte counts as U+FFFD. Allocation-free.
int String(std::string_view s);
int Runes(std::span<const char32_t> rs);
// s when it fits in max cells; otherwise the longest code-point prefix that leaves room
// for tail, plus tail (dropped when it alone is wider than max).
std::string Truncate(std::string_view s, int max, std::string_view tail);

// Width by grapheme clusters, each at least one cell.
int GraphemeWidth(std::string_view s);
std::string TruncateGraphemes(std::string_view s, int max, std::string_view tail);

// Width of one grapheme cluster (at least 1; 2 at most for one code point's width).
int ClusterWidth(std::string_view cluster);
// The same, but 0 for a cluster made of zero-width code points only (a lone combining
// mark), so drawing code can give it a visible base.
int ClusterRawWidth(std::string_view cluster);

// End offset of the grapheme cluster starting at byte `start` of s (start < s.size()).
// The one place that knows the segmentation rules.
size_t NextClusterEnd(std::string_view s, size_t start);

// Iterates the grapheme clusters of a text with their widths:
//   for (Graphemes g(s); g.Next();) use(g.Text(), g.Width());
class Graphemes {
 public:
  explicit Graphemes(std::string_view s) : s_(s) {}
  bool Next();
  std::string_view Text() const { return s_.substr(start_, end_ - start_); }
  size_t Offset() const { return start_; }
  int Width() const { return width_; }
  // 0 for a cluster of zero-width code points only, else Width().
  int RawWidth() const { return raw_width_; }

 private:
  std::string_view s_;
  size_t start_ = 0;
  size_t end_ = 0;
  int width_ = 0;
  int raw_width_ = 0;
};

// Whether East Asian ambiguous characters are two cells wide; read once from
// RUNEWIDTH_EASTASIAN on first use.
bool EastAsian();
// The rule for the variable's value: "1", "yes" or "true" in any letter case.
bool EastAsianFromValue(std::string_view value);
// For tests: overrides the setting.
void SetEastAsianForTesting(bool on);

namespace detail {
// CellWidth of every code point of the Basic Multilingual Plane, null until built.
extern std::atomic<const uint8_t*> g_bmp_widths;
const uint8_t* BuildBmpWidths();
int CellWidthAbovePlane(char32_t r);
}  // namespace detail

inline int CellWidth(char32_t r) {
  if (r < 0x7f) return r >= 0x20 ? 1 : 0;
  if (r >= 0x10000) return detail::CellWidthAbovePlane(r);
  const uint8_t* t = detail::g_bmp_widths.load(std::memory_order_acquire);
  if (!t) t = detail::BuildBmpWidths();
  return t[r];
}

}  // namespace zuv::textwidth

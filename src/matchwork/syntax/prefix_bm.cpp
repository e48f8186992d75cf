/*
 * Searches text for a fixed literal with the Boyer-Moore method, in either direction. New builds
 * two shift tables from the literal, and Scan uses them to jump ahead after a mismatch; IsMatch
 * and matchPattern compare at one place without the tables. Case-insensitive literals are
 * lower-cased once in New, so later code folds only the text. Shifts carry the sign of the
 * direction, negative for right to left, which lets both directions share the same loops.
 */
#include "matchwork/syntax/prefix_bm.h"

#include <algorithm>

#include "base/text.h"
#include "fmt/format.h"
#include "matchwork/syntax/escape.h"
#include "matchwork/syntax/unicode.h"

namespace zuv::matchwork::syntax {

std::unique_ptr<BmPrefix> BmPrefix::New(std::vector<int32_t> pattern, bool caseInsensitive,
                                        bool rightToLeft) {
  if (pattern.empty()) return nullptr;
  for (int32_t ch : pattern)
    if (ch < 0 || ch > 0xFFFF) return nullptr;
  auto bm = std::unique_ptr<BmPrefix>(new BmPrefix());
  if (caseInsensitive)
    for (int32_t& ch : pattern) ch = SimpleLower(ch);
  bm->pattern_ = std::move(pattern);
  bm->caseInsensitive_ = caseInsensitive;
  bm->rightToLeft_ = rightToLeft;
  const std::vector<int32_t>& p = bm->pattern_;
  const int n = int(p.size());
  // Comparison begins at last and ends before beforeFirst. For three runes these are 2 and -1 left
  // to right, 0 and 3 right to left.
  const int beforeFirst = rightToLeft ? n : -1;
  const int last = rightToLeft ? 0 : n - 1;
  const int bump = rightToLeft ? -1 : 1;

  // Good-suffix shifts: for each tail length, how far the literal may move so that an
  // earlier copy of the matched tail lines up.
  auto& pos = bm->positive_;
  // Zero marks a slot as not yet set. No slot may keep it, since Scan would then stop moving.
  pos.assign(std::size_t(n), 0);
  pos[std::size_t(last)] = bump;
  const int32_t tail = p[std::size_t(last)];
  for (int examine = last - bump;; examine -= bump) {
    while (examine != beforeFirst && p[std::size_t(examine)] != tail) examine -= bump;
    if (examine == beforeFirst) break;
    int match = last;
    int scan = examine;
    while (scan != beforeFirst && p[std::size_t(match)] == p[std::size_t(scan)]) {
      scan -= bump;
      match -= bump;
    }
    // Copies of the tail are tried from the nearest outward, so the first value stored is the
    // smallest shift and skips no occurrence. In aba, the a at 0 matches the tail, match stops at
    // 1 and scan at -1, giving slot 1 a shift of 2.
    if (pos[std::size_t(match)] == 0) pos[std::size_t(match)] = match - scan;
  }
  for (int m = last - bump; m != beforeFirst; m -= bump)
    if (pos[std::size_t(m)] == 0) pos[std::size_t(m)] = bump;

  // Bad-character shifts: how far the literal may move for a text rune it does not
  // hold at that place.
  const int start = last - beforeFirst;
  bm->negativeASCII_.assign(128, start);
  // Going back from the end, the copy of a rune nearest to last is recorded first and kept. For
  // aba this gives a 0 and b 1; runes not in the literal keep the full length.
  for (int examine = last; examine != beforeFirst; examine -= bump) {
    int32_t ch = p[std::size_t(examine)];
    if (ch < 128) {
      bm->lowASCII_ = std::min(bm->lowASCII_, ch);
      bm->highASCII_ = std::max(bm->highASCII_, ch);
    }
    if (ch >= 128 || !bm->negativeUnicode_.empty()) {
      if (bm->negativeUnicode_.empty()) bm->negativeUnicode_.resize(256);
      // The high byte picks the page and the low byte the entry: U+03C9 is entry C9 of page 3.
      auto& page = bm->negativeUnicode_[std::size_t(ch >> 8)];
      if (!page) {
        page = std::make_unique<Page>();
        page->fill(start);
        // Page 0 takes over the ASCII entries and serves as the ASCII table from now on.
        if ((ch >> 8) == 0)
          std::copy(bm->negativeASCII_.begin(), bm->negativeASCII_.begin() + 128, page->begin());
      }
      int& entry = (*page)[std::size_t(ch & 0xFF)];
      if (entry == start) entry = last - examine;
    } else if (bm->negativeASCII_[std::size_t(ch)] == start) {
      bm->negativeASCII_[std::size_t(ch)] = last - examine;
    }
  }
  // Keep the ASCII table in step with page 0 when that page exists.
  if (!bm->negativeUnicode_.empty() && bm->negativeUnicode_[0]) {
    const Page& page0 = *bm->negativeUnicode_[0];
    bm->negativeASCII_.assign(page0.begin(), page0.end());
  }
  return bm;
}

int32_t BmPrefix::fold(int32_t ch) const { return caseInsensitive_ ? SimpleLower(ch) : ch; }

bool BmPrefix::badShift(int32_t ch, int& shift) const {
  if (ch < 0) return false;
  if (ch < 128) {
    shift = negativeASCII_[std::size_t(ch)];
    return true;
  }
  // Without a page the rune is not in the literal. Scan then moves by the full length at the first
  // compared rune, or by the good-suffix shift alone further in.
  if (ch > 0xFFFF || negativeUnicode_.empty()) return false;
  const auto& page = negativeUnicode_[std::size_t(ch >> 8)];
  if (!page) return false;
  shift = (*page)[std::size_t(ch & 0xFF)];
  return true;
}

int BmPrefix::Scan(std::span<const int32_t> text, int index, int lo, int hi) const {
  const int n = int(pattern_.size());
  lo = std::max(lo, 0);
  hi = std::min<int64_t>(hi, int64_t(text.size()));
  int defadv, startmatch, endmatch, bump;
  int64_t test;
  if (!rightToLeft_) {
    index = std::max(index, lo);
    defadv = n;
    startmatch = n - 1;
    endmatch = 0;
    // test is the text position under the first compared rune of the literal. It is 64-bit so that
    // adding to a large index cannot overflow.
    test = int64_t(index) + n - 1;
    bump = 1;
  } else {
    index = std::min(index, hi);
    defadv = -n;
    startmatch = 0;
    endmatch = n - 1;
    test = int64_t(index) - n;
    bump = -1;
  }
  const int32_t chMatch = pattern_[std::size_t(startmatch)];
  for (;;) {
    if (test >= hi || test < lo) return -1;
    int32_t chTest = fold(text[std::size_t(test)]);
    // The shift here is never 0, because only the rune equal to chMatch has a 0 entry. For abc in
    // xxabc, the a at 2 shifts by 2, and the match is then found at 2.
    if (chTest != chMatch) {
      int advance;
      if (!badShift(chTest, advance)) advance = defadv;
      test += advance;
      continue;
    }
    int64_t test2 = test;
    int match = startmatch;
    for (;;) {
      if (match == endmatch) return int(rightToLeft_ ? test2 + 1 : test2);
      match -= bump;
      test2 -= bump;
      // This read needs no range check: test starts a full literal away from index and moves only
      // onward, so test2 stays between lo and hi.
      chTest = fold(text[std::size_t(test2)]);
      if (chTest != pattern_[std::size_t(match)]) {
        int advance = positive_[std::size_t(match)];
        int bad;
        if (badShift(chTest, bad)) {
          // The table measures from the first compared rune, so the runes already matched are
          // taken off. For abc against axc, x gives -1 + 3 = 2, which beats the good-suffix shift
          // of 1 and puts the literal just past the x.
          int alt = (match - startmatch) + bad;
          if (rightToLeft_ ? alt < advance : alt > advance) advance = alt;
        }
        test += advance;
        break;
      }
    }
  }
}

bool BmPrefix::IsMatch(std::span<const int32_t> text, int index, int lo, int hi) const {
  const int n = int(pattern_.size());
  if (!rightToLeft_) {
    // Subtracting in 64 bits keeps the length test correct for extreme bounds.
    if (index < lo || int64_t(n) > int64_t(hi) - index) return false;
    return matchPattern(text, index);
  }
  if (index > hi || int64_t(n) > int64_t(index) - lo) return false;
  return matchPattern(text, index - n);
}

bool BmPrefix::matchPattern(std::span<const int32_t> text, int index) const {
  if (index < 0 || int64_t(pattern_.size()) > int64_t(text.size()) - index) return false;
  for (std::size_t i = 0; i < pattern_.size(); i++)
    if (fold(text[std::size_t(index) + i]) != pattern_[i]) return false;
  return true;
}

std::string BmPrefix::String() const {
  std::string out;
  for (int32_t ch : pattern_) base::AppendRune(out, ch);
  return out;
}

std::string BmPrefix::Dump(std::string_view indent) const {
  std::string out = fmt::format("{}BM Pattern: {}\n{}Positive: ", indent, String(), indent);
  for (int p : positive_) out += fmt::format("{} ", p);
  out += "\n";
  out += indent;
  out += "Negative table\n";
  // Matches the filler New used, so only ASCII runes held by the literal are listed. Runes from
  // 128 up are not shown.
  const int start = rightToLeft_ ? -int(pattern_.size()) : int(pattern_.size());
  for (int32_t ch = 0; ch < 128; ch++) {
    int shift = negativeASCII_[std::size_t(ch)];
    if (shift != start) out += fmt::format("{}  {} {}\n", indent, CharDescription(ch), shift);
  }
  return out;
}

}  // namespace zuv::matchwork::syntax

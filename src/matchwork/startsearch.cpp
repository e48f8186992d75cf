/*
 * Scans a rune text for the next position where a match may start and moves the cursor there. A
 * hit sets c.pos and answers true; a search that runs dry goes through c.fail(), which moves c.pos
 * to c.end. Missing input (no literals, no record) or a declined bit scan answers false and leaves
 * the cursor where it was. The literal searches look for the text first, derive the start from it
 * and reject a start beyond c.latest. decodeRunes turns UTF-8 literals into the same rune form.
 */
#include "matchwork/startsearch.h"

#include <algorithm>

#include "base/text.h"
#include "matchwork/startsearch_default.h"

namespace zuv::matchwork {

// A position at 0 or right after a line feed already is a line start and stays. In "ab\ncd" from 1
// the line feed is 1 rune ahead, so the position becomes 1 + 1 + 1 = 3.
bool skipToLineStart(StartCursor& c) {
  if (c.pos <= 0 || c.text[c.pos - 1] == '\n') return true;
  const int i = helpers::IndexOfAny1(helpers::Runes(c.text.subspan(c.pos, c.end - c.pos)), '\n');
  if (i < 0) return c.fail();
  c.pos += i + 1;
  return true;
}

bool findLeadingStringLeftToRight(StartCursor& c, helpers::Runes literal, bool ignoreCase) {
  if (literal.empty()) return true;
  const helpers::Runes rest(c.text.subspan(c.pos));
  const helpers::Runes lit(literal);
  int i;
  if (!ignoreCase) {
    i = helpers::IndexOf(rest, lit);
  } else {
    bool ascii = true;
    for (int32_t r : literal) ascii = ascii && r <= 127;
    i = ascii ? helpers::IndexOfIgnoreCaseAscii(rest, lit) : helpers::IndexOfIgnoreCase(rest, lit);
  }
  // The first hit is the nearest one, so if it lies past latest, later ones do too and no retry is
  // needed.
  if (i < 0 || c.pos + i > c.latest) return c.fail();
  c.pos += i;
  return true;
}

int indexOfAnyRunes(helpers::Runes span, helpers::Runes runes) {
  switch (runes.size()) {
    case 0:
      return -1;
    case 1:
      return helpers::IndexOfAny1(helpers::Runes(span), runes[0]);
    case 2:
    case 3:
      for (std::size_t i = 0; i < span.size(); ++i) {
        for (int32_t r : runes) {
          if (span[i] == r) return static_cast<int>(i);
        }
      }
      return -1;
    default:
      return helpers::IndexOfAny(helpers::Runes(span), helpers::Runes(runes));
  }
}

bool findLeadingStringsLeftToRight(StartCursor& c, std::span<const RuneString> literals,
                                   helpers::Runes firstRunes, bool ignoreCase) {
  if (literals.empty()) return false;
  const int len = static_cast<int>(c.text.size());
  auto fitsAt = [&](const RuneString& lit, int q) {
    return static_cast<int>(lit.size()) <= len - q && std::equal(lit.begin(), lit.end(), c.text.begin() + q);
  };
  if (!ignoreCase && !firstRunes.empty()) {
    // The first rune must be readable, so the last place tried is end - 1 even when latest equals
    // end.
    const int e = std::min(c.latest, c.end - 1);
    int p = c.pos;
    while (true) {
      if (p > e) return c.fail();
      const int i = indexOfAnyRunes(c.text.subspan(p, e - p + 1), firstRunes);
      if (i < 0) return c.fail();
      const int q = p + i;
      for (const auto& lit : literals) {
        if (!lit.empty() && lit[0] == c.text[q] && fitsAt(lit, q)) {
          c.pos = q;
          return true;
        }
      }
      // No literal stands at q, so go on one rune later: in "--ab-abc" with abd and abc, the a at
      // 2 fails and the a at 5 is the answer.
      p = q + 1;
    }
  }
  // Without first runes the starts are tried one by one; q may equal len, where the remaining text
  // is empty.
  for (int q = c.pos; q <= c.latest && q <= len; ++q) {
    for (const auto& lit : literals) {
      const bool hit =
          ignoreCase ? helpers::StartsWithIgnoreCase(helpers::Runes(c.text.subspan(q)), helpers::Runes(lit))
                     : fitsAt(lit, q);
      if (hit) {
        c.pos = q;
        return true;
      }
    }
  }
  return c.fail();
}

bool findLeadingStringsEqualASCII(StartCursor& c, const equalASCIIPrefixSearch& search, bool& handled) {
  // Sampling 64 runes tells whether the bit scan pays off against the literal search.
  handled = search.shouldUseRunes(c.text, c.pos);
  if (!handled) return false;
  if (c.pos > static_cast<int>(c.text.size()) - search.width) return c.fail();
  const int cand = search.indexRunes(c.text, c.pos);
  if (cand < 0 || cand > c.latest) return c.fail();
  c.pos = cand;
  return true;
}

namespace {

// Moves to the first start whose needle stands distance runes after it: index(q) is where
// the needle first stands from q on, relative to q (-1: nowhere), and lastAt the last q
// it fits at.
template <class Index>
bool findAtFixedDistance(StartCursor& c, int distance, int64_t lastAt, Index index) {
  // With distance 2 in "a=bc=" the scan starts at index 2, finds = at 4 and reports 4 - 2 = 2. The
  // sum is taken in 64 bits so that it cannot overflow.
  int64_t q = int64_t{c.pos} + distance;
  while (true) {
    if (q > lastAt) return c.fail();
    const int i = q < 0 ? -1 : index(q);
    if (i < 0) return c.fail();
    const int64_t s = q + i - distance;
    if (s >= c.pos && s >= 0 && s <= c.latest) {
      c.pos = static_cast<int>(s);
      return true;
    }
    if (s > c.latest) return c.fail();
    q = q + i + 1;
  }
}

}  // namespace

bool findFixedDistanceCharLeftToRight(StartCursor& c, int32_t ch, int distance) {
  return findAtFixedDistance(c, distance, int64_t{c.end} - 1, [&](int64_t q) {
    return helpers::IndexOfAny1(helpers::Runes(c.text.subspan(q)), ch);
  });
}

bool findFixedDistanceStringLeftToRight(StartCursor& c, helpers::Runes literal, int distance) {
  if (literal.empty()) return true;
  return findAtFixedDistance(c, distance, c.end - static_cast<int64_t>(literal.size()), [&](int64_t q) {
    return helpers::IndexOf(helpers::Runes(c.text.subspan(q)), helpers::Runes(literal));
  });
}

// String wins over Chars, and Chars over Char; the result counts from the start of the text.
int indexOfLiteralAfterLoop(const StartCursor& c, const LiteralAfterLoopRunes& a, int from) {
  const helpers::Runes rest(c.text.subspan(from));
  int i;
  if (!a.String.empty()) {
    if (!a.StringIgnoreCase) {
      i = helpers::IndexOf(rest, helpers::Runes(a.String));
    } else {
      bool ascii = true;
      for (int32_t r : a.String) ascii = ascii && r < 0x80;
      i = ascii ? helpers::IndexOfIgnoreCaseAscii(rest, helpers::Runes(a.String))
                : helpers::IndexOfIgnoreCase(rest, helpers::Runes(a.String));
    }
  } else if (!a.Chars.empty()) {
    i = helpers::IndexOfAny(rest, helpers::Runes(a.Chars));
  } else {
    i = helpers::IndexOfAny1(rest, a.Char);
  }
  return i < 0 ? -1 : from + i;
}

bool findLiteralAfterLoopLeftToRight(StartCursor& c, const LiteralAfterLoopRunes* a) {
  if (a == nullptr || a->loopSet == nullptr) return false;
  int f = c.pos;
  while (true) {
    if (f >= c.end) return c.fail();
    const int k = indexOfLiteralAfterLoop(c, *a, f);
    if (k < 0) return c.fail();
    // The start is found backwards, from the literal over the runes the loop accepts, but not
    // before c.pos, so the position never moves back.
    int s = k;
    while (s > c.pos && a->loopSet->Contains(static_cast<int32_t>(c.text[s - 1]))) --s;
    if (s < 0 || s > c.latest) {
      f = k + 1;
      continue;
    }
    c.pos = s;
    return true;
  }
}

}  // namespace zuv::matchwork

namespace zuv::matchwork {

RuneString decodeRunes(std::string_view s) {
  RuneString out;
  for (std::size_t i = 0; i < s.size();) {
    int len = 1;
    const int32_t r = base::DecodeRune(s, i, &len);
    // A negative result becomes U+FFFD, and len tells how many bytes to step over.
    out.push_back(r < 0 ? 0xFFFD : r);
    i += len;
  }
  return out;
}

}  // namespace zuv::matchwork

/*
 * Rewrites a grammar pattern in two passes over its code points, copying what the engine already
 * accepts and replacing the rest. translateInlineOptions renames option letters and scopes
 * isolated option groups; its output is the input meant for translatePattern, which first expands
 * subroutine calls and then walks the result once. Both walks use the same small parsers and keep
 * a stack of open groups, so that the extended flag returns to its outer value at a closing
 * parenthesis. A hard error ends the second pass early, while a neutralised subroutine call lets
 * it finish and is reported along with the usable text.
 */
#include "textmate/oniguruma/translate.h"

#include <vector>

#include "base/text.h"
#include "textmate/oniguruma/atoms.h"
#include "textmate/oniguruma/passes.h"

namespace zuv::textmate::oniguruma {
namespace {

// Both "m" and "s" must be accepted: the first pass turns "(?mx)" into "(?sx)", and the second has
// to recognise that group again or it would miss the "x".
bool IsOptionLetter(char32_t c) { return c == U'i' || c == U'm' || c == U's' || c == U'x' || c == U'-'; }

// "^" matches at the start of the text, or at a line start followed by a character:
// never after a line feed that ends the text.
constexpr std::u32string_view kCaret = U"(?:(?<![\\s\\S])|^(?=[\\s\\S]))";

// The wraps insert at s, an offset into the output, so text after s shifts by three. Callers pass
// the start of the last atom, which lies behind the start of every group still open; the offsets
// saved for those groups therefore stay valid.
void AtomicWrap(std::u32string& out, size_t s) {
  out.insert(s, U"(?>");
  out += U')';
}
void GroupWrap(std::u32string& out, size_t s) {
  out.insert(s, U"(?:");
  out += U')';
}
void RepeatedWrap(std::u32string& out, size_t s) {
  out.insert(s, U"(?:");
  out += U")+";
}

}  // namespace

// Goes by the type of the detail, not by the message, so the wording can change freely.
bool IsPartialTranslation(const base::Error& err) { return err && err.As<partialTranslationError>() != nullptr; }

// Letters after "-" switch off: "x-i" turns extended mode on, "i-x" turns it off, and "i" leaves
// it as it was.
bool applyExtendedOption(bool extended, std::u32string_view letters) {
  bool on = true;
  for (char32_t c : letters) {
    if (c == U'-') {
      on = false;
    } else if (c == U'x') {
      extended = on;
    }
  }
  return extended;
}

// For "(?x)" next is the index after ")" and scoped is false; for "(?x:" next is the index after
// ":" and scoped is true. "(?:" has no letters and is not recognised, so callers treat it as a
// plain group.
OptionGroup inlineOptionGroup(std::u32string_view p, int64_t i, bool extended) {
  const auto n = static_cast<int64_t>(p.size());
  if (!(i + 2 < n && p[i] == U'(' && p[i + 1] == U'?')) return {};
  int64_t j = i + 2;
  while (j < n && IsOptionLetter(p[j])) ++j;
  if (j == i + 2 || j >= n || (p[j] != U')' && p[j] != U':')) return {};
  return {j + 1, p[j] == U':', applyExtendedOption(extended, p.substr(i + 2, j - i - 2)), true};
}

namespace {

// The end of the header of the group opening at i: "(", "(?:", "(?<=", "(?<name>" ...
int64_t groupHeaderEnd(std::u32string_view p, int64_t i) {
  const auto n = static_cast<int64_t>(p.size());
  if (i + 2 >= n || p[i + 1] != U'?') return i + 1;
  const char32_t k = p[i + 2];
  if (k == U':' || k == U'=' || k == U'!' || k == U'>') return i + 3;
  if (k == U'<' && i + 3 < n && (p[i + 3] == U'=' || p[i + 3] == U'!')) return i + 4;
  if (k == U'<' || k == U'\'') {
    const size_t close = p.find(k == U'<' ? U'>' : U'\'', static_cast<size_t>(i + 3));
    if (close != std::u32string_view::npos) return static_cast<int64_t>(close) + 1;
  }
  // An unknown or unterminated header yields just the "("; the caller copies what follows as
  // ordinary characters.
  return i + 1;
}

}  // namespace

// Stops at the line feed itself, not after it, so the caller's next step handles it as white
// space.
int64_t lineCommentEnd(std::u32string_view p, int64_t i) {
  const size_t lf = p.find(U'\n', static_cast<size_t>(i));
  return lf == std::u32string_view::npos ? static_cast<int64_t>(p.size()) : static_cast<int64_t>(lf);
}

// Besides the option letters, an isolated option group that follows something in its
// group opens a group of its own up to the enclosing group's end: in the grammars'
// dialect "a(?i)b|c" means "a(?i:b|c)", while the engine's options would stop at "|".
std::string translateInlineOptions(std::string_view pattern) {
  const std::u32string p = ToRunes(pattern);
  const auto n = static_cast<int64_t>(p.size());
  std::u32string out;
  out.reserve(p.size());
  bool extended = false;
  struct Level {
    bool saved;     // the extended flag outside the group
    int wraps = 0;  // option groups opened inside it, closed with it
  };
  std::vector<Level> levels;
  int topWraps = 0;
  bool atGroupStart = true;
  auto closeWraps = [&out](int wraps) { out.append(static_cast<size_t>(wraps), U')'); };
  for (int64_t i = 0; i < n;) {
    const char32_t c = p[i];
    if (const int64_t e = copyEscapeOrClass(p, i, n, out); e != -1) {
      i = e;
      atGroupStart = false;
    } else if (c == U'#' && extended) {
      const int64_t e = lineCommentEnd(p, i);
      out.append(p, i, e - i);
      i = e;
    } else if (c == U'(' && i + 2 < n && p[i + 1] == U'?' && p[i + 2] == U'#') {
      const int64_t e = commentEnd(p, i + 3);
      out.append(p, i, e - i);
      i = e;
    } else if (c == U')') {
      // Wraps close before the group's own ")": "(a(?i)b|c)d" becomes "(a(?i:b|c))d". An unmatched
      // ")" leaves the stack and the flag alone.
      if (!levels.empty()) {
        closeWraps(levels.back().wraps);
        extended = levels.back().saved;
        levels.pop_back();
      }
      out += c;
      ++i;
      atGroupStart = false;
    } else if (auto g = inlineOptionGroup(p, i, extended); g.recognised) {
      // At the start of a group an isolated option group already covers the whole group and keeps
      // its form. atGroupStart then stays true, so in "(?i)(?x)a" neither is wrapped, while
      // "a(?i)b(?x)c" nests to "a(?i:b(?x:c))".
      const bool wrap = !g.scoped && !atGroupStart;
      out += U"(?";
      for (int64_t j = i + 2; j < g.next - 1; ++j) out += p[j] == U'm' ? U's' : p[j];
      out += wrap ? U':' : p[g.next - 1];
      if (g.scoped) {
        // The outer flag has to be saved before extended takes the group's own value below.
        levels.push_back({extended});
        atGroupStart = true;
      } else if (wrap) {
        ++(levels.empty() ? topWraps : levels.back().wraps);
      }
      extended = g.extended;
      i = g.next;
    } else if (c == U'(') {
      levels.push_back({extended});
      const int64_t e = groupHeaderEnd(p, i);
      out.append(p, i, e - i);
      i = e;
      atGroupStart = true;
    } else {
      out += c;
      ++i;
      // White space means nothing in extended mode.
      atGroupStart = atGroupStart && extended && (c == U' ' || (c >= U'\t' && c <= U'\r'));
    }
  }
  // Groups still open here lack their own ")" in the input as well; only the added wraps are
  // closed.
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) closeWraps(it->wraps);
  closeWraps(topWraps);
  return ToUtf8(out);
}

// Expects i at "{". "{3}" gives min and max "3", "{,5}" is normalised to "{0,5}", and "{2,}"
// leaves max empty for no upper bound; "{}" and "{,}" are not intervals. Bounds stay digit
// strings, so their length cannot overflow a number.
Interval parseInterval(std::u32string_view p, int64_t i) {
  const auto n = static_cast<int64_t>(p.size());
  auto digitsFrom = [&](int64_t j) {
    while (j < n && p[j] >= U'0' && p[j] <= U'9') ++j;
    return j;
  };
  const int64_t j = digitsFrom(i + 1);
  std::u32string min(p.substr(i + 1, j - i - 1));
  if (j < n && p[j] == U'}' && !min.empty()) return {U"{" + min + U"}", min, min, j + 1, true};
  if (!(j < n && p[j] == U',')) return {};
  const int64_t k = digitsFrom(j + 1);
  std::u32string max(p.substr(j + 1, k - j - 1));
  if (!(k < n && p[k] == U'}') || (min.empty() && max.empty())) return {};
  if (min.empty()) min = U"0";
  return {U"{" + min + U"," + max + U"}", min, max, k + 1, true};
}

// Compares without converting: once leading zeros are gone the longer string is greater, and equal
// lengths compare digit by digit. "010" against "9" becomes "10" against "9", which is greater by
// length.
bool decimalGreater(std::u32string_view a, std::u32string_view b) {
  auto strip = [](std::u32string_view s) {
    while (!s.empty() && s[0] == U'0') s.remove_prefix(1);
    return s;
  };
  a = strip(a);
  b = strip(b);
  if (a.size() != b.size()) return a.size() > b.size();
  return a > b;
}

// An unterminated call is not recognised, and the backslash is then handled as an ordinary escape.
SubroutineCall subroutineCallAt(std::u32string_view p, int64_t i) {
  const auto n = static_cast<int64_t>(p.size());
  if (!(i + 3 < n && p[i] == U'\\' && p[i + 1] == U'g' && (p[i + 2] == U'<' || p[i + 2] == U'\''))) return {};
  const char32_t close = p[i + 2] == U'<' ? U'>' : U'\'';
  const size_t e = p.find(close, static_cast<size_t>(i + 3));
  if (e == std::u32string_view::npos) return {};
  return {std::u32string(p.substr(i, e + 1 - static_cast<size_t>(i))), static_cast<int64_t>(e) + 1, true};
}

Translation translatePattern(std::string_view pattern) {
  // Expansion comes first so that the copied group bodies are translated like the rest of the
  // pattern.
  const std::u32string p = ToRunes(expandResolvableSubroutineCalls(pattern));
  const auto n = static_cast<int64_t>(p.size());
  const ClassEnds classEnds(p);
  std::u32string out;
  out.reserve(p.size() + 16);
  // Offset in out, not in p, of the atom a following quantifier applies to; -1 when there is none,
  // as after "(", "|" or an anchor.
  int64_t atomStart = -1;
  // This stack, savedFlags and absence are pushed and popped together, one entry per open group.
  std::vector<size_t> groupStarts;
  std::vector<bool> savedFlags;
  std::vector<bool> absence;  // per open group: an absence operator
  bool extended = false;
  std::u32string firstNeutralized;
  auto fail = [&](base::Error err) { return Translation{ToUtf8(out), std::move(err)}; };

  for (int64_t i = 0; i < n;) {
    const char32_t c = p[i];
    if (c == U'#' && extended) {
      const int64_t e = lineCommentEnd(p, i);
      out.append(p, i, e - i);
      i = e;
      continue;
    }
    if (c == U'(' && i + 2 < n && p[i + 1] == U'?' && p[i + 2] == U'#') {
      const int64_t e = commentEnd(p, i + 3);
      out.append(p, i, e - i);
      i = e;
      continue;
    }
    if (c == U'(') {
      // The absence operator "(?~X)": the longest run of characters that does not
      // contain X, written as characters each of which does not start X.
      if (i + 3 < n && p[i + 1] == U'?' && p[i + 2] == U'~' && p[i + 3] != U'|') {
        groupStarts.push_back(out.size());
        savedFlags.push_back(extended);
        absence.push_back(true);
        // Opens three groups under a single stack entry; the matching ")" closes them all, so
        // "(?~ab)" becomes "(?:(?:(?!ab)[\s\S])*)".
        out += U"(?:(?:(?!";
        atomStart = -1;
        i += 3;
        continue;
      }
      if (auto g = inlineOptionGroup(p, i, extended); g.recognised) {
        // An isolated group such as "(?x)" is copied with its ")" and gets no stack entry; its
        // flag lasts until the enclosing group closes.
        if (g.scoped) {
          groupStarts.push_back(out.size());
          savedFlags.push_back(extended);
          absence.push_back(false);
          atomStart = -1;
        }
        out.append(p, i, g.next - i);
        extended = g.extended;
        i = g.next;
        continue;
      }
      groupStarts.push_back(out.size());
      savedFlags.push_back(extended);
      absence.push_back(false);
      out += c;
      atomStart = -1;
      ++i;
      continue;
    }
    switch (c) {
      case U')':
        if (!groupStarts.empty()) {
          out += absence.back() ? U")[\\s\\S])*)" : U")";
          // The whole group is now the atom, so a possessive or interval wrap after it starts at
          // its opening parenthesis.
          atomStart = static_cast<int64_t>(groupStarts.back());
          groupStarts.pop_back();
          absence.pop_back();
        } else {
          out += c;
        }
        if (!savedFlags.empty()) {
          extended = savedFlags.back();
          savedFlags.pop_back();
        }
        ++i;
        continue;
      case U'*':
      case U'+':
      case U'?':
        out += c;
        // The "?" of a header such as "(?:" also lands here, because only the "(" was copied
        // before it; it has no atom to wrap.
        if (atomStart == -1 || (out.size() >= 2 && out[out.size() - 2] == U'(')) {
          ++i;
        } else if (i + 1 < n && p[i + 1] == U'+') {
          // Possessive quantifiers become atomic groups: "a++" has "a+" in out at this point and
          // ends as "(?>a+)". atomStart still marks the start of the wrap, so a further quantifier
          // applies to all of it.
          AtomicWrap(out, static_cast<size_t>(atomStart));
          i += 2;
        } else {
          ++i;
        }
        continue;
      case U'{': {
        auto iv = parseInterval(p, i);
        // Without a valid interval or an atom to repeat, "{" is an ordinary character and becomes
        // the atom itself.
        if (!iv.recognised || atomStart == -1) {
          atomStart = static_cast<int64_t>(out.size());
          out += c;
          ++i;
          continue;
        }
        // Keeps two quantifiers from standing side by side: "a+{2}" becomes "(?:a+){2}", repeating
        // the quantified atom.
        if (!out.empty() && (out.back() == U'*' || out.back() == U'+' || out.back() == U'?')) {
          GroupWrap(out, static_cast<size_t>(atomStart));
        }
        // Reversed bounds mean a possessive interval: "a{5,2}" becomes "(?>a{2,5})". An empty max
        // is unbounded and must not be compared, since it would count as zero.
        if (!iv.max.empty() && decimalGreater(iv.min, iv.max)) {
          out += U"{" + iv.max + U"," + iv.min + U"}";
          AtomicWrap(out, static_cast<size_t>(atomStart));
          i = iv.next;
        } else {
          out += iv.text;
          // A "+" after an interval repeats it and is not possessive, so "a{2}+" becomes
          // "(?:a{2})+".
          if (iv.next < n && p[iv.next] == U'+') {
            RepeatedWrap(out, static_cast<size_t>(atomStart));
            i = iv.next + 1;
          } else {
            i = iv.next;
          }
        }
        continue;
      }
      case U'|':
      case U'$':
        out += c;
        atomStart = -1;
        ++i;
        continue;
      case U'^':
        out += kCaret;
        atomStart = -1;
        ++i;
        continue;
      case U'[': {
        atomStart = static_cast<int64_t>(out.size());
        const int64_t e = classEnds.At(i);
        // An unterminated "[" is copied as a single character, and the walk goes on right after
        // it.
        if (e == -1) {
          out += c;
          ++i;
          continue;
        }
        auto r = translateClassWithIntersection(std::u32string_view(p).substr(i, e - i));
        if (r.err) return fail(r.err);
        out += r.text;
        i = e;
        continue;
      }
      case U'\\': {
        atomStart = static_cast<int64_t>(out.size());
        if (auto call = subroutineCallAt(p, i); call.recognised) {
          // A call that survived expansion becomes an atom that never matches, so the other
          // alternatives of the pattern keep working. The first such call is kept for the message.
          out += U"(?!)";
          if (firstNeutralized.empty()) firstNeutralized = call.text;
          i = call.next;
          continue;
        }
        auto r = translateEscape(p, i);
        if (r.err) return fail(r.err);
        out += r.text;
        i = r.next;
        continue;
      }
      default:
        atomStart = static_cast<int64_t>(out.size());
        out += c;
        ++i;
    }
  }
  Translation t{ToUtf8(out), {}};
  // Reached only without a hard error, so the text is complete and the error merely marks it as
  // approximated.
  if (!firstNeutralized.empty()) {
    auto detail = std::make_shared<partialTranslationError>();
    detail->message = "oniguruma subroutine call " + base::Quote(ToUtf8(firstNeutralized)) + " was neutralized";
    t.err = base::Error::WithDetail(detail->message, detail);
  }
  return t;
}

}  // namespace zuv::textmate::oniguruma

/*
 * Rewrites an Oniguruma bracket class, passed with its brackets on, as engine syntax that matches
 * one character. translateClassWithIntersection splits the body at top-level && and recurses on
 * the operands; a class without && goes on to translateClass, which sorts its contents into plain
 * members, negated sets and nested classes and then picks an output form. That form may be a group
 * instead of a bracket class, so a result cannot be pasted inside another class. Failures travel
 * in err with empty text, and depth bounds the recursion.
 */
#include <fmt/format.h>

#include "base/text.h"
#include "textmate/oniguruma/atoms.h"
#include "textmate/oniguruma/translate.h"

namespace zuv::textmate::oniguruma {
namespace {

base::Error TooDeep() {
  return base::Errorf("oniguruma character classes nested deeper than {} levels are not supported",
                      kMaxClassNesting);
}

// The group keeps the alternation from spreading into the surrounding pattern and lets a following
// quantifier cover all of it; a single alternative needs no group.
std::u32string Join(const std::vector<std::u32string>& alts) {
  if (alts.size() == 1) return alts[0];
  std::u32string out = U"(?:";
  for (size_t i = 0; i < alts.size(); ++i) {
    if (i) out += U'|';
    out += alts[i];
  }
  return out + U")";
}

}  // namespace

ClassResult translateClass(std::u32string_view cls, int depth) {
  if (depth >= kMaxClassNesting) return {U"", TooDeep()};
  std::u32string_view body = cls.substr(1, cls.size() >= 2 ? cls.size() - 2 : 0);
  const bool negated = !body.empty() && body[0] == U'^';
  if (negated) body.remove_prefix(1);
  const auto n = static_cast<int64_t>(body.size());

  std::u32string members;
  std::vector<std::u32string> nested;
  // Sets such as \H or [:^alpha:], stored as they are before negation. A complement cannot be
  // appended to the plain member list, so it is kept apart until the output form is chosen.
  std::vector<std::u32string> negatedMembers;
  for (int64_t i = 0; i < n;) {
    const char32_t c = body[i];
    if (c == U'&' && i + 1 < n && body[i + 1] == U'&') {
      return {U"", base::Error::New("oniguruma character-class intersection is not supported")};
    }
    if (c == U'[' && !(i + 1 < n && body[i + 1] == U':')) {
      const int64_t e = classEnd(body, i);
      if (e == -1) return {U"", base::Error::New("unterminated nested character class")};
      auto inner = translateClass(body.substr(i, e - i), depth + 1);
      if (inner.err) return inner;
      nested.push_back(std::move(inner.text));
      i = e;
      continue;
    }
    if (c == U'[') {  // POSIX bracket
      int64_t k = i + 2;
      while (k + 1 < n && !(body[k] == U':' && body[k + 1] == U']')) ++k;
      // Without a closing :] the bracket counts as an ordinary member, and scanning resumes at the
      // colon.
      if (k + 1 >= n) {
        members += U'[';
        ++i;
        continue;
      }
      std::u32string_view name = body.substr(i + 2, k - i - 2);
      const bool neg = !name.empty() && name[0] == U'^';
      if (neg) name.remove_prefix(1);
      const auto b = PosixClassBody(ToUtf8(name));
      if (!b) return {U"", base::Errorf("unknown POSIX character class {}", base::Quote(ToUtf8(name)))};
      if (neg) {
        negatedMembers.push_back(ToRunes(*b));
      } else {
        members += ToRunes(*b);
      }
      i = k + 2;
      continue;
    }
    if (c == U'\\' && i + 1 < n) {
      const char32_t e = body[i + 1];
      // In \--9 the second hyphen is the range operator. Writing the first as \x2D and consuming
      // just two characters leaves it in place, giving \x2D-9.
      if (e == U'-' && i + 3 < n && body[i + 2] == U'-') {
        members += U"\\x2D";
        i += 2;
      } else if (isClassIdentityEscape(e)) {
        members += e;
        i += 2;
      } else if (e == U'A' || e == U'G' || e == U'Z' || e == U'z') {
        members += e;
        i += 2;
      } else if (e == U'h') {
        members += U"0-9A-Fa-f";
        i += 2;
      } else if (e == U'H') {
        negatedMembers.push_back(U"0-9A-Fa-f");
        i += 2;
      } else if ((e == U'p' || e == U'P') && i + 2 < n && body[i + 2] == U'{') {
        const size_t close = body.find(U'}', static_cast<size_t>(i + 3));
        if (close == std::u32string_view::npos) return {U"", base::Error::New("unterminated Unicode property")};
        auto b = ToRunes(propertyClassBody(ToUtf8(body.substr(i + 3, close - static_cast<size_t>(i + 3)))));
        if (e == U'P') {
          negatedMembers.push_back(std::move(b));
        } else {
          members += b;
        }
        i = static_cast<int64_t>(close) + 1;
      } else {
        auto r = translateEscape(body, i);
        if (r.err) return {U"", r.err};
        members += r.text;
        i = r.next;
      }
      continue;
    }
    members += c;
    ++i;
  }

  if (nested.empty() && negatedMembers.empty()) return {(negated ? U"[^" : U"[") + members + U"]", {}};
  // Negating "outside N, or in members" leaves N minus members, which class subtraction expresses:
  // [^\Ha] becomes [0-9A-Fa-f-[a]]. Two negated sets would need the intersection of both, hence
  // the error.
  if (nested.empty() && negated) {
    if (negatedMembers.size() > 1) {
      return {U"", base::Error::New(
                       "multiple negated members in an outer-negated character class are not supported")};
    }
    const auto& N = negatedMembers[0];
    if (members.empty()) return {U"[" + N + U"]", {}};
    return {U"[" + N + U"-[" + members + U"]]", {}};
  }
  // A union that one bracket class cannot hold becomes an alternation of one-character classes:
  // [a\H] gives (?:[^0-9A-Fa-f]|[a]).
  std::vector<std::u32string> alts;
  for (const auto& N : negatedMembers) alts.push_back(U"[^" + N + U"]");
  if (!members.empty()) alts.push_back(U"[" + members + U"]");
  for (auto& t : nested) alts.push_back(std::move(t));
  std::u32string expr = Join(alts);
  if (nested.empty() || !negated) return {std::move(expr), {}};
  // The lookahead rejects a position where an alternative matches; [\s\S] then consumes one
  // character, line feeds included, as a negated class does.
  return {U"(?:(?!(?:" + expr + U"))[\\s\\S])", {}};
}

// Cuts at && outside escapes and nested classes, so a-z&&[^b] yields a-z and [^b]. There is at
// least one part, and exactly one means no intersection; a leading or trailing && yields an empty
// part, which the caller rejects.
std::vector<std::u32string> splitClassIntersection(std::u32string_view body) {
  std::vector<std::u32string> parts;
  const auto n = static_cast<int64_t>(body.size());
  const ClassEnds ends(body);
  int64_t partStart = 0;
  for (int64_t i = 0; i < n;) {
    if (body[i] == U'\\') {
      i += 2;
    } else if (body[i] == U'[') {
      const int64_t e = ends.At(i);
      i = e == -1 ? i + 1 : e;
    } else if (body[i] == U'&' && i + 1 < n && body[i + 1] == U'&') {
      parts.emplace_back(body.substr(partStart, i - partStart));
      i += 2;
      partStart = i;
    } else {
      ++i;
    }
  }
  parts.emplace_back(body.substr(std::min(partStart, n)));
  return parts;
}

ClassResult translateClassWithIntersection(std::u32string_view cls, int depth) {
  if (depth >= kMaxClassNesting) return {U"", TooDeep()};
  std::u32string_view body = cls.substr(1, cls.size() >= 2 ? cls.size() - 2 : 0);
  const bool negated = !body.empty() && body[0] == U'^';
  if (negated) body.remove_prefix(1);
  const auto parts = splitClassIntersection(body);
  if (parts.size() == 1) return translateClass(cls, depth);
  std::u32string expr;
  for (size_t k = 0; k < parts.size(); ++k) {
    const auto& part = parts[k];
    if (part.empty()) return {U"", base::Error::New("empty operand in oniguruma character-class intersection")};
    // Comparing the class end with the operand's length tells [^b], usable as it stands, from
    // [a][b], which merely starts with a bracket and must be wrapped to become one class.
    const bool whole = part[0] == U'[' && classEnd(part, 0) == static_cast<int64_t>(part.size());
    const std::u32string operand = whole ? part : U"[" + part + U"]";
    auto t = translateClassWithIntersection(operand, depth + 1);
    if (t.err) return t;
    // Operands before the last become lookaheads at the same position and the last consumes the
    // character: [a-z&&[^b]] gives (?:(?=[a-z])[^b]).
    expr += k + 1 < parts.size() ? U"(?=" + t.text + U")" : t.text;
  }
  if (negated) return {U"(?:(?!" + expr + U")[\\s\\S])", {}};
  return {U"(?:" + expr + U")", {}};
}

}  // namespace zuv::textmate::oniguruma

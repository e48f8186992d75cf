/*
 * Scans a pattern as code points, once to drop its comments and once to find a group name used
 * twice. The duplicate search does not recognise comments, so strip them first or a name inside
 * one is counted.
 */
#include <set>
#include <vector>

#include "textmate/oniguruma/atoms.h"
#include "textmate/oniguruma/passes.h"
#include "textmate/oniguruma/translate.h"

namespace zuv::textmate::oniguruma {

// Tracks the extended flag per group, because # starts a comment only while it is on. In
// (a(?x)b)#d the closing parenthesis restores the outer value, so #d stays. Whitespace is kept.
std::string stripSyntaxComments(std::string_view pattern) {
  const std::u32string p = ToRunes(pattern);
  const auto n = static_cast<int64_t>(p.size());
  std::u32string out;
  out.reserve(p.size());
  bool extended = false;
  std::vector<bool> saved;
  for (int64_t i = 0; i < n;) {
    const char32_t c = p[i];
    // Must come first, so that # or a parenthesis inside a class or after a backslash is not taken
    // for syntax.
    if (const int64_t e = copyEscapeOrClass(p, i, n, out); e != -1) {
      i = e;
    } else if (c == U'#' && extended) {
      i = lineCommentEnd(p, i);
    } else if (c == U'(' && i + 2 < n && p[i + 1] == U'?' && p[i + 2] == U'#') {
      // Skipped together with its closing parenthesis, so nothing may be pushed on saved for it.
      i = commentEnd(p, i + 3);
    } else if (c == U')') {
      out += c;
      if (!saved.empty()) {
        extended = saved.back();
        saved.pop_back();
      }
      ++i;
    } else if (auto g = inlineOptionGroup(p, i, extended); g.recognised) {
      out.append(p, i, g.next - i);
      // A scoped group has its own closing parenthesis to pop this value; an unscoped option lasts
      // until the enclosing group ends.
      if (g.scoped) saved.push_back(extended);
      extended = g.extended;
      i = g.next;
    } else {
      if (c == U'(') saved.push_back(extended);
      out += c;
      ++i;
    }
  }
  return ToUtf8(out);
}

std::string findDuplicateNamedGroup(std::string_view pattern) {
  const std::u32string p = ToRunes(pattern);
  const auto n = static_cast<int64_t>(p.size());
  std::set<std::u32string> seen;
  bool inClass = false;
  for (int64_t i = 0; i + 3 < n; ++i) {
    const char32_t c = p[i];
    if (c == U'\\') {
      ++i;
      continue;
    }
    if (c == U'[') {
      inClass = true;
      continue;
    }
    if (c == U']') {
      inClass = false;
      continue;
    }
    if (inClass || c != U'(' || p[i + 1] != U'?') continue;
    char32_t close;
    // Excludes the lookbehinds (?<= and (?<!, which share the prefix of a named group.
    if (p[i + 2] == U'<' && p[i + 3] != U'=' && p[i + 3] != U'!') {
      close = U'>';
    } else if (p[i + 2] == U'\'') {
      close = U'\'';
    } else {
      continue;
    }
    const size_t e = p.find(close, static_cast<size_t>(i + 3));
    if (e == std::u32string::npos) continue;
    std::u32string name = p.substr(static_cast<size_t>(i + 3), e - static_cast<size_t>(i + 3));
    if (!seen.insert(name).second) return ToUtf8(name);
  }
  return "";
}

}  // namespace zuv::textmate::oniguruma

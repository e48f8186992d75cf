// The atoms whose syntax or meaning differs between the dialects (escapes, classes,
// property names) and the bracket scanners every translation pass shares. Everything
// works on code points; indexes count code points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::textmate::oniguruma {

std::u32string ToRunes(std::string_view utf8);
std::string ToUtf8(std::u32string_view runes);

// Index just past the ")" closing a "(?#" comment whose text starts at i; the length
// when there is none.
int64_t commentEnd(std::u32string_view p, int64_t i);
// Index just past the "]" closing the class whose "[" is at start; -1 when unterminated.
int64_t classEnd(std::u32string_view p, int64_t start);

// classEnd at every "[" of one text, worked out in one pass from its end. Loops that
// step past an unclosed "[" and ask again at the next one would otherwise walk to the
// end of the text for each: minutes for a pattern of a few thousand brackets.
class ClassEnds {
 public:
  explicit ClassEnds(std::u32string_view p);
  std::u32string_view Text() const { return p_; }
  // classEnd(Text(), start) where Text()[start] is "[".
  int64_t At(int64_t start) const;

 private:
  // Where the class level being scanned at each index closes (the index past its "]"),
  // -1 when it does not.
  int64_t walk(int64_t x) const { return x < static_cast<int64_t>(walk_.size()) ? walk_[x] : -1; }

  std::u32string_view p_;
  std::vector<int64_t> walk_;
};
// Copies the escape or the class starting at i onto out and returns the index past it;
// -1 when neither starts there. An escape is cut at the end of p; an unclosed class is
// copied up to unclosedEnd, which the caller picks by how it reads the rest.
int64_t copyEscapeOrClass(std::u32string_view p, int64_t i, int64_t unclosedEnd, std::u32string& out);
int64_t copyEscapeOrClass(const ClassEnds& ends, int64_t i, int64_t unclosedEnd, std::u32string& out);

struct AtomResult {
  std::u32string text;
  int64_t next = 0;
  base::Error err;
};
// One escape at the backslash p[i].
AtomResult translateEscape(std::u32string_view p, int64_t i);
// The value of the digits of a braced hexadecimal escape.
std::optional<uint32_t> parseHex(std::u32string_view digits);

std::string normalizePropertyName(std::string_view name);
std::string propertyKey(std::string_view name);
// A property escape outside a class.
std::string translateProperty(std::string_view name, bool negated);
// A property escape inside a class: the class body it stands for.
std::string propertyClassBody(std::string_view name);
bool isClassIdentityEscape(char32_t c);
// The class body of a POSIX bracket name ("alpha", "xdigit"), or nothing.
std::optional<std::string> PosixClassBody(std::string_view name);

struct ClassResult {
  std::u32string text;
  base::Error err;
};
// One class (brackets included) without a top-level intersection; depth counts the
// classes it is nested in.
ClassResult translateClass(std::u32string_view cls, int depth = 0);
std::vector<std::u32string> splitClassIntersection(std::u32string_view body);
// Entry point for a class, brackets included.
ClassResult translateClassWithIntersection(std::u32string_view cls, int depth = 0);

}  // namespace zuv::textmate::oniguruma

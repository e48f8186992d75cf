/*
 * Finds where comments and bracket classes end in a regular expression, and rewrites escapes and
 * property names into the syntax of the target dialect. Text is scanned as code points, so UTF-8
 * is converted on the way in and out. Class ends come either from a direct scan or from a table
 * built once per text, and the two must agree on every input. Property names are first reduced to
 * a lookup key, then sought among the ready-made class bodies, then among the Unicode names; a
 * name found in neither is passed on as written.
 */
#include "textmate/oniguruma/atoms.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "base/text.h"
#include "matchwork/syntax/unicode.h"

namespace zuv::textmate::oniguruma {

// A negative decode result becomes U+FFFD, so such input does not survive a round trip through
// ToUtf8. The index moves on by at least one byte each time, which guarantees that the loop ends.
std::u32string ToRunes(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    int len = 1;
    const int32_t r = base::DecodeRune(utf8, i, &len);
    out.push_back(r < 0 ? U'\uFFFD' : static_cast<char32_t>(r));
    i += len > 0 ? static_cast<size_t>(len) : 1;
  }
  return out;
}

std::string ToUtf8(std::u32string_view runes) {
  std::string out;
  out.reserve(runes.size());
  for (char32_t r : runes) base::AppendRune(out, static_cast<int32_t>(r));
  return out;
}

// A backslash hides the code point after it, so an escaped ")" does not close the comment: for
// "a\)b)" with i = 0 the result is 5. A backslash at the very end steps past n, but n is still
// what is returned.
int64_t commentEnd(std::u32string_view p, int64_t i) {
  const auto n = static_cast<int64_t>(p.size());
  while (i < n) {
    if (p[i] == U'\\') {
      i += 2;
    } else if (p[i] == U')') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return n;
}

namespace {

// Where the members of the class opened at s begin: past a "^" and a leading "]".
int64_t firstMember(std::u32string_view p, int64_t s) {
  const auto n = static_cast<int64_t>(p.size());
  int64_t j = s + 1;
  if (j < n && p[j] == U'^') j = s + 2;
  // A "]" in first place is a member, not the end: in "[]a]" the members start at index 2 and the
  // class closes at index 3.
  if (j < n && p[j] == U']') ++j;
  return j;
}

}  // namespace

// A nested "[" opens a class whose end is looked for first; when it has none the "["
// is an ordinary code point of the outer class. Rescanning from just past that "["
// meets the same decisions as the failed nested scan, except for a "]" or "^]" right
// after it, so a failed nested class decides its parent's end at once. That keeps the
// scan linear and its nesting on an explicit stack.
int64_t classEnd(std::u32string_view p, int64_t start) {
  const auto n = static_cast<int64_t>(p.size());
  // Indexes of the "[" whose classes are still undecided, innermost last.
  std::vector<int64_t> open{start};
  int64_t j = firstMember(p, start);
  for (;;) {
    int64_t result = -2;  // -2: keep scanning the innermost class
    while (j < n) {
      const char32_t c = p[j];
      if (c == U'\\') {
        j += 2;
      } else if (c == U'[' && j + 1 < n && p[j + 1] == U':') {
        int64_t k = j + 2;
        while (k + 1 < n && !(p[k] == U':' && p[k + 1] == U']')) ++k;
        // Without a ":]" the scan goes on from the last index, so a "]" there can still close the
        // class: "[[:a]" gives 5. The constructor of ClassEnds repeats this rule.
        j = k + 1 < n ? k + 2 : k;
      } else if (c == U'[') {
        open.push_back(j);
        j = firstMember(p, j);
      } else if (c == U']') {
        result = j + 1;
        break;
      } else {
        ++j;
      }
    }
    if (result == -2) result = -1;
    // Hand the innermost class's result to its parents until one keeps scanning.
    for (;;) {
      const int64_t s = open.back();
      open.pop_back();
      if (open.empty()) return result;
      // The nested class closed, so its parent, now on top of the stack, goes on scanning just
      // past it.
      if (result != -1) {
        j = result;
        break;
      }
      // Here the nested class failed and its "[" counts as a plain member, so the "]" that
      // firstMember had skipped closes the parent. In "[a[]" the class opened at 2 has no end, and
      // the one opened at 0 therefore ends at 4.
      if (s + 1 < n && p[s + 1] == U']') {
        result = s + 2;
      } else if (s + 2 < n && p[s + 1] == U'^' && p[s + 2] == U']') {
        result = s + 3;
      }
      // otherwise the parent fails as well
    }
  }
}

// The same decisions as classEnd's scan, each index's taken once, from the end: a
// nested class that closes hands its level on to the index past it; one that does not
// closes its level at once after "[]" or "[^]" and fails it otherwise.
ClassEnds::ClassEnds(std::u32string_view p) : p_(p) {
  // Only a view of p is kept, so the text has to outlive this object.
  const auto n = static_cast<int64_t>(p.size());
  if (p.find(U'[') == std::u32string_view::npos) return;
  walk_.assign(p.size(), -1);
  // The first ":]" at or after each index.
  std::vector<int64_t> posixClose(p.size() + 1, -1);
  for (int64_t x = n - 2; x >= 0; --x)
    posixClose[x] = p[x] == U':' && p[x + 1] == U']' ? x : posixClose[x + 1];
  // Each entry depends only on entries at higher indexes, so going from the end finds them already
  // filled in. Steps that land past the text read as -1 through walk.
  for (int64_t x = n - 1; x >= 0; --x) {
    const char32_t c = p[x];
    if (c == U'\\') {
      walk_[x] = walk(x + 2);
    } else if (c == U'[' && x + 1 < n && p[x + 1] == U':') {
      // classEnd looks for ":]" from x + 2 and otherwise goes on from the last index.
      const int64_t from = x + 2;
      const int64_t close = from < n ? posixClose[from] : -1;
      // When "[:" are the last two code points, from equals n and the max keeps it there, which
      // reads as unclosed rather than going back to the ":".
      walk_[x] = walk(close != -1 ? close + 2 : std::max(from, n - 1));
    } else if (c == U'[') {
      // inner is where the class opened at x closes, and walk(inner) is where the level around it
      // closes. If the nested class closes but the outer level does not, the entry stays -1 with
      // no second try, just as in classEnd.
      const int64_t inner = walk(firstMember(p, x));
      if (inner != -1) {
        walk_[x] = walk(inner);
      } else if (x + 1 < n && p[x + 1] == U']') {
        walk_[x] = x + 2;
      } else if (x + 2 < n && p[x + 1] == U'^' && p[x + 2] == U']') {
        walk_[x] = x + 3;
      } else {
        walk_[x] = -1;
      }
    } else if (c == U']') {
      walk_[x] = x + 1;
    } else {
      walk_[x] = walk(x + 1);
    }
  }
}

// The lookup starts at the first member because walk_[start] answers another question: it treats
// that "[" as a nested class and tells where the level around it closes.
int64_t ClassEnds::At(int64_t start) const { return walk(firstMember(p_, start)); }

namespace {

// Both public overloads end up here. With a null ends the class end is scanned for on each call;
// otherwise it is read from the table, which must have been built from the same p.
int64_t copyEscapeOrClassWith(std::u32string_view p, int64_t i, int64_t unclosedEnd, std::u32string& out,
                              const ClassEnds* ends) {
  int64_t e = -1;
  if (p[i] == U'\\') {
    e = std::min(i + 2, static_cast<int64_t>(p.size()));
  } else if (p[i] == U'[') {
    e = ends ? ends->At(i) : classEnd(p, i);
    if (e == -1) e = unclosedEnd;
  } else {
    return -1;
  }
  // The count is unsigned, so unclosedEnd must not be less than i.
  out.append(p, i, e - i);
  return e;
}

}  // namespace

int64_t copyEscapeOrClass(std::u32string_view p, int64_t i, int64_t unclosedEnd, std::u32string& out) {
  return copyEscapeOrClassWith(p, i, unclosedEnd, out, nullptr);
}

int64_t copyEscapeOrClass(const ClassEnds& ends, int64_t i, int64_t unclosedEnd, std::u32string& out) {
  return copyEscapeOrClassWith(ends.Text(), i, unclosedEnd, out, &ends);
}

// Accepts one to eight digits of either case; leading zeros count towards the eight. That limit
// keeps the value within 32 bits, so the final cast loses nothing. The range of valid code points
// is left to the caller to check.
std::optional<uint32_t> parseHex(std::u32string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint64_t v = 0;
  for (char32_t c : digits) {
    int d;
    if (c >= U'0' && c <= U'9') {
      d = static_cast<int>(c - U'0');
    } else if (c >= U'a' && c <= U'f') {
      d = static_cast<int>(c - U'a') + 10;
    } else if (c >= U'A' && c <= U'F') {
      d = static_cast<int>(c - U'A') + 10;
    } else {
      return std::nullopt;
    }
    v = v * 16 + static_cast<uint64_t>(d);
  }
  return static_cast<uint32_t>(v);
}

AtomResult translateEscape(std::u32string_view p, int64_t i) {
  const auto n = static_cast<int64_t>(p.size());
  // A lone backslash at the end of the text is returned as it is, without an error.
  if (i + 1 >= n) return {U"\\", i + 1, {}};
  const char32_t c = p[i + 1];
  switch (c) {
    case U'N':
      return {U"[^\\n]", i + 2, {}};
    case U'h':
      return {U"[0-9A-Fa-f]", i + 2, {}};
    case U'H':
      return {U"[^0-9A-Fa-f]", i + 2, {}};
    default:
      break;
  }
  const bool braced = i + 2 < n && p[i + 2] == U'{';
  if (braced && (c == U'x' || c == U'p' || c == U'P')) {
    const size_t close = p.find(U'}', static_cast<size_t>(i + 3));
    if (close == std::u32string_view::npos) {
      // With no closing brace the rest of the text is consumed, so next is n.
      return {U"", n, base::Error::New(c == U'x' ? "unterminated hexadecimal escape" : "unterminated Unicode property")};
    }
    const auto inner = p.substr(static_cast<size_t>(i + 3), close - static_cast<size_t>(i + 3));
    const auto next = static_cast<int64_t>(close) + 1;
    if (c == U'x') {
      const auto v = parseHex(inner);
      if (!v || *v > 0x10FFFF) {
        return {U"", next, base::Errorf("invalid hexadecimal escape \\x{{{}}}", ToUtf8(inner))};
      }
      return {ToRunes(*v <= 0xFFFF ? fmt::format("\\u{:04X}", *v) : fmt::format("\\x{{{:X}}}", *v)), next, {}};
    }
    return {ToRunes(translateProperty(ToUtf8(inner), c == U'P')), next, {}};
  }
  // Any other escape is copied as two code points. For an unbraced \x41 that covers only "\x", and
  // the digits are left for the caller to read as the following text.
  return {std::u32string{U'\\', c}, i + 2, {}};
}

namespace {

// How translateProperty wraps and negates a body. Bracketed goes into [...] or [^...]; Single is
// one \p{...} that stands alone and is negated as \P{...}; Assigned is already a negation, so
// negating it gives \p{Cn}; Any matches everything, so its negation must never match.
enum class Rule { Bracketed, Single, Assigned, Any };

struct ClassBody {
  std::string_view body;
  Rule rule;
};

// Keys must be in the form normalizePropertyName produces, in lower case without spaces, tabs,
// hyphens or underscores, or no lookup will find them. Bodies carry no brackets, so they can also
// be placed inside a larger class. The table is never deleted, which keeps references to it valid
// until the process ends.
const std::unordered_map<std::string, ClassBody>& PropertyClassBodies() {
  static const auto* table = new std::unordered_map<std::string, ClassBody>{
      {"alnum", {R"(\p{L}\p{Nl}\p{Other_Alphabetic}\p{Nd})", Rule::Bracketed}},
      {"alpha", {R"(\p{L}\p{Nl}\p{Other_Alphabetic})", Rule::Bracketed}},
      {"alphabetic", {R"(\p{L}\p{Nl}\p{Other_Alphabetic})", Rule::Bracketed}},
      {"any", {R"(\s\S)", Rule::Any}},
      {"ascii", {R"(\x00-\x7F)", Rule::Bracketed}},
      {"assigned", {R"(\P{Cn})", Rule::Assigned}},
      {"blank", {R"(\t\p{Zs})", Rule::Bracketed}},
      {"cntrl", {R"(\p{Cc})", Rule::Single}},
      {"control", {R"(\p{Cc})", Rule::Single}},
      {"decimalnumber", {R"(\p{Nd})", Rule::Single}},
      {"digit", {R"(\p{Nd})", Rule::Single}},
      {"graph", {R"(\p{L}\p{M}\p{N}\p{P}\p{S})", Rule::Bracketed}},
      {"letter", {R"(\p{L})", Rule::Single}},
      {"lower", {R"(\p{Ll}\p{Other_Lowercase})", Rule::Bracketed}},
      {"lowercaseletter", {R"(\p{Ll})", Rule::Single}},
      {"mark", {R"(\p{M})", Rule::Single}},
      {"number", {R"(\p{N})", Rule::Single}},
      {"print", {R"(\p{L}\p{M}\p{N}\p{P}\p{S}\p{Zs})", Rule::Bracketed}},
      {"punct", {R"(\p{P})", Rule::Single}},
      {"punctuation", {R"(\p{P})", Rule::Single}},
      {"separator", {R"(\p{Z})", Rule::Single}},
      {"space", {R"(\s)", Rule::Bracketed}},
      {"titlecaseletter", {R"(\p{Lt})", Rule::Single}},
      {"upper", {R"(\p{Lu}\p{Other_Uppercase})", Rule::Bracketed}},
      {"uppercaseletter", {R"(\p{Lu})", Rule::Single}},
      {"word", {R"(\p{L}\p{M}\p{N}\p{Pc})", Rule::Bracketed}},
      {"xdigit", {R"(0-9A-Fa-f)", Rule::Bracketed}},
      {"xids", {R"(\p{L}\p{Nl}\p{Other_ID_Start})", Rule::Bracketed}},
      {"xidc", {R"(\p{L}\p{Nl}\p{Mn}\p{Mc}\p{Nd}\p{Pc}\p{Other_ID_Start}\p{Other_ID_Continue})", Rule::Bracketed}},
  };
  return *table;
}

constexpr std::string_view kGeneralCategories[] = {
    "C",  "Cc", "Cf", "Cn", "Co", "Cs", "L",  "LC", "Ll", "Lm", "Lo", "Lt", "Lu",
    "M",  "Mc", "Me", "Mn", "N",  "Nd", "Nl", "No", "P",  "Pc", "Pd", "Pe", "Pf",
    "Pi", "Po", "Ps", "S",  "Sc", "Sk", "Sm", "So", "Z",  "Zl", "Zp", "Zs",
};

constexpr std::string_view kBinaryProperties[] = {
    "ASCII_Hex_Digit", "Bidi_Control", "Dash", "Deprecated", "Diacritic", "Extender", "Hex_Digit",
    "Hyphen", "IDS_Binary_Operator", "IDS_Trinary_Operator", "IDS_Unary_Operator",
    "ID_Compat_Math_Continue", "ID_Compat_Math_Start", "Ideographic", "Join_Control",
    "Logical_Order_Exception", "Modifier_Combining_Mark", "Noncharacter_Code_Point",
    "Other_Alphabetic", "Other_Default_Ignorable_Code_Point", "Other_Grapheme_Extend",
    "Other_ID_Continue", "Other_ID_Start", "Other_Lowercase", "Other_Math", "Other_Uppercase",
    "Pattern_Syntax", "Pattern_White_Space", "Prepended_Concatenation_Mark", "Quotation_Mark",
    "Radical", "Regional_Indicator", "Sentence_Terminal", "STerm", "Soft_Dotted",
    "Terminal_Punctuation", "Unified_Ideograph", "Variation_Selector", "White_Space",
};

// Maps the normalized form of a name to the spelling to be written out, such as "otheralphabetic"
// to "Other_Alphabetic". If two names normalize alike, the one added later wins.
const std::unordered_map<std::string, std::string>& UnicodePropertyNames() {
  static const auto* table = [] {
    auto* m = new std::unordered_map<std::string, std::string>;
    auto add = [m](std::string_view name) { (*m)[normalizePropertyName(name)] = std::string(name); };
    for (auto n : kGeneralCategories) add(n);
    for (const auto& n : matchwork::syntax::ScriptNames()) add(n);
    for (auto n : kBinaryProperties) add(n);
    return m;
  }();
  return *table;
}

}  // namespace

// Makes spelling variants compare equal: "Other_ID-Start" and "other id start" both give
// "otheridstart".
std::string normalizePropertyName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char32_t c : ToRunes(name)) {
    if (c == U'\t' || c == U' ' || c == U'-' || c == U'_') continue;
    base::AppendRune(out, matchwork::syntax::SimpleLower(static_cast<int32_t>(c)));
  }
  return out;
}

// The full name is tried before an "is" prefix is dropped, so a known name that begins with those
// letters is not cut. "IsAlpha" is unknown as "isalpha" and becomes "alpha". The shortened key is
// not checked here and may be unknown too.
std::string propertyKey(std::string_view name) {
  std::string key = normalizePropertyName(name);
  if (PropertyClassBodies().count(key) || UnicodePropertyNames().count(key)) return key;
  if (key.starts_with("is")) key.erase(0, 2);
  return key;
}

std::string translateProperty(std::string_view name, bool negated) {
  const std::string key = propertyKey(name);
  const auto& bodies = PropertyClassBodies();
  if (auto it = bodies.find(key); it != bodies.end()) {
    const std::string body(it->second.body);
    switch (it->second.rule) {
      case Rule::Single:
        // substr(3) drops the leading "\p{", so "\p{Nd}" turns into "\P{Nd}". This relies on each
        // Single body being exactly one such escape.
        return negated ? "\\P{" + body.substr(3) : body;
      case Rule::Assigned:
        return negated ? "\\p{Cn}" : body;
      case Rule::Any:
        // An empty negative lookahead fails at every position.
        return negated ? "(?!)" : "[" + body + "]";
      case Rule::Bracketed:
        return (negated ? "[^" : "[") + body + "]";
    }
  }
  const auto& names = UnicodePropertyNames();
  if (auto it = names.find(key); it != names.end()) return (negated ? "\\P{" : "\\p{") + it->second + "}";
  // An unknown name keeps its original spelling and raises no error here.
  return (negated ? "\\P{" : "\\p{") + std::string(name) + "}";
}

// Returns the body without brackets and takes no negation, so the caller has to deal with a
// negated property itself. The lookup order is the same as in translateProperty.
std::string propertyClassBody(std::string_view name) {
  const std::string key = propertyKey(name);
  if (auto it = PropertyClassBodies().find(key); it != PropertyClassBodies().end()) return std::string(it->second.body);
  if (auto it = UnicodePropertyNames().find(key); it != UnicodePropertyNames().end()) return "\\p{" + it->second + "}";
  return "\\p{" + std::string(name) + "}";
}

// True for ASCII punctuation other than "-", "[", "\", "]" and "^", the ones that can carry
// meaning inside a class. Space, letters and digits are not included.
bool isClassIdentityEscape(char32_t c) {
  return (c >= 0x21 && c <= 0x2C) || (c >= 0x2E && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
         (c >= 0x5F && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Looked up by the POSIX brackets of the class translator.
std::optional<std::string> PosixClassBody(std::string_view name) {
  // Unlike propertyKey, this does not strip an "is" prefix or consult the Unicode names, so
  // "alpha" is found but "isalpha" and "Lu" are not.
  auto it = PropertyClassBodies().find(normalizePropertyName(name));
  if (it == PropertyClassBodies().end()) return std::nullopt;
  return std::string(it->second.body);
}

}  // namespace zuv::textmate::oniguruma

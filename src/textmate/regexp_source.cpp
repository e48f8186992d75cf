/*
 * Prepares the regular expressions of grammar rules for scanning and fills captured text into end
 * patterns and scope names. newRegExpSource rewrites a pattern and sets its flags, a
 * regexpSourceList collects such sources, and compileAG turns the list's texts for one anchor
 * variant into a shared compiledRule. findNextMatch then maps the index of the matching pattern
 * back to a rule id. push and unshift leave built scanners in place, so a list is filled before
 * its first compileAG, while setSource may follow at any time because it drops them.
 */
#include "textmate/regexp_source.h"

#include <utf8proc.h>

#include "base/text.h"
#include "core/buffer/utf8.h"

namespace zuv::textmate {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of digits; none when it does not fit 64 bits.
std::optional<int64_t> ParseDigits(std::string_view d) {
  int64_t v = 0;
  for (char c : d) {
    // Tested before the multiplication, so v itself cannot overflow.
    if (v > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The captured code points; nothing when the capture is out of the line.
std::u32string CaptureRunes(Runes line, const oniguruma::Capture& c) {
  // A capture that took no part, such as {-1, -1}, a reversed range or an end past the line yields
  // empty text, which keeps the indexing below inside the line.
  if (c.Start < 0 || c.Start > c.End || c.End > int64_t(line.size())) return {};
  std::u32string out;
  for (int64_t i = c.Start; i < c.End; i++) out += char32_t(line[size_t(i)]);
  return out;
}

// U+FFFF is a noncharacter, so a pattern that demands it does not match ordinary text. It replaces
// the letter of an anchor that is not allowed.
const std::string kU_FFFF = "\xEF\xBF\xBF";

}  // namespace

regexpSource newRegExpSource(std::string_view text, ruleID id) {
  regexpSource s;
  s.id = id;
  if (text.empty()) return s;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    // Escapes are consumed in pairs, so in \\z the two backslashes belong together and the z stays
    // a plain letter. A lone backslash at the end of the text is copied as it is.
    if (c == '\\' && i + 1 < text.size()) {
      char next = text[i + 1];
      if (next == 'z') {
        // A bare $ also matches before a newline; the two lookarounds reject a position with a
        // newline on either side.
        out += "$(?!\\n)(?<!\\n)";
      } else {
        if (next == 'A' || next == 'G') s.hasAnchor = true;
        out += c;
        out += next;
      }
      i++;
      continue;
    }
    out += c;
  }
  s.source = std::move(out);
  // Looks at neighbouring characters and not at escape pairs, so \\1 counts as well.
  // replaceNumericBackReferences scans by the same rule, which keeps the flag and the replacement
  // in agreement.
  for (size_t i = 0; i + 1 < s.source.size(); i++)
    if (s.source[i] == '\\' && IsDigit(s.source[i + 1])) s.hasBackReferences = true;
  if (s.hasAnchor) s.buildAnchorCache();
  return s;
}

// The id and both flags stay as they were; just the text and, for an anchored source, its four
// variants change.
void regexpSource::setSource(std::string text) {
  if (text == source) return;
  source = std::move(text);
  if (hasAnchor) buildAnchorCache();
}

// The variant index is 2 for an allowed \A plus 1 for an allowed \G. For \Gx, variants 1 and 3
// keep \G, while 0 and 2 get a backslash, U+FFFF and x.
void regexpSource::buildAnchorCache() {
  std::array<std::string, 4> v;  // a0g0, a0g1, a1g0, a1g1
  for (size_t i = 0; i < source.size(); i++) {
    char c = source[i];
    if (c == '\\' && i + 1 < source.size()) {
      char next = source[i + 1];
      for (auto& s : v) s += c;
      if (next == 'A') {
        v[0] += kU_FFFF, v[1] += kU_FFFF, v[2] += 'A', v[3] += 'A';
      } else if (next == 'G') {
        v[0] += kU_FFFF, v[1] += 'G', v[2] += kU_FFFF, v[3] += 'G';
      } else {
        for (auto& s : v) s += next;
      }
      i++;
      continue;
    }
    for (auto& s : v) s += c;
  }
  anchorCache = std::move(v);
}

std::string regexpSource::resolveBackReferences(Runes line, const Captures& captures) const {
  return replaceNumericBackReferences(source, line, captures);
}

// The result refers into this object, so a later setSource can change or invalidate it.
const std::string& regexpSource::resolveAnchors(bool allowA, bool allowG) const {
  if (!hasAnchor || !anchorCache) return source;
  return (*anchorCache)[(allowA ? 2 : 0) + (allowG ? 1 : 0)];
}

std::string escapeRegExpCharacters(std::u32string_view text) {
  std::string out;
  for (char32_t r : text) {
    switch (r) {
      // These cases are ASCII, so the narrowing to char below loses nothing.
      case '$': case '(': case ')': case '*': case '+': case '.': case '?':
      case '[': case '\\': case ']': case '^': case '{': case '|': case '}':
        out += '\\';
        out += char(r);
        break;
      default:
        buffer::AppendRune(out, r);
    }
  }
  return out;
}

std::string replaceNumericBackReferences(std::string_view source, Runes line, const Captures& captures) {
  std::string out;
  size_t i = 0;
  while (i < source.size()) {
    if (source[i] == '\\' && i + 1 < source.size() && IsDigit(source[i + 1])) {
      size_t j = i + 1;
      while (j < source.size() && IsDigit(source[j])) j++;
      // The digits were taken greedily: \10 means capture 10, not capture 1 followed by a zero.
      // With three captures it is dropped, as is a number too large for 64 bits.
      auto n = ParseDigits(source.substr(i + 1, j - i - 1));
      if (n && *n < int64_t(captures.size())) out += escapeRegExpCharacters(CaptureRunes(line, captures[size_t(*n)]));
      i = j;
      continue;
    }
    out += source[i++];
  }
  return out;
}

namespace {

// The range is half-open: for "$12" at offset 3, begin is 3 and end is 6.
struct CaptureRef {
  size_t begin = 0, end = 0;  // the reference's bytes
  // A view into the scanned name, so it must not outlive that string.
  std::string_view digits;
  int command = 0;  // 0 none, 1 downcase, 2 upcase
};

// The reference starting at name[i] ("$"), if any.
std::optional<CaptureRef> RefAt(std::string_view name, size_t i) {
  if (name[i] != '$' || i + 1 >= name.size()) return std::nullopt;
  size_t j = i + 1;
  if (IsDigit(name[j])) {
    while (j < name.size() && IsDigit(name[j])) j++;
    return CaptureRef{i, j, name.substr(i + 1, j - i - 1), 0};
  }
  if (name[j] != '{') return std::nullopt;
  size_t d = ++j;
  while (j < name.size() && IsDigit(name[j])) j++;
  // The braced form needs a command, so ${1} stays plain text. j never passes the end of the name,
  // which substr requires: for a cut-off ${1:/ the next substr starts at the size and is empty.
  if (j == d || name.substr(j, 2) != ":/") return std::nullopt;
  std::string_view digits = name.substr(d, j - d);
  j += 2;
  int command = 0;
  if (name.substr(j, 9) == "downcase}") {
    command = 1;
    j += 9;
  } else if (name.substr(j, 7) == "upcase}") {
    command = 2;
    j += 7;
  } else {
    return std::nullopt;
  }
  return CaptureRef{i, j, digits, command};
}

}  // namespace

// Shares RefAt with replaceCaptureReferences, so both agree on what a reference is. A number
// without a capture still counts here.
bool hasCaptureReferences(std::string_view name) {
  for (size_t i = 0; i < name.size(); i++)
    if (RefAt(name, i)) return true;
  return false;
}

std::string replaceCaptureReferences(std::string_view name, Runes line, const Captures& captures) {
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    auto ref = RefAt(name, i);
    if (!ref) {
      out += name[i++];
      continue;
    }
    auto n = ParseDigits(ref->digits);
    // An unknown capture leaves the reference as written, whereas replaceNumericBackReferences
    // removes it. A capture that exists but took no part is replaced by nothing.
    if (!n || *n >= int64_t(captures.size())) {
      out += name.substr(ref->begin, ref->end - ref->begin);
    } else {
      std::u32string text = CaptureRunes(line, captures[size_t(*n)]);
      // Leading dots are dropped so that scope segments stay well formed: ".foo" in entity.name.$1
      // gives entity.name.foo, not a double dot.
      size_t dots = 0;
      while (dots < text.size() && text[dots] == U'.') dots++;
      for (size_t k = dots; k < text.size(); k++) {
        char32_t r = text[k];
        if (ref->command == 1) r = char32_t(utf8proc_tolower(utf8proc_int32_t(r)));
        if (ref->command == 2) r = char32_t(utf8proc_toupper(utf8proc_int32_t(r)));
        base::AppendRune(out, int32_t(r));
      }
    }
    i = ref->end;
  }
  return out;
}

std::shared_ptr<const compiledRule> regexpSourceList::compileResolved(const std::vector<std::string>& texts) const {
  auto r = std::make_shared<compiledRule>();
  r->scanner = std::make_shared<oniguruma::OnigScanner>(texts, options_);
  r->regexps = texts;
  r->rules.reserve(items_.size());
  // The ids follow the order of the texts, because findNextMatch uses the scanner's pattern index
  // to look up the rule.
  for (const auto& s : items_) r->rules.push_back(s.id);
  return r;
}

void regexpSourceList::push(regexpSource s) {
  // One anchored source switches the whole list to the per-variant slots, and nothing switches it
  // back.
  hasAnchors_ = hasAnchors_ || s.hasAnchor;
  items_.push_back(std::move(s));
}

void regexpSourceList::unshift(regexpSource s) {
  hasAnchors_ = hasAnchors_ || s.hasAnchor;
  items_.insert(items_.begin(), std::move(s));
}

void regexpSourceList::setSource(size_t index, const std::string& text) {
  // An unchanged text keeps the scanners, which saves a rebuild when the same end text comes
  // again. The index must be below length().
  if (items_[index].source == text) return;
  cached_.reset();
  anchorCache_ = {};
  items_[index].setSource(text);
}

bool regexpSourceList::built(bool allowA, bool allowG) const {
  return hasAnchors_ ? bool(anchorCache_[(allowA ? 2 : 0) + (allowG ? 1 : 0)]) : bool(cached_);
}

std::vector<std::string> regexpSourceList::texts(bool allowA, bool allowG) const {
  std::vector<std::string> out;
  out.reserve(items_.size());
  for (const auto& s : items_) out.push_back(hasAnchors_ ? s.resolveAnchors(allowA, allowG) : s.source);
  return out;
}

// Without anchors the flags make no difference and one scanner in cached_ serves the four
// combinations. Callers share ownership, so a compiledRule in use survives setSource emptying its
// slot.
std::shared_ptr<const compiledRule> regexpSourceList::compileAG(bool allowA, bool allowG) {
  auto& slot = hasAnchors_ ? anchorCache_[(allowA ? 2 : 0) + (allowG ? 1 : 0)] : cached_;
  if (!slot) slot = compileResolved(texts(allowA, allowG));
  return slot;
}

int regexpSourceList::scannersForTesting() const {
  int n = cached_ ? 1 : 0;
  for (const auto& s : anchorCache_) n += s ? 1 : 0;
  return n;
}

compiledRule::Match compiledRule::findNextMatch(const oniguruma::String* text, int64_t start, uint8_t flags,
                                                Captures& captures) const {
  auto r = scanner->FindNextMatchInto(text, start, flags, captures);
  // Callers must test found and not the sign of rule, since the end and while ids are negative.
  if (!r.found) return {};
  return {rules[size_t(r.index)], true};
}

}  // namespace zuv::textmate

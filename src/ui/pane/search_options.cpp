#include "ui/pane/search_options.h"

#include <re2/re2.h>

#include <string.h>

#include <algorithm>
#include <cstring>

#include "core/buffer/utf8.h"
#include "ui/pane/chars.h"

namespace zuv::ui {

struct LineFinder::Regex {
  explicit Regex(std::string_view pattern, const RE2::Options& o) : re(pattern, o) {}
  RE2 re;
};

namespace {

// The wording users of other tools know, from RE2's error codes.
std::string_view reason(RE2::ErrorCode code) {
  switch (code) {
    case RE2::ErrorBadEscape: return "invalid escape sequence";
    case RE2::ErrorBadCharClass: return "invalid character class";
    case RE2::ErrorBadCharRange: return "invalid character class range";
    case RE2::ErrorMissingBracket: return "missing closing ]";
    case RE2::ErrorMissingParen: return "missing closing )";
    case RE2::ErrorUnexpectedParen: return "unexpected )";
    case RE2::ErrorTrailingBackslash: return "trailing backslash at end of expression";
    case RE2::ErrorRepeatArgument: return "missing argument to repetition operator";
    case RE2::ErrorRepeatSize: return "invalid repeat count";
    case RE2::ErrorRepeatOp: return "invalid nested repetition operator";
    case RE2::ErrorBadPerlOp: return "invalid or unsupported Perl syntax";
    case RE2::ErrorBadUTF8: return "invalid UTF-8";
    case RE2::ErrorBadNamedCapture: return "invalid named capture";
    case RE2::ErrorPatternTooLarge: return "expression too large";
    default: return "internal error";
  }
}

// Counts the characters of s[from, to) and returns the column after them. A character
// that starts before `to` counts whole, even when `to` falls inside it.
int64_t advanceCols(std::string_view s, size_t from, size_t to, int64_t col) {
  while (from < to) {
    const size_t plain = buffer::AsciiRun(s, from, to - from);
    from += plain;
    col += static_cast<int64_t>(plain);
    if (from >= to) break;
    int len = 1;
    buffer::DecodeAt(s, from, &len);
    from += static_cast<size_t>(len);
    ++col;
  }
  return col;
}

// The first place of needle in hay, or null. Most lines are short, where glibc's memmem
// spends more on setting up its tables than on searching; there the needle's first byte
// is looked for and the rest compared, which stays cheap within a short line.
const char* findBytes(std::string_view hay, std::string_view needle) {
  constexpr size_t kShortLine = 256;
  if (hay.size() >= kShortLine)
    return static_cast<const char*>(memmem(hay.data(), hay.size(), needle.data(), needle.size()));
  if (needle.size() > hay.size()) return nullptr;
  const char* p = hay.data();
  const char* last = hay.data() + (hay.size() - needle.size());
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<size_t>(last - p) + 1));
    if (p == nullptr) return nullptr;
    if (std::memcmp(p + 1, needle.data() + 1, needle.size() - 1) == 0) return p;
    ++p;
  }
  return nullptr;
}

// Lower-cases the ASCII letters of p[0, n), which holds ASCII bytes only, eight at a
// time: a byte gets bit 5 when adding to it sets its top bit for 'A' but not for 'Z' + 1.
void lowerAscii(char* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kTop = kOnes * 0x80;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t fromA = w + kOnes * (0x80 - 'A');
    const uint64_t pastZ = w + kOnes * (0x80 - 'Z' - 1);
    w |= ((fromA & ~pastZ) & kTop) >> 2;
    std::memcpy(p + i, &w, 8);
  }
  for (; i < n; ++i)
    if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] + 32);
}

// ASCII runs are copied and folded in bulk; other characters go through lowerRune, so
// the result may differ in byte length but never in characters.
void lowerInto(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    const size_t plain = buffer::AsciiRun(s, i, s.size() - i);
    if (plain > 0) {
      const size_t at = out.size();
      out.append(s.substr(i, plain));
      lowerAscii(out.data() + at, plain);
      i += plain;
      continue;
    }
    int len = 1;
    char32_t r = buffer::DecodeAt(s, i, &len);
    i += static_cast<size_t>(len);
    buffer::AppendRune(out, lowerRune(r));
  }
}

}  // namespace

LineFinder::LineFinder(std::string_view query, const SearchOptions& opts) {
  if (!opts.UseRegex) {
    fold_ = !opts.CaseSensitive;
    if (fold_) {
      lowerInto(query, query_);
    } else {
      query_ = std::string(query);
    }
    queryLen_ = buffer::RuneCount(query_);
    return;
  }
  std::string pattern = opts.CaseSensitive ? std::string(query) : "(?i)" + std::string(query);
  RE2::Options o;
  o.set_log_errors(false);
  o.set_encoding(RE2::Options::EncodingUTF8);
  re_ = std::make_unique<Regex>(pattern, o);
  if (!re_->re.ok()) {
    err_ = base::Errorf("error parsing regexp: {}: `{}`", reason(re_->re.error_code()), pattern);
    re_.reset();
  }
}

LineFinder::~LineFinder() = default;

void LineFinder::FindLine(int64_t index, std::string_view line, std::vector<FindMatch>& out) {
  if (err_) return;
  if (re_) {
    findRegex(index, line, out);
  } else {
    findPlain(index, line, out);
  }
}

void LineFinder::findPlain(int64_t index, std::string_view line, std::vector<FindMatch>& out) {
  if (query_.empty()) return;
  std::string_view hay = line;
  if (fold_) {
    lowerInto(line, lowered_);
    hay = lowered_;
  }
  size_t p = 0, colByte = 0;
  int64_t col = 0;
  while (p <= hay.size()) {
    const char* hit = findBytes(hay.substr(p), query_);
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(hit - hay.data());
    col = advanceCols(hay, colByte, at, col);
    out.push_back({index, col, queryLen_});
    col += queryLen_;
    p = colByte = at + query_.size();
  }
}

void LineFinder::findRegex(int64_t index, std::string_view line, std::vector<FindMatch>& out) {
  const RE2& re = re_->re;
  re2::StringPiece text(line.data(), line.size());
  re2::StringPiece m;
  size_t pos = 0, colByte = 0;
  int64_t col = 0;
  int64_t prevEnd = -1;
  while (pos <= line.size()) {
    if (!re.Match(text, pos, line.size(), RE2::UNANCHORED, &m, 1)) break;
    const size_t s = static_cast<size_t>(m.data() - line.data());
    const size_t e = s + m.size();
    bool accept = true;
    if (e == pos) {
      // An empty match right where the previous one ended is not a new hit.
      if (static_cast<int64_t>(s) == prevEnd) accept = false;
      if (pos < line.size()) {
        int len = 1;
        buffer::DecodeAt(line, pos, &len);
        pos += static_cast<size_t>(len);
      } else {
        pos = line.size() + 1;
      }
    } else {
      pos = e;
    }
    prevEnd = static_cast<int64_t>(e);
    if (!accept) continue;
    col = advanceCols(line, colByte, s, col);
    colByte = s;
    int64_t len = advanceCols(line, s, e, 0);
    out.push_back({index, col, len});
  }
}

std::vector<std::string> ApplyReplacements(std::span<const std::string_view> lines,
                                           std::span<const search::Match> matches, std::string_view replacement) {
  std::vector<std::string> out(lines.begin(), lines.end());
  std::vector<search::Match> sorted(matches.begin(), matches.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const search::Match& a, const search::Match& b) {
    if (a.LineNum != b.LineNum) return a.LineNum > b.LineNum;
    return a.ColStart > b.ColStart;
  });
  for (const auto& m : sorted) {
    const int64_t k = m.LineNum - 1;
    if (k < 0 || k >= static_cast<int64_t>(out.size())) continue;
    std::string& line = out[static_cast<size_t>(k)];
    const auto n = static_cast<int64_t>(line.size());
    // Negative offsets are cut to the line start; past the end to its end.
    const int64_t s = std::clamp<int64_t>(m.ColStart, 0, n);
    const int64_t e = std::clamp<int64_t>(m.ColEnd, 0, n);
    line = line.substr(0, static_cast<size_t>(s)) + std::string(replacement) + line.substr(static_cast<size_t>(e));
  }
  return out;
}

std::vector<diff::Hunk> BuildReplaceDiff(std::span<const std::string_view> lines,
                                         std::span<const search::Match> matches, std::string_view replacement) {
  std::vector<std::string> next = ApplyReplacements(lines, matches, replacement);
  std::vector<std::string_view> nextViews(next.begin(), next.end());
  // Made, not written and read back: a file's name holding an "@@" line adds no rows.
  return diff::Hunks(lines, nextViews).Hunks;
}

}  // namespace zuv::ui

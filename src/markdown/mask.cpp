// Code spans and fences as the details pre-pass sees them: tags only count outside
// code, so the lines are searched in a copy whose code spans are blanked out.
#include <re2/re2.h>

#include <unordered_set>

#include "base/text.h"
#include "markdown/internal.h"
#include "unicode/unicode.h"

namespace zuv::markdown {

size_t leadingSpaces(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && s[n] == ' ') ++n;
  return n;
}

std::string_view trimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    int len = 1;
    const int32_t r = base::DecodeRune(s, b, &len);
    if (r < 0 || !unicode::IsSpace(static_cast<char32_t>(r))) break;
    b += static_cast<size_t>(len);
  }
  size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last code point.
    size_t p = e - 1;
    while (p > b && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80 && e - p < 4) --p;
    int len = 1;
    const int32_t r = base::DecodeRune(s, p, &len);
    if (r < 0 || p + static_cast<size_t>(len) != e || !unicode::IsSpace(static_cast<char32_t>(r))) break;
    e = p;
  }
  return s.substr(b, e - b);
}

namespace {

std::string_view trimRightSpacesTabs(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool endOrSpace(std::string_view s, size_t i) { return i >= s.size() || s[i] == ' ' || s[i] == '\t'; }

size_t runLength(std::string_view s, size_t i, char c) {
  size_t j = i;
  while (j < s.size() && s[j] == c) ++j;
  return j - i;
}

// Whether the byte at i follows an odd number of backslashes on its line.
bool escaped(std::string_view s, size_t i) {
  size_t n = 0;
  while (n < i && s[i - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

void blank(std::string& s, size_t from, size_t to) {
  for (size_t k = from; k < to && k < s.size(); ++k) s[k] = ' ';
}

// Runs of backticks for which a search already failed: a later search starts further
// on and can only fail again, so it is skipped. This keeps a text full of unmatched
// runs from costing quadratic time.
using FailedRuns = std::unordered_set<size_t>;

}  // namespace

bool isBlank(std::string_view s) { return trimSpace(s).empty(); }

int headingLevel(std::string_view t) {
  const size_t n = runLength(t, 0, '#');
  if (n < 1 || n > 6 || !endOrSpace(t, n)) return 0;
  return static_cast<int>(n);
}

bool isThematicBreak(std::string_view t) {
  char marker = 0;
  int count = 0;
  for (char c : t) {
    if (c == ' ' || c == '\t') continue;
    if (c != '*' && c != '-' && c != '_') return false;
    if (marker && c != marker) return false;
    marker = c;
    ++count;
  }
  return count >= 3;
}

bool isSetextUnderline(std::string_view t) {
  if (t.empty()) return false;
  return runLength(t, 0, '=') == t.size() || runLength(t, 0, '-') == t.size();
}

bool isListItemStart(std::string_view t) {
  if (t.empty()) return false;
  if (t[0] == '-' || t[0] == '+' || t[0] == '*') {
    return endOrSpace(t, 1) && !isBlank(t.substr(1));
  }
  size_t d = 0;
  while (d < t.size() && t[d] >= '0' && t[d] <= '9') ++d;
  if (d < 1 || d > 9 || d >= t.size() || (t[d] != '.' && t[d] != ')')) return false;
  if (!endOrSpace(t, d + 1)) return false;
  // The number must equal 1 ("01." counts).
  size_t z = 0;
  while (z + 1 < d && t[z] == '0') ++z;
  if (t.substr(z, d - z) != "1") return false;
  return !isBlank(t.substr(d + 1));
}

bool interruptsParagraph(std::string_view t) {
  if (t.empty()) return false;
  if (t[0] == '>') return true;
  if (headingLevel(t) > 0) return true;
  const auto r = trimRightSpacesTabs(t);
  if (isThematicBreak(r) || isSetextUnderline(r)) return true;
  return isListItemStart(t);
}

std::optional<std::string> matchFenceStart(std::string_view t) {
  if (t.size() < 3 || (t[0] != '`' && t[0] != '~')) return std::nullopt;
  const size_t n = runLength(t, 0, t[0]);
  if (n < 3) return std::nullopt;
  if (t[0] == '`' && t.find('`', n) != std::string_view::npos) return std::nullopt;
  return std::string(t.substr(0, n));
}

bool matchFenceEnd(std::string_view t, std::string_view fence) {
  if (fence.empty()) return false;
  const size_t n = runLength(t, 0, fence[0]);
  if (n < fence.size()) return false;
  return isBlank(t.substr(n));
}

long htmlTagEnd(std::string_view line, size_t p) {
  auto letter = [&](size_t i) {
    return i < line.size() && ((line[i] >= 'a' && line[i] <= 'z') || (line[i] >= 'A' && line[i] <= 'Z'));
  };
  if (!letter(p + 1) && !(p + 1 < line.size() && line[p + 1] == '/' && letter(p + 2))) return -1;
  for (size_t i = p + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"' || c == '\'') {
      const size_t q = line.find(c, i + 1);
      if (q == std::string_view::npos) return static_cast<long>(line.size());
      i = q;
    } else if (c == '>') {
      return static_cast<long>(i + 1);
    }
  }
  return static_cast<long>(line.size());
}

std::string maskInlineCode(std::string_view line) {
  std::string out(line);
  FailedRuns failed;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '`' || escaped(line, i)) {
      ++i;
      continue;
    }
    const size_t n = runLength(line, i, '`');
    const size_t from = i + n;
    size_t found = std::string_view::npos;
    if (!failed.contains(n)) {
      for (size_t k = from; k < line.size();) {
        if (line[k] != '`') {
          ++k;
          continue;
        }
        const size_t m = runLength(line, k, '`');
        if (m == n) {
          found = k;
          break;
        }
        k += m;
      }
      if (found == std::string_view::npos) failed.insert(n);
    }
    if (found == std::string_view::npos) {
      i = from;
      continue;
    }
    blank(out, i, found + n);
    i = found + n;
  }
  return out;
}

// A paragraph is masked as far as a reader needs: the scan walks its bytes, and the
// paragraph grows a line at a time only when the scan (or a search for a closing run)
// reaches its end. So a content scan that stops at a closing tag never reads the rest
// of a long paragraph.
bool LineMasker::extendParagraph() {
  if (paraClosed_) return false;
  const size_t j = out_.size();
  if (j >= count_) {
    paraClosed_ = true;
    return false;
  }
  const std::string_view l = line_(j);
  const size_t ind = leadingSpaces(l);
  if (isBlank(l) || (ind <= 3 && (matchFenceStart(l.substr(ind)) || interruptsParagraph(l.substr(ind))))) {
    paraClosed_ = true;
    return false;
  }
  take(j, j + 1);
  return true;
}

// One step of the paragraph scan at (scanL_, scanC_).
void LineMasker::scanStep() {
  const std::string_view line = line_(scanL_);
  if (scanC_ >= line.size()) {
    ++scanL_;
    scanC_ = 0;
    return;
  }
  const char ch = line[scanC_];
  if (ch == '<') {
    // Backticks inside a tag never open a code span.
    const long e = htmlTagEnd(line, scanC_);
    scanC_ = e < 0 ? scanC_ + 1 : static_cast<size_t>(e);
    return;
  }
  if (ch != '`' || escaped(line, scanC_)) {
    ++scanC_;
    return;
  }
  const size_t n = runLength(line, scanC_, '`');
  size_t fl = 0;
  size_t fc = std::string_view::npos;
  if (!failed_.contains(n)) {
    size_t k = scanC_ + n;
    for (size_t l = scanL_; fc == std::string_view::npos; ++l, k = 0) {
      if (l >= out_.size() && !extendParagraph()) break;
      const std::string_view t = line_(l);
      while (k < t.size()) {
        if (t[k] != '`') {
          ++k;
          continue;
        }
        const size_t m = runLength(t, k, '`');
        if (m == n) {
          fl = l;
          fc = k;
          break;
        }
        k += m;
      }
    }
    // A later search for the same run starts further on and can only fail again.
    if (fc == std::string_view::npos) failed_.insert(n);
  }
  if (fc == std::string_view::npos) {
    scanC_ += n;
    return;
  }
  if (fl == scanL_) {
    blank(out_[scanL_], scanC_, fc + n);
  } else {
    blank(out_[scanL_], scanC_, line.size());
    for (size_t l = scanL_ + 1; l < fl; ++l) blank(out_[l], 0, out_[l].size());
    blank(out_[fl], 0, fc + n);
  }
  scanL_ = fl;
  scanC_ = fc + n;
}

void LineMasker::take(size_t first, size_t last) {
  for (size_t k = first; k < last; ++k) out_.emplace_back(line_(k));
}

// Takes the next line: alone, or as the start of a paragraph.
void LineMasker::step() {
  const size_t i = out_.size();
  const std::string_view line = line_(i);
  const size_t indent = leadingSpaces(line);
  const std::string_view t = line.substr(indent);
  take(i, i + 1);
  if (fence_) {
    if (indent <= 3 && matchFenceEnd(t, *fence_)) fence_.reset();
    return;
  }
  if (indent <= 3) {
    if (auto f = matchFenceStart(t)) {
      fence_ = std::move(f);
      return;
    }
  }
  if (isBlank(line) || indent >= 4) return;
  para_ = true;
  // A line that interrupts a paragraph is a paragraph of its own.
  paraClosed_ = interruptsParagraph(t);
  scanL_ = i;
  scanC_ = 0;
  failed_.clear();
}

const std::string& LineMasker::At(size_t k) {
  for (;;) {
    if (para_) {
      if (scanL_ > k) return out_[k];
      if (scanL_ < out_.size()) {
        scanStep();
      } else if (!extendParagraph()) {
        para_ = false;
      }
      continue;
    }
    if (k < out_.size()) return out_[k];
    step();
  }
}

std::vector<std::string> LineMasker::Take(size_t n) {
  if (n > 0) At(n - 1);
  std::vector<std::string> r(std::make_move_iterator(out_.begin()),
                             std::make_move_iterator(out_.begin() + static_cast<long>(n)));
  return r;
}

std::vector<std::string> maskCodeSpans(const std::vector<std::string>& lines) {
  LineMasker m([&](size_t k) { return std::string_view(lines[k]); }, lines.size());
  return m.Take(lines.size());
}

std::optional<std::pair<size_t, size_t>> findDetailsClose(std::string_view line) {
  static const RE2 close("(?i)</details\\s*>");
  const std::string masked = maskInlineCode(line);
  re2::StringPiece input(masked);
  re2::StringPiece match;
  if (!close.Match(input, 0, input.size(), RE2::UNANCHORED, &match, 1)) return std::nullopt;
  const size_t start = static_cast<size_t>(match.data() - input.data());
  return std::make_pair(start, start + match.size());
}

}  // namespace zuv::markdown

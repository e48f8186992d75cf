/*
 * Scans a text twice with RE2, first for web addresses and then for file positions, and turns the
 * byte offsets of the matches into character columns. A file position that overlaps a span already
 * found is dropped, so the order of the scans decides which one wins. The scans do not touch the
 * disk; ResolveFilePath is the separate step that does. visibleLinkWindow prepares a text for
 * scanning by widening a drawn piece of a line to whole tokens.
 */
#include "ui/pane/link_detect.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>

#include "base/filepath.h"
#include "config/paths.h"
#include "core/buffer/utf8.h"
#include "ui/surface/tables.h"

namespace zuv::ui {
namespace {

// Counted in characters for each side. It bounds the work on a very long line without white space.
constexpr int64_t kWindowReach = 2048;

// Byte offsets to character columns; offsets must be asked for in rising order.
class columnCounter {
 public:
  explicit columnCounter(std::string_view text) : text_(text) {}
  // Continues from where the last call stopped, so a whole scan reads the text once. An offset
  // lower than the previous one returns the current column unchanged. For "é:" offset 2 gives
  // column 1, as "é" takes two bytes.
  int64_t at(size_t byte) {
    while (pos_ < byte && pos_ < text_.size()) {
      int len = 1;
      (void)buffer::DecodeAt(text_, pos_, &len);
      pos_ += static_cast<size_t>(len > 0 ? len : 1);
      ++col_;
    }
    return col_;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int64_t col_ = 0;
};

// The whole string must be a number that fits: empty, trailing characters and overflow all fail.
bool parseNumber(std::string_view digits, int64_t& out) {
  if (digits.empty()) return false;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

// Ends are exclusive, so spans that just touch, such as 0 to 5 and 5 to 8, do not overlap.
bool overlaps(const linkSpan& a, const linkSpan& b) { return a.StartCol < b.EndCol && b.StartCol < a.EndCol; }

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Start of the character that ends at byte i (i > 0).
size_t prevCharStart(std::string_view s, size_t i) {
  // Steps back over UTF-8 continuation bytes, at most to the fourth byte before i. The character
  // found must end exactly at i; if it does not, the single byte before i counts as a character.
  size_t j = i - 1;
  while (j > 0 && i - j < 4 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
  int len = 1;
  (void)buffer::DecodeAt(s, j, &len);
  return j + static_cast<size_t>(len) == i ? j : i - 1;
}

}  // namespace

std::vector<linkSpan> detectLinkCandidates(std::string_view text) {
  std::vector<linkSpan> out;
  const re2::StringPiece input(text.data(), text.size());

  columnCounter urlCols(text);
  for (size_t pos = 0; pos < text.size();) {
    re2::StringPiece m;
    if (!urlPattern().Match(input, pos, text.size(), re2::RE2::UNANCHORED, &m, 1)) break;
    const auto start = static_cast<size_t>(m.data() - text.data());
    // The next search starts after the full match, including punctuation that is trimmed from the
    // link below.
    pos = start + m.size();
    std::string_view url(m.data(), m.size());
    while (!url.empty() && isLinkTrailingPunct(url.back())) url.remove_suffix(1);
    linkSpan sp;
    sp.StartCol = urlCols.at(start);
    sp.EndCol = urlCols.at(start + url.size());
    sp.URL = std::string(url);
    out.push_back(std::move(sp));
  }

  // The second scan starts again at the beginning, so it needs a fresh counter.
  columnCounter fileCols(text);
  re2::StringPiece g[4];
  for (size_t pos = 0; pos < text.size();) {
    if (!filePositionPattern().Match(input, pos, text.size(), re2::RE2::UNANCHORED, g, 4)) break;
    const auto matchEnd = static_cast<size_t>(g[0].data() - text.data()) + g[0].size();
    // Moves on by at least one byte, so the loop ends even on an empty match.
    pos = matchEnd > pos ? matchEnd : pos + 1;
    linkSpan sp;
    sp.IsFile = true;
    if (!parseNumber(std::string_view(g[2].data(), g[2].size()), sp.Line)) continue;
    // The column group may be absent, which leaves its data null. A column too large to parse
    // becomes 0 and the link stays, whereas a bad line number drops it.
    if (g[3].data() && !parseNumber(std::string_view(g[3].data(), g[3].size()), sp.Col)) sp.Col = 0;
    const re2::StringPiece& last = g[3].data() ? g[3] : g[2];
    std::string_view path(g[1].data(), g[1].size());
    // At the start of a text or after white space the pattern's path takes an opening
    // parenthesis too; "(a.go:3)" names a.go.
    while (!path.empty() && path.front() == '(') path.remove_prefix(1);
    if (path.empty()) continue;
    // path was shortened in place and still points into text, so the span begins after the
    // parentheses: "(a.go:3)" gives columns 1 to 7.
    const auto start = static_cast<size_t>(path.data() - text.data());
    const auto end = static_cast<size_t>(last.data() - text.data()) + last.size();
    sp.StartCol = fileCols.at(start);
    sp.EndCol = fileCols.at(end);
    sp.FilePath = std::string(path);
    bool clash = false;
    for (const linkSpan& o : out) clash = clash || overlaps(sp, o);
    if (!clash) out.push_back(std::move(sp));
  }
  return out;
}

std::string ResolveFilePath(const std::string& path, const std::string& folder) {
  if (path.empty()) return "";
  std::string p = path;
  // Without a home folder the "~/" stays in the path, which is then looked up as a relative one.
  if (p.starts_with("~/")) {
    if (std::string home = config::HomeDir(); !home.empty()) p = base::Join(home, std::string_view(p).substr(2));
  }
  if (base::IsAbs(p)) return exists(p) ? p : "";
  if (folder.empty()) return "";
  std::string joined = base::Join(folder, p);
  return exists(joined) ? joined : "";
}

linkWindowText visibleLinkWindow(std::string_view line, size_t start, size_t end, int64_t col) {
  // Limits end first and start by it, so offsets past the line give an empty piece at its end and
  // substr stays in range.
  end = std::min(end, line.size());
  start = std::min(start, end);
  for (int64_t n = 0; n < kWindowReach && start > 0; ++n) {
    // Moves left by whole characters and lowers col with each, so col remains the column of start.
    const size_t prev = prevCharStart(line, start);
    if (isLinkSpace(line[prev])) break;
    start = prev;
    --col;
  }
  for (int64_t n = 0; n < kWindowReach && end < line.size(); ++n) {
    // Testing one byte is enough, because these ASCII values do not occur inside a multi-byte
    // character.
    if (isLinkSpace(line[end])) break;
    int len = 1;
    (void)buffer::DecodeAt(line, end, &len);
    end += static_cast<size_t>(len > 0 ? len : 1);
  }
  linkWindowText w;
  w.text = std::string(line.substr(start, end - start));
  w.col = col;
  // After the loops, a neighbour that is not white space means the limit stopped the walk. With
  // 3000 such characters to the left, 2048 are taken and leftOpen is true.
  w.leftOpen = start > 0 && !isLinkSpace(line[prevCharStart(line, start)]);
  w.rightOpen = end < line.size() && !isLinkSpace(line[end]);
  return w;
}

}  // namespace zuv::ui

/*
 * Reads unified diff text line by line into hunks whose rows set removed and added lines side by
 * side. Removed and added lines wait in two lists until an unchanged line, the next header or the
 * end of the text turns them into rows. The counts in a hunk header decide where its body ends and
 * whether a line starting with three signs belongs to it. Nothing is reported as an error:
 * unreadable numbers become 0, and lines outside a hunk are skipped.
 */
#include <algorithm>
#include <charconv>

#include "core/diff/pairing.h"
#include "core/diff/unified.h"

namespace zuv::diff {
namespace {

bool HasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A non-negative decimal number; -1 when s is not one.
int ParseCount(std::string_view s) {
  int v = 0;
  // from_chars would accept a leading minus, so the first character must be a digit.
  if (s.empty() || s[0] < '0' || s[0] > '9') return -1;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Rejects a number that does not fit an int, and one with something behind it, such as "12x".
  if (ec != std::errc() || end != s.data() + s.size()) return -1;
  return v;
}

// Splits at runs of white space, so no field is empty: "@@ -1,3 +1,4 @@" gives four.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (i < line.size()) {
    while (i < line.size() && space(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !space(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// True when field is sign, a start and an optional ",count", all decimal.
bool HasRange(std::string_view field, char sign) {
  if (field.empty() || field[0] != sign) return false;
  field.remove_prefix(1);
  // Without a comma, find returns npos and substr takes the whole field as the start.
  size_t comma = field.find(',');
  if (ParseCount(field.substr(0, comma)) < 0) return false;
  return comma == std::string_view::npos || ParseCount(field.substr(comma + 1)) >= 0;
}

class Parser {
 public:
  FileDiff Run(std::string_view text) {
    // The newline that ends the text would otherwise produce one more, empty line, which an open
    // hunk could take for an unchanged one.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    size_t pos = 0;
    while (true) {
      size_t nl = text.find('\n', pos);
      Line(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
      if (nl == std::string_view::npos) break;
      pos = nl + 1;
    }
    // The last hunk has no header after it to close it.
    EndHunk();
    return std::move(out_);
  }

 private:
  void Line(std::string_view line) {
    // File headers look like a removed line starting "-- " or an added one starting
    // "++ "; the hunk's counts tell them apart.
    if (HasPrefix(line, "--- ") || HasPrefix(line, "+++ ")) {
      // While old lines are still due, "--- x" is the removed line "-- x". In a hunk without
      // readable counts both numbers are 0, so such a line is taken as a file header.
      const bool body = in_hunk_ && (line[0] == '-' ? old_left_ > 0 : new_left_ > 0);
      if (!body) return;
    } else if (HasPrefix(line, "@@ ")) {
      // The previous hunk must be closed first, since its waiting lines still need the old line
      // numbers.
      EndHunk();
      in_hunk_ = true;
      hunk_.Header = std::string(line);
      std::tie(old_num_, new_num_) = parseHunkHeader(line);
      std::vector<std::string_view> f = Fields(line);
      counted_ = f.size() >= 3 && HasRange(f[1], '-') && HasRange(f[2], '+');
      // For "@@ -3 +3,2 @@" one old line and two new ones are due, as a range without a count
      // means one line.
      old_left_ = counted_ ? hunkRangeCount(f[1], '-') : 0;
      new_left_ = counted_ ? hunkRangeCount(f[2], '+') : 0;
      return;
    } else if (HasPrefix(line, "diff ") || HasPrefix(line, "index ") || HasPrefix(line, "\\ ")) {
      return;
    }
    if (!in_hunk_) return;
    // Once the header's counts are used up the hunk is over: what follows (a mail
    // signature "-- ", trailing notes) belongs to no hunk until the next header.
    if (counted_ && old_left_ == 0 && new_left_ == 0) return;
    if (!line.empty() && line[0] == '-') {
      removed_.emplace_back(line.substr(1));
      // Stops at 0, where it also stays throughout a hunk without readable counts.
      if (old_left_ > 0) --old_left_;
    } else if (!line.empty() && line[0] == '+') {
      added_.emplace_back(line.substr(1));
      if (new_left_ > 0) --new_left_;
    } else {
      Flush();
      // A line without the leading space, such as an empty one, is kept whole as an unchanged
      // line.
      std::string_view body = !line.empty() && line[0] == ' ' ? line.substr(1) : line;
      hunk_.Lines.push_back(contextRow(old_num_, new_num_, body));
      if (old_left_ > 0) --old_left_;
      if (new_left_ > 0) --new_left_;
    }
  }

  void Flush() { flushChangedRun(hunk_.Lines, old_num_, new_num_, removed_, added_); }

  void EndHunk() {
    if (!in_hunk_) return;
    Flush();
    out_.Hunks.push_back(std::move(hunk_));
    // Starts the next hunk from a fresh value, as the old one was moved from.
    hunk_ = Hunk();
    in_hunk_ = false;
  }

  FileDiff out_;
  Hunk hunk_;
  bool in_hunk_ = false;
  std::vector<std::string> removed_, added_;
  int old_num_ = 0, new_num_ = 0;
  int old_left_ = 0, new_left_ = 0;  // lines the header announced and not yet read
  bool counted_ = false;              // the header's counts could be read
};

}  // namespace

// Returns added, then removed. A row with a replaced line counts once in each.
std::pair<int, int> FileDiff::Stats() const {
  int added = 0, removed = 0;
  for (const Hunk& h : Hunks) {
    for (const DiffLine& row : h.Lines) {
      if (row.Right.Kind == LineKind::Added) ++added;
      if (row.Left.Kind == LineKind::Removed) ++removed;
    }
  }
  return {added, removed};
}

// "-12,7" gives 12. A wrong sign or an unreadable number gives 0.
int hunkRangeStart(std::string_view field, char sign) {
  if (field.empty() || field[0] != sign) return 0;
  field.remove_prefix(1);
  return std::max(ParseCount(field.substr(0, field.find(','))), 0);
}

// "-12,7" gives 7, "-12" gives 1 and "-12,x" gives 0.
int hunkRangeCount(std::string_view field, char sign) {
  if (field.empty() || field[0] != sign) return 0;
  size_t comma = field.find(',');
  if (comma == std::string_view::npos) return 1;
  return std::max(ParseCount(field.substr(comma + 1)), 0);
}

std::pair<int, int> parseHunkHeader(std::string_view line) {
  std::vector<std::string_view> f = Fields(line);
  if (f.size() < 3) return {0, 0};
  return {hunkRangeStart(f[1], '-'), hunkRangeStart(f[2], '+')};
}

FileDiff Parse(std::string_view text) { return Parser().Run(text); }

}  // namespace zuv::diff

// Finding a query in lines of text, and rewriting lines for a replace.
#pragma once

#include <cstdint>
#include <memory>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/lineviews.h"
#include "core/diff/unified.h"
#include "search/search.h"

namespace zuv::ui {

struct SearchOptions {
  bool CaseSensitive = false;
  bool UseRegex = false;
  friend bool operator==(const SearchOptions&, const SearchOptions&) = default;
};

// One hit: line index, first column and length, both in characters.
struct FindMatch {
  int64_t Line = 0;
  int64_t Col = 0;
  int64_t Len = 0;
  friend bool operator==(const FindMatch&, const FindMatch&) = default;
};

// The per-call matcher: the query lower-cased or the expression compiled once, then
// applied line by line.
class LineFinder {
 public:
  LineFinder(std::string_view query, const SearchOptions& opts);
  ~LineFinder();
  LineFinder(const LineFinder&) = delete;
  LineFinder& operator=(const LineFinder&) = delete;

  // Set when the expression does not compile; nothing is found then.
  const base::Error& error() const { return err_; }
  // Appends the hits of one line, in column order.
  void FindLine(int64_t index, std::string_view line, std::vector<FindMatch>& out);

 private:
  struct Regex;
  void findPlain(int64_t index, std::string_view line, std::vector<FindMatch>& out);
  void findRegex(int64_t index, std::string_view line, std::vector<FindMatch>& out);

  std::string query_;
  int64_t queryLen_ = 0;
  bool fold_ = false;
  std::string lowered_;  // scratch for case-insensitive plain search
  std::unique_ptr<Regex> re_;
  base::Error err_;
};

// Every hit in line order. An empty query finds nothing; an expression that does not
// compile gives its error ("error parsing regexp: …") and no hits. Plain hits never
// overlap; empty expression matches count except right after a previous match.
template <base::LineRange L>
base::Result<std::vector<FindMatch>> FindInLines(const L& lines, std::string_view query, const SearchOptions& opts) {
  std::vector<FindMatch> out;
  if (query.empty()) return out;
  LineFinder f(query, opts);
  if (f.error()) return f.error();
  int64_t i = 0;
  for (const auto& line : lines) f.FindLine(i++, std::string_view(line), out);
  return out;
}

// A copy of the lines with the matches' byte spans replaced by the text, literally;
// matches outside the lines are skipped and spans past a line's end are cut to it.
std::vector<std::string> ApplyReplacements(std::span<const std::string_view> lines,
                                           std::span<const search::Match> matches, std::string_view replacement);
template <base::OtherLineRange L>
std::vector<std::string> ApplyReplacements(const L& lines, std::span<const search::Match> matches,
                                           std::string_view replacement) {
  auto views = base::ViewsOf(lines);
  return ApplyReplacements(std::span<const std::string_view>(views), matches, replacement);
}

// The hunks of the unified diff a replacement would make; empty when nothing changes.
std::vector<diff::Hunk> BuildReplaceDiff(std::string_view path, std::span<const std::string_view> lines,
                                         std::span<const search::Match> matches, std::string_view replacement);
template <base::OtherLineRange L>
std::vector<diff::Hunk> BuildReplaceDiff(std::string_view path, const L& lines, std::span<const search::Match> matches,
                                         std::string_view replacement) {
  auto views = base::ViewsOf(lines);
  return BuildReplaceDiff(path, std::span<const std::string_view>(views), matches, replacement);
}

}  // namespace zuv::ui

// Finding a query in lines of text, and rewriting lines for a replace.
#pragma once

#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <ranges>
#include <span>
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

// A list of hits that copies share: the find bar and the pane that draws its hits hold
// one list (millions of hits on a large file). A change to a shared list copies it
// first; reading never does.
class HitList {
 public:
  HitList() = default;
  HitList(std::vector<FindMatch> hits)  // NOLINT: a found list becomes a shared one
      : v_(std::make_shared<std::vector<FindMatch>>(std::move(hits))) {}
  HitList(std::initializer_list<FindMatch> hits) : HitList(std::vector<FindMatch>(hits)) {}

  size_t size() const { return v_ ? v_->size() : 0; }
  bool empty() const { return size() == 0; }
  const FindMatch& operator[](size_t i) const { return (*v_)[i]; }
  const FindMatch& front() const { return v_->front(); }
  const FindMatch& back() const { return v_->back(); }
  const FindMatch* begin() const { return v_ ? v_->data() : nullptr; }
  const FindMatch* end() const { return begin() + size(); }
  std::span<const FindMatch> span() const { return {begin(), size()}; }
  operator std::span<const FindMatch>() const { return span(); }  // NOLINT
  std::vector<FindMatch> vec() const { return v_ ? *v_ : std::vector<FindMatch>{}; }

  using value_type = FindMatch;
  using const_iterator = const FindMatch*;
  using iterator = const FindMatch*;
  using size_type = size_t;

  void push_back(const FindMatch& m) { mut().push_back(m); }
  // The hits to change in place, a shared list copied first.
  std::span<FindMatch> edit() { return mut(); }
  void clear() { v_.reset(); }

  friend bool operator==(const HitList& a, const HitList& b) { return std::ranges::equal(a.span(), b.span()); }
  friend bool operator==(const HitList& a, const std::vector<FindMatch>& b) { return std::ranges::equal(a.span(), b); }

 private:
  std::vector<FindMatch>& mut() {
    if (!v_)
      v_ = std::make_shared<std::vector<FindMatch>>();
    else if (v_.use_count() > 1)
      v_ = std::make_shared<std::vector<FindMatch>>(*v_);
    return *v_;
  }
  std::shared_ptr<std::vector<FindMatch>> v_;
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
std::vector<diff::Hunk> BuildReplaceDiff(std::span<const std::string_view> lines,
                                         std::span<const search::Match> matches, std::string_view replacement);
template <base::OtherLineRange L>
std::vector<diff::Hunk> BuildReplaceDiff(const L& lines, std::span<const search::Match> matches,
                                         std::string_view replacement) {
  auto views = base::ViewsOf(lines);
  return BuildReplaceDiff(std::span<const std::string_view>(views), matches, replacement);
}

}  // namespace zuv::ui

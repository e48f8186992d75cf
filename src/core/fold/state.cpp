/*
 * Keeps the fold state as a list of ranges sorted by start line and a separate set of collapsed
 * start lines. Queries and the collapse operations join the two by start line, so a collapsed line
 * may exist for which no range does. New ranges enter through SetRanges, directly or from Resolve
 * running a deferred provider. Changes that can alter what is visible set dirty_, and VisibleLines
 * then rebuilds both row maps before VisibleRow reads them.
 */
#include <algorithm>
#include <atomic>

#include "core/fold/fold.h"
#include "core/fold/visits_testing.h"

namespace zuv::fold {

namespace {
std::atomic<uint64_t> g_visited{0};
}  // namespace

uint64_t RangesVisitedForTesting() { return g_visited.load(std::memory_order_relaxed); }

void State::SetRanges(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const Range& a, const Range& b) { return a.StartLine < b.StartLine; });
  // Only start lines are carried over, so a block whose end moved stays collapsed.
  std::set<int> collapsed;
  for (const Range& r : ranges)
    if (collapsed_.count(r.StartLine)) collapsed.insert(r.StartLine);
  ranges_ = std::move(ranges);
  collapsed_ = std::move(collapsed);
  pending_ = nullptr;
  stale_ = false;
  dirty_ = true;
}

void State::SetPending(Provider provider) {
  // collapsed_ is left alone here, so SetRanges can still match the old headers against the ranges
  // that arrive later.
  ranges_.clear();
  pending_ = std::move(provider);
  stale_ = false;
  ++gen_;
  dirty_ = true;
}

void State::MarkStale(Provider provider) {
  // dirty_ stays as it is, since the ranges and therefore the visible rows have not changed yet.
  pending_ = std::move(provider);
  stale_ = true;
  ++gen_;
}

void State::Resolve() {
  if (!pending_) return;
  // The provider may replace itself while it runs; keep it alive until it returns.
  Provider provider = pending_;
  SetRanges(provider());
}

std::optional<Range> State::FoldAt(int line) const {
  auto it = std::lower_bound(ranges_.begin(), ranges_.end(), line,
                             [](const Range& r, int l) { return r.StartLine < l; });
  if (it == ranges_.end() || it->StartLine != line) return std::nullopt;
  return *it;
}

// Called on every key: only the collapsed headers above the line are looked at, nearest
// first, never every range of the file.
std::optional<Range> State::ContainingFold(int line) const {
  // lower_bound gives the first header at or after the line, so stepping back leaves out a header
  // on the line itself.
  for (auto h = collapsed_.lower_bound(line); h != collapsed_.begin();) {
    --h;
    // A collapsed line that starts no range gives an empty interval and is passed over.
    auto [lo, hi] = std::equal_range(ranges_.begin(), ranges_.end(), Range{*h, 0},
                                     [](const Range& a, const Range& b) { return a.StartLine < b.StartLine; });
    for (auto it = hi; it != lo;) {
      --it;
      g_visited.fetch_add(1, std::memory_order_relaxed);
      if (line <= it->EndLine) return *it;
    }
  }
  return std::nullopt;
}

void State::Toggle(int line) {
  if (FoldAt(line)) {
    if (!collapsed_.erase(line)) collapsed_.insert(line);
    dirty_ = true;
    return;
  }
  // Ascending starts make the first match the outermost.
  for (const Range& r : ranges_) {
    if (r.StartLine < line && line <= r.EndLine && IsCollapsed(r.StartLine)) {
      collapsed_.erase(r.StartLine);
      dirty_ = true;
      return;
    }
  }
}

void State::Collapse(int line) {
  // Walking back from the largest start meets the innermost of nested ranges first.
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
    if (it->StartLine <= line && line <= it->EndLine) {
      if (collapsed_.insert(it->StartLine).second) dirty_ = true;
      return;
    }
  }
}

void State::Expand(int line) {
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
    if (it->StartLine <= line && line <= it->EndLine && IsCollapsed(it->StartLine)) {
      collapsed_.erase(it->StartLine);
      dirty_ = true;
      return;
    }
  }
}

void State::CollapseAll() {
  for (const Range& r : ranges_) collapsed_.insert(r.StartLine);
  dirty_ = true;
}

void State::ExpandAll() {
  collapsed_.clear();
  dirty_ = true;
}

void State::RemapCollapsed(const std::function<int(int)>& remap) {
  // Headers remapped to the same line merge into one entry.
  std::set<int> moved;
  for (int line : collapsed_) moved.insert(remap(line));
  collapsed_ = std::move(moved);
  dirty_ = true;
}

void State::Rebuild(int line_count) {
  const int n = std::max(line_count, 0);
  cachedVisible_.clear();
  cachedBufToVis_.assign(n, -1);
  for (int line = 0; line < n;) {
    cachedBufToVis_[line] = static_cast<int>(cachedVisible_.size());
    cachedVisible_.push_back(line);
    std::optional<Range> r;
    if (IsCollapsed(line)) r = FoldAt(line);
    // Comparing with n - 1 first keeps EndLine + 1 from overflowing and ends the loop when the
    // range runs past the document.
    if (r && r->EndLine > line) {
      // Hidden lines stay -1; collapsed ranges nested inside are skipped with them.
      line = r->EndLine >= n - 1 ? n : r->EndLine + 1;
    } else {
      ++line;
    }
  }
  dirty_ = false;
  cached_ = true;
}

const std::vector<int>& State::VisibleLines(int line_count) {
  if (dirty_ || !cached_) Rebuild(line_count);
  return cachedVisible_;
}

int State::VisibleRow(int line) const {
  if (line < 0 || static_cast<size_t>(line) >= cachedBufToVis_.size()) return -1;
  return cachedBufToVis_[line];
}

}  // namespace zuv::fold

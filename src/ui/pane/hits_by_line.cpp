#include "ui/pane/hits_by_line.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "ui/pane/search_options.h"

namespace zuv::ui {

namespace {

bool byLine(const FindMatch& a, const FindMatch& b) { return a.Line < b.Line; }

int64_t lineAt(std::span<const FindMatch> hits, const HitsByLine& index, size_t pos) {
  return hits[static_cast<size_t>(index.Hit(pos))].Line;
}

// The lines with hits, walking positions in the index's order; 0 when a line comes
// below the one before it.
size_t linesInOrder(std::span<const FindMatch> hits, const HitsByLine& index) {
  size_t lines = 1;
  for (size_t k = 1; k < hits.size(); ++k) {
    const int64_t line = lineAt(hits, index, k), prev = lineAt(hits, index, k - 1);
    if (line < prev) return 0;
    lines += line != prev ? 1 : 0;
  }
  return lines;
}

// Stable: hits on one line keep their list order. Lines spread over more than a few
// times the hit count are sorted instead of counted, so the counts stay small.
void groupByLine(std::span<const FindMatch> hits, std::vector<uint32_t>& order) {
  const size_t n = hits.size();
  order.resize(n);
  const auto [lo, hi] = std::minmax_element(hits.begin(), hits.end(), byLine);
  const uint64_t spread = static_cast<uint64_t>(hi->Line) - static_cast<uint64_t>(lo->Line);
  if (spread > 4 * static_cast<uint64_t>(n)) {
    std::iota(order.begin(), order.end(), uint32_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return hits[a].Line < hits[b].Line; });
    return;
  }
  const int64_t base = lo->Line;
  const auto slot = [&](const FindMatch& m) {
    return static_cast<size_t>(static_cast<uint64_t>(m.Line) - static_cast<uint64_t>(base));
  };
  std::vector<uint32_t> starts(static_cast<size_t>(spread) + 2, 0);
  for (const FindMatch& m : hits) ++starts[slot(m) + 1];
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  for (size_t i = 0; i < n; ++i) order[starts[slot(hits[i])]++] = static_cast<uint32_t>(i);
}

}  // namespace

void HitsByLine::Build(std::span<const FindMatch> hits) {
  clear();
  // Past this many hits the permutation cannot name them; none are drawn then.
  if (hits.empty() || hits.size() > std::numeric_limits<uint32_t>::max()) return;
  count_ = hits.size();
  // One pass checks the order and counts the lines; a list out of order is grouped first.
  lines_ = linesInOrder(hits, *this);
  if (lines_ == 0) {
    groupByLine(hits, order_);
    lines_ = linesInOrder(hits, *this);
  }
  ordered_ = true;
  for (size_t k = 1; k < count_ && ordered_; ++k) {
    const FindMatch& a = hits[static_cast<size_t>(Hit(k - 1))];
    const FindMatch& b = hits[static_cast<size_t>(Hit(k))];
    ordered_ = a.Line != b.Line || (a.Col <= b.Col && a.Col + a.Len <= b.Col + b.Len);
  }
}

HitsByLine::Range HitsByLine::Within(std::span<const FindMatch> hits, int64_t line, int64_t from,
                                     int64_t to) const {
  Range r = On(hits, line);
  if (!ordered_) return r;
  const auto first = [&](size_t lo, size_t hi, auto&& past) {
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (past(hits[static_cast<size_t>(Hit(mid))]))
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  };
  r.From = first(r.From, r.To, [&](const FindMatch& m) { return m.Col + m.Len > from; });
  r.To = first(r.From, r.To, [&](const FindMatch& m) { return m.Col >= to; });
  return r;
}

void HitsByLine::clear() {
  order_.clear();
  order_.shrink_to_fit();
  count_ = 0;
  lines_ = 0;
  ordered_ = false;
}

HitsByLine::Range HitsByLine::On(std::span<const FindMatch> hits, int64_t line) const {
  if (count_ == 0 || hits.size() != count_) return {};
  // The first position whose line is not below (or, with after, not at most) `line`;
  // over positions, so the list and the permutation are searched alike.
  const auto bound = [&](bool after) {
    size_t lo = 0, hi = count_;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      const int64_t at = lineAt(hits, *this, mid);
      if (at < line || (after && at == line)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };
  return {bound(false), bound(true)};
}

std::vector<int64_t> HitsByLine::IndicesOn(std::span<const FindMatch> hits, int64_t line) const {
  const Range r = On(hits, line);
  std::vector<int64_t> out;
  out.reserve(r.To - r.From);
  for (size_t k = r.From; k < r.To; ++k) out.push_back(Hit(k));
  return out;
}

}  // namespace zuv::ui

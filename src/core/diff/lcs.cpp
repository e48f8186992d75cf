/*
 * Finds a longest common subsequence of two line lists and returns it as index pairs, rising on
 * both sides. Run first pairs the lines shared at both ends, then replaces each line between them
 * by a small id, so that the search compares ints instead of text. Solve cuts the rest into ever
 * smaller ranges at the points Bisect finds. Pairs are only ever appended, so prefix, middle and
 * suffix must be handled in that order. Each loop over lines or diagonals counts its steps, which
 * is how a cancel gets noticed.
 */
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "core/diff/diff.h"

namespace zuv::diff {
namespace {

// Myers' linear-space search over interned lines. Ranges are solved from an explicit
// work stack so that no input drives the native stack deep.
class Solver {
 public:
  explicit Solver(const base::Context& ctx) : ctx_(ctx) {}

  // Good for one call per Solver, since the ids are appended to a_ and b_ and never cleared. On
  // false, out may hold part of the pairs.
  bool Run(LineViews old_lines, LineViews new_lines, Matches& out) {
    if (ctx_.Done()) return false;
    out_ = &out;
    const size_t room = std::min(old_lines.size(), new_lines.size());
    out.Old.reserve(room);
    out.New.reserve(room);
    // The lines shared at both ends are matched as they are: a local edit of a long text
    // then hashes only the lines around it.
    size_t prefix = 0;
    while (prefix < old_lines.size() && prefix < new_lines.size() && old_lines[prefix] == new_lines[prefix]) {
      if (!Step()) return false;
      ++prefix;
    }
    size_t suffix = 0;
    // The prefix is taken off both lengths so that no line is matched twice: for a, a against a
    // the prefix takes the only new line and the suffix stays 0.
    while (suffix < old_lines.size() - prefix && suffix < new_lines.size() - prefix &&
           old_lines[old_lines.size() - 1 - suffix] == new_lines[new_lines.size() - 1 - suffix]) {
      if (!Step()) return false;
      ++suffix;
    }
    // The ids start after the prefix, so Record adds this back to turn a position among them into
    // a line index.
    offset_ = static_cast<int>(prefix);
    for (int i = 0; i < offset_; ++i) {
      out.Old.push_back(i);
      out.New.push_back(i);
    }
    if (!Intern(old_lines.subspan(prefix, old_lines.size() - prefix - suffix),
                new_lines.subspan(prefix, new_lines.size() - prefix - suffix)))
      return false;
    if (!Solve()) return false;
    // Added last to keep the indices rising. With 10 old lines and a suffix of 2 the old indices
    // are 8 and 9.
    const int oldEnd = static_cast<int>(old_lines.size() - suffix);
    const int newEnd = static_cast<int>(new_lines.size() - suffix);
    for (int i = 0; i < static_cast<int>(suffix); ++i) {
      out.Old.push_back(oldEnd + i);
      out.New.push_back(newEnd + i);
    }
    return true;
  }

 private:
  // Ranges are half open. An emit task uses only the two starts and count; a solving task ignores
  // count.
  struct Task {
    bool emit;  // record `count` pairs from (aLo, bLo) instead of solving
    int aLo, aHi, bLo, bHi, count;
  };
  struct Split {
    int x, y;
  };

  // Counts one unit of work; false once the context is cancelled.
  bool Step() {
    if (++steps_ % 1024 == 0 && ctx_.Done()) canceled_ = true;
    return !canceled_;
  }

  // Equal lines get equal ids. Open addressing over the lines' own views: one
  // allocation instead of a node per distinct line.
  bool Intern(LineViews old_lines, LineViews new_lines) {
    struct Slot {
      const std::string_view* key;  // null while free
      uint32_t hash;                // the key hash's high bits: the low ones chose the slot
      int id;
    };
    // A power of two, so that the mask can replace a division, and at least twice the number of
    // lines, so that free slots remain and each probe ends. 160 lines need 320 and get 512.
    size_t cap = 16;
    while (cap < 2 * (old_lines.size() + new_lines.size())) cap *= 2;
    std::vector<Slot> table(cap, Slot{nullptr, 0, 0});
    const size_t mask = cap - 1;
    const std::hash<std::string_view> hasher{};
    int next = 0;
    auto intern = [&](LineViews lines, std::vector<int>& dst) {
      dst.reserve(lines.size());
      // Taken by reference because the slot stores the address of the view; a loop copy would be
      // gone by the next round.
      for (const std::string_view& line : lines) {
        if (!Step()) return false;
        const uint64_t full = hasher(line);
        const auto h = static_cast<uint32_t>(full >> 32);
        size_t i = full & mask;
        while (table[i].key && (table[i].hash != h || *table[i].key != line)) i = (i + 1) & mask;
        // Ids count up from 0 in the order the lines are first seen. The text itself was compared
        // before a slot is reused, so two lines with the same hash still get different ids.
        if (!table[i].key) table[i] = Slot{&line, h, next++};
        dst.push_back(table[i].id);
      }
      return true;
    };
    // Both lists share one table, which is what makes ids comparable across a_ and b_.
    return intern(old_lines, a_) && intern(new_lines, b_);
  }

  void Record(int x, int y) {
    out_->Old.push_back(offset_ + x);
    out_->New.push_back(offset_ + y);
  }

  bool Solve() {
    std::vector<Task> stack;
    stack.push_back({false, 0, static_cast<int>(a_.size()), 0, static_cast<int>(b_.size()), 0});
    while (!stack.empty()) {
      Task t = stack.back();
      stack.pop_back();
      if (t.emit) {
        for (int i = 0; i < t.count; ++i) Record(t.aLo + i, t.bLo + i);
        continue;
      }
      int aLo = t.aLo, aHi = t.aHi, bLo = t.bLo, bHi = t.bHi;
      while (aLo < aHi && bLo < bHi && a_[aLo] == b_[bLo]) {
        if (!Step()) return false;
        // Can be recorded at once: the left range is solved first, so everything before this line
        // is already in the output.
        Record(aLo++, bLo++);
      }
      int suffix = 0;
      while (aLo < aHi - suffix && bLo < bHi - suffix && a_[aHi - 1 - suffix] == b_[bHi - 1 - suffix]) {
        if (!Step()) return false;
        ++suffix;
      }
      aHi -= suffix;
      bHi -= suffix;
      // The stack returns the last task first. The suffix is therefore pushed before the two
      // halves, and the right half before the left, so that pairs come out in rising order.
      if (suffix > 0) stack.push_back({true, aHi, 0, bHi, 0, suffix});
      // With one side empty there is nothing left to match.
      if (aLo < aHi && bLo < bHi) {
        std::optional<Split> split = Bisect(aLo, aHi, bLo, bHi);
        // Bisect returns nothing both on a cancel and when no line is shared; only the flag tells
        // them apart.
        if (canceled_) return false;
        if (split) {
          stack.push_back({false, aLo + split->x, aHi, bLo + split->y, bHi, 0});
          stack.push_back({false, aLo, aLo + split->x, bLo, bLo + split->y, 0});
        }
      }
    }
    return true;
  }

  // The middle snake of the shortest edit script of a[aLo, aHi) and b[bLo, bHi), as a
  // split point relative to the range starts; none when the ranges share no line.
  std::optional<Split> Bisect(int aLo, int aHi, int bLo, int bHi) {
    const int* a = a_.data() + aLo;
    const int* b = b_.data() + bLo;
    const int n = aHi - aLo, m = bHi - bLo;
    // Two searches run towards each other, and together they need at most n + m edits, so each
    // does at most half of them, rounded up.
    const int max_d = (n + m + 1) / 2;
    const int offset = max_d;
    const int length = 2 * max_d + 2;
    // The two arrays are kept between calls and only grow, so the part in use must be reset each
    // time; -1 marks a diagonal not reached yet.
    if (static_cast<int>(v1_.size()) < length) {
      v1_.resize(length);
      v2_.resize(length);
    }
    std::fill_n(v1_.begin(), length, -1);
    std::fill_n(v2_.begin(), length, -1);
    int* v1 = v1_.data();
    int* v2 = v2_.data();
    // Lets round 0 read x = 0 from the neighbouring diagonal like any other round.
    v1[offset + 1] = 0;
    v2[offset + 1] = 0;
    const int delta = n - m;
    // The number of edits is odd exactly when delta is. The forward search meets the other one
    // after 2d - 1 edits and the backward one after 2d, so only one of them has to test for it.
    const bool front = delta % 2 != 0;
    int k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    for (int d = 0; d < max_d; ++d) {
      for (int k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        if (!Step()) return std::nullopt;
        const int k1off = offset + k1;
        // Coming from diagonal k1 + 1 keeps x and so adds a new line; coming from k1 - 1 moves x
        // by one and so removes an old line. The branch that is further along wins.
        int x1 = (k1 == -d || (k1 != d && v1[k1off - 1] < v1[k1off + 1])) ? v1[k1off + 1] : v1[k1off - 1] + 1;
        int y1 = x1 - k1;
        while (x1 < n && y1 < m && a[x1] == b[y1]) {
          ++x1;
          ++y1;
        }
        v1[k1off] = x1;
        // Past the edge of the range this diagonal leads nowhere, so later rounds leave it out.
        // The bounds move by 2 because a round visits every second diagonal.
        if (x1 > n) {
          k1end += 2;
        } else if (y1 > m) {
          k1start += 2;
        } else if (front) {
          // The backward search counts from the far ends, so its diagonal k2 is the forward
          // diagonal delta - k2, and the reverse.
          const int k2off = offset + delta - k1;
          if (k2off >= 0 && k2off < length && v2[k2off] != -1 && x1 >= n - v2[k2off]) return Split{x1, y1};
        }
      }
      for (int k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        if (!Step()) return std::nullopt;
        const int k2off = offset + k2;
        int x2 = (k2 == -d || (k2 != d && v2[k2off - 1] < v2[k2off + 1])) ? v2[k2off + 1] : v2[k2off - 1] + 1;
        int y2 = x2 - k2;
        while (x2 < n && y2 < m && a[n - x2 - 1] == b[m - y2 - 1]) {
          ++x2;
          ++y2;
        }
        v2[k2off] = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!front) {
          const int k1off = offset + delta - k2;
          if (k1off >= 0 && k1off < length && v1[k1off] != -1) {
            const int x1 = v1[k1off];
            // y follows from x on the forward diagonal. Old b, c against new x, b meets in round 1
            // with x1 = 1 on diagonal -1, giving the split {1, 2}: b is then searched in x, b, and
            // c against nothing.
            if (x1 >= n - x2) return Split{x1, x1 - (delta - k2)};
          }
        }
      }
    }
    return std::nullopt;
  }

  const base::Context& ctx_;
  std::vector<int> a_, b_;
  std::vector<int> v1_, v2_;
  Matches* out_ = nullptr;
  int offset_ = 0;  // lines matched before the interned ranges
  uint64_t steps_ = 0;
  bool canceled_ = false;
};

base::Error CanceledError(const base::Context& ctx) {
  base::Error err = ctx.Err();
  return err ? err : base::ErrCanceled();
}

}  // namespace

base::Result<Matches> computeMatchesContext(const base::Context& ctx, LineViews old_lines,
                                            LineViews new_lines) {
  Matches out;
  Solver solver(ctx);
  // Pairs found before a cancel are dropped with out.
  if (!solver.Run(old_lines, new_lines, out)) return CanceledError(ctx);
  return out;
}

base::Result<std::vector<std::string>> computeLCSContext(const base::Context& ctx, LineViews old_lines,
                                                         LineViews new_lines) {
  auto matches = computeMatchesContext(ctx, old_lines, new_lines);
  if (!matches) return matches.error();
  std::vector<std::string> common;
  common.reserve(matches->Old.size());
  // Copies the text, so the result does not depend on the callers' lines.
  for (int i : matches->Old) common.emplace_back(old_lines[i]);
  return common;
}

}  // namespace zuv::diff

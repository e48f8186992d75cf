/*
 * Turns the matched pairs of two line lists into hunks with up to three unchanged lines around
 * each change. Writer makes the hunks once as signed lines, and from there they become either diff
 * text or rows numbered on both sides. A separate path skips matching and shows the whole old text
 * replaced by the new one. The signed lines are views into the callers' lists, so those lists must
 * stay alive until the text or the rows are built. Long loops ask the context now and then, and a
 * cancel discards the partial result.
 */
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/diff/pairing.h"
#include "core/diff/unified.h"

namespace zuv::diff {
namespace {

// Unchanged lines kept on each side of a change. Two changes with 5 unchanged lines between them
// share a hunk; with 6 they split, 3 lines closing the first hunk and 3 opening the second.
constexpr int kContext = 3;
// An unchanged run this long separates two hunks.
constexpr int kSplitRun = 2 * kContext;

// One hunk as the writer made it: its ranges and its lines, each a sign (' ', '-' or
// '+') and the text of one of the two line lists.
struct hunkOps {
  size_t oldStart = 0, oldCount = 0, newStart = 0, newCount = 0;
  std::vector<std::pair<char, std::string_view>> lines;
};

// Walks three cursors forward over the old lines, the new lines and their common lines. Run skips
// unchanged stretches and Hunk takes over at each difference. It keeps references to the context
// and the common lines, so both must outlive it.
class Writer {
 public:
  Writer(const base::Context& ctx, LineViews old_lines, LineViews new_lines,
         const std::vector<std::string_view>& common, const Matches* matches = nullptr)
      : ctx_(ctx), a_(old_lines), b_(new_lines), c_(common), m_(matches) {}

  // False once cancelled.
  bool Run(std::vector<hunkOps>& out) {
    const size_t n = a_.size(), m = b_.size();
    while (i_ < n || j_ < m) {
      if (!Step()) return false;
      if (CommonAt(0)) {
        ++i_, ++j_, ++k_;
        continue;
      }
      const size_t before = out.size();
      if (!Hunk(out)) return false;
      if (out.size() == before) break;  // no progress: the common lines do not fit
    }
    return true;
  }

 private:
  bool Step() {
    // The context is asked on every 1024th call only, and the flag stays set, so each later call
    // fails as well.
    if (++steps_ % 1024 == 0 && ctx_.Done()) canceled_ = true;
    return !canceled_;
  }

  // Whether old, new and common lines at offset r from the current positions exist and
  // are equal.
  bool CommonAt(size_t r) const {
    const size_t i = i_ + r, j = j_ + r, k = k_ + r;
    if (k >= c_.size() || i >= a_.size() || j >= b_.size()) return false;
    // The pair the matcher made is equal without a look at its text: most of a file.
    if (m_ && static_cast<size_t>(m_->Old[k]) == i && static_cast<size_t>(m_->New[k]) == j) return true;
    // The indices can disagree while the text agrees: Hunk stops at the first line that reads like
    // the next common one, which may come before the line the matcher paired. From there on the
    // text has to decide.
    return a_[i] == c_[k] && b_[j] == c_[k];
  }

  bool Hunk(std::vector<hunkOps>& out) {
    const size_t n = a_.size(), m = b_.size();
    // Goes back three lines, or to the start of the text: a change at index 10 starts the hunk at
    // 7, one at index 2 starts it at 0.
    const size_t c = i_ >= kContext ? i_ - kContext : 0;
    // The new side goes back by the same number of lines. This cannot drop below 0: before the
    // first change both cursors are equal, and after a hunk at least six common lines were passed
    // on both sides.
    const size_t new_start = j_ - (i_ - c);
    hunkOps h;
    auto& lines = h.lines;
    for (size_t x = c; x < i_; ++x) {
      if (!Step()) return false;
      lines.emplace_back(' ', a_[x]);
    }
    while (i_ < n || j_ < m) {
      if (!Step()) return false;
      if (CommonAt(0)) {
        size_t run = 0;
        while (run < kSplitRun && CommonAt(run)) ++run;
        // A short run with more lines behind it stays inside the hunk, one line per round. A run
        // that reaches the limit or the end of both texts closes the hunk with at most three of
        // its lines.
        if (run < kSplitRun && (i_ + run < n || j_ + run < m)) {
          lines.emplace_back(' ', a_[i_]);
          ++i_, ++j_, ++k_;
          continue;
        }
        for (size_t r = 0; r < std::min<size_t>(run, kContext); ++r) {
          lines.emplace_back(' ', a_[i_]);
          ++i_, ++j_, ++k_;
        }
        break;
      }
      // Removed lines go first, until the old side reaches the next common line, and only then the
      // added ones. A replaced block thus becomes all its '-' lines followed by all its '+' lines,
      // which is the order the row pairing relies on.
      if (i_ < n && (k_ >= c_.size() || a_[i_] != c_[k_])) {
        lines.emplace_back('-', a_[i_++]);
      } else if (j_ < m && (k_ >= c_.size() || b_[j_] != c_[k_])) {
        lines.emplace_back('+', b_[j_++]);
      } else {
        break;
      }
    }
    for (const auto& [sign, text] : lines) {
      if (!Step()) return false;
      // An unchanged line counts on both sides, a signed one only on its own.
      if (sign != '+') ++h.oldCount;
      if (sign != '-') ++h.newCount;
    }
    if (lines.empty()) return true;
    h.oldStart = c + 1;
    h.newStart = new_start + 1;
    out.push_back(std::move(h));
    return true;
  }

  const base::Context& ctx_;
  LineViews a_, b_;
  const std::vector<std::string_view>& c_;
  const Matches* m_;  // the pairs c_ was taken from, when known
  size_t i_ = 0, j_ = 0, k_ = 0;
  uint64_t steps_ = 0;
  bool canceled_ = false;
};

// Prefers the context's own error, such as an expired deadline, and falls back to the plain cancel
// error so that a stopped run never returns an empty one.
base::Error writerCanceled(const base::Context& ctx) {
  base::Error err = ctx.Err();
  return err ? err : base::ErrCanceled();
}

}  // namespace

base::Result<std::string> GenerateContext(const base::Context& ctx, LineViews old_lines, LineViews new_lines,
                                          std::string_view path) {
  auto matches = computeMatchesContext(ctx, old_lines, new_lines);
  if (!matches) return matches.error();
  return GenerateContext(ctx, *matches, old_lines, new_lines, path);
}

namespace {

// Writes both counts even when they are 1. One replaced line at index 10 of a long text gives "@@
// -8,7 +8,7 @@".
std::string hunkHeader(const hunkOps& h) {
  return fmt::format("@@ -{},{} +{},{} @@", h.oldStart, h.oldCount, h.newStart, h.newCount);
}

base::Result<std::vector<hunkOps>> hunksOf(const base::Context& ctx, const Matches& matches, LineViews old_lines,
                                           LineViews new_lines) {
  std::vector<std::string_view> common;
  common.reserve(matches.Old.size());
  // The old text stands for both sides, since paired lines are equal.
  for (int i : matches.Old) common.push_back(old_lines[i]);
  std::vector<hunkOps> out;
  Writer writer(ctx, old_lines, new_lines, common, &matches);
  // Asked once more at the end, because a run of fewer than 1024 steps never looks at the context.
  if (!writer.Run(out) || ctx.Done()) return writerCanceled(ctx);
  return out;
}

// A line number as the reader takes it from a header: one past the largest int reads
// as none (0).
int headerNumber(size_t n) { return n <= static_cast<size_t>(std::numeric_limits<int>::max()) ? static_cast<int>(n) : 0; }

}  // namespace

base::Result<std::string> GenerateContext(const base::Context& ctx, const Matches& matches, LineViews old_lines,
                                          LineViews new_lines, std::string_view path) {
  auto hunks = hunksOf(ctx, matches, old_lines, new_lines);
  if (!hunks.ok()) return hunks.error();
  // Equal texts give an empty string, without even the two file lines.
  if (hunks->empty()) return std::string();
  // Each file line has 6 characters before the path and a newline after it, hence 7. The 40 per
  // hunk is an estimate for its header; a longer one only makes the string grow.
  size_t size = 2 * (path.size() + 7);
  for (const hunkOps& h : *hunks) {
    size += 40;
    for (const auto& line : h.lines) size += line.second.size() + 2;
  }
  std::string text;
  text.reserve(size);
  fmt::format_to(std::back_inserter(text), "--- a/{}\n+++ b/{}\n", path, path);
  for (const hunkOps& h : *hunks) {
    text += hunkHeader(h);
    text += '\n';
    for (const auto& [sign, line] : h.lines) {
      text += sign;
      text += line;
      text += '\n';
    }
  }
  return text;
}

base::Result<FileDiff> HunksContext(const base::Context& ctx, const Matches& matches, LineViews old_lines,
                                    LineViews new_lines) {
  auto hunks = hunksOf(ctx, matches, old_lines, new_lines);
  if (!hunks.ok()) return hunks.error();
  FileDiff out;
  out.Hunks.reserve(hunks->size());
  std::vector<std::string_view> removed, added;
  for (const hunkOps& h : *hunks) {
    Hunk hunk;
    hunk.Header = hunkHeader(h);
    int oldNum = headerNumber(h.oldStart), newNum = headerNumber(h.newStart);
    // Holds the two numbers by reference, so each flush moves them past the lines it turned into
    // rows.
    auto flush = [&] { flushChangedRun(hunk.Lines, oldNum, newNum, removed, added); };
    hunk.Lines.reserve(h.lines.size());
    for (const auto& [sign, line] : h.lines) {
      if (sign == '-') {
        removed.push_back(line);
      } else if (sign == '+') {
        added.push_back(line);
      } else {
        // The waiting changes must become rows first, or the unchanged line would land above them
        // and take their numbers.
        flush();
        hunk.Lines.push_back(contextRow(oldNum, newNum, line));
      }
    }
    // A hunk may end in a change, with no unchanged line after it to flush the rest.
    flush();
    out.Hunks.push_back(std::move(hunk));
  }
  return out;
}

// Pairs lines by position alone, without a search for common lines, so even equal lines show as
// removed and added. Two empty texts still give one hunk, without rows.
base::Result<FileDiff> ReplacementContext(const base::Context& ctx, LineViews old_lines, LineViews new_lines) {
  Hunk hunk;
  hunk.Header = fmt::format("@@ -1,{} +1,{} @@", old_lines.size(), new_lines.size());
  hunk.Lines.reserve(std::max(old_lines.size(), new_lines.size()));
  int oldNum = 1, newNum = 1;
  // In slices, so that the context is asked between them; a slice pairs as the whole.
  static constexpr size_t kSlice = 1024;
  std::vector<std::string_view> removed, added;
  // Both sides are cut at the same positions, so row r still pairs old line r with new line r. For
  // 1500 old and 1000 new lines the slices give 1024 and then 476 rows, 1500 as in one go.
  for (size_t at = 0; at < old_lines.size() || at < new_lines.size(); at += kSlice) {
    if (ctx.Done()) return writerCanceled(ctx);
    auto slice = [at](LineViews lines) {
      // Clamped so that the shorter list yields an empty slice once it is used up, instead of a
      // range past its end.
      const size_t from = std::min(at, lines.size());
      return lines.subspan(from, std::min(kSlice, lines.size() - from));
    };
    const LineViews o = slice(old_lines), n = slice(new_lines);
    removed.assign(o.begin(), o.end());
    added.assign(n.begin(), n.end());
    flushChangedRun(hunk.Lines, oldNum, newNum, removed, added);
  }
  FileDiff out;
  out.Hunks.push_back(std::move(hunk));
  return out;
}

FileDiff Hunks(LineViews old_lines, LineViews new_lines) {
  const base::Context ctx = base::Context::Background();
  auto matches = computeMatchesContext(ctx, old_lines, new_lines);
  if (!matches.ok()) return {};
  auto hunks = HunksContext(ctx, *matches, old_lines, new_lines);
  return hunks.ok() ? std::move(*hunks) : FileDiff{};
}

std::string Generate(LineViews old_lines, LineViews new_lines, std::string_view path) {
  return *GenerateContext(base::Context::Background(), old_lines, new_lines, path);
}

}  // namespace zuv::diff

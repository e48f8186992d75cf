#include <fmt/format.h>

#include <algorithm>

#include "core/diff/unified.h"

namespace zuv::diff {
namespace {

constexpr int kContext = 3;
// An unchanged run this long separates two hunks.
constexpr int kSplitRun = 2 * kContext;

class Writer {
 public:
  Writer(const base::Context& ctx, LineViews old_lines, LineViews new_lines,
         const std::vector<std::string_view>& common, const Matches* matches = nullptr)
      : ctx_(ctx), a_(old_lines), b_(new_lines), c_(common), m_(matches) {}

  // False once cancelled.
  bool Run(std::vector<std::string>& out) {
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
    return a_[i] == c_[k] && b_[j] == c_[k];
  }

  bool Hunk(std::vector<std::string>& out) {
    const size_t n = a_.size(), m = b_.size();
    const size_t c = i_ >= kContext ? i_ - kContext : 0;
    const size_t new_start = j_ - (i_ - c);
    std::vector<std::string> lines;
    for (size_t x = c; x < i_; ++x) {
      if (!Step()) return false;
      lines.push_back(fmt::format(" {}", a_[x]));
    }
    while (i_ < n || j_ < m) {
      if (!Step()) return false;
      if (CommonAt(0)) {
        size_t run = 0;
        while (run < kSplitRun && CommonAt(run)) ++run;
        if (run < kSplitRun && (i_ + run < n || j_ + run < m)) {
          lines.push_back(fmt::format(" {}", a_[i_]));
          ++i_, ++j_, ++k_;
          continue;
        }
        for (size_t r = 0; r < std::min<size_t>(run, kContext); ++r) {
          lines.push_back(fmt::format(" {}", a_[i_]));
          ++i_, ++j_, ++k_;
        }
        break;
      }
      if (i_ < n && (k_ >= c_.size() || a_[i_] != c_[k_])) {
        lines.push_back(fmt::format("-{}", a_[i_++]));
      } else if (j_ < m && (k_ >= c_.size() || b_[j_] != c_[k_])) {
        lines.push_back(fmt::format("+{}", b_[j_++]));
      } else {
        break;
      }
    }
    int old_count = 0, new_count = 0;
    for (const std::string& line : lines) {
      if (!Step()) return false;
      if (line[0] != '+') ++old_count;
      if (line[0] != '-') ++new_count;
    }
    if (lines.empty()) return true;
    out.push_back(fmt::format("@@ -{},{} +{},{} @@", c + 1, old_count, new_start + 1, new_count));
    for (std::string& line : lines) out.push_back(std::move(line));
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

base::Result<std::string> GenerateContext(const base::Context& ctx, const Matches& matches, LineViews old_lines,
                                          LineViews new_lines, std::string_view path) {
  std::vector<std::string_view> common;
  common.reserve(matches.Old.size());
  for (int i : matches.Old) common.push_back(old_lines[i]);
  std::vector<std::string> out;
  Writer writer(ctx, old_lines, new_lines, common, &matches);
  if (!writer.Run(out)) return writerCanceled(ctx);
  if (out.empty()) {
    if (ctx.Done()) return writerCanceled(ctx);
    return std::string();
  }
  size_t size = 2 * (path.size() + 7);
  for (const std::string& line : out) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  fmt::format_to(std::back_inserter(text), "--- a/{}\n+++ b/{}\n", path, path);
  for (const std::string& line : out) {
    text += line;
    text += '\n';
  }
  if (ctx.Done()) return writerCanceled(ctx);
  return text;
}

std::string Generate(LineViews old_lines, LineViews new_lines, std::string_view path) {
  return *GenerateContext(base::Context::Background(), old_lines, new_lines, path);
}

}  // namespace zuv::diff

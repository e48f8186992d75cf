// Line diff of two texts: matched lines by a cancellable longest-common-subsequence
// search, two-sided rows for diff views and one change mark per line for the gutter.
// Lines compare by exact bytes; nothing is normalised.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/lineviews.h"

namespace zuv::diff {

// One side of a row.
enum class LineKind : int {
  Empty = 0,
  Context = 1,
  Added = 2,
  Removed = 3,
};

struct SideLine {
  int Num = 0;  // 1-based line number in its text; 0 for an empty side
  std::string Text;
  LineKind Kind = LineKind::Empty;

  friend bool operator==(const SideLine&, const SideLine&) = default;
};

// One row: the old text's side on the left, the new text's on the right.
struct DiffLine {
  SideLine Left;
  SideLine Right;

  friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

// Gutter mark of one line of the new text.
enum class LineChangeKind : int {
  None = 0,
  Added = 1,
  Modified = 2,
  Deleted = 3,  // lines of the old text were removed here
};

// Every operation takes the lines as views; the templates below accept any list whose
// lines read as text (strings, views, a buffer's lines).
using LineViews = std::span<const std::string_view>;

// Matched line pairs; both lists are increasing and equally long.
struct Matches {
  std::vector<int> Old;
  std::vector<int> New;
};

// Every line of both texts as rows, in order. Fails only with the context's error.
base::Result<std::vector<DiffLine>> FullDiffLinesContext(const base::Context& ctx, LineViews old_lines,
                                                         LineViews new_lines);
std::vector<DiffLine> FullDiffLines(LineViews old_lines, LineViews new_lines);

// One mark per line of the new text (empty when the new text has no lines).
base::Result<std::vector<LineChangeKind>> ComputeGutterChangesContext(const base::Context& ctx,
                                                                      LineViews old_lines,
                                                                      LineViews new_lines);

// The old text's lines at the matched indexes, in order.
base::Result<std::vector<std::string>> computeLCSContext(const base::Context& ctx, LineViews old_lines,
                                                         LineViews new_lines);
base::Result<Matches> computeMatchesContext(const base::Context& ctx, LineViews old_lines,
                                            LineViews new_lines);
// The rows and the gutter marks of one matching, for callers that need both from it.
std::vector<DiffLine> RowsOf(const Matches& m, LineViews old_lines, LineViews new_lines);
std::vector<LineChangeKind> MarksOf(const Matches& m, int old_count, int new_count);

using base::ViewsOf;

template <class A, base::LinesPairedWith<A> B>
base::Result<std::vector<DiffLine>> FullDiffLinesContext(const base::Context& ctx, const A& old_lines,
                                                         const B& new_lines) {
  auto a = ViewsOf(old_lines), b = ViewsOf(new_lines);
  return FullDiffLinesContext(ctx, LineViews(a), LineViews(b));
}

template <class A, base::LinesPairedWith<A> B>
std::vector<DiffLine> FullDiffLines(const A& old_lines, const B& new_lines) {
  auto a = ViewsOf(old_lines), b = ViewsOf(new_lines);
  return FullDiffLines(LineViews(a), LineViews(b));
}

template <class A, base::LinesPairedWith<A> B>
base::Result<std::vector<LineChangeKind>> ComputeGutterChangesContext(const base::Context& ctx,
                                                                      const A& old_lines,
                                                                      const B& new_lines) {
  auto a = ViewsOf(old_lines), b = ViewsOf(new_lines);
  return ComputeGutterChangesContext(ctx, LineViews(a), LineViews(b));
}

}  // namespace zuv::diff

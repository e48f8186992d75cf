/*
 * Checks the line comparison at several levels, from the row and gutter calls down to the matcher.
 * A table of small texts fixes the rows and the marks for the same pair of texts, with Compact and
 * Marks reducing both results to forms that fit in one table entry. Random texts then hold the
 * matcher against a plain reference table. The last group cancels a context before or during a
 * call, or lets its deadline pass, on texts without a common line so that the search cannot finish
 * early.
 */
#include "core/diff/diff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/buffer/line.h"

namespace zuv::diff {
namespace {

using Text = std::vector<std::string>;
using K = LineKind;

// Turns the marks into plain ints so that a table entry can list them: 0 is unchanged, 1 added, 2
// modified and 3 a deletion marker.
std::vector<int> Marks(const Text& a, const Text& b) {
  auto marks = ComputeGutterChangesContext(base::Context::Background(), a, b);
  EXPECT_TRUE(marks.ok());
  std::vector<int> out;
  for (LineChangeKind m : *marks) out.push_back(static_cast<int>(m));
  return out;
}

// Rows written compactly: "a|a" context, "b|x" a removed and an added line side by side,
// "b|" removed only, "|y" added only.
std::vector<std::string> Compact(const std::vector<DiffLine>& rows) {
  std::vector<std::string> out;
  for (const DiffLine& r : rows) out.push_back(r.Left.Text + "|" + r.Right.Text);
  return out;
}

TEST(Rows, TableOfCases) {
  struct Case {
    Text a, b;
    std::vector<std::string> rows;
    std::vector<int> marks;
  };
  // There is one mark per new line, so a removal has to show on a neighbour: going from a, b, c, d
  // to a, d drops two lines and puts a single 3 on d. With an empty new text there is nothing to
  // mark and the list is empty.
  const Case cases[] = {
      {{"a", "b", "c"}, {"a", "b", "c"}, {"a|a", "b|b", "c|c"}, {0, 0, 0}},
      {{"a", "b", "c"}, {"a", "x", "c"}, {"a|a", "b|x", "c|c"}, {0, 2, 0}},
      {{"a", "b", "c", "d"}, {"a", "d"}, {"a|a", "b|", "c|", "d|d"}, {0, 3}},
      {{"a", "b"}, {"a"}, {"a|a", "b|"}, {3}},
      {{"a", "b", "c"}, {"a", "x", "y", "c"}, {"a|a", "b|x", "|y", "c|c"}, {0, 2, 1, 0}},
      {{}, {"a", "b"}, {"|a", "|b"}, {1, 1}},
      {{"a", "b"}, {}, {"a|", "b|"}, {}},
      {{}, {}, {}, {}},
      // Removal at the top marks the first unchanged line.
      {{"x", "a"}, {"a"}, {"x|", "a|a"}, {3}},
      // A removal beside a replaced line only shows as modified.
      {{"a", "b", "c", "d"}, {"a", "x", "d"}, {"a|a", "b|x", "c|", "d|d"}, {0, 2, 3}},
      // Trailing white space and a carriage return make lines different.
      {{"a ", "b\r"}, {"a", "b"}, {"a |a", "b\r|b"}, {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " -> " + ::testing::PrintToString(c.b));
    EXPECT_EQ(Compact(FullDiffLines(c.a, c.b)), c.rows);
    EXPECT_EQ(Marks(c.a, c.b), c.marks);
  }
}

TEST(Rows, NumbersAndKinds) {
  Text a = {"a", "b", "c"}, b = {"a", "x", "y", "c"};
  std::vector<DiffLine> want = {
      {{1, "a", K::Context}, {1, "a", K::Context}},
      {{2, "b", K::Removed}, {2, "x", K::Added}},
      {{0, "", K::Empty}, {3, "y", K::Added}},
      {{3, "c", K::Context}, {4, "c", K::Context}},
  };
  EXPECT_EQ(FullDiffLines(a, b), want);
}

TEST(Rows, TakeAnyListOfLines) {
  // The line lists here have three different element owners, and each is passed straight to the
  // same functions without a conversion in the test.
  buffer::LineList old_lines{"a", "b", "c"};
  std::vector<std::string_view> new_lines = {"a", "x", "c"};
  EXPECT_EQ(Compact(FullDiffLines(old_lines, Text{"a", "c"})),
            (std::vector<std::string>{"a|a", "b|", "c|c"}));
  auto marks = ComputeGutterChangesContext(base::Context::Background(), old_lines, new_lines);
  ASSERT_TRUE(marks.ok());
  EXPECT_EQ(*marks, (std::vector<LineChangeKind>{LineChangeKind::None, LineChangeKind::Modified,
                                                 LineChangeKind::None}));
}

// The longest common subsequence by the textbook table.
size_t ReferenceLCS(const Text& a, const Text& b) {
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1));
  // Filled from the end: t[i][j] is the best length for a from i on and b from j on, so row i + 1
  // and column j + 1 must be ready first. The extra row and column stay 0 and stand for the empty
  // tails.
  for (size_t i = a.size(); i-- > 0;)
    for (size_t j = b.size(); j-- > 0;)
      t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
  return t[0][0];
}

Text RandomText(std::mt19937& rng, int max_len, int alphabet) {
  Text t(std::uniform_int_distribution<int>(0, max_len)(rng));
  // With an alphabet of 1 every line is "a", and with 5 the lines run from "a" to "e". So few
  // letters give many repeated lines, where a matcher has the most choices to make.
  for (auto& line : t) line = std::string(1, static_cast<char>('a' + rng() % alphabet));
  return t;
}

TEST(Matches, LongestOnRandomTexts) {
  std::mt19937 rng(7);
  for (int iter = 0; iter < 2000; ++iter) {
    Text a = RandomText(rng, 14, 1 + iter % 5), b = RandomText(rng, 14, 1 + iter % 5);
    auto views_a = ViewsOf(a), views_b = ViewsOf(b);
    auto m = computeMatchesContext(base::Context::Background(), views_a, views_b);
    ASSERT_TRUE(m.ok());
    ASSERT_EQ(m->Old.size(), m->New.size());
    // Only the length is held against the reference, because the longest subsequence need not be
    // unique: for a, b against b, a both "a" and "b" are right answers.
    ASSERT_EQ(m->Old.size(), ReferenceLCS(a, b))
        << ::testing::PrintToString(a) << " vs " << ::testing::PrintToString(b);
    // Equal lines at strictly rising positions on both sides prove a real common subsequence;
    // together with the length above it is a longest one.
    for (size_t p = 0; p < m->Old.size(); ++p) {
      ASSERT_EQ(a[m->Old[p]], b[m->New[p]]);
      if (p > 0) {
        ASSERT_TRUE(m->Old[p] > m->Old[p - 1] && m->New[p] > m->New[p - 1]);
      }
    }
    auto lcs = computeLCSContext(base::Context::Background(), views_a, views_b);
    ASSERT_TRUE(lcs.ok());
    ASSERT_EQ(lcs->size(), m->Old.size());
    // Rows list every line of both texts once, in order.
    Text left, right;
    for (const DiffLine& r : FullDiffLines(a, b)) {
      if (r.Left.Kind != K::Empty) left.push_back(r.Left.Text);
      if (r.Right.Kind != K::Empty) right.push_back(r.Right.Text);
    }
    ASSERT_EQ(left, a);
    ASSERT_EQ(right, b);
  }
}

// Texts with no common line: the search must walk every diagonal.
Text Distinct(const char* prefix, int n) {
  Text t(n);
  for (int i = 0; i < n; ++i) t[i] = prefix + std::to_string(i);
  return t;
}

TEST(Cancel, BeforeTheCallReturnsAtOnce) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  Text a = Distinct("a", 1000), b = Distinct("b", 1000);
  auto views_a = ViewsOf(a), views_b = ViewsOf(b);
  auto rows = FullDiffLinesContext(ctx, a, b);
  ASSERT_FALSE(rows.ok());
  EXPECT_TRUE(rows.error().Is(base::ErrCanceled()));
  EXPECT_FALSE(ComputeGutterChangesContext(ctx, a, b).ok());
  EXPECT_FALSE(computeLCSContext(ctx, views_a, views_b).ok());
  EXPECT_TRUE(computeMatchesContext(ctx, views_a, views_b).error().Is(base::ErrCanceled()));
}

TEST(Cancel, DuringALargeCompareReturnsPromptly) {
  // Uncancelled, this comparison takes far longer than the ceiling below.
  Text a = Distinct("a", 200000), b = Distinct("b", 200000);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto marks = ComputeGutterChangesContext(ctx, a, b);
  auto took = std::chrono::steady_clock::now() - start;
  // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
  // that is still joinable ends the whole process.
  canceller.join();
  ASSERT_FALSE(marks.ok());
  EXPECT_TRUE(marks.error().Is(base::ErrCanceled()));
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(Cancel, DeadlineErrorIsReturned) {
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), std::chrono::milliseconds(20));
  Text a = Distinct("a", 200000), b = Distinct("b", 200000);
  auto rows = FullDiffLinesContext(ctx, a, b);
  ASSERT_FALSE(rows.ok());
  // The error is the context's own, so an expired deadline must stay distinguishable from a
  // cancel.
  EXPECT_TRUE(rows.error().Is(base::ErrDeadlineExceeded()));
}

}  // namespace
}  // namespace zuv::diff

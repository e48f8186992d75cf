/*
 * Checks the ranges computed from indentation and the fold state built on them. The range tests
 * compare whole result lists, order included. The state tests install ranges, collapse or expand
 * by line number, then read back the collapsed lines, the hiding range or the visible rows. The
 * lookup of the hiding range is also compared with a brute-force search and held to a bound on a
 * global visit counter. The last tests follow a deferred provider through Resolve and through
 * direct replacement.
 */
#include "core/fold/fold.h"

#include <gtest/gtest.h>

#include "core/buffer/line.h"
#include "core/fold/visits_testing.h"

namespace zuv::fold {
namespace {

using Lines = std::vector<std::string>;
using Ranges = std::vector<Range>;

TEST(ComputeIndentRanges, TableOfCases) {
  struct Case {
    std::string name;
    Lines lines;
    Ranges want;
  };
  const Case cases[] = {
      {"a blank line inside the block belongs to it", {"a:", "    b", "", "    c", "d"}, {{0, 3}}},
      {"trailing blank lines do not", {"a", "    b", "", "", "c"}, {{0, 1}}},
      {"trailing blank lines at the end do not", {"a", "    b", " \t", "\r"}, {{0, 1}}},
      {"nested", {"a", "  b", "    c", "  d"}, {{0, 3}, {1, 2}}},
      {"a tab body under three spaces folds", {"   a", "\tb"}, {{0, 1}}},
      {"a four-space body under a tab does not", {"\ta", "    b"}, {}},
      {"a five-space body under a tab does", {"\ta", "     b"}, {{0, 1}}},
      {"a header on the last line", {"a", "b:"}, {}},
      {"only blank lines", {"", "  ", "\t", "\r\n"}, {}},
      {"no lines", {}, {}},
      {"equal indent closes", {"a", "  b", "  c", "d", "  e"}, {{0, 2}, {3, 4}}},
      {"blank line as header is skipped", {"", "  a", "b"}, {}},
      {"dedent below the header's level closes outer blocks too",
       {"  a", "    b", "      c", "x", "    d"},
       {{0, 2}, {1, 2}, {3, 4}}},
      {"other characters end the indent", {"a", " \xc2\xa0 b", "  c"}, {{0, 2}, {1, 2}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeIndentRanges(c.lines), c.want) << c.name;
    // The same lines as a list of views must give the same ranges; the views point into c.lines,
    // which outlives them.
    std::vector<std::string_view> views(c.lines.begin(), c.lines.end());
    EXPECT_EQ(ComputeIndentRanges(views), c.want) << c.name;
  }
}

TEST(ComputeIndentRanges, TakesABuffersLines) {
  buffer::LineList lines{"if x:", "\ty", "z"};
  EXPECT_EQ(ComputeIndentRanges(lines), (Ranges{{0, 1}}));
}

TEST(ComputeIndentRanges, DeepStaircaseIsLinear) {
  // Every line opens a block that runs to the end: quadratic work for a naive scan.
  Lines lines;
  for (int i = 0; i < 20000; ++i) lines.push_back(std::string(i, ' ') + "x");
  Ranges r = ComputeIndentRanges(lines);
  // The last line has nothing below it, so 20000 lines give 19999 ranges, and no dedent comes
  // before the end to close one earlier.
  ASSERT_EQ(r.size(), 19999u);
  EXPECT_EQ(r.front(), (Range{0, 19999}));
  EXPECT_EQ(r.back(), (Range{19998, 19999}));
}

TEST(State, NewState) {
  State s = NewState();
  EXPECT_TRUE(s.Ranges().empty());
  EXPECT_FALSE(s.Pending());
  EXPECT_FALSE(s.Stale());
  EXPECT_EQ(s.Generation(), 0);
  EXPECT_FALSE(s.HasCollapsedFolds());
  EXPECT_EQ(s.VisibleLines(3), (std::vector<int>{0, 1, 2}));
}

TEST(State, SetRangesKeepsCollapsedStartsThatStillStartARange) {
  State s;
  s.SetRanges({{5, 8}, {0, 10}, {2, 4}});
  EXPECT_EQ(s.Ranges(), (Ranges{{0, 10}, {2, 4}, {5, 8}}));
  s.Collapse(3);  // innermost around 3: {2, 4}
  s.Collapse(6);
  EXPECT_TRUE(s.IsCollapsed(2));
  EXPECT_TRUE(s.IsCollapsed(5));
  s.SetRanges({{2, 6}, {0, 10}});
  EXPECT_TRUE(s.IsCollapsed(2));
  EXPECT_FALSE(s.IsCollapsed(5));
  EXPECT_EQ(s.FoldAt(2), (Range{2, 6}));
  EXPECT_EQ(s.FoldAt(5), std::nullopt);
}

TEST(State, ToggleCollapseExpand) {
  struct Op {
    char op;  // t toggle, c collapse, e expand, C collapse all, E expand all
    int line;
    std::vector<int> collapsed;  // expected collapsed starts afterwards
  };
  struct Case {
    std::string name;
    std::vector<Op> ops;
  };
  // Ranges {0, 10} > {2, 8} > {4, 6}, and {12, 14}.
  const Case cases[] = {
      {"toggle a header flips it", {{'t', 2, {2}}, {'t', 2, {}}}},
      {"toggle on a line with no range around it does nothing", {{'t', 11, {}}}},
      {"toggle inside a range that is not collapsed does nothing", {{'t', 5, {}}}},
      {"toggle inside collapsed ranges expands the outermost",
       {{'t', 0, {0}}, {'t', 2, {0, 2}}, {'t', 5, {2}}, {'t', 5, {}}}},
      {"collapse takes the innermost", {{'c', 5, {4}}, {'c', 5, {4}}, {'c', 3, {2, 4}}, {'c', 1, {0, 2, 4}}}},
      {"collapse on a header takes its own range", {{'c', 12, {12}}}},
      {"collapse outside every range does nothing", {{'c', 11, {}}}},
      {"expand takes the innermost collapsed",
       {{'C', 0, {0, 2, 4, 12}}, {'e', 5, {0, 2, 12}}, {'e', 5, {0, 12}}}},
      {"expand all", {{'C', 0, {0, 2, 4, 12}}, {'E', 0, {}}}},
  };
  for (const Case& c : cases) {
    State s;
    s.SetRanges({{0, 10}, {2, 8}, {4, 6}, {12, 14}});
    for (const Op& op : c.ops) {
      switch (op.op) {
        case 't':
          s.Toggle(op.line);
          break;
        case 'c':
          s.Collapse(op.line);
          break;
        case 'e':
          s.Expand(op.line);
          break;
        case 'C':
          s.CollapseAll();
          break;
        case 'E':
          s.ExpandAll();
          break;
      }
      std::vector<int> got;
      for (int l = 0; l < 16; ++l)
        if (s.IsCollapsed(l)) got.push_back(l);
      EXPECT_EQ(got, op.collapsed) << c.name << ", after " << op.op << " " << op.line;
      EXPECT_EQ(s.HasCollapsedFolds(), !op.collapsed.empty());
    }
  }
}

TEST(State, ContainingFoldIsTheInnermostCollapsed) {
  State s;
  s.SetRanges({{0, 10}, {2, 8}, {4, 6}});
  EXPECT_EQ(s.ContainingFold(5), std::nullopt);
  s.Collapse(0);
  s.Collapse(3);
  EXPECT_EQ(s.ContainingFold(5), (Range{2, 8}));   // {4, 6} is not collapsed
  EXPECT_EQ(s.ContainingFold(2), (Range{0, 10}));  // a header is hidden only by outer ranges
  EXPECT_EQ(s.ContainingFold(0), std::nullopt);
  EXPECT_EQ(s.ContainingFold(11), std::nullopt);
}

// Against the plain definition (the innermost collapsed range with start < line <= end),
// on random nested ranges, many collapsed or few.
TEST(State, ContainingFoldMatchesTheDefinitionOnRandomRanges) {
  uint32_t seed = 7;
  // Unsigned arithmetic wraps by definition, and the shift drops the low bits, which repeat
  // quickly in such a generator; the fixed seed makes a failure repeatable.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 40; ++round) {
    Lines lines;
    for (int i = 0; i < 120; ++i) lines.push_back(std::string(2 * next(5), ' ') + "x");
    State s;
    s.SetRanges(ComputeIndentRanges(lines));
    // Collapsing a range by its own header picks that range, since no other has the same start,
    // and does not touch the list being walked. Odd rounds collapse about half of the ranges, even
    // rounds about one in eight.
    for (const Range& r : s.Ranges())
      if (next(round % 2 ? 2 : 8) == 0) s.Collapse(r.StartLine);
    for (int line = -1; line <= 121; ++line) {
      std::optional<Range> want;
      // Indentation ranges nest or stay apart, so the first match from the largest start down is
      // the innermost.
      for (auto it = s.Ranges().rbegin(); it != s.Ranges().rend() && !want; ++it)
        if (it->StartLine < line && line <= it->EndLine && s.IsCollapsed(it->StartLine)) want = *it;
      EXPECT_EQ(s.ContainingFold(line), want) << "round " << round << " line " << line;
    }
  }
}

// A key deep in a file with thousands of ranges looks at the collapsed ones only.
TEST(State, ContainingFoldDoesNotWalkEveryRange) {
  Lines lines;
  // Every tenth line is a header, so the ranges are {0, 9}, {10, 19} and so on, 10000 in all.
  for (int i = 0; i < 100000; ++i) lines.push_back(i % 10 == 0 ? "f" : "  x");
  State s;
  s.SetRanges(ComputeIndentRanges(lines));
  ASSERT_EQ(s.Ranges().size(), 10000u);
  // The counter is shared by the whole process, so only differences from this reading mean
  // anything.
  const uint64_t before = RangesVisitedForTesting();
  for (int line = 49990; line < 50010; ++line) EXPECT_EQ(s.ContainingFold(line), std::nullopt);
  EXPECT_EQ(RangesVisitedForTesting(), before);
  s.Collapse(50000);
  s.Collapse(70);
  EXPECT_EQ(s.ContainingFold(50005), (Range{50000, 50009}));
  EXPECT_EQ(s.ContainingFold(99999), std::nullopt);
  EXPECT_EQ(s.ContainingFold(75), (Range{70, 79}));
  EXPECT_LE(RangesVisitedForTesting() - before, 6u);
}

TEST(State, VisibleLines) {
  State s;
  s.SetRanges({{0, 10}, {2, 5}});
  s.Collapse(0);
  // This collapses {2, 5} although {0, 10} already hides it; the effect shows once the outer one
  // is opened.
  s.Collapse(3);
  EXPECT_EQ(s.VisibleLines(12), (std::vector<int>{0, 11}));
  EXPECT_EQ(s.VisibleRow(0), 0);
  for (int l = 1; l <= 10; ++l) EXPECT_EQ(s.VisibleRow(l), -1) << l;
  EXPECT_EQ(s.VisibleRow(11), 1);
  EXPECT_EQ(s.VisibleRow(12), -1);

  s.Toggle(0);
  EXPECT_EQ(s.VisibleLines(12), (std::vector<int>{0, 1, 2, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(s.VisibleRow(6), 3);

  // A range running past the end of a shorter document hides up to the last line.
  s.ExpandAll();
  s.Collapse(2);
  EXPECT_EQ(s.VisibleLines(4), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(s.VisibleRow(3), -1);

  // A changed line count alone does not rebuild the caches; Rebuild does.
  EXPECT_EQ(s.VisibleLines(12), (std::vector<int>{0, 1, 2}));
  s.Rebuild(12);
  EXPECT_EQ(s.VisibleLines(12), (std::vector<int>{0, 1, 2, 6, 7, 8, 9, 10, 11}));
  // Even a count of 0 returns the cached rows, because no operation has marked them stale since
  // Rebuild.
  EXPECT_EQ(s.VisibleLines(0), (std::vector<int>{0, 1, 2, 6, 7, 8, 9, 10, 11}));
}

TEST(State, CollapsedLineWithoutRangeHidesNothing) {
  State s;
  s.SetRanges({{1, 3}});
  s.Collapse(1);
  s.RemapCollapsed([](int l) { return l + 1; });
  EXPECT_TRUE(s.IsCollapsed(2));
  EXPECT_FALSE(s.IsCollapsed(1));
  EXPECT_EQ(s.VisibleLines(5), (std::vector<int>{0, 1, 2, 3, 4}));
  s.RemapCollapsed([](int l) { return l - 1; });
  EXPECT_EQ(s.VisibleLines(5), (std::vector<int>{0, 1, 4}));
}

TEST(State, ProvidersAndGenerations) {
  State s;
  int calls = 0;
  s.SetRanges({{0, 2}});
  s.Collapse(0);
  s.SetPending([&] {
    ++calls;
    return Ranges{{4, 6}, {0, 3}};
  });
  EXPECT_TRUE(s.Pending());
  EXPECT_FALSE(s.Stale());
  EXPECT_EQ(s.Generation(), 1);
  EXPECT_TRUE(s.Ranges().empty());
  s.Resolve();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(s.Pending());
  EXPECT_EQ(s.Ranges(), (Ranges{{0, 3}, {4, 6}}));
  EXPECT_TRUE(s.IsCollapsed(0));  // kept across the pending period
  s.Resolve();
  EXPECT_EQ(calls, 1);

  s.MarkStale([] { return Ranges{{1, 2}}; });
  EXPECT_TRUE(s.Stale());
  EXPECT_TRUE(s.Pending());
  EXPECT_EQ(s.Generation(), 2);
  EXPECT_EQ(s.Ranges(), (Ranges{{0, 3}, {4, 6}}));  // old ranges until the new arrive
  s.SetRanges({{1, 2}});
  EXPECT_FALSE(s.Stale());
  EXPECT_FALSE(s.Pending());
  EXPECT_EQ(s.Generation(), 2);
  EXPECT_FALSE(s.HasCollapsedFolds());
}

TEST(State, ProviderMayReplaceItselfWhileRunning) {
  State s;
  s.SetPending([&s] {
    // This overwrites the stored provider while it is running; the copy held by Resolve keeps the
    // closure alive. SetRanges then clears the replacement unrun, so {7, 8} never appears.
    s.SetPending([] { return Ranges{{7, 8}}; });
    return Ranges{{0, 1}};
  });
  s.Resolve();
  EXPECT_EQ(s.Ranges(), (Ranges{{0, 1}}));
  EXPECT_FALSE(s.Pending());
}

}  // namespace
}  // namespace zuv::fold

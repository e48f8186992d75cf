#include "matchwork/syntax/required.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace zuv::matchwork::syntax {
namespace {

std::vector<int32_t> V(std::u32string_view s) { return {s.begin(), s.end()}; }

std::shared_ptr<RequiredRunes> Literal(std::u32string_view s) {
  auto r = std::make_shared<RequiredRunes>();
  r->literal.assign(s.begin(), s.end());
  return r;
}

std::shared_ptr<RequiredRunes> Runes(std::u32string_view s) {
  auto r = std::make_shared<RequiredRunes>();
  for (char32_t c : s) {
    if (c < 128) {
      r->ascii[c >> 6] |= uint64_t{1} << (c & 63);
    } else {
      r->other.push_back(static_cast<int32_t>(c));
    }
  }
  return r;
}

std::vector<int32_t> PrevSameByScan(const std::vector<int32_t>& text) {
  std::vector<int32_t> want(text.size(), -1);
  for (size_t i = 0; i < text.size(); ++i)
    for (size_t j = i; j-- > 0;)
      if (text[i] >= 0 && text[i] < 128 && text[j] == text[i]) {
        want[i] = static_cast<int32_t>(j);
        break;
      }
  return want;
}

// A typed line, one letter longer per key, then shorter texts after longer ones: each
// summary's table takes over the storage of the one before it.
TEST(RequiredTest, PrevSameOverStorageLeftByEarlierTexts) {
  std::vector<int32_t> line = V(U"int f(x) { return x\u00e9; } // ");
  line[24] = 0xe9;
  std::vector<size_t> capacities;
  for (int key = 0; key < 300; ++key) {
    line.push_back(key % 7 == 0 ? 0x4e2d : 'a' + key % 5);
    const RuneSummary summary(line);
    const auto& prev = summary.PrevSame(line);
    ASSERT_EQ(prev, PrevSameByScan(line)) << "key " << key;
    if (capacities.empty() || capacities.back() != prev.capacity()) capacities.push_back(prev.capacity());
  }
  // Grown geometrically: a table at each text's exact size would be allocated on every key.
  EXPECT_LE(capacities.size(), 6u);
  for (size_t n : {size_t(500), size_t(3), size_t(0), size_t(40), size_t(1)}) {
    std::vector<int32_t> text(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(std::min(n, line.size())));
    const RuneSummary summary(text);
    EXPECT_EQ(summary.PrevSame(text), PrevSameByScan(text)) << n;
  }
}

// A table still in use is not handed to another summary: a line's, read through a prefix
// summary, holds while summaries of other texts come and go.
TEST(RequiredTest, PrevSameOfALiveSummaryKeptWhileOthersAreMade) {
  const auto line = V(U"abcabcabc xyz abc abd");
  const auto other = V(U"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
  const RuneSummary whole(line);
  (void)whole.PrevSame(line);
  const RuneSummary prefix(whole, line, 18);
  for (int i = 0; i < 6; ++i) {
    const RuneSummary next(other);
    EXPECT_EQ(next.PrevSame(other), PrevSameByScan(other));
    EXPECT_EQ(whole.PrevSame(line), PrevSameByScan(line));
    EXPECT_EQ(prefix.PrevSame(std::span(line).first(18)), PrevSameByScan(line));
  }
}

// A summary, whole or of a prefix (derived through whole's PrevSame or without it),
// against a scan of its text: the last index of every rune, the runes present, and no
// pair of the text ruled out. Runs of one rune, wide runes and runes that are no code
// point among them.
TEST(RequiredTest, SummariesAgreeWithAScanOfTheirText) {
  const int32_t alphabet[] = {'a', 'b', 'x', ' ', '(', 0x7f, 0, 0xe9, 0x4e2d, -1};
  uint32_t seed = 11;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  auto expectSummarizes = [](const RuneSummary& s, std::span<const int32_t> text, const std::string& what) {
    std::array<int32_t, 128> first, last;
    first.fill(-1);
    last.fill(-1);
    std::array<uint64_t, 2> present{};
    int32_t firstWide = -1, wide = -1;
    for (int i = 0; i < static_cast<int>(text.size()); ++i) {
      const int32_t r = text[static_cast<size_t>(i)];
      if (r < 0 || r >= 128) {
        if (firstWide < 0) firstWide = i;
        wide = i;
        continue;
      }
      if (first[static_cast<size_t>(r)] < 0) first[static_cast<size_t>(r)] = i;
      last[static_cast<size_t>(r)] = i;
      present[static_cast<size_t>(r >> 6)] |= uint64_t(1) << (r & 63);
      if (i > 0) {
        EXPECT_TRUE(s.MayHavePair(text[static_cast<size_t>(i - 1)], r)) << what << " pair at " << i;
      }
    }
    EXPECT_EQ(s.lastAscii, last) << what;
    EXPECT_EQ(s.firstAscii, first) << what;
    EXPECT_EQ(s.asciiPresent, present) << what;
    EXPECT_EQ(s.lastWide, wide) << what;
    EXPECT_EQ(s.firstWide, firstWide) << what;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<int32_t> text(next() % 40);
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = i > 0 && next() % 2 == 0 ? text[i - 1] : alphabet[next() % std::size(alphabet)];
    const std::string what = "round " + std::to_string(round);
    const RuneSummary whole(text);
    expectSummarizes(whole, text, what);
    for (bool table : {false, true}) {
      if (table) (void)whole.PrevSame(text);
      for (int n = 0; n <= static_cast<int>(text.size()); ++n) {
        const RuneSummary prefix(whole, text, n);
        const std::span<const int32_t> part = std::span(text).first(static_cast<size_t>(n));
        expectSummarizes(prefix, part, what + " prefix " + std::to_string(n) + (table ? " with table" : ""));
        // A capture inside a capture: a prefix of the prefix.
        for (int m = 0; m <= n; m += 1 + m / 4) {
          const RuneSummary inner(prefix, part, m);
          expectSummarizes(inner, part.first(static_cast<size_t>(m)),
                           what + " prefix " + std::to_string(n) + " of it " + std::to_string(m));
        }
      }
    }
  }
}

TEST(RequiredTest, LastIndex) {
  struct Case {
    std::shared_ptr<RequiredRunes> req;
    std::u32string text;
    int from;
    int want;
  };
  const Case cases[] = {
      {Literal(U"abc"), U"abcd---abce", 0, 7},
      {Literal(U"abc"), U"abcd---abce", 8, -1},
      {Literal(U"abc"), U"ab", 0, -1},  // shorter than the literal
      {Runes(U"xy"), U"x--y--", 0, 3},
      {Runes(U"xy"), U"x--y--", 4, -1},
      {Runes(U"é"), U"é-e", 0, 0},
      {Runes(U"a"), U"", 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.req->LastIndex(V(c.text), c.from), c.want);
}

TEST(RequiredTest, BranchTree) {
  // baz and one of foo, bar.
  auto oneOf = std::make_shared<RequiredBranches>();
  oneOf->any = true;
  for (auto lit : {U"foo", U"bar"}) {
    auto leaf = std::make_shared<RequiredBranches>();
    leaf->content = Literal(lit);
    oneOf->children.push_back(leaf);
  }
  auto baz = std::make_shared<RequiredBranches>();
  baz->content = Literal(U"baz");
  RequiredBranches all;
  all.children = {oneOf, baz};
  EXPECT_EQ(all.LastIndex(V(U"foo bar baz"), 0), 4);  // later of foo/bar, smaller than baz
  EXPECT_EQ(all.LastIndex(V(U"baz foo"), 0), 0);
  EXPECT_EQ(all.LastIndex(V(U"foo bar"), 0), -1);  // no baz
  EXPECT_EQ(all.LastIndex(V(U"baz"), 0), -1);      // neither foo nor bar
}

std::shared_ptr<RequiredBranches> Leaf(std::shared_ptr<RequiredRunes> r) {
  auto b = std::make_shared<RequiredBranches>();
  b->content = std::move(r);
  return b;
}

std::shared_ptr<RequiredBranches> Node(bool any, std::vector<std::shared_ptr<RequiredBranches>> children) {
  auto b = std::make_shared<RequiredBranches>();
  b->any = any;
  b->children = std::move(children);
  return b;
}

// Written out side by side, each program's requirements bound every text as its records
// do, with and without the text's summary: literals short and long (the long walk over
// a rune's occurrences), rune sets with wide runes, nested all and any, runes alone,
// a tree alone, and both.
TEST(RequiredTest, FlatRequirementsBoundAsTheRecords) {
  const auto keywords = Node(true, {Leaf(Literal(U"int")), Leaf(Literal(U"struct")), Leaf(Literal(U"for")),
                                    Node(false, {Leaf(Runes(U"#")), Leaf(Literal(U"define"))})});
  const auto callOrMember = Node(false, {Node(true, {Leaf(Literal(U".")), Leaf(Literal(U"->"))}), Leaf(Runes(U"("))});
  const auto wide = Node(true, {Leaf(Runes(U"é€")), Node(false, {Leaf(Literal(U"ab")), Leaf(Runes(U"€z"))})});
  const std::vector<std::pair<std::shared_ptr<RequiredRunes>, std::shared_ptr<RequiredBranches>>> programs{
      {Literal(U"abc"), nullptr},
      {Literal(U"xxy"), nullptr},
      {Runes(U"xé"), nullptr},
      {nullptr, keywords},
      {Runes(U"dfist"), keywords},
      {Runes(U"("), callOrMember},
      {Runes(U"-."), callOrMember},
      {nullptr, wide},
      {Runes(U"€"), wide},
      {Literal(U"zz"), wide},
  };
  const std::u32string run(80, U'x');
  const std::vector<std::u32string> texts{
      U"",        U"abc",
      U"int x = a->b(c); // for",
      run + U"xxy" + run + U"y",
      U"xxy" + run,
      U"#define ab €z é",
      U"é" + run + U"struct s;",
      U"a.b ( €",
      run,
  };
  std::vector<int32_t> flat{-7};  // records need not start at the buffer's start
  std::vector<size_t> at;
  for (const auto& [runes, branches] : programs) {
    at.push_back(flat.size());
    AppendFlatRequirements(runes.get(), branches.get(), flat);
  }
  for (const auto& t : texts) {
    const auto text = V(t);
    for (size_t k = 0; k < programs.size(); k++) {
      const auto& [runes, branches] = programs[k];
      const RuneSummary summary(text);
      for (const RuneSummary* s : {static_cast<const RuneSummary*>(nullptr), &summary}) {
        int want = runes ? runes->LastIndex(text, 0, s) : static_cast<int>(text.size());
        if (want >= 0 && branches) want = std::min(want, branches->LastIndex(text, 0, s));
        EXPECT_EQ(FlatLastIndex(flat.data() + at[k], text, s), want) << k << " " << text.size();
      }
    }
  }
}

}  // namespace
}  // namespace zuv::matchwork::syntax

// The search memo across searches and texts, the required-start limit and the leading
// filter of the scan loop.
#include "matchwork/memo.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "matchwork/program_testutil.h"
#include "matchwork/regexp.h"

namespace zuv::matchwork {
namespace {

using testutil::R;
namespace op = syntax::inst;

// The program of "ab".
syntax::Code AB() {
  testutil::Asm a;
  a.Emit(op::One, {'a'}).Emit(op::One, {'b'});
  return a.Finish();
}

std::shared_ptr<syntax::RequiredRunes> Literal(std::u32string_view s) {
  auto r = std::make_shared<syntax::RequiredRunes>();
  r->literal.assign(s.begin(), s.end());
  return r;
}

std::shared_ptr<syntax::LeadingFilter> Leading(std::u32string_view runes) {
  auto f = std::make_shared<syntax::LeadingFilter>();
  for (char32_t c : runes) f->ascii[c >> 6] |= uint64_t{1} << (c & 63);
  return f;
}

// "ab" with every aid it can carry.
std::shared_ptr<Regexp> AidedAB() {
  auto code = AB();
  code.RequiredRunes = Literal(U"ab");
  code.LeadingFilter = Leading(U"a");
  return testutil::MustCompile(std::move(code));
}

TEST(SearchMemoTest, ARefilledBufferIsAnotherText) {
  auto re = AidedAB();
  auto memo = re->NewSearchMemo();
  ASSERT_TRUE(memo);
  std::vector<int32_t> buf = R(U"xxxx");
  std::vector<CaptureIndex> out;
  uint64_t gen = 1;
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(buf, gen, 0, -1, memo.get(), out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(memo->NoMatchBefore(), 5);  // the required literal is absent
  EXPECT_EQ(memo->requiredLimit, -1);

  // The next line goes into the same storage with the same length.
  const int32_t* storage = buf.data();
  std::vector<int32_t> next = R(U"xxab");
  std::copy(next.begin(), next.end(), buf.begin());
  ASSERT_EQ(buf.data(), storage);
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(buf, ++gen, 0, -1, memo.get(), out));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], (CaptureIndex{0, 2, 2}));

  // Branch failures recorded for one fill are gone after the next.
  memo->markFailed(0, 1);
  memo->bind(buf, ++gen);
  EXPECT_FALSE(memo->failed(0, 1));
}

TEST(SearchMemoTest, RepeatedSearchesOfOneTextShareTheMemo) {
  auto re = AidedAB();
  auto memo = re->NewSearchMemo();
  std::vector<int32_t> text = R(U"ab--ab--");
  std::vector<CaptureIndex> out;
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(text, 7, 1, -1, memo.get(), out));
  EXPECT_EQ(out[0], (CaptureIndex{0, 4, 2}));
  EXPECT_EQ(memo->requiredLimit, 5);  // computed once for the whole text
  memo->requiredLimit = 3;            // a stale value would show in the next search
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(text, 7, 3, -1, memo.get(), out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(memo->NoMatchBefore(), 9);
  // A new text resets it.
  std::vector<int32_t> other = R(U"ab--ab--");
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(other, 7, 3, -1, memo.get(), out));
  EXPECT_EQ(out[0], (CaptureIndex{0, 4, 2}));
}

TEST(RequiredStartTest, LimitFromRequiredRunesAndBranches) {
  auto code = AB();
  code.RequiredRunes = Literal(U"ab");
  auto re = testutil::MustCompile(code);
  EXPECT_EQ(re->LastPossibleStart(R(U"ab--ab--")), 4);
  EXPECT_EQ(re->LastPossibleStart(R(U"a-b")), -1);

  // Required branches: baz and one of foo, bar.
  auto tree = std::make_shared<syntax::RequiredBranches>();
  auto oneOf = std::make_shared<syntax::RequiredBranches>();
  oneOf->any = true;
  for (auto lit : {U"foo", U"bar"}) {
    auto leaf = std::make_shared<syntax::RequiredBranches>();
    leaf->content = Literal(lit);
    oneOf->children.push_back(leaf);
  }
  auto baz = std::make_shared<syntax::RequiredBranches>();
  baz->content = Literal(U"baz");
  tree->children = {oneOf, baz};
  syntax::Code branches = AB();
  branches.RequiredBranches = tree;
  EXPECT_EQ(requiredStartLimit(branches, R(U"foo bar baz"), 0), 5);
  EXPECT_EQ(requiredStartLimit(branches, R(U"foo bar"), 0), -1);
  int bound = 0;
  EXPECT_TRUE(requiredStartBound(branches, R(U"foo bar baz"), 0, 2, bound));
  EXPECT_EQ(bound, 2);
  EXPECT_FALSE(requiredStartBound(branches, R(U"foo"), 0, -1, bound));
}

TEST(LeadingFilterScanTest, StepsOverRunesThatCannotStart) {
  auto re = AidedAB();
  auto memo = re->NewSearchMemo();
  std::vector<CaptureIndex> out;
  std::vector<int32_t> text = R(U"xxxab");
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(text, 1, 0, -1, memo.get(), out));
  EXPECT_EQ(out[0], (CaptureIndex{0, 3, 2}));
  // A limit before the first allowed rune: no match, and nothing starts before the limit.
  ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(text, 1, 0, 2, memo.get(), out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(memo->NoMatchBefore(), 2);
}

// The aids only rule out positions where no match can start: with and without them
// every search gives the same result.
TEST(SearchAidsTest, SameResultsWithAndWithoutAids) {
  auto plain = testutil::MustCompile(AB());
  auto aided = AidedAB();
  auto memo = aided->NewSearchMemo();
  std::mt19937 rng(9);
  std::vector<CaptureIndex> want, got;
  for (int iter = 0; iter < 400; ++iter) {
    std::vector<int32_t> text(rng() % 12);
    for (auto& r : text) r = "abx"[rng() % 3];
    const uint64_t gen = iter;
    for (int start = 0; start <= static_cast<int>(text.size()); ++start) {
      const int limit = rng() % 3 == 0 ? static_cast<int>(rng() % (text.size() + 1)) : -1;
      ASSERT_FALSE(plain->FindRunesCaptureIndicesWithMemo(text, 0, start, limit, nullptr, want));
      ASSERT_FALSE(aided->FindRunesCaptureIndicesWithMemo(text, gen, start, limit, memo.get(), got));
      ASSERT_EQ(got, want) << "iter " << iter << " start " << start << " limit " << limit;
      if (got.empty() && limit < 0) {
        // Nothing starts between the start and where the memo says the search got to.
        for (int p = start; p < memo->NoMatchBefore() && p + 1 < static_cast<int>(text.size()); ++p) {
          ASSERT_FALSE(text[p] == 'a' && text[p + 1] == 'b');
        }
      }
    }
  }
}

}  // namespace
}  // namespace zuv::matchwork

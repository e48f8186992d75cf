// The search memo across searches and texts, the required-start limit and the leading
// filter of the scan loop.
#include "matchwork/memo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "matchwork/differential_testutil.h"
#include "matchwork/program_testutil.h"
#include "matchwork/regexp.h"
#include "matchwork/syntax/optimizations.h"
#include "matchwork/syntax/required.h"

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

// Patterns that can start only at anchors try only the anchors, even when a find mode
// would offer more places (every space of "(^|\G) *#"); a rune or a look-behind of
// other runes keeps the find mode. Either way every search agrees with the search with
// all optimisations off, from every start, with and without a limit and a memo.
TEST(AnchorFilterTest, AnchoredPatternsTryOnlyAnchorsAndAgreeWithTheUnoptimisedSearch) {
  // "^" as the grammar translation writes it.
  const std::string caret = "(?:(?<![\\s\\S])|^(?=[\\s\\S]))";
  struct Case {
    std::string pattern;
    bool anchorsOnly;
  };
  const Case cases[] = {
      {"(?:" + caret + "|\\G)[ ]{0,3}(#{1,6})(?:[ \\t]+|$)", true},
      {"(?:" + caret + "|\\G)([ ]{0,3})([*+-])([ \\t])", true},
      {"(?:" + caret + "|\\G)[ ]{0,3}([0-9]{1,9})([.)])", true},
      {caret + "\\s*(#)\\s*(define)\\b", true},
      {"\\A|\\G", true},
      {"^(?=\\d)", true},
      {"(?:^|\\G)(?: {4}|\\t)", true},
      // A single leading anchor keeps its find mode: it tries one place already and
      // checks a literal prefix there.
      {"\\G\\s*", false},
      {"\\z", false},
      {"(?:^|\\s)-", false},
      {"^|x", false},
      {"(?<=})\\s*#", false},
      {"$", false},
      {"[ ]{0,3}#", false},
      {"(?:\\G|x)y", false},
  };
  const std::u32string texts[] = {U"  # a\n",    U"1. x\n",         U"x\n  - y\n", U"\n",
                                  U"",           U"## \t#\n#",      U" 12) \x01\n",
                                  U"    - # 1\n", U"\t#  define X\n", U"a - b\n"};
  std::vector<std::vector<int32_t>> runes;
  for (const auto& t : texts) {
    runes.push_back(R(t));
    // \x01 stands for an undecodable byte, as the scanner keeps it.
    std::replace(runes.back().begin(), runes.back().end(), int32_t{1}, int32_t{0xDC85});
  }
  for (const auto& c : cases) {
    const auto re = testutil::CompileOnAndOff(c.pattern);
    ASSERT_TRUE(re.on) << c.pattern;
    const auto& filter = re.on->code->LeadingFilter;
    EXPECT_EQ(filter && filter->anchorsOnly, c.anchorsOnly) << c.pattern;
    testutil::ExpectSameSearches(re, runes);
    if (HasFatalFailure()) return;
  }
}

// A text's summary keeps each program's limit once worked out; every start must still
// get what a fresh look at the text gives, with more programs than the summary has slots.
TEST(RequiredStartTest, KeptLimitsAnswerEveryStartAsAFreshLook) {
  const char* patterns[] = {"foo",          "ab|cd",  "(?=xy)x",   "[xyz]q",      "a.*b",
                            "(foo|bar)baz", "q\\d+p", "\u00e9x", "(?:oo|rr)+z", "b(?!a)c"};
  std::vector<std::shared_ptr<Regexp>> res;
  for (int copy = 0; copy < 30; ++copy)
    for (const char* p : patterns) {
      auto re = Compile(p);
      ASSERT_TRUE(re.ok()) << p;
      res.push_back(*re);
    }
  ASSERT_GT(std::count_if(res.begin(), res.end(), [](const auto& re) { return re->code->RequirementsID != 0; }), 128);
  std::mt19937 rng(76);
  const std::u32string alphabet = U"abcdfoqrxyz \u00e9";
  for (int iter = 0; iter < 60; ++iter) {
    std::vector<int32_t> text(rng() % 24);
    for (auto& r : text) r = static_cast<int32_t>(alphabet[rng() % alphabet.size()]);
    const syntax::RuneSummary summary(text);
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& re : res) {
        // Later starts first, so a kept limit is first made away from 0.
        for (int start = static_cast<int>(text.size()); start >= 0; --start) {
          ASSERT_EQ(requiredStartLimit(*re->code, text, start, &summary), requiredStartLimit(*re->code, text, start))
              << "iter " << iter << " start " << start;
        }
      }
  }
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

// Every corpus pattern over random texts that one buffer holds in turn, searched from
// every start as a highlighter does, with the memo and every search aid against the
// same search with all optimisations off.
TEST(SearchAidsTest, CorpusPatternsAgreeWithAidsOff) {
  std::ifstream in(std::string(ZUV_TESTDATA_DIR) + "/corpus.tsv");
  ASSERT_TRUE(in);
  std::set<std::pair<std::string, std::string>> seen;
  std::mt19937 rng(21);
  int compared = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    const auto tab2 = line.find('\t', tab + 1);
    if (tab == std::string::npos || tab2 == std::string::npos) continue;
    const std::string pattern = line.substr(0, tab), letters = line.substr(tab + 1, tab2 - tab - 1);
    if (letters.find_first_of("re") != std::string::npos || !seen.insert({pattern, letters}).second) continue;
    int32_t opts = 0;
    for (char l : letters)
      opts |= l == 'i'   ? IgnoreCase
              : l == 'm' ? Multiline
              : l == 's' ? Singleline
              : l == 'x' ? IgnorePatternWhitespace
              : l == 'n' ? ExplicitCapture
                         : 0;
    auto on = Compile(pattern, RegexOptions(opts));
    if (!on.ok()) continue;
    base::Result<std::shared_ptr<Regexp>> off = base::Error::New("unset");
    {
      syntax::NoOptimizations noOpt;
      off = Compile(pattern, RegexOptions(opts));
    }
    ASSERT_TRUE(off.ok()) << pattern;
    // Texts from the pattern's own runes and a few others, all in one reused buffer.
    std::vector<int32_t> alphabet = {'x', '\n', ' ', '0'};
    for (std::size_t i = 0; i < pattern.size();) {
      int len = 1;
      const int32_t r = base::DecodeRune(pattern, i, &len);
      if (r > 0 && r != '\\') alphabet.push_back(r);
      i += len;
    }
    auto memo = (*on)->NewSearchMemo();
    std::vector<int32_t> buf(10);
    std::vector<CaptureIndex> want, got;
    for (uint64_t gen = 1; gen <= 60; ++gen) {
      for (auto& r : buf) r = alphabet[rng() % alphabet.size()];
      for (int start = 0; start <= static_cast<int>(buf.size()); ++start) {
        const int limit = rng() % 4 == 0 ? static_cast<int>(rng() % (buf.size() + 1)) : -1;
        auto errOff = (*off)->FindRunesCaptureIndicesWithMemo(buf, 0, start, limit, nullptr, want);
        auto errOn = (*on)->FindRunesCaptureIndicesWithMemo(buf, gen, start, limit, memo.get(), got);
        if (errOff || errOn) continue;
        ++compared;
        ASSERT_EQ(got, want) << pattern << " /" << letters << " start " << start << " limit " << limit;
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace zuv::matchwork

namespace zuv::matchwork {
namespace {

// Versions of a line as keys change it: each version shares its ending with the one
// before (a key at the start, in the middle or at the end, a deletion, a paste of a run).
struct Version {
  std::u32string text;
  int from = 0, shift = 0;  // the shared ending, as the scanner's Follow gives it
};

std::vector<Version> TypedVersions(std::u32string line, uint32_t seed) {
  std::mt19937 rng(seed);
  const std::u32string keys = U"xx x(_;\"9";
  std::vector<Version> out{{line, 0, 0}};
  for (int k = 0; k < 150; ++k) {
    const std::u32string before = line;
    const size_t at = rng() % 4 == 0 ? rng() % (line.size() + 1) : 0;
    if (rng() % 9 == 0 && !line.empty()) {
      line.erase(std::min(at, line.size() - 1), 1);
    } else if (rng() % 13 == 0) {
      line.insert(at, std::u32string(40, U'x'));
    } else {
      line.insert(at, 1, keys[rng() % keys.size()]);
    }
    size_t shared = 0;
    while (shared < line.size() && shared < before.size() &&
           line[line.size() - 1 - shared] == before[before.size() - 1 - shared])
      ++shared;
    out.push_back({line, int(line.size() - shared), int(line.size()) - int(before.size())});
  }
  return out;
}

// A memo told that each text follows the one before gives every search the result of a
// search with no memo, and its loops read the typed run of x's once, not once a key.
TEST(SearchMemoTest, RunsCarriedToAFollowingTextFindWhatAFreshSearchFinds) {
  const char* patterns[] = {
      "(?<!\\w)(?!\\s*(?:int|if)\\s*\\()(?=[A-Z_a-z]\\w*\\s*\\()",
      "(?=\\w+\\()",
      "\\b[a-z]\\w*+;",
      "x*+\\(",
      "[^\"]*+\"",
      "\\s*+\\(",
  };
  const std::u32string lines[] = {std::u32string(120, U'x') + U"  int v = f(1); \"s\" // x", U"ab(xxxx) ;",
                                  U"  " + std::u32string(60, U'x') + U"yy"};
  std::vector<CaptureIndex> want, got;
  for (const char* p : patterns) {
    auto re = Compile(p, Multiline, OptionMaintainCaptureOrder());
    ASSERT_TRUE(re.ok()) << p;
    for (size_t li = 0; li < std::size(lines); ++li) {
      const std::vector<Version> versions = TypedVersions(lines[li], uint32_t(li + 75));
      auto memo = (*re)->NewSearchMemo();
      std::vector<std::vector<int32_t>> texts;
      for (const Version& v : versions) texts.push_back(R(v.text));
      for (size_t k = 0; k < texts.size(); ++k) {
        const auto& text = texts[k];
        const int n = int(text.size());
        // Generations as the scanner's: each text its own. The memo is told before each
        // search, as the scanner tells it; searches go from the start first, then others.
        for (int start : {0, 1, 2, n / 2, n - 3, n}) {
          if (start < 0 || start > n) continue;
          for (int limit : {-1, start + 1, start + 3, n}) {
            for (bool every : {false, true}) {
              if (k > 0 && versions[k].from < n)
                memo->Follows(k + 1, k, versions[k].from, versions[k].shift);
              ASSERT_FALSE((*re)->FindRunesCaptureIndicesWithMemo(text, 0, start, limit, nullptr, want));
              ASSERT_FALSE(
                  (*re)->FindRunesCaptureIndicesWithMemo(text, k + 1, start, limit, memo.get(), got, nullptr, every));
              ASSERT_EQ(got, want) << p << " line " << li << " version " << k << " start " << start << " limit "
                                   << limit;
            }
          }
        }
      }
    }
  }
}

// Keys typed at the start of a long run: a memo that follows reads each key's run once.
TEST(SearchMemoTest, AFollowingTextReadsOnlyTheRunesBeforeItsChange) {
  auto re = Compile("(?<!\\w)(?!\\s*(?:int|if)\\s*\\()(?=[A-Z_a-z]\\w*\\s*\\()", Multiline);
  ASSERT_TRUE(re.ok());
  const std::u32string tail = U"  int v = f(1);";
  auto memo = (*re)->NewSearchMemo();
  std::vector<CaptureIndex> got;
  constexpr int kKeys = 400;
  const uint64_t before = (*re)->LoopReadsForTesting();
  for (int k = 0; k < kKeys; ++k) {
    const std::vector<int32_t> text = R(std::u32string(size_t(100 + k), U'x') + tail);
    if (k > 0) memo->Follows(uint64_t(k + 1), uint64_t(k), 1, 1);
    ASSERT_FALSE((*re)->FindRunesCaptureIndicesWithMemo(text, uint64_t(k + 1), 0, 2, memo.get(), got, nullptr, true));
    EXPECT_TRUE(got.empty());
  }
  // The first text's run, then a few runes a key; without following, 100 + k a key.
  EXPECT_LT((*re)->LoopReadsForTesting() - before, uint64_t(100 + 8 * kKeys));
}

}  // namespace
}  // namespace zuv::matchwork

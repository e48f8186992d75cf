/*
 * Checks how documents reuse tokenization work, by counting tokenizations, cache hits and kept
 * states rather than by comparing tokens. Two tests go through highlighters, where ShareTokens
 * sets up the shared document; the others build a sharedDoc or a tokenCache directly. Tokenization
 * is lazy: setting lines does none, and asking for a state or a highlighted line works forward to
 * that point, so the order of calls is part of what each count means.
 */
#include "highlight/shared_doc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "highlight/highlighter.h"

namespace zuv::highlight {
namespace {

using namespace std::chrono_literals;

class SharedDocTest : public ::testing::Test {
 protected:
  // The counts below are exact, so a slow machine must not cut a line short; an hour rules that
  // out.
  void SetUp() override { SetTimeLimit(std::chrono::hours(1)); }
  // An installed clock can refer to a test's local variable, as the fake one below does, so it
  // must not outlive the test.
  void TearDown() override {
    textmate::SetTokenizerClockForTesting(nullptr);
    SetTimeLimit(0ns);
  }
};

std::vector<std::string> CLines(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(i % 7 == 0 ? "/* c" + std::to_string(i) + " */ int v;" : "int x = 1;");
  return out;
}

TEST_F(SharedDocTest, SecondSideOfADiffHitsTheFirstSidesResults) {
  auto left = New("a.c"), right = New("a.c");
  ASSERT_TRUE(left && right);
  // Start states are compared by identity, so hits across documents need both sides to use one
  // grammar object.
  ASSERT_EQ(left->grammar(), right->grammar());
  left->ShareTokens(nullptr);
  right->ShareTokens(left.get());
  auto oldLines = CLines(1000), newLines = oldLines;
  newLines[500] = "/* open";
  left->HighlightLineAt(oldLines, 999);
  auto& doc = dynamic_cast<sharedDoc&>(right->document());
  EXPECT_EQ(dynamic_cast<sharedDoc&>(left->document()).cache(), doc.cache());
  right->HighlightLineAt(newLines, 499);
  EXPECT_EQ(doc.cacheHits(), 500) << "lines 0-499";
  EXPECT_EQ(doc.tokenizations(), 0);
  right->HighlightLineAt(newLines, 999);
  // Lines 500, 501 (inside the comment; 502 and 503 repeat it) and 504, which closes
  // the comment: from there the states agree again.
  EXPECT_EQ(doc.tokenizations(), 3);
  // The first 500 hits, then 502 and 503, then the 495 lines from 505 to 999.
  EXPECT_EQ(doc.cacheHits(), 997);
}

TEST_F(SharedDocTest, SharingNeedsAPeerOfTheSameGrammarWithASharedDocument) {
  auto c = New("a.c"), c2 = New("b.c"), py = New("a.py");
  ASSERT_TRUE(c && c2 && py);
  c->ShareTokens(nullptr);
  auto own = dynamic_cast<sharedDoc&>(c->document()).cache();
  c2->ShareTokens(c.get());
  EXPECT_EQ(dynamic_cast<sharedDoc&>(c2->document()).cache(), own);
  py->ShareTokens(c.get());
  EXPECT_NE(dynamic_cast<sharedDoc&>(py->document()).cache(), own);
  // Without a ShareTokens call there is no shared document to take a cache from, so c3 gets a
  // fresh one with the default limit.
  auto plain = New("c.c");  // still a tokenized document
  auto c3 = New("d.c");
  c3->ShareTokens(plain.get());
  EXPECT_NE(dynamic_cast<sharedDoc&>(c3->document()).cache(), own);
  EXPECT_EQ(dynamic_cast<sharedDoc&>(c3->document()).cache()->limit, kTokenCacheEntries);
}

TEST_F(SharedDocTest, LinesStatesAndRanges) {
  auto h = New("a.c");
  // A null cache is allowed: the document then has one of its own.
  sharedDoc d(h->grammar(), tokenizeOptions(), nullptr);
  auto lines = CLines(200);
  d.SetLines(lines);
  EXPECT_EQ(d.Len(), 200);
  EXPECT_EQ(d.MaterializedLines(), 1);
  EXPECT_TRUE(d.StateAt(200).second) << "the state after the last line";
  EXPECT_FALSE(d.StateAt(201).second);
  EXPECT_FALSE(d.Line(200).second);
  EXPECT_FALSE(d.Line(-1).second);
  EXPECT_EQ(d.MaterializedLines(), 200);

  auto changed = lines;
  changed[100] = "/* other";
  d.SetLines(changed);
  d.StateAt(200);
  changed[0] = "int first;";
  auto before = d.tokenizations();
  d.SetLines(changed);
  EXPECT_EQ(d.MaterializedLines(), 1) << "a changed first line keeps only the initial state";
  d.StateAt(200);
  changed[150] = "int z;";
  d.SetLines(changed);
  EXPECT_EQ(d.MaterializedLines(), 151) << "150 unchanged lines keep 151 states";
  EXPECT_GT(d.tokenizations(), before);

  // An end before the start, an end past the 200 lines, and a negative start. The first element is
  // spelled as a pair so that the loop's list has a type for the bare braces after it.
  for (auto [s, e] : {std::pair{5, 3}, {0, 201}, {-1, 0}})
    EXPECT_EQ(d.ReplaceLines(s, e, {}).message(), "textmate: invalid document line range");
  // An empty range at the end is valid and appends.
  EXPECT_TRUE(d.ReplaceLines(200, 200, {"int appended;"}).ok());
  EXPECT_EQ(d.Len(), 201);
  EXPECT_TRUE(d.ReplaceLines(10, 20, {"x"}).ok());
  EXPECT_EQ(d.Len(), 192);
  EXPECT_EQ(d.MaterializedLines(), 11);
}

TEST_F(SharedDocTest, ALineTheClockCutsIsTriedFourTimesInAll) {
  auto h = New("a.c");
  SetTimeLimit(100ms);
  auto now = std::chrono::steady_clock::time_point{};
  // Each reading moves the clock an hour on, far past the 100 ms limit, so each attempt is cut
  // short.
  textmate::SetTokenizerClockForTesting([&] { return now += 1h; });
  sharedDoc d(h->grammar(), tokenizeOptions(), nullptr);
  d.SetLines({"int x;", "int y;"});
  for (int i = 0; i < 10; ++i) d.StateAt(1);
  // The first attempt and three retries; the remaining calls settle for the approximate state.
  EXPECT_EQ(d.tokenizations(), 4);
  EXPECT_EQ(d.cache()->size(), 0u) << "results cut short are never cached";
  EXPECT_EQ(d.MaterializedLines(), 2) << "the approximate state stays";
  textmate::SetTokenizerClockForTesting(nullptr);
  d.SetLines({"int v;", "int w;"});
  d.StateAt(1);
  EXPECT_EQ(d.tokenizations(), 5) << "a changed first line is tokenized again";
}

TEST_F(SharedDocTest, CacheLimits) {
  auto h = New("a.c");
  auto cache = std::make_shared<tokenCache>();
  sharedDoc big(h->grammar(), tokenizeOptions(), cache);
  // Twice 15000 exceeds the default of 20000 and raises the limit; the 200 that the small document
  // needs must not lower it.
  big.SetLines(std::vector<std::string>(15000, "x"));
  EXPECT_EQ(cache->limit, 30000);
  sharedDoc small(h->grammar(), tokenizeOptions(), cache);
  small.SetLines(std::vector<std::string>(100, "x"));
  EXPECT_EQ(cache->limit, 30000);

  // Entries are evicted oldest first, by count and by text bytes.
  tokenCache c;
  c.limit = 3;
  c.textLimit = 100;
  auto r = std::make_shared<textmate::LineResult>();
  for (int i = 0; i < 5; ++i) c.store({"k" + std::to_string(i), nullptr}, r);
  EXPECT_EQ(c.size(), 3u);
  EXPECT_FALSE(c.find("k1", nullptr));
  EXPECT_TRUE(c.find("k2", nullptr));
  // k2, k3 and k4 are left, so this store pushes out k2 and the next one k3. Then k4, a and b hold
  // 2 + 60 + 30 = 92 bytes.
  c.store({std::string(60, 'a'), nullptr}, r);
  c.store({std::string(30, 'b'), nullptr}, r);
  EXPECT_LE(c.textBytes(), 100u);
  EXPECT_TRUE(c.find(std::string(60, 'a'), nullptr));
  EXPECT_FALSE(c.find("k2", nullptr));
  // Refusing the long text must not empty the cache to make room for it, which the last check
  // confirms.
  c.store({std::string(101, 'c'), nullptr}, r);
  EXPECT_FALSE(c.find(std::string(101, 'c'), nullptr)) << "a text over the bound is never kept";
  EXPECT_TRUE(c.find(std::string(60, 'a'), nullptr));
}

}  // namespace
}  // namespace zuv::highlight

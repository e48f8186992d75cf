#include "textmate/oniguruma/scanner.h"

#include <gtest/gtest.h>

#include <thread>

#include "matchwork/errors.h"

namespace zuv::textmate::oniguruma {
namespace {

struct Found {
  int64_t index;
  std::vector<Capture> groups;
};

std::optional<Found> Find(OnigScanner& s, const String& text, int64_t start, uint8_t flags = 0) {
  std::vector<Capture> out;
  auto r = s.FindNextMatchInto(&text, start, flags, out);
  if (!r.found) return std::nullopt;
  return Found{r.index, out};
}

TEST(ScannerTest, EarliestMatchWinsTiesToLowerIndex) {
  String ab("ab");
  OnigScanner s1({"b", "a"});
  auto f = Find(s1, ab, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->index, 1);
  EXPECT_EQ(f->groups[0], (Capture{0, 1}));
  OnigScanner s2({"a", "ab"});
  f = Find(s2, ab, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->index, 0);
  EXPECT_EQ(f->groups[0], (Capture{0, 1}));
}

// A line's prefix taken from its code points is the prefix decoded anew: multi-byte
// runes, undecodable bytes (one code point each) and the end of the line.
TEST(ScannerTest, PrefixOfALineEqualsThePrefixDecoded) {
  for (std::string_view line : {std::string_view("ab\xc3\xa9\xe2\x82\xac(x)\n"), std::string_view("\xff\xc3(\xe2\x82y"),
                                std::string_view("")}) {
    const String whole(line);
    for (int64_t n = 0; n <= whole.Len(); n++) {
      const String part(whole, n);
      const String fresh(std::string_view(line).substr(0, part.content.size()));
      EXPECT_EQ(part.content, fresh.content) << n;
      EXPECT_EQ(part.runes, fresh.runes) << n;
      EXPECT_EQ(part.Len(), n);
      EXPECT_NE(part.id, whole.id);
      EXPECT_EQ(part.summary.lastAscii, fresh.summary.lastAscii) << n;
      EXPECT_EQ(part.summary.lastWide, fresh.summary.lastWide) << n;
    }
  }
}

TEST(ScannerTest, StartPositions) {
  String t("ab");
  OnigScanner s({"$"});
  auto f = Find(s, t, 2);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->groups[0], (Capture{2, 2}));
  EXPECT_FALSE(Find(s, t, 3));
  OnigScanner a({"a"});
  f = Find(a, t, -5);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->groups[0].Start, 0);
  EXPECT_FALSE(Find(a, t, 1));
  std::vector<Capture> out{{1, 2}};
  EXPECT_FALSE(a.FindNextMatchInto(nullptr, 0, 0, out).found);
  EXPECT_TRUE(out.empty());
}

TEST(ScannerTest, GroupsAndCodePoints) {
  String t("é(x)");
  OnigScanner s({"(y)?\\((x)\\)"});
  auto f = Find(s, t, 0);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->groups.size(), 3u);
  EXPECT_EQ(f->groups[0], (Capture{1, 4}));
  EXPECT_EQ(f->groups[1], (Capture{-1, -1}));
  EXPECT_EQ(f->groups[2], (Capture{2, 3}));
}

TEST(ScannerTest, RepeatedSearchesOfOneLine) {
  // The tokenizer's walk: left to right over one text, cached results reused.
  String t("a1 b22 c333");
  OnigScanner s({"[a-z]", "\\d+"});
  std::vector<std::pair<int64_t, Capture>> got;
  for (int64_t pos = 0;;) {
    auto f = Find(s, t, pos);
    if (!f) break;
    got.push_back({f->index, f->groups[0]});
    pos = f->groups[0].End;
  }
  std::vector<std::pair<int64_t, Capture>> want{{0, {0, 1}}, {1, {1, 2}}, {0, {3, 4}},
                                                {1, {4, 6}}, {0, {7, 8}}, {1, {8, 11}}};
  EXPECT_EQ(got, want);
  // The same content in another scanner text is searched afresh (another id).
  String u("a1 b22 c333");
  EXPECT_NE(u.id, t.id);
  auto f = Find(s, u, 4);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->groups[0], (Capture{4, 6}));
  String v("zz 9");
  f = Find(s, v, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->groups[0], (Capture{0, 1}));
  f = Find(s, v, 2);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->index, 1);
}

TEST(ScannerTest, AnchorsAndFlags) {
  String t("ab");
  // \G matches at the search start and is never served from the cache.
  OnigScanner g({"\\Gb"});
  EXPECT_FALSE(Find(g, t, 0));
  auto f = Find(g, t, 1);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->groups[0], (Capture{1, 2}));
  EXPECT_FALSE(Find(g, t, 0));
  EXPECT_FALSE(Find(g, t, 1, FindNoSearchStartAnchor));
  OnigScanner a({"\\Aa"});
  EXPECT_TRUE(Find(a, t, 0));
  EXPECT_FALSE(Find(a, t, 0, FindNoStartAnchor));
  EXPECT_EQ(a.patternForTesting(0).variants[0], a.patternForTesting(0).variants[2]);
  EXPECT_NE(a.patternForTesting(0).variants[0], a.patternForTesting(0).variants[1]);
}

TEST(ScannerTest, AnchorHelpers) {
  EXPECT_TRUE(containsAnchor(U"x\\Ay", U'A'));
  EXPECT_FALSE(containsAnchor(U"[\\A]", U'A'));
  EXPECT_FALSE(containsAnchor(U"\\\\A", U'A'));
  EXPECT_FALSE(containsAnchor(U"(?#\\A)", U'A'));
  EXPECT_EQ(neutralizeAnchors(U"\\Ga[\\G](?#\\G)\\z", U"Gz"), U"(?!)a[\\G](?#\\G)(?!)");
}

TEST(ScannerTest, UnsupportedSyntaxReportedOncePerScanner) {
  std::vector<Diagnostic> seen;
  auto cache = NewPatternCache();
  std::vector<ScannerOption> opts{WithDiagnosticHandler([&](const Diagnostic& d) { seen.push_back(d); }),
                                  WithPatternCache(cache)};
  OnigScanner s({"a", "(?<n>x)(?<n>y)"}, opts);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Kind, DiagnosticKind::UnsupportedSyntax);
  EXPECT_EQ(seen[0].PatternIndex, 1);
  EXPECT_EQ(seen[0].Message, "duplicate named capture \"n\" is not supported");
  String t("xy");
  EXPECT_FALSE(Find(s, t, 0));
  // The same text in a second scanner of the cache: compiled once, reported again.
  OnigScanner s2({"(?<n>x)(?<n>y)"}, opts);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].PatternIndex, 0);
  EXPECT_EQ(cache->compilesForTesting(), 2u);
  EXPECT_EQ(&s.patternForTesting(1), &s2.patternForTesting(0));
}

TEST(ScannerTest, CompileErrorBreaksPattern) {
  std::vector<Diagnostic> seen;
  OnigScanner s({"(", "b"}, {WithDiagnosticHandler([&](const Diagnostic& d) { seen.push_back(d); })});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].Kind == DiagnosticKind::CompileError || seen[0].Kind == DiagnosticKind::UnsupportedSyntax);
  String t("b");
  auto f = Find(s, t, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->index, 1);
}

TEST(ScannerTest, CacheEmptiesWhenFull) {
  PatternCache cache(3);
  for (const char* p : {"a", "b", "c"}) cache.get(p, kMatchTimeout);
  EXPECT_EQ(cache.size(), 3u);
  cache.get("a", kMatchTimeout);
  EXPECT_EQ(cache.compilesForTesting(), 3u);
  cache.get("d", kMatchTimeout);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(NewPatternCache()->size(), 0u);
}

TEST(ScannerTest, DiagnosticsFromTheSearchSeam) {
  std::vector<Diagnostic> seen;
  OnigScanner s({"a", "b", "c"}, {WithDiagnosticHandler([&](const Diagnostic& d) { seen.push_back(d); })});
  s.searchErrorForTesting = [](size_t i) -> base::Error {
    if (i == 0) return base::Error::New("match timeout after 20ms on input `abc`");
    if (i == 1) return base::Error::WithCause("engine fault", matchwork::ErrEngineFault());
    return base::Error::New("matchwork: maximum backtracking stack size exceeded");
  };
  String t("abc");
  for (int i = 0; i < 3; i++) EXPECT_FALSE(Find(s, t, 0));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Kind, DiagnosticKind::MatchTimeout);
  EXPECT_EQ(seen[0].Message, "match exceeded the configured 20ms per-pattern timeout");
  EXPECT_EQ(seen[1].Kind, DiagnosticKind::RegexPanic);
  EXPECT_EQ(seen[1].Message, "matchwork panicked while matching: engine fault");
  EXPECT_EQ(seen[2].Kind, DiagnosticKind::MatchError);
  EXPECT_EQ(seen[2].Message, "regexp evaluation failed");
  // The faulting pattern is disabled; the others match again once the seam is gone.
  s.searchErrorForTesting = nullptr;
  auto f = Find(s, t, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->index, 0);
  f = Find(s, t, 1);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->index, 2);
  EXPECT_EQ(s.Diagnostics().size(), 3u);
}

TEST(ScannerTest, RealTimeout) {
  std::vector<Diagnostic> seen;
  OnigScanner s({"(a|aa|aaa)*(a|aa|aaa)*(a|aa|aaa)*b"},
                {WithDiagnosticHandler([&](const Diagnostic& d) { seen.push_back(d); })});
  String t(std::string(4000, 'a'));
  Find(s, t, 0);
  Find(s, t, 0);
  // The memo may tame the pattern; a time-out, when it happens, is reported once.
  EXPECT_LE(seen.size(), 1u);
  if (!seen.empty()) {
    EXPECT_EQ(seen[0].Kind, DiagnosticKind::MatchTimeout);
  }
}

TEST(ScannerTest, ConcurrentSearchesOfOneScanner) {
  // A thread descheduled on a loaded machine must not look like a time-out here.
  OnigScanner s({"\\d+", "[a-z]+"}, {[](scannerConfig& c) { c.matchTimeout = std::chrono::seconds(30); }});
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int k = 0; k < 4; k++)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; i++) {
        String t("abc 123 def");
        auto f = Find(s, t, 3);
        if (!f || f->index != 0 || !(f->groups[0] == Capture{4, 7})) bad++;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace zuv::textmate::oniguruma

#include "textmate/oniguruma/scanner.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "core/buffer/utf8.h"
#include "matchwork/deadline.h"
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

void ExpectSameFind(const std::optional<Found>& got, const std::optional<Found>& want, const std::string& where) {
  ASSERT_EQ(got.has_value(), want.has_value()) << where;
  if (!got) return;
  EXPECT_EQ(got->index, want->index) << where;
  EXPECT_EQ(got->groups, want->groups) << where;
}

// Model comparisons want the same answer from both sides: a search cut short by the
// clock (a loaded machine) skips its pattern on one side only.
const std::vector<ScannerOption> kNoTimeout{[](scannerConfig& c) { c.matchTimeout = matchwork::kMaxTimeout; }};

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

// A line's prefix views the line's code points, and its summary (derived from the line's
// when the prefix is the longer part) equals the summary of the prefix decoded anew:
// multi-byte runes, undecodable bytes (one code point each), the end of the line, and
// runes that occur only after the prefix. Searches over it agree with searches over
// the fresh text, also after the line's own searches cached their limits.
TEST(ScannerTest, PrefixOfALineEqualsThePrefixDecoded) {
  const std::string run(70, 'x');
  const std::vector<std::string> lines{"ab\xc3\xa9\xe2\x82\xac(x)\n", "\xff\xc3(\xe2\x82y", "",
                                       run + " = strlen(\"s1\"); // note\xc3\xa9\n",
                                       "// " + run + " int(x) + f(y) \xe2\x82\xac z;"};
  const std::vector<std::string> patterns{"strlen", "//", "\\(", "[;)]", "\\bint\\b", "x+\\s*=", "\u00e9", "note$"};
  for (const auto& [line, madeTable] : std::vector<std::pair<std::string, bool>>{
           {lines[0], false}, {lines[1], true}, {lines[2], true}, {lines[3], false}, {lines[3], true},
           {lines[4], false}, {lines[4], true}}) {
    const String whole(line);
    // With the line's PrevSame made, a long prefix's summary is derived from the line's.
    if (madeTable) (void)whole.summary.PrevSame(whole.runes);
    OnigScanner onLine(patterns);
    std::vector<Capture> out;
    for (int64_t s = 0; s <= whole.Len(); s++) (void)onLine.FindNextMatchInto(&whole, s, 0, out);
    for (int64_t n = 0; n <= whole.Len(); n++) {
      const String part(whole, n);
      const String fresh(std::string_view(line).substr(0, size_t(buffer::ByteOffset(line, n))));
      ASSERT_TRUE(std::ranges::equal(part.runes, fresh.runes)) << n;
      EXPECT_EQ(part.Len(), n);
      EXPECT_EQ(part.runes.data(), whole.runes.data());
      EXPECT_NE(part.id, whole.id);
      EXPECT_EQ(part.summary.lastAscii, fresh.summary.lastAscii) << line << " " << n;
      EXPECT_EQ(part.summary.asciiPresent, fresh.summary.asciiPresent) << line << " " << n;
      EXPECT_EQ(part.summary.lastWide, fresh.summary.lastWide) << line << " " << n;
      const auto& prev = part.summary.PrevSame(part.runes);
      const auto& want = fresh.summary.PrevSame(fresh.runes);
      for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(prev[i], want[i]) << line << " " << n << " " << i;
      for (size_t k = 0; k < patterns.size(); k++) {
        OnigScanner one({patterns[k]}), other({patterns[k]});
        // The line first, so its cached limits are there for the prefix to consult.
        (void)one.FindNextMatchInto(&whole, 0, 0, out);
        for (int64_t s = 0; s <= n; s++) {
          auto got = Find(one, part, s), exp = Find(other, fresh, s);
          ASSERT_EQ(got.has_value(), exp.has_value()) << patterns[k] << " " << line << " " << n << " " << s;
          if (got) {
            EXPECT_EQ(got->groups, exp->groups) << patterns[k] << " " << n << " " << s;
          }
        }
      }
    }
  }
}

// Scanners that hold the same compiled patterns share their results over one text: a
// result found by one answers another's search from any start up to the match, and
// only those. Searches interleaved over two such scanners from every start, forwards
// and backwards, equal those of a scanner of its own.
TEST(ScannerTest, ScannersShareResultsOverOneText) {
  const std::vector<std::string> a{"//", "\\bint\\b", "[0-9]+", "\\G\\(", "z$"};
  const std::vector<std::string> b{"\\(", "[0-9]+", "//", "q"};
  auto cache = NewPatternCache();
  for (std::string_view line : {"xx int a = 12 + f(3) // 4 int\n", "no match here", "(( 1 (2 // z"}) {
    for (bool backwards : {false, true}) {
      const String text(line);
      OnigScanner sa(a, {WithPatternCache(cache)}), sb(b, {WithPatternCache(cache)});
      OnigScanner fa(a), fb(b);
      const String own(line);
      for (int64_t k = 0; k <= text.Len(); k++) {
        const int64_t s = backwards ? text.Len() - k : k;
        for (auto [shared, fresh] : {std::pair{&sa, &fa}, std::pair{&sb, &fb}}) {
          auto got = Find(*shared, text, s), want = Find(*fresh, own, s);
          ASSERT_EQ(got.has_value(), want.has_value()) << line << " " << s;
          if (got) {
            EXPECT_EQ(got->index, want->index) << line << " " << s;
            EXPECT_EQ(got->groups, want->groups) << line << " " << s;
          }
        }
      }
    }
  }
  // The second scanner's first search is answered by the first's result.
  const String text("a = f(1) // note");
  OnigScanner sa({"//"}, {WithPatternCache(cache)}), sb({"\\(", "//"}, {WithPatternCache(cache)});
  ASSERT_TRUE(Find(sa, text, 0));
  EXPECT_EQ(text.sharedHitsForTesting(), 0u);
  auto f = Find(sb, text, 7);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->index, 1);
  EXPECT_EQ(f->groups[0], (Capture{9, 11}));
  EXPECT_EQ(text.sharedHitsForTesting(), 1u);
  // The first's misses up to its best match ("(" and "//" before "=") start the
  // second's searches of those patterns where they ended.
  const String line("a = f(1) // note");
  OnigScanner sc({"=", "\\(", "//"}, {WithPatternCache(cache)});
  ASSERT_TRUE(Find(sc, line, 0));
  EXPECT_EQ(line.sharedHitsForTesting(), 0u);
  f = Find(sb, line, 1);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->groups[0], (Capture{5, 6}));
  EXPECT_EQ(line.sharedHitsForTesting(), 2u);
}

// A text takes over the storage of the text before it on its thread; what was shared
// over the earlier text never answers for the later one.
TEST(ScannerTest, SharedResultsEndWithTheirText) {
  auto cache = NewPatternCache();
  OnigScanner sa({"[0-9]+", "q"}, {WithPatternCache(cache)}), sb({"x", "[0-9]+", "q"}, {WithPatternCache(cache)});
  for (int round = 0; round < 3; round++) {
    {
      const String first("a 12 b q");
      ASSERT_TRUE(Find(sa, first, 0));
      ASSERT_TRUE(Find(sa, first, 5));
    }
    const String next("a b 345 r");
    auto f = Find(sb, next, 0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->index, 1);
    EXPECT_EQ(f->groups[0], (Capture{4, 7}));
    EXPECT_FALSE(Find(sb, next, 7));
    EXPECT_EQ(next.sharedHitsForTesting(), 0u);
  }
}

// A text may end after its thread's kept storage (held here by a thread-local made
// before it, so ended after it): it frees its code points, table and PrevSame then,
// never giving them to a pool that has ended (ASan catches the use after free).
struct textHeldPastThreadExit {
  std::unique_ptr<String> text;
};

TEST(ScannerTest, TextEndingAfterItsThreadsKeptStorage) {
  auto cache = NewPatternCache();
  std::thread([&] {
    thread_local textHeldPastThreadExit late;
    OnigScanner s({"[0-9]+", "q"}, {WithPatternCache(cache)});
    for (const char* line : {"a 12 b q", "q 3"}) {  // makes the kept storage and fills it
      const String text(line);
      EXPECT_TRUE(Find(s, text, 0));
      (void)text.summary.PrevSame(text.runes);
    }
    late.text = std::make_unique<String>("x 34 q");
    EXPECT_TRUE(Find(s, *late.text, 0));
    (void)late.text->summary.PrevSame(late.text->runes);
  }).join();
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

// Where a text's shared ending with the text before it begins, and how far it moved.
TEST(ScannerTest, FollowingTextsShareTheirEnding) {
  const std::string tail = "0123456789abcdef;\n";
  struct Case {
    std::string before, now;
    int64_t from, shift;  // from -1: no earlier text
  };
  const std::vector<Case> cases{
      {tail, "X" + tail, 1, 1},                                      // a key at the start
      {std::string(30, 'x') + tail, std::string(31, 'x') + tail, 1, 1},  // a run typed on
      {"ab" + tail, "b" + tail, 0, -1},                               // a deletion
      {"q = " + tail, "q = (" + tail, 5, 1},                          // in the middle
      {tail, tail, 0, 0},                                             // the same text
      {"abc\n", "abd\n", -1, 0},                                    // too short an ending
      {"ab" + tail, "ab0123456789abcdeX;\n", -1, 0},                 // a key near the end
  };
  for (const Case& c : cases) {
    const String before(c.before);
    String now(c.now);
    now.Follow(before.id, before.runes);
    if (c.from < 0) {
      EXPECT_EQ(now.earlier.id, 0u) << c.now;
      continue;
    }
    EXPECT_EQ(now.earlier.id, before.id) << c.now;
    EXPECT_EQ(now.earlier.from, c.from) << c.now;
    EXPECT_EQ(now.earlier.shift, c.shift) << c.now;
  }
}

// A text that follows an earlier one (a line typed into) takes what the scanners learned
// over the earlier text for starts far enough behind the change. Every search over a
// run of edits (keys typed at several places, runs of one rune, deletions) equals a
// search by a scanner that never saw the earlier texts; the later texts do reuse.
TEST(ScannerTest, TextsFollowingAnEarlierOneSearchAsFresh) {
  const std::vector<std::string> patterns{
      "(?<!\\w)[A-Z_a-z]\\w*(?!\\w)\\s*(?=\\()",   // a call, behind and ahead
      "(?<=[(,])\\s*([a-z]+)",                     // after a bracket or comma
      "\\b(int|char|x{3})\\b",                     // words, one of three x's
      "(?<!\\\\)(?=\\s*\\n)",                      // before the end, not after a backslash
      "//.*$",                                     // to the end of the line
      "\"(?:[^\"\\\\]|\\\\.)*\"",                  // a string
      "\\G\\s*#",                                  // at the search start only
      "\\A\\s*x",                                  // at the text start only
      "(?<=x{2,3})y",                              // a longer look-behind
      "(?<=^|\\s)=",                               // after a line start or a blank
      "([a-z])\\1",                                // a back-reference
      "(?<=\\w+)z",                                // a look-behind without bound
      "[0-9]+(?=\\s*;)",                           // a number before a semicolon
      "y{4}",                                      // a short run
  };
  const std::vector<std::string> bases{"  int v_1 = a * 1 + strlen(\"s1\"); // note",
                                       "f(a, b) xyyyy z = (c)\\", "#define X 1", ""};
  const std::string keys = "xxxxxxy (,=z\"#/ x;9";
  std::mt19937 rng(75);
  uint64_t reused = 0;
  for (const std::string& base : bases) {
    for (int cursorKind = 0; cursorKind < 3; cursorKind++) {
      OnigScanner all(patterns, kNoTimeout);
      std::vector<std::unique_ptr<OnigScanner>> ones;
      for (const auto& p : patterns) ones.push_back(std::make_unique<OnigScanner>(std::vector<std::string>{p}, kNoTimeout));
      std::string line = base + "\n";
      size_t cursor = cursorKind == 0 ? 0 : (cursorKind == 1 ? line.size() / 2 : line.size() - 1);
      std::unique_ptr<String> before;
      for (int key = 0; key < 120; key++) {
        // Mostly one key typed at the cursor, sometimes a deletion or a jump.
        const int what = int(rng() % 10);
        if (what == 0 && cursor > 0) {
          line.erase(--cursor, 1);
        } else if (what == 1) {
          cursor = rng() % line.size();
        } else {
          line.insert(line.begin() + ptrdiff_t(cursor++), key % 40 < 25 ? 'x' : keys[rng() % keys.size()]);
        }
        auto text = std::make_unique<String>(line);
        if (before) text->Follow(before->id, before->runes);
        const String fresh(line);
        OnigScanner freshAll(patterns, kNoTimeout);
        const std::string where = fmt::format("\"{}\" key {}", line, key);
        // The tokenizer's walk over the line, then starts that go back.
        for (int64_t at = 0; at <= text->Len();) {
          auto got = Find(all, *text, at), want = Find(freshAll, fresh, at);
          ExpectSameFind(got, want, where + fmt::format(" from {}", at));
          if (!want) break;
          at = std::max(at + 1, want->groups[0].End);
        }
        for (int64_t at : {int64_t(0), text->Len() / 2, text->Len()})
          ExpectSameFind(Find(all, *text, at), Find(freshAll, fresh, at), where + fmt::format(" back to {}", at));
        for (size_t k = 0; k < patterns.size(); k++) {
          OnigScanner own({patterns[k]}, kNoTimeout);
          for (int64_t at = 0; at <= text->Len(); at += 1 + int64_t(rng() % 7))
            ExpectSameFind(Find(*ones[k], *text, at), Find(own, fresh, at),
                           where + fmt::format(" pattern {} from {}", k, at));
        }
        if (::testing::Test::HasFailure()) return;
        reused += text->earlierAnswersForTesting();
        before = std::move(text);
      }
    }
  }
  EXPECT_GT(reused, 1000u);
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
  // Each flag rules out its own anchor only, in a list that mixes them.
  OnigScanner z({"\\Gq", "b\\z", "\\Ax"});
  EXPECT_TRUE(Find(z, t, 0, FindNoStartAnchor | FindNoSearchStartAnchor));
  EXPECT_FALSE(Find(z, t, 0, FindNoEndAnchor));
  EXPECT_TRUE(Find(z, t, 1, FindNoStartAnchor | FindNoSearchStartAnchor));
}

// One scanner searched over one text with the anchor flags changing between searches
// finds, from every start, what a scanner used with one set of flags finds: what it
// keeps per pattern (the start limit, the last result) belongs to the variant searched.
TEST(ScannerTest, FlagsChangingOverOneText) {
  const std::vector<std::string> patterns{"\\Aab", "\\Gb", "b\\z", "a(?=b\\z)|\\Ga", "\\Gx|b$", "c"};
  const uint8_t all = FindNoStartAnchor | FindNoEndAnchor | FindNoSearchStartAnchor;
  for (const std::string line : {"abab", "ab", "bab", "cab"}) {
    const String t(line);
    OnigScanner mixed(patterns);
    for (uint8_t round = 0; round < 3; round++)
      for (int64_t s = 0; s <= t.Len(); s++)
        for (uint8_t flags = 0; flags <= all; flags++) {
          const uint8_t f = uint8_t((flags + round + s) & all);
          OnigScanner alone(patterns);
          ExpectSameFind(Find(mixed, t, s, f), Find(alone, t, s, f), fmt::format("{} {} {}", line, s, int(f)));
        }
  }
}

// A scanner passes over the patterns that cannot match from a search's start on for
// the rest of that text; a later search from an earlier start, with other flags or in
// another text must look at them again.
TEST(ScannerTest, StartsGoingBackOverOneText) {
  const std::vector<std::string> patterns{"q", "\\Ab", "a+", "b(?=c)", "\\Gz", "(?<=a)b", "c$"};
  // Ending where the next round begins: only the flags or the text change there.
  const int64_t starts[] = {0, 3, 5, 1, 6, 2, 2, 7, 0, 4, 8, 3, 1, 0};
  for (const std::string line : {"aabxbcaz", "babc", "zzaq"}) {
    OnigScanner mixed(patterns);
    const String first(line), second(line);
    const std::pair<const String*, uint8_t> rounds[] = {
        {&first, 0}, {&first, FindNoStartAnchor}, {&first, 0}, {&second, 0}};
    for (const auto& round : rounds) {
      const String& t = *round.first;
      const uint8_t flags = round.second;
      for (int64_t s : starts) {
        OnigScanner alone(patterns);
        ExpectSameFind(Find(mixed, t, s, flags), Find(alone, t, s, flags),
                       fmt::format("{} {} {}", line, s, int(flags)));
      }
    }
  }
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

namespace zuv::textmate::oniguruma {
namespace {

// Keys typed at the start of a line: the start limits follow from the line before, those
// of patterns whose keywords are absent from the keys alone, until a key brings one.
TEST(ScannerTest, RequirementsUnmetBeforeAKeyStayUnmetUntilOneArrives) {
  const std::vector<std::string> patterns{
      "\\b(break|continue|if|while)\\b", "\\b(?:u?int(?:8|16|32)_t)\\b", "(?<![$\\w])(sizeof)(?![$\\w])",
      "^\\s*#\\s*(include|define)\\b",   "--|\\+\\+",                   "[\\&^|~]",
      "(\\?)",                          "\\bk[A-Z]\\w*\\b",            "\u00e9t\u00e9",
      "\\b[a-z]+\\b",                   "=",
  };
  const std::string tail = "  long v_1 = a * 1 + strlen(\"s1\"); // note\n";
  // Each line adds a key at the start; the last ones bring a keyword, "?", "#" and a
  // wide rune, each meeting a requirement that was unmet.
  std::vector<std::string> lines;
  for (int k = 0; k <= 60; k++) lines.push_back(std::string(size_t(k), 'x') + tail);
  for (const char* key : {" ", "f", "i", "?", "#", "\u00e9", "t", "\u00e9"}) lines.push_back(key + lines.back());
  OnigScanner all(patterns, kNoTimeout);
  std::unique_ptr<String> before;
  uint64_t madeWhileX = 0;
  for (size_t k = 0; k < lines.size(); k++) {
    auto text = std::make_unique<String>(lines[k]);
    if (before) text->Follow(before->id, before->runes);
    const String fresh(lines[k]);
    OnigScanner freshAll(patterns, kNoTimeout);
    for (int64_t at = 0; at <= text->Len(); at++)
      ExpectSameFind(Find(all, *text, at), Find(freshAll, fresh, at), fmt::format("line {} from {}", k, at));
    if (k == 60) madeWhileX = all.boundsMadeForTesting();
    before = std::move(text);
  }
  // The first line bounds every pattern. After it an "x" brings nothing required, and
  // what the line holds lies in its shared ending: no pattern is bounded again.
  EXPECT_EQ(madeWhileX, patterns.size());
}

}  // namespace
}  // namespace zuv::textmate::oniguruma

namespace zuv::textmate::oniguruma {
namespace {

// A text's code points are the buffer's: plain bytes taken eight at a time, broken at
// every place of a block by a multi-byte rune, a byte that does not decode, or a rune
// cut short by the end.
TEST(ScannerTest, TextsDecodeAsTheBufferDecodes) {
  const std::string breaks[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xff", "\xe2\x82", "\x80", "\x7f"};
  for (const std::string& b : breaks)
    for (size_t at = 0; at <= 17; at++)
      for (size_t len : {at, at + 1, at + 9, size_t(40)}) {
        std::string line(len, 'a');
        for (size_t i = 0; i < line.size(); i++) line[i] = char('a' + i % 26);
        line.insert(std::min(at, line.size()), b);
        const String text(line);
        const std::u32string want = buffer::DecodeRunes(line);
        ASSERT_EQ(text.runes.size(), want.size()) << at << " " << len;
        for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(char32_t(text.runes[i]), want[i]) << at << " " << len << " " << i;
      }
}

}  // namespace
}  // namespace zuv::textmate::oniguruma

/*
 * Checks finding hits in lines of text, replacing them, and building the diff of a replacement,
 * through the public functions alone. The search tests go through one helper that unwraps the
 * result, and compare the hits with hand-written tables or with a slow matcher that works on
 * decoded characters. The replace tests build their matches by hand or convert them from found
 * hits, which changes the units: hits count lines from 0 and columns in characters, matches count
 * lines from 1 and offsets in bytes. Each test makes its own lines, so the tests can run in any
 * order.
 */
#include "ui/pane/search_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/buffer/utf8.h"
#include "ui/pane/chars.h"

namespace zuv::ui {
namespace {

using Lines = std::vector<std::string>;

// A failed search is reported here without stopping the caller, so the empty list stands in for
// hits that cannot be read from an error. Use it only for queries that should compile.
std::vector<FindMatch> Find(const Lines& lines, std::string_view q, bool cs, bool re) {
  auto r = FindInLines(lines, q, SearchOptions{cs, re});
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? *r : std::vector<FindMatch>{};
}

// Two rows pin down empty matches. For "a*" over "baaa", the empty match at 0 counts and moves the
// search on to 1, "aaa" is taken as {1, 3}, and the empty match at 4 is dropped because the
// previous match ended there. For "x*" over "ab", no match touches the end of another, so columns
// 0, 1 and 2 all count.
TEST(FindInLines, Table) {
  struct Case {
    Lines lines;
    std::string query;
    bool cs, re;
    std::vector<FindMatch> want;
  } cases[] = {
      {{"abc"}, "", false, false, {}},
      {{"abc"}, "", false, true, {}},
      {{"foo FOO fOo"}, "Foo", false, false, {{0, 0, 3}, {0, 4, 3}, {0, 8, 3}}},
      {{"foo FOO fOo"}, "Foo", true, false, {}},
      {{"foo FOO fOo"}, "foo", true, false, {{0, 0, 3}}},
      {{"aaaa"}, "aa", true, false, {{0, 0, 2}, {0, 2, 2}}},
      {{"\u00e4b"}, "b", true, false, {{0, 1, 1}}},
      {{"\u4e2d\u6587x"}, "x", true, false, {{0, 2, 1}}},
      {{"xFOO"}, "f.o", false, true, {{0, 1, 3}}},
      {{"ab"}, "x*", true, true, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}},
      {{"baaa"}, "a*", true, true, {{0, 0, 0}, {0, 1, 3}}},
      {{"", "a"}, "^", true, true, {{0, 0, 0}, {1, 0, 0}}},
      {{"a(b"}, "(", true, false, {{0, 1, 1}}},
      // Simple lower-case mapping, one character for one: columns stay put.
      {{"x\u0130y"}, "iy", false, false, {{0, 1, 2}}},
      {{"\u1e9e"}, "\u00df", false, false, {{0, 0, 1}}},
      {{"\u00df"}, "SS", false, false, {}},
      // Stray bytes are one column each, in both modes.
      {{"\xE9\xE9" "ab"}, "ab", false, false, {{0, 2, 2}}},
      {{"\xE9\xE9" "ab"}, "b", true, true, {{0, 3, 1}}},
      {{"x\u00e9y\u00e9"}, "\u00e9", true, true, {{0, 1, 1}, {0, 3, 1}}},
      {{"one", "two one"}, "one", true, false, {{0, 0, 3}, {1, 4, 3}}},
  };
  // The failure message reads lines[0], so a new case needs at least one line, even an empty one.
  for (const auto& c : cases) {
    EXPECT_EQ(Find(c.lines, c.query, c.cs, c.re), c.want) << c.query << " over " << c.lines[0];
  }
}

TEST(FindInLines, CompileErrorNamesThePatternAsCompiled) {
  Lines lines{"a(b"};
  auto r = FindInLines(lines, "(", SearchOptions{false, true});
  ASSERT_FALSE(r.ok());
  const std::string msg = r.error().message();
  EXPECT_EQ(msg.rfind("error parsing regexp: ", 0), 0u) << msg;
  EXPECT_NE(msg.find("missing closing )"), std::string::npos) << msg;
  // Ignoring case is done by putting "(?i)" before the query, and the message quotes that longer
  // pattern. The case-sensitive query below is quoted as it was typed.
  EXPECT_NE(msg.find("(?i)("), std::string::npos) << msg;
  auto cs = FindInLines(lines, "a)", SearchOptions{true, true});
  ASSERT_FALSE(cs.ok());
  EXPECT_NE(cs.error().message().find("unexpected ): `a)`"), std::string::npos) << cs.error().message();
}

// Short and long lines are searched differently; hits at either end of both.
TEST(FindInLines, HitsAtTheEndsOfShortAndLongLines) {
  // The search changes method at 256 bytes. With the five-byte needle, a pad of 250 gives a line
  // of 255 bytes and 251 gives exactly 256, one on each side of the switch. If that limit moves,
  // these pads must move with it.
  for (const size_t pad : {size_t{0}, size_t{1}, size_t{250}, size_t{251}, size_t{300}}) {
    const std::string x(pad, 'x');
    for (const bool cs : {true, false}) {
      EXPECT_EQ(Find({x + "abcde"}, "abcde", cs, false),
                (std::vector<FindMatch>{{0, static_cast<int64_t>(pad), 5}}))
          << pad;
      EXPECT_EQ(Find({"abcde" + x}, "abcde", cs, false), (std::vector<FindMatch>{{0, 0, 5}})) << pad;
      // The line ends one byte short of a full hit. With no pad the needle is even longer than the
      // line, which must give no hit and no read past the end.
      EXPECT_EQ(Find({x + "abcd"}, "abcde", cs, false), std::vector<FindMatch>{}) << pad;
      EXPECT_EQ(Find({x + "abab" + x + "ab"}, "ab", cs, false),
                (std::vector<FindMatch>{{0, static_cast<int64_t>(pad), 2},
                                        {0, static_cast<int64_t>(pad) + 2, 2},
                                        {0, 2 * static_cast<int64_t>(pad) + 4, 2}}))
          << pad;
    }
  }
}

// Ignoring case, letters fold in bulk on plain lines and one character at a time
// elsewhere; both must agree with folding every character.
TEST(FindInLines, IgnoreCaseTable) {
  struct Case {
    std::string line, query;
    std::vector<FindMatch> want;
  } cases[] = {
      {"The Quick BROWN fox JUMPS over the lazy dog ABCDEFGHIJKLMNOPQRSTUVWXYZ", "jumps", {{0, 20, 5}}},
      {"The Quick BROWN fox JUMPS over the lazy dog ABCDEFGHIJKLMNOPQRSTUVWXYZ", "xYz", {{0, 67, 3}}},
      // Upper case across the eight-byte steps of the fold.
      {"aaaaaaaBBaaaaaaaBB", "bb", {{0, 7, 2}, {0, 16, 2}}},
      // Neighbours of the letters are not letters.
      {"@@@@@@@@@@[[[[[[[[[[", "`", {}},
      {"@@@@@@@@@@[[[[[[[[[[", "{", {}},
      {"@@@@@@@@@@[[[[[[[[[[", "@[", {{0, 9, 2}}},
      {"````````{{{{{{{{\x7f\x7f", "@", {}},
      {"````````{{{{{{{{\x7f\x7f", "[", {}},
      {"ZZZZZZZZAAAAAAAA", "za", {{0, 7, 2}}},
      // Characters that lower to another byte length keep one column each.
      {"\u0130\u0130ab", "AB", {{0, 2, 2}}},
      {"\u023A\u023AAB", "\u2C65ab", {{0, 1, 3}}},
      {"x\u1E9EY\u1E9Ey", "\u00dfy", {{0, 1, 2}, {0, 3, 2}}},
      {"\u4e2d\u6587JUMPS jumps", "JUMPS", {{0, 2, 5}, {0, 8, 5}}},
      {"\351ABCDEFGHIJ", "hij", {{0, 8, 3}}},
      // A sign that lowers to an ASCII letter.
      {"\u212A k K", "k", {{0, 0, 1}, {0, 2, 1}, {0, 4, 1}}},
      {"kelvin", "\u212A", {{0, 0, 1}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Find({c.line}, c.query, false, false), c.want) << c.query << " over " << c.line;
}

// Folding each character, then comparing character by character.
std::vector<FindMatch> foldedHits(const Lines& lines, std::string_view query) {
  // Once decoded, an index into the string is already a column, so no byte offsets are involved
  // and the result is independent of the bulk folding it is compared with.
  std::u32string q = buffer::DecodeRunes(query);
  for (char32_t& r : q) r = lowerRune(r);
  std::vector<FindMatch> out;
  for (size_t l = 0; l < lines.size(); ++l) {
    std::u32string t = buffer::DecodeRunes(lines[l]);
    for (char32_t& r : t) r = lowerRune(r);
    // Stepping over a whole hit keeps hits from overlapping, as in the real search. The query must
    // hold at least one character, or `at` would never move.
    for (size_t at = 0; at + q.size() <= t.size();) {
      if (t.compare(at, q.size(), q) == 0) {
        out.push_back({static_cast<int64_t>(l), static_cast<int64_t>(at), static_cast<int64_t>(q.size())});
        at += q.size();
      } else {
        ++at;
      }
    }
  }
  return out;
}

TEST(FindInLines, IgnoreCaseAgreesWithFoldingEachCharacter) {
  // The stray byte has to stay last, because the queries below leave out the final piece by
  // position.
  const std::vector<std::string> pieces = {"a",      "A",      "Z",      "z",      "@",      "[",
                                           "`",      "{",      "\x7f",   " ",      "jUmP",   "\u0130",
                                           "i",      "\u1E9E", "\u00df", "\u023A", "\u2C65", "\u00e9",
                                           "\u00c9", "\u4e2d", "\u212A", "k",      "\xE9"};
  // A fixed seed makes a failure repeatable. The multiplication wraps at 64 bits, and pick uses
  // the high bits since the low bits of such a generator repeat after short periods.
  uint64_t seed = 12345;
  const auto pick = [&](size_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>((seed >> 33) % n);
  };
  Lines lines;
  for (int i = 0; i < 400; ++i) {
    std::string line;
    for (size_t k = pick(30); k > 0; --k) line += pieces[pick(pieces.size())];
    lines.push_back(line);
  }
  // Queries are whole characters: a stray byte alone may match inside a character.
  for (int i = 0; i < 60; ++i) {
    std::string query;
    for (size_t k = 1 + pick(3); k > 0; --k) query += pieces[pick(pieces.size() - 1)];
    EXPECT_EQ(Find(lines, query, false, false), foldedHits(lines, query)) << query;
  }
}

search::Match M(int64_t line, int64_t s, int64_t e) { return search::Match{"f", line, s, e, ""}; }

TEST(ApplyReplacements, LiteralAndOrderIndependent) {
  std::vector<std::string> lines{"foo foo", "bar"};
  std::vector<search::Match> ms{M(1, 0, 3), M(1, 4, 7)};
  std::vector<search::Match> rev{M(1, 4, 7), M(1, 0, 3)};
  // Spans are replaced from right to left: "foo foo" becomes "foo x", then "x x". Going left first
  // would shorten the line to "x foo" and leave the span 4 to 7 pointing at the wrong bytes.
  EXPECT_EQ(ApplyReplacements(lines, ms, "x"), (std::vector<std::string>{"x x", "bar"}));
  EXPECT_EQ(ApplyReplacements(lines, rev, "x"), (std::vector<std::string>{"x x", "bar"}));
  EXPECT_EQ(ApplyReplacements(lines, ms, "$1$1"), (std::vector<std::string>{"$1$1 $1$1", "bar"}));
  EXPECT_EQ(lines[0], "foo foo");  // the input stays as it was
}

TEST(ApplyReplacements, OutOfRangeIsSkippedOrCut) {
  std::vector<std::string> lines{"abc", "def"};
  // Lines count from 1, so 0 and 3 fall outside the two lines and are skipped. The end 99 is cut
  // to 3, which leaves "d_".
  std::vector<search::Match> ms{M(0, 0, 1), M(3, 0, 1), M(2, 1, 99), M(1, -5, 1)};
  // A negative offset counts from the line start instead of failing.
  EXPECT_EQ(ApplyReplacements(lines, ms, "_"), (std::vector<std::string>{"_bc", "d_"}));
}

TEST(ApplyReplacements, RegexHitsBecomeLiteralText) {
  std::vector<std::string> lines{"foo"};
  auto hits = FindInLines(lines, "(o)", SearchOptions{true, true});
  ASSERT_TRUE(hits.ok());
  std::vector<search::Match> ms;
  // Columns can serve as byte offsets here only because the line is ASCII.
  for (const auto& h : *hits) ms.push_back(M(h.Line + 1, h.Col, h.Col + h.Len));
  EXPECT_EQ(ApplyReplacements(lines, ms, "$1$1"), (std::vector<std::string>{"f$1$1$1$1"}));
}

TEST(BuildReplaceDiff, OneChangedLineIsOneHunk) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 10; ++i) lines.push_back("line " + std::to_string(i));
  EXPECT_TRUE(BuildReplaceDiff(lines, std::vector<search::Match>{}, "x").empty());
  auto hunks = BuildReplaceDiff(lines, std::vector<search::Match>{M(5, 0, 4)}, "LINE");
  ASSERT_EQ(hunks.size(), 1u);
  EXPECT_EQ(hunks[0].Header.rfind("@@", 0), 0u);
  EXPECT_EQ(hunks[0].Header.rfind("@@ -2,7 +2,7 @@", 0), 0u) << hunks[0].Header;
}

}  // namespace
}  // namespace zuv::ui

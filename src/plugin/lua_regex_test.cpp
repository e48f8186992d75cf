#include "plugin/lua_regex.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <random>

#include "plugin/lua_testutil.h"

namespace zuv::plugin {
namespace {

using testing::Case;
using testing::Eval;
using testing::ExpectCases;

// Strips Lua's "file:line: " position from a raised message.
std::string firstWord(const std::string& s) { return s.substr(0, s.find(' ')); }

TEST(LuaRegex, CompileErrorsAreMessages) {
  EXPECT_EQ(Eval("regex.compile('(a')"), R"(nil "missing ): (a")");
  EXPECT_EQ(firstWord(Eval("regex.compile('(a)\\\\1')")), "nil");
  EXPECT_NE(Eval("regex.compile('(a)\\\\1')").find("invalid escape sequence"), std::string::npos);
  EXPECT_EQ(firstWord(Eval("regex.compile('[[:foo:]]')")), "nil");
}

TEST(LuaRegex, FindCases) {
  const Case cases[] = {
      {"regex.compile('abc', {ignore_case = true}):find('xABC')", "2 4 {}"},
      {"regex.compile('abc', {ignore_case = false}):find('xABC')", "nil"},
      {"regex.compile('\\\\bfoo'):find('xfoo', 2)", "nil"},
      {"regex.compile('foo'):find('xfoo', 2)", "2 4 {}"},
      {"regex.compile('\\\\bfoo'):find('x foo', 2)", "3 5 {}"},
      {"regex.compile('^b'):find('ab', 2)", "nil"},
      {"regex.compile('(?m)^b'):find('a\\nb', 3)", "3 3 {}"},
      {"regex.compile('b'):find('ab', 2)", "2 2 {}"},
      {"regex.compile('a'):find('abcde', 0)", "1 1 {}"},
      {"regex.compile('e'):find('abcde', -1)", "5 5 {}"},
      {"regex.compile('a'):find('abcde', -1)", "nil"},
      {"regex.compile('a'):find('abcde', -100)", "1 1 {}"},
      {"regex.compile(''):find('abcde', 7)", "nil"},
      {"regex.compile('x*'):find('abcde', 6)", "6 5 {}"},
      {"regex.compile('a'):find('abcde', 6)", "nil"},
      {"regex.compile('a'):find('abcde', 0/0)", "1 1 {}"},
      {"regex.compile('(a)|(b)'):find('b')", R"(1 1 {1=false,2="b"})"},
      {"regex.compile('(a)(x?)'):find('a')", R"(1 1 {1="a",2=""})"},
      {"regex.compile('z'):find('abc')", "nil"},
      // Init inside "é" (bytes 2-3): \b starts after the character, a plain pattern
      // at the given byte.
      {"regex.compile('\\\\b.'):find('aéb', 3)", "4 4 {}"},
      {"regex.compile('.'):find('a\\195\\169b', 3)", "4 4 {}"},
      {"regex.compile('\\\\Cb'):find('a\\195\\169b', 3)", "3 4 {}"},
      {"regex.compile('\\\\Bb'):find('aéb', 4)", "nil"},
      {"regex.compile('\\\\bb'):find('\\255b', 2)", "2 2 {}"},
      {"regex.compile('\\\\Q^\\\\E'):find('a^', 2)", "2 2 {}"},
  };
  ExpectCases(cases);
}

TEST(LuaRegex, FindAllCases) {
  const Case cases[] = {
      {"regex.compile('a'):find_all('banana')",
       "{1={caps={},e=2,s=2},2={caps={},e=4,s=4},3={caps={},e=6,s=6}}"},
      {"regex.compile('a'):find_all('banana', 2)", "{1={caps={},e=2,s=2},2={caps={},e=4,s=4}}"},
      {"regex.compile('a'):find_all('banana', 0)", "{}"},
      {"regex.compile('(n)?a'):find_all('ban')", R"({1={caps={1=false},e=2,s=2}})"},
      // After an empty match the search moves one character on; an empty match right
      // where the last one ended is skipped.
      {"regex.compile('x*'):find_all('axb')",
       "{1={caps={},e=0,s=1},2={caps={},e=2,s=2},3={caps={},e=3,s=4}}"},
      {"#regex.compile(''):find_all('é')", "2"},
      {"regex.compile('\\\\ba'):find_all('aa a')", "{1={caps={},e=1,s=1},2={caps={},e=4,s=4}}"},
      {"regex.compile('^a'):find_all('aaa')", "{1={caps={},e=1,s=1}}"},
  };
  ExpectCases(cases);
}

TEST(LuaRegex, ReceiverMustBeARegex) {
  EXPECT_NE(Eval("pcall(re.find, 'abc', 'a')", "re = regex.compile('a')").find("regex expected"), std::string::npos);
  EXPECT_NE(Eval("pcall(re.find, {}, 'a')", "re = regex.compile('a')").find("regex expected"), std::string::npos);
  EXPECT_NE(Eval("pcall(re.find_all, io_like, 'a')", "re = regex.compile('a') io_like = newproxy and newproxy(true) or {}")
                .find("regex expected"),
            std::string::npos);
  EXPECT_EQ(Eval("pcall(re.find, re, 'xa')", "re = regex.compile('a')"), "true 2 2 {}");
}

// The collector's entry stays out of reach: without it an expression leaks, and with
// a Lua __gc plugin code would run inside any allocating host call.
TEST(LuaRegex, MetatableIsLocked) {
  const Case cases[] = {
      {"getmetatable(regex.compile('a'))", "false"},
      {"pcall(function() getmetatable(regex.compile('a')).__gc = nil end)", "false"},
      {"pcall(setmetatable, regex.compile('a'), {})", "false"},
      {"regex.compile('a'):find('ba')", "2 2 {}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expr).substr(0, std::string(c.want).size()), c.want) << c.expr;
}

// One pass: where every search would read to the end of the subject (each b might
// begin a b…c), each position is still taken a bounded number of times; the call's time
// limit still ends a walk that runs too long.
TEST(LuaRegex, FindAllOverARunThatNeverSettles) {
  EXPECT_EQ(Eval("#regex.compile('b(?:b*c)?'):find_all(string.rep('b', 400000))"), "400000");
  EXPECT_EQ(Eval("#regex.compile('b(?:b*c)?'):find_all(string.rep('bc', 200000))"), "200000");
  auto re = LuaRegex::Compile("b(?:b*c)?", false);
  ASSERT_TRUE(re.ok());
  int asked = 0;
  auto stopped = re->findAll(std::string(300000, 'b'), -1, [&] { return ++asked < 3; });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message(), kRanTooLong);
}

// A random pattern of RE2's syntax over a few letters, classes, assertions, groups,
// flags and repetitions, greedy and lazy.
std::string randomPattern(std::mt19937& rng, int depth) {
  auto pick = [&](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
  static const char* atoms[] = {"a",   "b",      "c",        ".",     "[ab]", "[^a]",    "\\w",   "\\W",
                                "\\s", "é",      "\\x{e9}", "\\pL", "\\n", "A",       "\\.",   "[a-c]",
                                "k",   "(?i:k)", "(?i:é)",   "\\d",  "[^\\n]", "[[:alpha:]]", "\\Q.a\\E"};
  static const char* assertions[] = {"^", "$", "\\b", "\\B", "\\A", "\\z", "(?m:^)", "(?m:$)"};
  static const char* repeats[] = {"*", "+", "?", "*?", "+?", "??", "{2}", "{1,3}", "{0,2}", "{2,}", "{0,1}?", "{3,5}?"};
  static const char* opens[] = {"(", "(?:", "(?i:", "(?U:", "(?s:", "(?m:", "("};
  std::string out;
  size_t items = 1 + pick(3);
  for (size_t i = 0; i < items; ++i) {
    std::string item;
    size_t k = pick(depth >= 3 ? 5 : 9);
    if (k < 3) {
      item = atoms[pick(std::size(atoms))];
    } else if (k < 4) {
      item = assertions[pick(std::size(assertions))];
    } else if (k < 5) {
      item = "";
    } else {
      std::string inner = randomPattern(rng, depth + 1);
      while (pick(3) == 0) inner += "|" + randomPattern(rng, depth + 1);
      item = opens[pick(std::size(opens))] + inner + ")";
    }
    if (!item.empty() && pick(3) == 0) item += repeats[pick(std::size(repeats))];
    out += item;
  }
  return out;
}

std::string randomSubject(std::mt19937& rng, size_t maxPieces) {
  static const char* pieces[] = {"a", "b", "c", "A", "\n", " ", "é", "\xff", "x", ".", "k",
                                 "K", "\xe2\x84\xaa", "1", "_", "\xe0\x80\x80", "ab"};
  std::string s;
  size_t n = std::uniform_int_distribution<size_t>(0, maxPieces)(rng);
  for (size_t i = 0; i < n; ++i) s += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(rng)];
  return s;
}

std::string show(const MatchList& all) {
  std::string out;
  for (size_t i = 0; i < all.size(); ++i) {
    out += "[";
    for (int64_t v : all[i]) out += std::to_string(v) + " ";
    out += "]";
  }
  return out;
}

// The one-pass walk finds what search after search finds, groups and all, over
// generated patterns and subjects, and over long subjects, which it records in blocks.
TEST(LuaRegex, FindAllAgreesWithSearchAfterSearch) {
  std::mt19937 rng(20240607);
  int walked = 0;
  for (int i = 0; i < 800; ++i) {
    std::string pattern = randomPattern(rng, 0);
    auto re = LuaRegex::Compile(pattern, i % 7 == 0);
    if (!re.ok()) continue;
    if (LinearFinder::Build(i % 7 == 0 ? "(?i)" + pattern : pattern, re->re->NumberOfCapturingGroups())) ++walked;
    for (int j = 0; j < 8; ++j) {
      std::string subject = randomSubject(rng, 14);
      auto want = re->findAllEach(subject, -1);
      auto got = re->findAll(subject, -1);
      ASSERT_TRUE(want.ok() && got.ok());
      ASSERT_EQ(show(*got), show(*want)) << "pattern " << pattern << " subject " << subject;
    }
  }
  EXPECT_GT(walked, 500);
}

TEST(LuaRegex, FindAllAgreesOverLongSubjects) {
  std::mt19937 rng(7);
  const char* longCases[] = {"\\b\\w+\\b", "(a|b)c*", "(?m)^.*$", "é+|[^a]", "(?:a|b)*a(?:a|b){12}", "x*"};
  // Without malformed multi-byte characters, which make the walk give up.
  std::string big;
  while (big.size() < 200000) {
    std::string piece = randomSubject(rng, 40);
    for (size_t at; (at = piece.find("\xe0\x80\x80")) != std::string::npos;) piece.erase(at, 3);
    big += piece;
  }
  for (size_t block : {size_t{0}, size_t{4099}}) {
    SetLinearBlockForTesting(block);
    for (const char* pattern : longCases) {
      auto re = LuaRegex::Compile(pattern, false);
      ASSERT_TRUE(re.ok()) << pattern;
      EXPECT_EQ(show(*re->findAll(big, -1)), show(*re->findAllEach(big, -1))) << pattern << " in blocks of " << block;
      // The walk itself answered, not the fallback.
      auto walk = LinearFinder::Build(pattern, re->re->NumberOfCapturingGroups());
      ASSERT_TRUE(walk) << pattern;
      EXPECT_EQ(walk->Begin(big, [] { return true; }), LinearFinder::Status::kOk) << pattern;
    }
  }
  SetLinearBlockForTesting(0);

  // Too many sets of live steps: the walk gives up and searching match by match
  // answers the same.
  std::string ab;
  for (int i = 0; i < 20000; ++i) ab += "ab"[rng() % 2];
  const char* many = "(?:a|b){14}a(?:a|b)*";
  auto re = LuaRegex::Compile(many, false);
  ASSERT_TRUE(re.ok());
  EXPECT_EQ(LinearFinder::Build(many, 0)->Begin(ab, [] { return true; }), LinearFinder::Status::kGaveUp);
  EXPECT_EQ(show(*re->findAll(ab, -1)), show(*re->findAllEach(ab, -1)));
}

TEST(LuaRegex, HasContextOpScansOutsideClassesAndQuotes) {
  const Case cases[] = {
      {"^a", "1"},     {"a\\b", "1"},   {"\\Ba", "1"},     {"\\Aa", "1"},   {"(?m)x|^y", "1"},
      {"a$", "0"},     {"\\z", "0"},    {"[^a]", "0"},     {"[]^]", "0"},   {"[[:^alpha:]]b", "0"},
      {"\\^", "0"},    {"\\Q^\\b\\E", "0"}, {"\\Q^", "0"}, {"[\\]^]x", "0"}, {"\\\\b", "0"},
      {"[a]^", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(hasContextOp(c.expr) ? "1" : "0", std::string(c.want)) << c.expr;
}

}  // namespace
}  // namespace zuv::plugin

#include "plugin/lua_regex.h"

#include <gtest/gtest.h>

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

// Each search may read to the end of the subject before its match is settled; a run
// of them that would keep the loop for minutes stops with the time-limit error.
TEST(LuaRegex, FindAllThatRunsTooLongStops) {
  auto got = Eval("pcall(regex.compile('b(?:b*c)?').find_all, re, string.rep('b', 400000))",
                  "re = regex.compile('b(?:b*c)?')");
  EXPECT_EQ(got, R"(false "plugin code ran too long")");
  // The same pattern where each match settles at once, over as many matches.
  EXPECT_EQ(Eval("#regex.compile('b(?:b*c)?'):find_all(string.rep('bc', 200000))"), "200000");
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

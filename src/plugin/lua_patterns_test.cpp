#include "plugin/lua_patterns.h"

#include <gtest/gtest.h>

#include <lua.hpp>
#include <random>

#include "plugin/budget.h"
#include "plugin/lua_testutil.h"
#include "plugin/sandbox.h"
#include "plugin/testing_oracle_test.h"

namespace zuv::plugin {
namespace {

using testing::CallGlobal;
using testing::Case;
using testing::Eval;
using testing::ExpectCases;
using testing::GlobalText;

// Runs one call of a string function and serialises what it gave: results with
// their types, every gmatch result in order, or the error message.
constexpr const char* kHarness = R"(
local function ser(...)
  local n = select("#", ...)
  local parts = {}
  for i = 1, n do
    local v = select(i, ...)
    parts[i] = type(v) == "string" and string.format("%q", v) or tostring(v)
  end
  return table.concat(parts, ",")
end
local repl = {
  str = "<%0|%1>",
  pct = "a%%b%",
  fn = function(a, b) if a == "a" then return nil end if b then return false end return "[" .. tostring(a) .. "]" end,
  tbl = {a = "A", b = false, ["("] = 1},
}
function run(op, s, p, x, y)
  local f = string[op]
  if op == "gmatch" or op == "gfind" then
    local ok, it = pcall(f, s, p)
    if not ok then return "error: " .. it end
    local out = {}
    for i = 1, 50 do
      local r = {pcall(it)}
      if not r[1] then out[#out + 1] = "error: " .. r[2] break end
      if r[2] == nil then break end
      out[#out + 1] = ser(unpack(r, 2, table.maxn(r)))
    end
    return table.concat(out, ";")
  end
  if op == "gsub" then x = repl[x] or x end
  local r = {pcall(f, s, p, x, y)}
  if not r[1] then return "error: " .. r[2] end
  return ser(unpack(r, 2, table.maxn(r)))
end
)";

// A state with the library's own string functions (the oracle) or ours.
struct State : testing::OracleState {
  explicit State(bool ours) : OracleState(ours, kHarness) {}

  // op is find, match, gmatch, gfind or gsub; x and y its third and fourth arguments (for
  // gsub x names a replacement of the harness), "" for none.
  std::string Run(const std::string& op, const std::string& s, const std::string& p,
                  const std::string& x = "", const std::string& y = "") {
    lua_pushstring(L, op.c_str());
    lua_pushlstring(L, s.data(), s.size());
    lua_pushlstring(L, p.data(), p.size());
    pushArg(x);
    pushArg(y);
    return OracleState::Run(5);
  }
  void pushArg(const std::string& a) {
    if (a.empty()) {
      lua_pushnil(L);
    } else if (a == "true") {
      lua_pushboolean(L, 1);
    } else if (a.find_first_not_of("-0123456789.e") == std::string::npos) {
      lua_pushnumber(L, std::stod(a));
    } else {
      lua_pushlstring(L, a.data(), a.size());
    }
  }
};

struct Row {
  std::string op, s, p, x, y;
};

// Pattern behaviour row by row, the stock library's answer being the expected one.
const Row kRows[] = {
    // Classes and their complements, sets, ranges, escapes.
    {"find", "hello world 42!", "%a+", "", ""},
    {"find", "hello world 42!", "%A+", "", ""},
    {"match", "a\tb\1c", "%c", "", ""},
    {"match", "abc123", "%d+", "", ""},
    {"match", "abc123", "%D+", "", ""},
    {"match", "ABCdef", "%l+", "", ""},
    {"match", "ABCdef", "%u+", "", ""},
    {"match", "a.b,c!", "%p", "", ""},
    {"match", "a \n\t b", "%s+", "", ""},
    {"match", "a_b1 c", "%w+", "", ""},
    {"match", "a_b1 c", "%W", "", ""},
    {"match", "0xBEEFg", "%x+", "", ""},
    {"find", std::string("a\0b", 3), "%z", "", ""},
    {"match", "x]y", "[]]", "", ""},
    {"match", "a-z", "[a%-z]+", "", ""},
    {"match", "hello-world", "[^%-]+$", "", ""},
    {"match", "09az_", "[%d_a-c]+", "", ""},
    {"match", "^x", "[%^x]+", "", ""},
    {"match", "a%b", "%%", "", ""},
    {"match", "a.b", "%.", "", ""},
    {"match", "é!", "[\128-\255]+", "", ""},
    // Anchors, repetitions, optionals.
    {"find", "aaa", "^a", "2", ""},
    {"find", "xaaa", "^a", "", ""},
    {"find", "abc", "c$", "", ""},
    {"find", "a$c", "$c", "", ""},
    {"match", "aaab", "a-b", "", ""},
    {"match", "aaab", "a*", "", ""},
    {"match", "baaa", "a*", "", ""},
    {"match", "aaab", "a+b", "", ""},
    {"match", "ab", "a?b?c?", "", ""},
    {"match", "  x  ", "^%s*(.-)%s*$", "", ""},
    {"match", "key = value", "^(%w+)%s*=%s*(%w+)$", "", ""},
    {"match", "/a/b/file.txt", "([^/]+)$", "", ""},
    {"match", "/a/b/file.txt", "^(.*)/", "", ""},
    {"match", "file.tar.gz", "%.([^.]+)$", "", ""},
    // Captures: positions, back references, nesting, limits.
    {"find", "hello", "()ll()", "", ""},
    {"match", "hello", "(h)(e)(l)", "", ""},
    {"match", "abcabc", "(abc)%1", "", ""},
    {"match", "xyzzy", "(z)%1", "", ""},
    {"match", "abab", "((a)(b))%1", "", ""},
    {"match", "aa", "()%1", "", ""},
    {"match", "aa", "(a)%2", "", ""},
    {"match", "aa", "%0", "", ""},
    {"match", "aa", "(a%1)", "", ""},
    {"match", "abc", "a(", "", ""},
    {"match", "abc", "a)", "", ""},
    {"match", "abc", "(((((((((((((((((((((((((((((((((a)))))))))))))))))))))))))))))))))", "", ""},
    {"match", "abc", "((((((((((((((((((((((((((((((((a))))))))))))))))))))))))))))))))", "", ""},
    {"match", "abc", std::string(300, '(') + "a" + std::string(300, ')'), "", ""},
    // %b and %f.
    {"match", "f(a(b)c) d", "%b()", "", ""},
    {"match", "f(a(b c", "%b()", "", ""},
    {"match", "[[x]]", "%b[]", "", ""},
    {"match", "x", "%b", "", ""},
    {"match", "x", "%bx", "", ""},
    {"gsub", "THE (quick) fox", "%f[%a]%a+", "str", ""},
    {"find", "THE (quick) fox", "%f[%a]%a+%f[%A]", "5", ""},
    {"find", "abc", "%f[%z]", "", ""},
    {"match", "abc", "%fa", "", ""},
    // Malformed patterns.
    {"find", "abc", "%", "", ""},
    {"find", "abc", "a%", "", ""},
    {"find", "abc", "[a", "", ""},
    {"find", "abc", "x[", "", ""},
    {"find", "abc", "[%", "", ""},
    {"find", "abc", "[a-", "", ""},
    {"find", "abc", "b)", "", ""},
    // find: init, plain, specials and NUL bytes.
    {"find", "abcabc", "b", "3", ""},
    {"find", "abcabc", "b", "-2", ""},
    {"find", "abcabc", "b", "-100", ""},
    {"find", "abc", "", "10", ""},
    {"find", "abc", "", "4", ""},
    {"find", "abc", "c", "1e300", ""},
    {"find", "a.c", ".", "1", "true"},
    {"find", "a+b", "+", "", ""},
    {"find", "a(b", "(", "", "true"},
    {"find", std::string("a\0.b", 4), std::string("\0.", 2), "", ""},
    {"find", std::string("a\0.b", 4), std::string("a\0.", 3), "", ""},
    {"find", "a.b", std::string(".\0", 2), "", ""},
    {"match", "abc", "b", "2.7", ""},
    {"match", "abc", "^", "", ""},
    // gmatch.
    {"gmatch", "one two  three", "%a+", "", ""},
    {"gmatch", "k1=v1, k2=v2", "(%w+)=(%w+)", "", ""},
    {"gmatch", "abc", "", "", ""},
    {"gmatch", "abc", "x*", "", ""},
    {"gmatch", "^a^a", "^a", "", ""},
    {"gmatch", "hello", "()l", "", ""},
    {"gmatch", "abc", "(", "", ""},
    {"gfind", "k1=v1, k2=v2", "(%w+)=(%w+)", "", ""},
    {"gfind", "abc", "", "", ""},
    {"gfind", "abc", "[a", "", ""},
    // Long sets, tested and run over.
    {"match", "say hello_world42 now", "[abcdefghijklmnopqrstuvwxyz_0123456789]+", "", ""},
    {"match", "say hello_world42 now", "[^abcdefghijklmnopqrstuvwxyz_0123456789]", "", ""},
    {"find", "xyz.abc", "[abcdefghijklmnopqrstuvw.]-c", "", ""},
    {"gsub", "a1b2c3", "[0123456789abcdefghij]?", "str", ""},
    {"find", "THE (quick) fox", "%f[abcdefghijklmnopqrstuvwxyz]", "", ""},
    // Plain searches of needles that repeat.
    {"find", "abaabaabaababaab", "abaabab", "", "true"},
    {"find", "aaaaaaaaab", "aaab", "", ""},
    {"find", "abcabcabd", "abcabd", "3", ""},
    {"find", "ababababab", "babab", "-4", "true"},
    {"find", "zzzz", "zz", "4", "true"},
    // gsub: string, table and function replacements; counts; %-rules.
    {"gsub", "hello world", "(%w+)", "str", ""},
    {"gsub", "hello world", "o", "pct", ""},
    {"gsub", "hello world", "", "str", ""},
    {"gsub", "abc", "%w", "str", "2"},
    {"gsub", "abc", "%w", "str", "0"},
    {"gsub", "abc", "%w", "str", "-1"},
    {"gsub", "abc", "^%w", "str", ""},
    {"gsub", "a b ( c", "%S", "tbl", ""},
    {"gsub", "a b c", "(%w)", "fn", ""},
    {"gsub", "a b c", "((%w))", "fn", ""},
    {"gsub", "abc", "(b)", "%2", ""},
    {"gsub", "abc", "b", "%1", ""},
    {"gsub", "abc", "()b", "[%1]", ""},
    {"gsub", "abc", "b", "x%", ""},
    {"gsub", "abc", "b", "12", ""},
    {"gsub", "abc", "(b", "x", ""},
    {"gsub", "abc", "(b", "%1", ""},
};

TEST(LuaPatterns, RowsAgreeWithTheLibrary) {
  State stock(false), ours(true);
  for (const auto& r : kRows) {
    std::string want = stock.Run(r.op, r.s, r.p, r.x, r.y);
    EXPECT_EQ(ours.Run(r.op, r.s, r.p, r.x, r.y), want) << r.op << " " << r.s << " " << r.p << " " << r.x;
  }
}

TEST(LuaPatterns, ArgumentErrorsAgreeWithTheLibrary) {
  State stock(false), ours(true);
  for (const char* code :
       {"string.find()", "string.find('a')", "string.find('a', {})", "string.find('a', 'a', 'x')",
        "string.gsub('a', 'a')", "string.gsub('a', 'a', true)", "string.gsub('a', 'a', 'b', 'x')",
        "string.gmatch('a')", "('a'):find({})", "string.match(1, 1)", "string.gsub(12, 2, 3)",
        "string.gsub('abc', 'b', function() return {} end)"}) {
    auto run = [&](State& st) {
      std::string src = std::string("return select(2, pcall(function() return ") + code + " end))";
      if (luaL_loadstring(st.L, src.c_str()) != 0 || lua_pcall(st.L, 0, 1, 0) != 0) return std::string("?");
      std::string r = lua_tostring(st.L, -1) ? lua_tostring(st.L, -1) : "nil";
      lua_pop(st.L, 1);
      return r;
    };
    EXPECT_EQ(run(ours), run(stock)) << code;
  }
}

// Random patterns from pattern-shaped pieces against short subjects, for every
// function. A case ours gives up on is skipped: the stock matcher would take as long.
TEST(LuaPatterns, RandomCasesAgreeWithTheLibrary) {
  const uint32_t seed = 20240611;
  std::mt19937 rng(seed);
  const char* pieces[] = {"a",      "b",  "c",  ".",  "%a", "%d", "%s", "%w", "%A", "[ab]", "[^a-c]",
                          "[%d_]",  "(",  ")",  "()", "*",  "+",  "-",  "?",  "^",  "$",    "%b()",
                          "%f[%w]", "%1", "%2", "%",  "[",  "]",  " ",  "x",  "%%", "[a-]", "%z",
                          "[(abcdefghijklmnopqrstuvwxyz0123456789]"};
  const char subjectChars[] = "abc ()_1x\n";
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const char* ops[] = {"find", "match", "gmatch", "gsub", "gfind"};
  const char* repls[] = {"str", "pct", "fn", "tbl"};
  State stock(false), ours(true);
  ours.budget->limit = 200000 * kPatternStepCost;
  int compared = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string p, s;
    for (size_t k = pick(7); k > 0; --k) p += pieces[pick(std::size(pieces))];
    for (size_t k = pick(13); k > 0; --k) s += subjectChars[pick(sizeof subjectChars - 1)];
    std::string op = ops[pick(5)];
    std::string x, y;
    if (op == "gsub") {
      x = repls[pick(4)];
      if (pick(3) == 0) y = std::to_string(static_cast<int>(pick(4)) - 1);
    } else if (op != "gmatch" && op != "gfind" && pick(3) == 0) {
      x = std::to_string(static_cast<int>(pick(30)) - 15);
    }
    std::string got = ours.Run(op, s, p, x, y);
    if (got.find(kRanTooLong) != std::string::npos) continue;
    ++compared;
    ASSERT_EQ(got, stock.Run(op, s, p, x, y)) << "seed " << seed << " case " << i << ": " << op << "(" << s
                                              << ", " << p << ", " << x << ", " << y << ")";
  }
  EXPECT_GT(compared, 99000);
}

// Plain searches (by the flag, or of a pattern without specials) of needles over a
// small alphabet, where needles repeat themselves and partial matches abound.
TEST(LuaPatterns, RandomPlainSearchesAgreeWithTheLibrary) {
  const uint32_t seed = 20240612;
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  State stock(false), ours(true);
  for (int i = 0; i < 20000; ++i) {
    // The third holds a NUL and a byte above 127.
    const std::string alphabets[] = {"ab", "abc", std::string("a\0\xff", 3)};
    const std::string& alphabet = alphabets[pick(3)];
    size_t letters = alphabet.size();
    std::string s, p;
    for (size_t k = pick(60); k > 0; --k) s += alphabet[pick(letters)];
    for (size_t k = pick(12); k > 0; --k) p += alphabet[pick(letters)];
    // Now and then a needle taken from the subject, or the subject's start repeated.
    if (!s.empty() && pick(3) == 0) {
      size_t from = pick(s.size());
      p = s.substr(from, 1 + pick(s.size() - from));
    }
    std::string init = pick(3) == 0 ? std::to_string(static_cast<int>(pick(70)) - 10) : "";
    std::string plain = pick(2) ? "true" : "";
    if (init.empty() && !plain.empty()) init = "1";
    ASSERT_EQ(ours.Run("find", s, p, init, plain), stock.Run("find", s, p, init, plain))
        << "seed " << seed << " case " << i << ": find(" << s << ", " << p << ", " << init << ", " << plain << ")";
  }
}

// Patterns that backtrack for minutes, or recurse deeper than the thread's stack,
// stop with the time-limit error; the next call of the plugin works.
TEST(LuaPatterns, HostileCallsStopAndThePluginGoesOn) {
  const char* hostile[] = {
      "string.find(string.rep('a', 30), string.rep('a?', 30) .. string.rep('a', 30))",
      "string.find(string.rep(' ', 100000) .. 'x', '(.-)%s*$')",
      "string.match(string.rep('a', 10000), string.rep('a*', 20) .. 'b')",
      "string.match(string.rep('a', 10000), string.rep('a-', 20) .. 'b')",
      // gfind is gmatch under its old name.
      "string.gfind(string.rep('a', 27), string.rep('a?', 27) .. string.rep('a', 27))()",
      "string.find(string.rep('a', 200000), string.rep('a?', 200000) .. 'b')",
      "string.gsub(string.rep('a', 40), string.rep('a?', 40) .. string.rep('a', 40), '')",
      "('x'):rep(5000):gmatch(string.rep('x-', 30) .. 'y')()",
  };
  for (const char* code : hostile) {
    auto p = std::make_shared<Plugin>();
    p->Name = "p";
    ASSERT_FALSE(p->InitFromSource("function hostile() return " + std::string(code) +
                                   " end\n"
                                   "function after() trimmed = ('  x  '):match('^%s*(.-)%s*$') end"));
    EXPECT_EQ(CallGlobal(*p, "hostile").message(), std::string("p:1: ") + kRanTooLong) << code;
    EXPECT_FALSE(CallGlobal(*p, "after"));
    EXPECT_EQ(GlobalText(*p, "trimmed"), "x");
  }
}

// Work inside one item is charged as it is done: a long set is read whole to find its
// end and at every character tested against it, and a run checks the allowance while
// it reads, as does a balanced scan. The first few took minutes charged as a few
// steps; with a sixteenth of the allowance each stops at once.
TEST(LuaPatterns, WorkInsideOneItemIsChargedAsItIsDone) {
  const char* hostile[] = {
      "string.find(('c'):rep(65536), '[' .. ('a'):rep(131072) .. 'b]')",
      "string.match(('c'):rep(65536), '[' .. ('a'):rep(131072) .. 'b]?x')",
      "string.find(('c'):rep(65536), '[' .. ('a'):rep(131072) .. 'b]*x')",
      "string.find(('c'):rep(65536), '[' .. ('a'):rep(131072) .. 'c]-x')",
      "string.find(('c'):rep(2^20), '[' .. ('a'):rep(131072) .. 'c]*x')",
      "string.gsub(('c'):rep(65536), '[^' .. ('a'):rep(131072) .. 'c]', '')",
      // A balanced scan is charged as it reads, a byte at a time.
      "string.find(string.rep('(', 100000), '%b()')",
  };
  for (const char* code : hostile) {
    auto p = std::make_shared<Plugin>();
    p->Name = "p";
    p->InstructionLimit = kCallInstructionLimit / 16;
    ASSERT_FALSE(p->InitFromSource("function hostile() return " + std::string(code) + " end"));
    EXPECT_EQ(CallGlobal(*p, "hostile").message(), std::string("p:1: ") + kRanTooLong) << code;
  }
}

// A pcall around a stopped pattern does not buy more time: the next library or host
// call of the same outermost call fails, outside the pcall, and so does the call; the
// next call runs.
TEST(LuaPatterns, TheStopHoldsForTheRestOfTheCall) {
  auto p = std::make_shared<Plugin>();
  ASSERT_FALSE(p->InitFromSource(R"(
    function both()
      local bad = string.rep('a?', 30) .. string.rep('a', 30)
      local ok, err = pcall(string.find, string.rep('a', 30), bad)
      a = err
      b = select(2, pcall(string.find, 'abc', 'b'))
    end
    function after() c = string.find('abc', 'b') end
  )"));
  EXPECT_EQ(CallGlobal(*p, "both").message(), std::string("plugin:6: ") + kRanTooLong);
  EXPECT_EQ(GlobalText(*p, "a"), kRanTooLong);
  EXPECT_EQ(GlobalText(*p, "b"), "nil");
  EXPECT_FALSE(CallGlobal(*p, "after"));
  EXPECT_EQ(GlobalText(*p, "c"), "2");
}

TEST(LuaPatterns, ExamplesAndMethodsTakeThePluginPath) {
  const Case cases[] = {
      {"('  x  '):match('^%s*(.-)%s*$')", R"("x")"},
      {"string.gsub('hello world', '(%w+)', '<%1>')", R"("<hello> <world>" 2)"},
      {"string.find == getmetatable('').__index.find", "true"},
      {"('a,b'):gsub(',', ';')", R"("a;b" 1)"},
      // Deep patterns match on the heap, not the thread's stack.
      {"string.find(string.rep('a', 200000), string.rep('a?', 200000))", "1 200000"},
      {"#('a'):rep(200000):gfind(('a?'):rep(200000))()", "200000"},
      {"string.gfind == string.gmatch", "true"},
      // Linear work is charged as such: a plain search, a balanced scan.
      {"string.find(('a'):rep(2^20), ('a'):rep(2^19) .. 'b')", "nil"},
      {"string.find(('a'):rep(2^20) .. 'b', ('a'):rep(2^19) .. 'b')", "524289 1048577"},
      {"string.find(('('):rep(8200), '%b()')", "nil"},
      // A pattern whose frames would outgrow the state's memory fails cleanly.
      {"select(2, pcall(string.find, '', ('a-'):rep(2^25 - 2^21)))", R"("not enough memory")"},
  };
  ExpectCases(cases);
}

}  // namespace
}  // namespace zuv::plugin

#include "plugin/lua_library.h"

#include <gtest/gtest.h>

#include <lua.hpp>
#include <random>
#include <string>

#include "plugin/budget.h"
#include "plugin/lua_testutil.h"
#include "plugin/testing_oracle_test.h"

namespace zuv::plugin {
namespace {

using testing::CallGlobal;
using testing::GlobalText;

// What a chunk gave: its results (pcall's first) and the table it sorted or filled (t).
const std::string kLibraryHarness = std::string(testing::kShowFunctions) + R"(
function run(code)
  local f = assert(loadstring(code))
  t = nil
  return show(pcall(f)) .. " t=" .. show(t)
end
)";

// A state with the library's own functions (the oracle) or ours.
struct LibraryState : testing::OracleState {
  explicit LibraryState(bool ours) : OracleState(ours, kLibraryHarness.c_str()) {}
  std::string Run(const std::string& code) {
    lua_pushlstring(L, code.data(), code.size());
    return OracleState::Run(1);
  }
};

TEST(LuaLibrary, RowsAgreeWithTheLibrary) {
  const char* rows[] = {
      // string.rep: counts as the library reads them, errors.
      "return string.rep('ab', 3)",
      "return string.rep('ab', 0)",
      "return string.rep('ab', -2)",
      "return string.rep('', 5)",
      "return string.rep('x', 2.9)",
      "return string.rep('x', 2^32 + 3)",
      "return string.rep('x', -2^31)",
      "return ('a\\0b'):rep(2)",
      "return (12):rep(2)",
      "return #string.rep('abc', 100000)",
      "return string.rep()",
      "return string.rep('x')",
      "return string.rep({}, 2)",
      "return string.rep('x', 'y')",
      "return string.rep('x', '3')",
      // table.insert: at the end, inside, past the end, before the start.
      "t = {1, 2, 3} table.insert(t, 4)",
      "t = {1, 2, 3} table.insert(t, 1, 0)",
      "t = {1, 2, 3} table.insert(t, 2, 'x')",
      "t = {1, 2, 3} table.insert(t, 6, 'x')",
      "t = {1, 2, 3} table.insert(t, 0, 'x')",
      "t = {1, 2, 3} table.insert(t, -2, 'x')",
      "t = {1, 2, 3} table.insert(t, 2.5, 'x')",
      "t = {1, 2, 3} table.insert(t, nil)",
      "t = {} table.insert(t, 'a')",
      "t = {1} table.insert(t)",
      "t = {1} table.insert(t, 1, 2, 3)",
      "t = {1} table.insert(t, 'x', 2)",
      "table.insert(nil, 1)",
      "table.insert('abc', 1)",
      "t = setmetatable({}, {__newindex = function() error('meta') end}) table.insert(t, 1)",
      // table.sort: orders, comparators, errors.
      "t = {3, 1, 2} table.sort(t)",
      "t = {'b', 'a', 'c', 'a'} table.sort(t)",
      "t = {3, 1, 2, 5, 4} table.sort(t, function(a, b) return a > b end)",
      "t = {} table.sort(t)",
      "t = {1} table.sort(t)",
      "t = {2, 1} table.sort(t)",
      "t = {1, 'x', 2} table.sort(t)",
      "t = {1, 2, 3} table.sort(t, 1)",
      "t = {1, 2, 3} table.sort(t, nil)",
      "table.sort(nil)",
      "t = {5, 3, 1, 4, 2} table.sort(t, function(a, b) return true end)",
      "t = {5, 3, 1, 4, 2, 6, 8, 7} table.sort(t, function(a, b) return a <= b end)",
      "t = {5, 3, 1} table.sort(t, function(a, b) error('cmp') end)",
      "t = {{}, {}} table.sort(t)",
      "local mt = {__lt = function(a, b) return a.v < b.v end} "
      "t = {} for i = 1, 9 do t[i] = setmetatable({v = (i * 7) % 9}, mt) end "
      "table.sort(t) for i = 1, 9 do t[i] = t[i].v end",
  };
  LibraryState stock(false), ours(true);
  for (const char* code : rows) EXPECT_EQ(ours.Run(code), stock.Run(code)) << code;
}

// Random arrays with repeats against orders consistent and not: the same comparisons
// in the same order give the same table, or the same error at the same point.
TEST(LuaLibrary, RandomSortsAgreeWithTheLibrary) {
  const uint32_t seed = 20240613;
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const char* orders[] = {
      "nil",
      "function(a, b) return a > b end",
      "function(a, b) return a <= b end",
      "function(a, b) return (a * 7 + b) % 3 == 0 end",
      "function(a, b) if a == 4 and b == 2 then error('at 4') end return a < b end",
  };
  LibraryState stock(false), ours(true);
  for (int i = 0; i < 2000; ++i) {
    std::string items;
    size_t n = pick(40);
    for (size_t k = 0; k < n; ++k) items += std::to_string(pick(pick(2) ? 6 : 100)) + ",";
    std::string code = "t = {" + items + "} table.sort(t, " + orders[pick(std::size(orders))] + ")";
    ASSERT_EQ(ours.Run(code), stock.Run(code)) << "seed " << seed << " case " << i << ": " << code;
  }
}

// Calls whose C work is not bounded by the memory they make: each stops with the
// time-limit error (the allowance is a sixty-fourth of a real one, so each stops at
// once), where the library's own ran 5 s (rep), 51 s (insert) or hours (sort) inside
// one call. The plugin's next call runs.
TEST(LuaLibrary, UnboundedWorkStopsAndThePluginGoesOn) {
  const char* hostile[] = {
      "table.insert({}, -2^31 + 2, 1)",
      "local t = {1, 2} table.insert(t, -2^31 + 2, 1)",
      "local s = ('a'):rep(200000) local t = {} for i = 1, 20000 do t[i] = s end table.sort(t)",
      "local t = {} for i = 1, 2^20 do t[i] = (i * 7919) % 1000003 end table.sort(t)",
      "local t = {} for i = 1, 2^20 do t[i] = i end table.sort(t, function(a, b) return a > b end)",
  };
  for (const char* code : hostile) {
    auto p = std::make_shared<Plugin>();
    p->Name = "p";
    p->InstructionLimit = kCallInstructionLimit / 64;
    ASSERT_FALSE(p->InitFromSource("function hostile() " + std::string(code) +
                                   " end\n"
                                   "function after() t = {3, 1, 2} table.sort(t) s = t[1] .. t[3] .. ('x'):rep(2) end"));
    EXPECT_NE(CallGlobal(*p, "hostile").message().find(kRanTooLong), std::string::npos) << code;
    EXPECT_FALSE(CallGlobal(*p, "after"));
    EXPECT_EQ(GlobalText(*p, "s"), "13xx");
  }
}

// What a plugin sees of ours: an empty string repeated is empty at once, a repeat past
// the state's memory fails as the library's does, methods on strings reach ours.
TEST(LuaLibrary, ExamplesTakeThePluginPath) {
  const testing::Case cases[] = {
      {"#string.rep('', 2^31 - 1)", "0"},
      {"select(2, pcall(string.rep, 'x', 2^30))", R"("not enough memory")"},
      {"select(2, pcall(string.rep, ('x'):rep(2^20), 2^20))", R"("not enough memory")"},
      {"('ab'):rep(3)", R"("ababab")"},
      {"string.rep == getmetatable('').__index.rep", "true"},
  };
  testing::ExpectCases(cases);
}

}  // namespace
}  // namespace zuv::plugin

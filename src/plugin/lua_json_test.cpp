/*
 * Runs Lua expressions through the json module and compares their printed results, then calls
 * isArray, goToLua and encodeJSON directly. Each case pairs an expression with its expected text,
 * where a failed call reads as nil and its message. Some expressions use globals that a setup
 * chunk defines first, and those tests compare only as much of the result as the case spells out.
 */
#include "plugin/lua_json.h"

#include <gtest/gtest.h>

#include "plugin/lua_testutil.h"

namespace zuv::plugin {
namespace {

using testing::Case;
using testing::Eval;
using testing::ExpectCases;

TEST(LuaJSON, EncodeAndDecodeCases) {
  // Once element 1 makes a table a list, its string keys are dropped; {[5] = 'a'} is a list too,
  // having length 0 and no string key. Nil gaps close up, but a function in a list keeps its place
  // as null. A decoded null is a single nil, which select('#') tells from a failure's nil and
  // message. A NUL byte is an error at its own column, not the end of the text.
  const Case cases[] = {
      {"json.encode({})", R"("[]")"},
      {"json.encode({x = 1})", R"("{\"x\":1}")"},
      {"json.encode({1, 2, x = 3})", R"("[1,2]")"},
      {"json.encode({[5] = 'a'})", R"("[\"a\"]")"},
      {"json.encode({[true] = 1, x = 2})", R"("{\"x\":2}")"},
      {"json.encode({b = 1, a = 2})", R"("{\"a\":2,\"b\":1}")"},
      {"json.encode({1, nil, 3})", R"("[1,3]")"},
      {"json.encode(function() end)", R"("null")"},
      {"json.encode({f = function() end, 1})", R"("[1]")"},
      {"json.encode({g = function() end})", R"("{\"g\":null}")"},
      {"json.encode({function() end, 2})", R"("[null,2]")"},
      {"json.encode(3)", R"("3")"},
      {"json.encode(-0)", R"("0")"},
      {"json.encode(3.5)", R"("3.5")"},
      {"json.encode(1e20)", R"("100000000000000000000")"},
      {"json.encode(1e21)", R"("1e+21")"},
      {"json.encode(1e-7)", R"("1e-7")"},
      {"json.encode(1e-6)", R"("0.000001")"},
      {"json.encode(-1.5e300)", R"("-1.5e+300")"},
      {"json.encode(2^63)", R"("9223372036854775808")"},
      {"json.encode(0.1)", R"("0.1")"},
      {"json.encode(0/0)", R"(nil "json: unsupported value: NaN")"},
      {"json.encode(1/0)", R"(nil "json: unsupported value: +Inf")"},
      {"json.encode('<a&b>')", R"("\"\\u003ca\\u0026b\\u003e\"")"},
      {"json.encode('\\226\\128\\168\\n\\1\"\\\\')", R"("\"\\u2028\\n\\u0001\\\"\\\\\"")"},
      {"json.encode('\\255')", R"("\"\\ufffd\"")"},
      {"json.encode('é')", R"("\"é\"")"},
      {"#json.decode('[1,null,3]'), json.decode('[1,null,3]')[2]", "2 3"},
      {"json.decode('{\"a\":null}')", "{}"},
      {"json.decode('12345678901234567890') == 12345678901234567890", "true"},
      {"json.decode('{\"a\":[true,\"x\",1.5]}')", R"({a={1=true,2="x",3=1.5}})"},
      {"json.decode('null')", "nil"},
      {"select('#', json.decode('null'))", "1"},
      {"json.decode('\"\\255\"')", "\"\xEF\xBF\xBD\""},
      {"json.decode('{} x') == nil, type(select(2, json.decode('{} x')))", R"(true "string")"},
      {"json.decode('') == nil", "true"},
      {"json.decode('123\\0junk')", R"(nil "parse error at line 1, column 4: a NUL byte is not valid JSON")"},
      {"json.decode('{\"a\":1}\\0')", R"(nil "parse error at line 1, column 8: a NUL byte is not valid JSON")"},
      {"(pcall(json.decode))", "false"},
      {"require('zuv.json') == require('zuv.json')", "true"},
  };
  ExpectCases(cases);
}

// Tables that contain themselves, or nest past the cap, fail in both directions
// with a message instead of recursing without end.
TEST(LuaJSON, SelfAndDeepNestingFail) {
  // The cap is inclusive: 512 levels pass and 513 fail, both ways. The 100000 brackets are never
  // closed, yet the depth error must win. shared holds one table twice side by side, which is no
  // cycle.
  const Case cases[] = {
      {"json.encode(t)", R"(nil "table contains itself")"},
      {"json.encode({a = {b = t}})", R"(nil "table contains itself")"},
      {"json.encode(deep(512))", R"("[[[)"},
      {"json.encode(deep(513))", R"(nil "value nested deeper than 512 levels")"},
      {"json.decode(string.rep('[', 512) .. string.rep(']', 512)) ~= nil", "true"},
      {"json.decode(string.rep('[', 513) .. string.rep(']', 513))", R"(nil "JSON nested deeper than 512 levels")"},
      {"json.decode(string.rep('[', 100000))", R"(nil "JSON nested deeper than 512 levels")"},
      {"json.encode(shared)", R"("[[1],[1]]")"},
  };
  const char* setup = R"(
    t = {1, 2}; t[3] = t; t[4] = t; t.x = t
    function deep(n) local v = {} for i = 2, n do v = {v} end return v end
    local s = {1}; shared = {s, s}
  )";
  for (const auto& c : cases) {
    auto got = Eval(c.expr, setup);
    EXPECT_EQ(got.substr(0, std::string(c.want).size()), c.want) << c.expr;
  }
}

// A subtable held twice is written twice: a few tables can stand for more text than
// memory holds. The conversion stops once the text passes its budget, or once it has
// walked its budget of entries (kept or skipped).
TEST(LuaJSON, RepeatedSubtablesAreBounded) {
  // An empty leaf is 2 bytes and each doubling gives twice the text plus 3, so n doublings make 5
  // * 2^n - 3 bytes: 5117 for 10. With a 100000-byte leaf, 672 copies already pass the byte
  // budget. wide is a list, so its 20000 string keys write nothing but still count, and 256 copies
  // come to about 5 million entries.
  const Case cases[] = {
      {"json.encode(doubled(40))", R"(nil "value too large: more than 1048576 table entries")"},
      {"json.encode(doubled(40, string.rep('x', 100000)))",
       R"(nil "value too large: more than 67108864 bytes of JSON")"},
      {"json.encode(doubled(8, wide))", R"(nil "value too large: more than 1048576 table entries")"},
      {"#json.encode(doubled(10))", "5117"},
      {"json.encode(doubled(2, {a = 1}))", R"("[[{\"a\":1},{\"a\":1}],[{\"a\":1},{\"a\":1}]]")"},
  };
  const char* setup = R"(
    function doubled(n, leaf) local t = leaf or {} for i = 1, n do t = {t, t} end return t end
    wide = {1} for i = 1, 20000 do wide["k" .. i] = i end
  )";
  for (const auto& c : cases) {
    // A million entries take seconds of the sanitizer build: the time limit is not
    // what stops these.
    auto p = std::make_shared<Plugin>();
    p->CallTimeLimit = std::chrono::minutes(10);
    p->CallWallLimit = std::chrono::minutes(10);
    auto got = testing::EvalIn(*p, setup, c.expr);
    EXPECT_EQ(got.substr(0, std::string(c.want).size()), c.want) << c.expr;
  }
}

TEST(LuaJSON, DecodeRefusesDeepPlainDataForLua) {
  nlohmann::json v = nlohmann::json::array();
  nlohmann::json* cur = &v;
  for (int i = 0; i < 600; ++i) {
    cur->push_back(nlohmann::json::array());
    // cur points into its parent's storage and stays valid because each array gets one element and
    // never grows again.
    cur = &cur->back();
  }
  auto p = std::make_shared<Plugin>();
  ASSERT_FALSE(p->InitFromSource(""));
  lua_State* L = p->State();
  // The height before the call shows that a failure deep inside leaves no half-built tables on the
  // stack.
  int top = lua_gettop(L);
  auto err = goToLua(L, v);
  EXPECT_EQ(err.message(), "value nested deeper than 512 levels");
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_FALSE(encodeJSON(v).ok());
}

TEST(LuaJSON, IsArrayFollowsLengthAndKeys) {
  // {[2] = 1} and {[1.5] = 1} have length 0 and no string key, so they are lists; {nil, 2} has
  // length 2 but nothing at 1, so it is not.
  const Case cases[] = {
      {"{}", "true"},       {"{1, 2}", "true"},       {"{x = 1}", "false"},
      {"{[2] = 1}", "true"}, {"{nil, 2}", "false"}, {"{[1.5] = 1}", "true"},
  };
  auto p = std::make_shared<Plugin>();
  ASSERT_FALSE(p->InitFromSource(""));
  lua_State* L = p->State();
  for (const auto& c : cases) {
    std::string src = std::string("return ") + c.expr;
    ASSERT_EQ(luaL_dostring(L, src.c_str()), 0);
    EXPECT_EQ(isArray(L, -1) ? "true" : "false", std::string(c.want)) << c.expr;
    lua_pop(L, 1);
  }
}

}  // namespace
}  // namespace zuv::plugin

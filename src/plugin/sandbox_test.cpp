/*
 * Runs small Lua chunks in sandboxed states and compares what comes back with the expected text.
 * Each test makes its own state with NewSandbox, so globals and preloaded modules set in one do
 * not leak into another. Chunks go through run, which turns a result or an error into an Outcome,
 * and ok adds the expectation that no error was raised. The restricted require is in place only
 * after installRestrictedRequire, and the date test changes the process time zone for a while.
 */
#include "plugin/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <lua.hpp>

namespace zuv::plugin {
namespace {

struct Outcome {
  bool ok;
  std::string text;  // the error, or the first result converted with tostring
};

// Runs code through the C API (the state's own loaders are gone).
Outcome run(lua_State* L, const std::string& code) {
  int top = lua_gettop(L);
  Outcome r{true, ""};
  // A failed load and a failed call both leave the message on top of the stack, so one branch
  // reads either. Asking for one result drops extra ones and turns none into nil.
  if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
    r = {false, lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"};
  } else {
    // lua_tostring gives null for nil, booleans and tables; Lua's own tostring is what makes a
    // missing global read as "nil".
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    r.text = lua_tostring(L, -1);
  }
  lua_settop(L, top);
  return r;
}

std::string ok(lua_State* L, const std::string& code) {
  Outcome r = run(L, code);
  EXPECT_TRUE(r.ok) << code << ": " << r.text;
  return r.text;
}

TEST(Sandbox, DangerousGlobalsAreGone) {
  auto L = NewSandbox();
  for (const char* g : {"print", "load", "loadstring", "dofile", "loadfile", "getfenv", "setfenv", "rawget",
                        "newproxy", "rawset", "io", "debug", "package.loadlib"}) {
    EXPECT_EQ(ok(L.get(), std::string("return ") + g), "nil") << g;
  }
  for (const char* g : {"os.execute", "os.getenv", "os.remove", "os.exit"}) {
    EXPECT_EQ(ok(L.get(), std::string("return ") + g), "nil") << g;
  }
  EXPECT_EQ(ok(L.get(), "return #package.loaders"), "1");
}

TEST(Sandbox, HarmlessLibrariesWork) {
  auto L = NewSandbox();
  EXPECT_EQ(ok(L.get(), "return pcall(error, 'x') == false"), "true");
  EXPECT_EQ(ok(L.get(), "local t = setmetatable({}, {__index = function() return 7 end}) return t.a"), "7");
  EXPECT_EQ(ok(L.get(), "return string.format('%d-%s', 3, 'x')"), "3-x");
  EXPECT_EQ(ok(L.get(), "return table.concat({1, 2}, ',') .. math.floor(2.5)"), "1,22");
  EXPECT_EQ(ok(L.get(), "local co = coroutine.wrap(function() coroutine.yield(5) end) return co()"), "5");
}

TEST(Sandbox, RequireIsRestricted) {
  auto L = NewSandbox();
  installRestrictedRequire(L.get());
  // zuvx begins like an allowed name, so a match by prefix would let it through.
  for (const char* name : {"io", "os", "debug", "socket", "zuvx"}) {
    Outcome r = run(L.get(), std::string("return require('") + name + "')");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.text.find(std::string("module \"") + name + "\" is not available"), std::string::npos) << r.text;
  }
  // A preloaded name outside the allowed set is refused all the same.
  ok(L.get(), "package.preload.evil = function() return 1 end");
  EXPECT_NE(run(L.get(), "return require('evil')").text.find("module \"evil\" is not available"), std::string::npos);
  // An allowed name nobody registered fails inside the library's require.
  Outcome r = run(L.get(), "return require('zuv.json')");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.text.find("module 'zuv.json' not found"), std::string::npos) << r.text;
  ok(L.get(), "package.preload['zuv.text'] = function() return 'T' end");
  EXPECT_EQ(ok(L.get(), "return require('zuv.text')"), "T");
  EXPECT_FALSE(run(L.get(), "return require({})").ok);
}

TEST(Sandbox, DumpedBytecodeCannotRun) {
  auto L = NewSandbox();
  installRestrictedRequire(L.get());
  // Every loader a plugin can reach: the removed globals, require and its searchers.
  std::string code = R"(
    local b = string.dump(function() return 1 end)
    for _, f in ipairs({load, loadstring, dofile, loadfile}) do error('loader reachable') end
    package.preload.x = nil
    local ok = pcall(require, b)
    if ok then error('require ran bytecode') end
    local ok2 = pcall(package.loaders[1], b)
    return type(package.loaders[1](b))
  )";
  // The remaining searcher takes the dumped function as a mere module name and answers with its
  // not-found text; "function" would mean it had found something to run.
  EXPECT_EQ(ok(L.get(), code), "string");
}

TEST(Sandbox, OsTimeAndClock) {
  auto L = NewSandbox();
  auto before = osTime();
  auto got = std::strtoll(ok(L.get(), "return os.time({})").c_str(), nullptr, 10);
  EXPECT_GE(got, before);
  EXPECT_LE(got, osTime());
  EXPECT_EQ(ok(L.get(), "return type(os.clock()) == 'number' and os.clock() >= 0"), "true");
}

TEST(Sandbox, DateDirectivesMatchStrftime) {
  // A fixed zone makes the expected texts independent of the machine: 1136214245 is 15:04:05 UTC,
  // which is 08:04:05 seven hours behind. Time 0 falls on 31 December 1969 there.
  setenv("TZ", "America/Denver", 1);
  tzset();
  // A Tuesday afternoon and a morning on a one-digit day.
  for (std::time_t t : {std::time_t{1715279045}, std::time_t{1136214245}, std::time_t{0}}) {
    struct tm tm {};
    localtime_r(&t, &tm);
    for (const char* d : {"%Y", "%m", "%d", "%H", "%M", "%S", "%c", "%A", "%a", "%B", "%b", "%p", "%I", "%Z", "%%"}) {
      char want[128];
      std::strftime(want, sizeof want, d, &tm);
      EXPECT_EQ(osDateAt(d, t), want) << d << " at " << t;
    }
  }
  std::time_t t = 1136214245;  // Mon Jan  2 08:04:05 2006 in Denver
  EXPECT_EQ(osDateAt("%c", t), "Mon Jan  2 08:04:05 2006");
  EXPECT_EQ(osDateAt("%Y-%m-%d %H:%M:%S", t), "2006-01-02 08:04:05");
  EXPECT_EQ(osDateAt("%%Y", t), "%Y");
  // Directives outside the supported set stay as written, %j included although strftime knows it,
  // and so does a lone % at the end.
  EXPECT_EQ(osDateAt("%j %q *t ! 100%", t), "%j %q *t ! 100%");
  unsetenv("TZ");
  tzset();
  auto L = NewSandbox();
  EXPECT_EQ(ok(L.get(), "return #os.date()"), "24");
}

TEST(Sandbox, CryptoRandom) {
  auto L = NewSandbox();
  std::string hex = ok(L.get(), "return crypto.random_bytes(16)");
  EXPECT_EQ(hex.size(), 32u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(ok(L.get(), "return #crypto.random_bytes(1)"), "2");
  // NaN from 0/0 compares false with both bounds, so a test for below 1 or above 1024 would miss
  // it, and 1e300 fits no integer type.
  for (const char* n : {"0", "1025", "1e300", "-1e300", "0/0"}) {
    Outcome r = run(L.get(), std::string("return crypto.random_bytes(") + n + ")");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.text.find("byte count must be between 1 and 1024"), std::string::npos) << r.text;
  }
  EXPECT_FALSE(run(L.get(), "return crypto.random_bytes('x')").ok);
  for (int i = 0; i < 20; ++i) {
    std::string u = ok(L.get(), "return crypto.uuid()");
    ASSERT_EQ(u.size(), 36u);
    EXPECT_EQ(u[14], '4') << u;
    // The variant fixes the top two bits of this digit as 10, which leaves 8, 9, a or b. A random
    // digit would pass one time in four, so a single UUID proves little.
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    EXPECT_EQ(u[8], '-');
    EXPECT_EQ(u[23], '-');
  }
}

TEST(Sandbox, Base64) {
  auto L = NewSandbox();
  EXPECT_EQ(ok(L.get(), "return crypto.base64_encode('hello')"), "aGVsbG8=");
  EXPECT_EQ(ok(L.get(), "return crypto.base64_encode('')"), "");
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"aGVsbG8=", "hello"},     {"aGk=", "hi"}, {"aGk", "hi"},  {"  aGVsbG8=\n", "hello"},
      {"aGVs\nbG8=", "hello"},   {"", ""},       {"QUJD", "ABC"},
  };
  for (const auto& c : cases) {
    // Long brackets let the input hold a raw line break, which a quoted Lua string could not.
    EXPECT_EQ(ok(L.get(), std::string("return crypto.base64_decode([==[") + c.in + "]==])"), c.want) << c.in;
  }
  // Offsets count from 0. "QQ=" fails at 3, its end, where the second = is due, and a lone "Q" at
  // 0, since six bits make no byte.
  struct Bad {
    const char* in;
    const char* err;
  } bad[] = {
      {"QQ=", "illegal base64 data at input byte 3"},
      {"Q", "illegal base64 data at input byte 0"},
      {"a!bc", "illegal base64 data at input byte 1"},
      {"aGk=x", "illegal base64 data at input byte 4"},
  };
  for (const auto& b : bad) {
    // Bad input gives nil and a message instead of raising, so the chunk still succeeds and both
    // values are joined for the comparison.
    std::string code = std::string("local v, e = crypto.base64_decode('") + b.in + "') return tostring(v) .. '|' .. e";
    EXPECT_EQ(ok(L.get(), code), std::string("nil|") + b.err) << b.in;
  }
}

}  // namespace
}  // namespace zuv::plugin

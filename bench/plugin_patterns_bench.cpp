// Lua patterns as plugins use them, over a 1 MB text: our matcher (explicit stack, step
// budget) against the library's own functions, the anchor. The last benchmark is the
// time a runaway pattern takes to stop with the default allowance.
#include <benchmark/benchmark.h>

#include <cstring>
#include <lua.hpp>
#include <string>

#include "plugin/budget.h"
#include "plugin/lua_patterns.h"

namespace {

using zuv::plugin::CallBudget;

// What each benchmark runs over the global `text`.
const char* const kJobs[] = {
    "for l in text:gmatch('[^\\n]+') do local t = l:match('^%s*(.-)%s*$') end",  // trim every line
    "local _, n = text:gsub('%s+', ' ')",                                        // split on %s+
    "for w in text:gmatch('%w+') do end",                                        // words
    "for k, v in text:gmatch('(%w+)%s*=%s*(%w+)') do end",                       // key=value
    "for l in text:gmatch('[^\\n]+') do local b = l:match('([^/]+)$') end",      // path basename
    "for l in text:gmatch('[^\\n]+') do local e = l:match('%.(%w+)$') end",      // extension
    "for d in text:gmatch('%d+') do end",                                        // numbers
    "local _, n = text:gsub('\\n', '\\n')",                                      // count lines
    "local s = text:gsub('(%w+)', '<%1>')",                                      // wrap words
    "local i = text:find('needle', 1, true) or text:find('no such word')",       // find
};

std::string makeText() {
  std::string t;
  for (int i = 0; t.size() < (1 << 20); ++i) {
    t += "  key_" + std::to_string(i) + " = value" + std::to_string(i * 7) + "   /usr/lib/zuv/file" +
         std::to_string(i % 97) + ".txt  some words here\n";
  }
  return t;
}

struct State {
  lua_State* L = luaL_newstate();
  CallBudget* budget = nullptr;
  explicit State(bool ours) {
    for (lua_CFunction open : {luaopen_base, luaopen_string}) {
      lua_pushcfunction(L, open);
      lua_call(L, 0, 0);
    }
    if (ours) {
      budget = zuv::plugin::newStateBudget(L);
      lua_getglobal(L, "string");
      zuv::plugin::installPatternFunctions(L, -1, budget);
      lua_pop(L, 1);
    }
    std::string text = makeText();
    lua_pushlstring(L, text.data(), text.size());
    lua_setglobal(L, "text");
  }
  ~State() { lua_close(L); }
};

void run(benchmark::State& state, bool ours) {
  State st(ours);
  const char* job = kJobs[state.range(0)];
  if (luaL_loadbuffer(st.L, job, std::strlen(job), "=job") != 0) {
    state.SkipWithError("job does not compile");
    return;
  }
  for (auto _ : state) {
    if (st.budget) st.budget->Restart();
    lua_pushvalue(st.L, -1);
    if (lua_pcall(st.L, 0, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(st.L, -1));
      return;
    }
  }
  // The share of a call's allowance the job takes.
  if (st.budget) state.counters["allowance"] = static_cast<double>(st.budget->used) / st.budget->limit;
  state.SetLabel(job);
}

void BM_PatternsStock(benchmark::State& state) { run(state, false); }
void BM_PatternsOurs(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_PatternsStock)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternsOurs)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

// From the call to the time-limit error, with the default allowance.
void BM_PatternsRunawayStops(benchmark::State& state) {
  State st(true);
  const char* job =
      "return pcall(string.find, string.rep('a', 30), string.rep('a?', 30) .. string.rep('a', 30))";
  luaL_loadbuffer(st.L, job, std::strlen(job), "=job");
  for (auto _ : state) {
    st.budget->Restart();
    lua_pushvalue(st.L, -1);
    lua_call(st.L, 0, 2);
    if (lua_toboolean(st.L, -2)) state.SkipWithError("the runaway pattern finished");
    lua_pop(st.L, 2);
  }
}
BENCHMARK(BM_PatternsRunawayStops)->Unit(benchmark::kMillisecond);

}  // namespace

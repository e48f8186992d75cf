// zuv.json on a table whose encoding is near the 1 MiB storage limit: every storage
// change encodes the whole store on the UI loop. bench/plugin_json_bench.lua runs
// lua-cjson on the same table (bench/plugin_json_data.lua) for comparison.
#include <benchmark/benchmark.h>

#include <fstream>
#include <lua.hpp>
#include <sstream>

#include "plugin/plugin.h"

namespace {

std::shared_ptr<zuv::plugin::Plugin> loadPlugin() {
  std::ifstream in(std::string(ZUV_SOURCE_DIR) + "/bench/plugin_json_data.lua");
  std::stringstream data;
  data << in.rdbuf();
  auto p = std::make_shared<zuv::plugin::Plugin>();
  p->Name = "bench";
  std::string src = "local function build()\n" + data.str() +
                    "\nend\njson = require('zuv.json')\ndata = build()\ntext = json.encode(data)\n";
  if (p->InitFromSource(src)) return nullptr;
  return p;
}

void run(benchmark::State& state, const char* call) {
  auto p = loadPlugin();
  if (!p) {
    state.SkipWithError("plugin failed to load");
    return;
  }
  lua_State* L = p->State();
  lua_getglobal(L, "text");
  state.counters["bytes"] = static_cast<double>(lua_objlen(L, -1));
  lua_pop(L, 1);
  std::string chunk = std::string("return ") + call;
  luaL_loadstring(L, chunk.c_str());
  int fn = lua_gettop(L);
  for (auto _ : state) {
    lua_pushvalue(L, fn);
    if (lua_pcall(L, 0, 1, 0) != 0 || lua_isnil(L, -1)) {
      state.SkipWithError("call failed");
      break;
    }
    lua_pop(L, 1);
  }
}

void BM_ZuvJSONEncode(benchmark::State& state) { run(state, "json.encode(data)"); }
void BM_ZuvJSONDecode(benchmark::State& state) { run(state, "json.decode(text)"); }
BENCHMARK(BM_ZuvJSONEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZuvJSONDecode)->Unit(benchmark::kMillisecond);

}  // namespace

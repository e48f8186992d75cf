// zuv.storage on a nearly full store (900 KB of its 1 MiB): one plugin call setting
// 1,000 values of 100 bytes each, and one call setting a single value. A set costs what
// its value costs; the file is replaced once, when the call returns to the host.
#include <benchmark/benchmark.h>

#include <lua.hpp>
#include <string>

#include "base/tempdir.h"
#include "plugin/plugin.h"

namespace {

struct NearlyFull {
  zuv::base::TempDir dir{"zuv-storage-bench"};
  std::shared_ptr<zuv::plugin::Plugin> p = std::make_shared<zuv::plugin::Plugin>();
  std::shared_ptr<zuv::plugin::LuaRef> run;
  zuv::base::Error err;

  explicit NearlyFull(const std::string& body) {
    p->Name = "bench";
    p->StorageDir = dir.Join("state");
    p->Granted.Storage = true;
    err = p->InitFromSource(R"(
      local storage = require("zuv.storage")
      local filler = string.rep("f", 9000)
      for i = 1, 100 do storage.set("fill" .. i, filler) end
      local value = string.rep("v", 100)
      function run() )" + body + " end");
    if (err) return;
    lua_getglobal(p->State(), "run");
    run = zuv::plugin::LuaRef::Pop(p->StateOwner());
  }
};

void setCalls(benchmark::State& state, const std::string& body) {
  NearlyFull s(body);
  for (auto _ : state) {
    if (!s.err) s.err = s.p->CallLuaFunc(s.run);
    if (s.err) {
      state.SkipWithError(s.err.message().c_str());
      break;
    }
  }
}

void BM_StorageSet1000InOneCall(benchmark::State& state) {
  setCalls(state, "for i = 1, 1000 do storage.set('k' .. i, value) end");
}
BENCHMARK(BM_StorageSet1000InOneCall)->Unit(benchmark::kMillisecond);

void BM_StorageSetOnceInACall(benchmark::State& state) { setCalls(state, "storage.set('k', value)"); }
BENCHMARK(BM_StorageSetOnceInACall)->Unit(benchmark::kMillisecond);

}  // namespace

// Start-up cost per approved plugin: a fresh sandbox, the modules registered and an
// entry file that requires "zuv" and sets a timer.
#include <benchmark/benchmark.h>

#include <fstream>

#include "base/tempdir.h"
#include "plugin/plugin.h"

namespace {

void BM_PluginInit(benchmark::State& state) {
  zuv::base::TempDir dir("zuv-plugin-bench");
  std::ofstream(dir.path() + "/main.lua") << "local zuv = require('zuv')\n"
                                             "zuv.set_timeout(60000, function() end)\n";
  for (auto _ : state) {
    auto p = std::make_shared<zuv::plugin::Plugin>();
    p->Name = "bench";
    p->Dir = dir.path();
    p->Manifest.Entry = "main.lua";
    if (auto err = p->Init()) {
      state.SkipWithError(err.message().c_str());
      break;
    }
    p->Destroy();
  }
}
BENCHMARK(BM_PluginInit);

}  // namespace

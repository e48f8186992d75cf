// The watcher's share of every redraw: the window hands it its open files and expanded
// folders each time, almost always unchanged. Sync of 200 files plus SyncDirs of 1,000
// folders, all already watched.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/tempdir.h"
#include "watcher/watcher.h"

namespace {

void BM_SyncUnchanged(benchmark::State& state) {
  zuv::base::TempDir tmp("zuv-watcher-bench");
  std::vector<std::string> files, dirs;
  for (int i = 0; i < 1000; ++i) {
    const std::string dir = tmp.Join(fmt::format("d{}", i));
    std::filesystem::create_directories(dir);
    dirs.push_back(dir);
    if (i % 5 == 0) files.push_back(tmp.WriteFile(fmt::format("d{}/f.txt", i), ""));
  }
  auto w = zuv::watcher::New(nullptr, nullptr);
  if (!w) {
    state.SkipWithError(w.error().message().c_str());
    return;
  }
  (*w)->Sync(files);
  (*w)->SyncDirs(dirs);
  if ((*w)->KernelWatches() != 1000) state.SkipWithError("not every folder is watched");
  for (auto _ : state) {
    (*w)->Sync(files);
    (*w)->SyncDirs(dirs);
  }
  state.counters["watches"] = static_cast<double>((*w)->KernelWatches());
}
BENCHMARK(BM_SyncUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

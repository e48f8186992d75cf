// What the look for repositories put together by a plugin's git run adds to a writing
// run on a large work tree (4096 folders, 65536 files), beside git's own no-op hard
// reset of the same tree, the cheapest writing run there is.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/plugins/git_grants.h"
#include "base/exec.h"
#include "base/tempdir.h"

namespace {

struct bigTree {
  zuv::base::TempDir dir{"zuv-bench-plant"};
  std::string root = dir.Join("r");

  bigTree() {
    for (int a = 0; a < 64; ++a)
      for (int b = 0; b < 64; ++b) {
        std::string d = root + "/d" + std::to_string(a) + "/e" + std::to_string(b);
        std::filesystem::create_directories(d);
        for (int f = 0; f < 16; ++f) std::ofstream(d + "/f" + std::to_string(f) + ".c") << "int x;\n";
      }
    git({"init", "-q"});
    git({"add", "-A"});
    git({"-c", "user.name=b", "-c", "user.email=b@b", "commit", "-q", "-m", "big"});
  }
  void git(std::vector<std::string> args) const {
    zuv::base::Command c;
    c.Program = "git";
    c.Args = {"-C", root};
    c.Args.insert(c.Args.end(), args.begin(), args.end());
    c.Mode = zuv::base::Capture::Combined;
    if (auto r = zuv::base::Run(c); r.Err) std::fprintf(stderr, "git: %s\n", r.Output.c_str());
  }
};

bigTree& tree() {
  static bigTree t;  // its folder goes at exit
  return t;
}

void BM_PlantedRepositoryCheck(benchmark::State& state) {
  bigTree& t = tree();
  for (auto _ : state) {
    auto watch = zuv::app::WatchForPlantedRepositories({t.root});
    benchmark::DoNotOptimize(zuv::app::UndoPlantedRepositories(watch));
  }
}
BENCHMARK(BM_PlantedRepositoryCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GitResetHardNoop(benchmark::State& state) {
  bigTree& t = tree();
  for (auto _ : state) t.git({"reset", "-q", "--hard"});
}
BENCHMARK(BM_GitResetHardNoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

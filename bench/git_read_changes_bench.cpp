// Reading both sides and the patch of 200 modified files (500 lines, three edits each):
// one change at a time against the batched read, with "git diff HEAD" as the anchor.
#include <benchmark/benchmark.h>

#include <memory>

#include "git/repository.h"
#include "git/test_repo.h"
#include "scm_files.h"

namespace {

using zuv::git::testing::Repo;

Repo& Tree() {
  static std::unique_ptr<Repo> repo = [] {
    auto r = std::make_unique<Repo>();
    zuv::bench::writeScmFiles(*r, false);
    r->Commit("files");
    zuv::bench::writeScmFiles(*r, true);
    return r;
  }();
  return *repo;
}

void BM_GitDiffHead(benchmark::State& state) {
  Repo& repo = Tree();
  for (auto _ : state) benchmark::DoNotOptimize(repo.Git({"diff", "HEAD"}));
}
BENCHMARK(BM_GitDiffHead)->Unit(benchmark::kMillisecond);

// Arg 0: ReadChange for each change; arg 1: ReadChanges for all.
void BM_ReadChanges(benchmark::State& state) {
  Repo& repo = Tree();
  zuv::git::Repository r(repo.root);
  const auto bg = zuv::base::Context::Background();
  auto changes = r.Changes(bg);
  if (!changes.ok()) {
    state.SkipWithError(changes.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    if (state.range(0) == 0) {
      for (const auto& c : *changes) benchmark::DoNotOptimize(r.ReadChange(bg, c));
    } else {
      benchmark::DoNotOptimize(r.ReadChanges(bg, *changes));
    }
  }
  state.SetLabel(state.range(0) == 0 ? "one by one" : "batched");
}
BENCHMARK(BM_ReadChanges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

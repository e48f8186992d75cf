// Reading both sides and the patch of 200 modified files (500 lines, three edits each):
// one change at a time against the batched read, with "git diff HEAD" as the anchor.
#include <benchmark/benchmark.h>

#include "git/repository.h"
#include "git/test_repo.h"
#include "scm_files.h"

namespace {

using zuv::git::testing::Repo;

void BM_GitDiffHead(benchmark::State& state) {
  Repo& repo = zuv::bench::scmEditedTree();
  for (auto _ : state) benchmark::DoNotOptimize(repo.Git({"diff", "HEAD"}));
}
BENCHMARK(BM_GitDiffHead)->Unit(benchmark::kMillisecond);

// Arg 0: ReadChange for each change; arg 1: ReadChanges for all.
void BM_ReadChanges(benchmark::State& state) {
  Repo& repo = zuv::bench::scmEditedTree();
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

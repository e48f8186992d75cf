// The current-changes read of a working tree with 200 modified files of 500 lines, three
// changes each: every change read from git, line diffs built, the fingerprint and the
// summary. The anchor is "git diff HEAD" of the same repository; the change reads alone
// compare reading every change one by one with the batched read.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/sourcecontrol/current_changes.h"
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

void BM_GitDiffHeadAnchor(benchmark::State& state) {
  Repo& repo = Tree();
  for (auto _ : state) benchmark::DoNotOptimize(repo.Git({"diff", "HEAD"}));
}
BENCHMARK(BM_GitDiffHeadAnchor)->Unit(benchmark::kMillisecond);

// Only the git reads of every change: arg 0 one by one, arg 1 batched.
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

void BM_ReadCurrentChanges(benchmark::State& state) {
  Repo& repo = Tree();
  zuv::git::Provider provider;
  auto found = provider.Discover(zuv::base::Context::Background(), repo.root);
  if (!found.ok()) {
    state.SkipWithError(found.error().message().c_str());
    return;
  }
  auto changes = (*found)->Changes(zuv::base::Context::Background());
  zuv::app::repositorySource src;
  src.repository = *found;
  src.root = repo.root;
  std::string summary;
  for (auto _ : state) {
    auto r = zuv::app::readCurrentChanges(zuv::base::Context::Background(), src, "", "tab", 1, 1, *changes);
    if (r.Err) {
      state.SkipWithError(r.Err.message().c_str());
      return;
    }
    summary = r.Summary;
  }
  state.SetLabel(summary);
}
BENCHMARK(BM_ReadCurrentChanges)->Unit(benchmark::kMillisecond);

}  // namespace

// The current-changes read of a working tree with 200 modified files of 500 lines, three
// changes each: every change read from git, line diffs built, the fingerprint and the
// summary. The anchor is "git diff HEAD" of the same repository.
#include <benchmark/benchmark.h>

#include <string>

#include "app/sourcecontrol/current_changes.h"
#include "git/repository.h"
#include "git/test_repo.h"
#include "scm_files.h"

namespace {

using zuv::git::testing::Repo;

void BM_GitDiffHeadAnchor(benchmark::State& state) {
  Repo& repo = zuv::bench::scmEditedTree();
  for (auto _ : state) benchmark::DoNotOptimize(repo.Git({"diff", "HEAD"}));
}
BENCHMARK(BM_GitDiffHeadAnchor)->Unit(benchmark::kMillisecond);

void BM_ReadCurrentChanges(benchmark::State& state) {
  Repo& repo = zuv::bench::scmEditedTree();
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

// The current-changes read of a working tree with 200 modified files of 500 lines, three
// changes each: every change read from git, line diffs built, the fingerprint and the
// summary. The anchor is "git diff HEAD" of the same repository.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>

#include "app/sourcecontrol/current_changes.h"
#include "git/repository.h"
#include "git/test_repo.h"

namespace {

using zuv::git::testing::Repo;

Repo& Tree() {
  static std::unique_ptr<Repo> repo = [] {
    auto r = std::make_unique<Repo>();
    auto text = [](int file, bool edited) {
      std::string s;
      for (int i = 0; i < 500; ++i) {
        const bool changed = edited && (i == 50 || i == 250 || i == 450);
        s += fmt::format("{} line {} of file {}\n", changed ? "edited" : "plain", i, file);
      }
      return s;
    };
    for (int f = 0; f < 200; ++f) r->Write(fmt::format("d{}/f{}.txt", f / 20, f), text(f, false));
    r->Commit("files");
    for (int f = 0; f < 200; ++f) r->Write(fmt::format("d{}/f{}.txt", f / 20, f), text(f, true));
    return r;
  }();
  return *repo;
}

void BM_GitDiffHeadAnchor(benchmark::State& state) {
  Repo& repo = Tree();
  for (auto _ : state) benchmark::DoNotOptimize(repo.Git({"diff", "HEAD"}));
}
BENCHMARK(BM_GitDiffHeadAnchor)->Unit(benchmark::kMillisecond);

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

// A commit tab's read of a commit changing 200 files of 500 lines, three lines each:
// the revision, its file list and one patch read per file. The anchor is
// "git show -p" of the same commit, which prints every patch in one run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/sourcecontrol/commit_detail.h"
#include "git/repository.h"
#include "git/test_repo.h"
#include "scm_files.h"

namespace {

using zuv::git::testing::Repo;

struct Fixture {
  Repo repo;
  std::string head;
};

Fixture& Commit() {
  static std::unique_ptr<Fixture> f = [] {
    auto x = std::make_unique<Fixture>();
    zuv::bench::writeScmFiles(x->repo, false);
    x->repo.Commit("files");
    zuv::bench::writeScmFiles(x->repo, true);
    x->repo.Commit("edits");
    x->head = x->repo.Git({"rev-parse", "HEAD"}).substr(0, 40);
    return x;
  }();
  return *f;
}

void BM_GitShowAnchor(benchmark::State& state) {
  Fixture& f = Commit();
  for (auto _ : state) benchmark::DoNotOptimize(f.repo.Git({"show", "-p", f.head}));
}
BENCHMARK(BM_GitShowAnchor)->Unit(benchmark::kMillisecond);

void BM_ReadCommitDetail(benchmark::State& state) {
  Fixture& f = Commit();
  zuv::app::repositorySource src;
  src.provider = std::make_shared<zuv::git::Provider>();
  src.root = f.repo.root;
  size_t files = 0;
  for (auto _ : state) {
    auto r = zuv::app::readCommitDetail(zuv::base::Context::Background(), 1, src, f.head, f.head.substr(0, 7));
    if (!r.Err.empty()) {
      state.SkipWithError(r.Err.c_str());
      return;
    }
    files = r.Files.size();
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ReadCommitDetail)->Unit(benchmark::kMillisecond);

}  // namespace

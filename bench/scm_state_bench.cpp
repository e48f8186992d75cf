// The repository state's status road on a large repository: 20,000 tracked files, 5,000
// of them changed (modified, deleted, staged, untracked). The whole road is the scan
// (discovery, status, revision), applying it and the explorer's colour table; the
// anchor is git's own status run in the same repository.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>

#include "app/sourcecontrol/explorer_colors.h"
#include "app/sourcecontrol/repository_state.h"
#include "base/exec.h"
#include "git/repository.h"
#include "git/test_repo.h"

namespace {

using zuv::git::testing::Repo;

Repo& BigRepo() {
  static std::unique_ptr<Repo> repo = [] {
    auto r = std::make_unique<Repo>();
    for (int i = 0; i < 20000; ++i) r->Write(fmt::format("d{}/e{}/f{}.txt", i / 2000, i / 100, i), fmt::format("line {}\n", i));
    r->Commit("files");
    // 5,000 changes: every 8th file modified, every 40th deleted, every 50th staged,
    // and 2,500 untracked files.
    for (int i = 0; i < 20000; i += 8) r->Write(fmt::format("d{}/e{}/f{}.txt", i / 2000, i / 100, i), "changed\n");
    for (int i = 4; i < 20000; i += 40) std::remove(r->Join(fmt::format("d{}/e{}/f{}.txt", i / 2000, i / 100, i)).c_str());
    for (int i = 0; i < 2500; ++i) r->Write(fmt::format("new/n{}/u{}.txt", i / 100, i), "u\n");
    r->Git({"add", "d0"});
    return r;
  }();
  return *repo;
}

void BM_GitStatusAnchor(benchmark::State& state) {
  Repo& repo = BigRepo();
  for (auto _ : state) benchmark::DoNotOptimize(repo.Git({"status", "--porcelain=v1", "-z"}));
}
BENCHMARK(BM_GitStatusAnchor)->Unit(benchmark::kMillisecond);

void BM_ScanApplyAndColour(benchmark::State& state) {
  Repo& repo = BigRepo();
  auto st = zuv::app::NewRepositoryState(nullptr, {repo.root});
  size_t styles = 0;
  st->SetExplorer([&](const std::map<std::string, zuv::term::Style>& c) { styles = c.size(); });
  zuv::git::Provider provider;
  for (auto _ : state) {
    // Never started, the state takes results of request 0.
    st->HandleStatus({st->Requested(), zuv::app::scanRepositoryStatus(zuv::base::Context::Background(), provider,
                                                                      {repo.root})});
  }
  const auto& groups = st->LastGroups();
  state.counters["changes"] = groups.empty() ? 0 : static_cast<double>(groups.begin()->second.Changes.size());
  state.counters["styles"] = static_cast<double>(styles);
}
BENCHMARK(BM_ScanApplyAndColour)->Unit(benchmark::kMillisecond);

void BM_ColoursOnly(benchmark::State& state) {
  Repo& repo = BigRepo();
  auto entries = zuv::app::scanRepositoryStatus(zuv::base::Context::Background(), zuv::git::Provider(), {repo.root});
  std::vector<zuv::app::changesGroup> groups;
  for (auto& e : entries) groups.push_back(e.Group);
  for (auto _ : state) benchmark::DoNotOptimize(zuv::app::explorerGitStyles(groups));
}
BENCHMARK(BM_ColoursOnly)->Unit(benchmark::kMillisecond);

// The identity every scan works out of its changes, for 20,000 edited files.
void BM_ChangesIdentityOf20000(benchmark::State& state) {
  std::vector<zuv::scm::Change> changes;
  for (int i = 0; i < 20000; ++i)
    changes.push_back({fmt::format("lib{}/part{}/h{}.h", i / 2000, i / 200 % 10, i), "", zuv::scm::kModified,
                       zuv::scm::kWorkingTree, ""});
  const std::string revision(40, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(zuv::app::currentChangesIdentity(revision, changes, ""));
}
BENCHMARK(BM_ChangesIdentityOf20000)->Unit(benchmark::kMillisecond);

}  // namespace

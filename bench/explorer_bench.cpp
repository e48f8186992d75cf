// The explorer's folder reads: one listing of a 10,000-entry folder inside a git
// repository, against git's own ignore check of the same paths (the floor of a
// listing), and a reload of a tree with 200 open folders.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>

#include "base/exec.h"
#include "git/test_repo.h"
#include "ui/panels/explorer.h"
#include "workspace/dirloader.h"

namespace {

using zuv::git::testing::Repo;

// 10,000 entries in one folder, every tenth ignored.
Repo& WideRepo() {
  static std::unique_ptr<Repo> repo = [] {
    auto r = std::make_unique<Repo>();
    r->Write(".gitignore", "*.o\n");
    for (int i = 0; i < 9999; ++i) r->Write(fmt::format("wide/f{}.{}", i, i % 10 == 0 ? "o" : "txt"), "x\n");
    r->Write("wide/.gitignore", "");
    return r;
  }();
  return *repo;
}

// 200 folders of five files each below one root.
Repo& TreeRepo() {
  static std::unique_ptr<Repo> repo = [] {
    auto r = std::make_unique<Repo>();
    for (int d = 0; d < 200; ++d)
      for (int f = 0; f < 5; ++f) r->Write(fmt::format("d{:03}/f{}.txt", d, f), "x\n");
    return r;
  }();
  return *repo;
}

void BM_LoadDirEntries(benchmark::State& state) {
  std::string dir = WideRepo().Join("wide");
  zuv::config::ExplorerSettings s;
  size_t n = 0;
  for (auto _ : state) n = zuv::workspace::LoadDirEntries(dir, s).size();
  state.counters["entries"] = static_cast<double>(n);
}
BENCHMARK(BM_LoadDirEntries)->Unit(benchmark::kMillisecond);

void BM_CheckIgnoreAnchor(benchmark::State& state) {
  Repo& repo = WideRepo();
  zuv::base::Command c;
  c.Program = "git";
  c.Args = {"-C", repo.root, "check-ignore", "--stdin", "-z"};
  c.In = zuv::base::Stdin::Text;
  for (int i = 0; i < 9999; ++i) {
    c.Input += repo.Join(fmt::format("wide/f{}.{}", i, i % 10 == 0 ? "o" : "txt"));
    c.Input.push_back('\0');
  }
  for (auto _ : state) benchmark::DoNotOptimize(zuv::base::Run(c).Output.size());
}
BENCHMARK(BM_CheckIgnoreAnchor)->Unit(benchmark::kMillisecond);

void BM_Reload200OpenFolders(benchmark::State& state) {
  Repo& repo = TreeRepo();
  auto panel = zuv::ui::NewNavigationPanel({}, "", {repo.root});
  panel->ExpandAll();  // leaves ".git" closed
  for (auto _ : state) panel->Reload();
  state.counters["rows"] = static_cast<double>(panel->Tree->ItemCount());
}
BENCHMARK(BM_Reload200OpenFolders)->Unit(benchmark::kMillisecond);

}  // namespace

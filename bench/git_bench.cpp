// Working-tree status of a large repository: 20,000 tracked files, 1,000 of them
// modified, 1,000 untracked, and of a small one of 10 files: the whole call (the
// configuration read for its filter drivers, then status), a single status process
// with the monitor turned off only (what reads ran before the drivers were looked
// up), and the parser alone.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/exec.h"
#include "git/status.h"
#include "git/test_repo.h"

namespace {

using zuv::git::testing::Repo;

Repo& BigRepo() {
  // Removed with its files when the benchmark exits.
  static std::unique_ptr<Repo> repo = [] {
    auto r = std::make_unique<Repo>();
    for (int i = 0; i < 20000; ++i) r->Write(fmt::format("d{}/f{}.txt", i / 500, i), fmt::format("line {}\n", i));
    r->Commit("files");
    // Every 20th file; file i sits in folder i / 500.
    for (int i = 0; i < 20000; i += 20) r->Write(fmt::format("d{}/f{}.txt", i / 500, i), "changed\n");
    for (int i = 0; i < 1000; ++i) r->Write(fmt::format("new/u{}.txt", i), "u\n");
    return r;
  }();
  return *repo;
}

void BM_StatusFiles(benchmark::State& state) {
  Repo& repo = BigRepo();
  size_t n = 0;
  for (auto _ : state) {
    auto r = zuv::git::StatusFilesContext(zuv::base::Context::Background(), repo.root);
    if (!r.ok()) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    n = r->size();
  }
  state.counters["records"] = static_cast<double>(n);
}
BENCHMARK(BM_StatusFiles)->Unit(benchmark::kMillisecond);

Repo& SmallRepo() {
  static std::unique_ptr<Repo> repo = [] {
    auto r = std::make_unique<Repo>();
    for (int i = 0; i < 10; ++i) r->Write(fmt::format("f{}.txt", i), fmt::format("line {}\n", i));
    r->Commit("files");
    r->Write("f0.txt", "changed\n");
    return r;
  }();
  return *repo;
}

Repo& Pick(const benchmark::State& state) { return state.range(0) ? BigRepo() : SmallRepo(); }

void BM_Status(benchmark::State& state) {
  Repo& repo = Pick(state);
  for (auto _ : state) {
    auto r = zuv::git::StatusFilesContext(zuv::base::Context::Background(), repo.root);
    if (!r.ok()) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
  }
}
BENCHMARK(BM_Status)->ArgName("big")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StatusOneProcess(benchmark::State& state) {
  Repo& repo = Pick(state);
  zuv::base::Command c;
  c.Program = "git";
  c.Args = {"-c", "core.fsmonitor=false", "-C", repo.root, "status", "--porcelain=v1", "-z", "--untracked-files=all"};
  for (auto _ : state) {
    auto r = zuv::base::Run(c);
    if (r.Err) {
      state.SkipWithError(r.Err.message().c_str());
      return;
    }
  }
}
BENCHMARK(BM_StatusOneProcess)->ArgName("big")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ParsePorcelain(benchmark::State& state) {
  Repo& repo = BigRepo();
  std::string out = repo.Git({"status", "--porcelain=v1", "-z", "--untracked-files=all"});
  for (auto _ : state) benchmark::DoNotOptimize(zuv::git::ParseStatusPorcelainZ(out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_ParsePorcelain)->Unit(benchmark::kMicrosecond);

// The Changes panel's scan of 20,000 edited files in 100 folders (as scm_compare.py's
// repository): status output made here, so git's own run stays out of the figure.
std::string Panel20000Output() {
  std::string out;
  for (int i = 0; i < 20000; ++i) out += fmt::format(" M lib{}/part{}/h{}.h", i / 2000, i / 200 % 10, i) + '\0';
  return out;
}

void BM_ParseStatusChanges(benchmark::State& state) {
  const std::string out = Panel20000Output();
  size_t n = 0;
  for (auto _ : state) {
    auto changes = zuv::git::ParseStatusChangesZ(out);
    n = changes.size();
    benchmark::DoNotOptimize(changes);
  }
  state.counters["changes"] = static_cast<double>(n);
}
BENCHMARK(BM_ParseStatusChanges)->Unit(benchmark::kMillisecond);

}  // namespace

// The Search panel over a generated tree of 20,000 files of which 2,000 hold one hit
// each: from the start of a search to its first batch and to its final batch, and rg
// with the same arguments alone (its JSON read by nobody) as the anchor. Then every
// match in the 2,000 files holding one, as a replace across the workspace collects them,
// against one rg over the same listed files.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/exec.h"
#include "base/process.h"
#include "base/tempdir.h"
#include "search/find_all.h"
#include "search/search.h"
#include "ui/panels/search_widget.h"

namespace {

using Clock = std::chrono::steady_clock;

const zuv::base::TempDir& Tree() {
  // Removed with its files when the benchmark exits.
  static std::unique_ptr<zuv::base::TempDir> dir = [] {
    auto d = std::make_unique<zuv::base::TempDir>("zuv-search-bench");
    for (int i = 0; i < 20000; ++i) {
      std::string text;
      for (int l = 0; l < 20; ++l) text += fmt::format("file {} line {} with some ordinary words\n", i, l);
      if (i % 10 == 0) text += "the needle is here\n";
      d->WriteFile(fmt::format("d{}/f{}.txt", i / 500, i), text);
    }
    return d;
  }();
  return *dir;
}

zuv::search::Options Query() { return {false, false, "", "", "needle"}; }

// The anchors: rg with these arguments, its output read by nobody.
void runRg(benchmark::State& state, std::vector<std::string> args) {
  auto rg = zuv::base::LookPath("rg");
  if (!rg) {
    state.SkipWithError("rg is not installed");
    return;
  }
  zuv::base::Command cmd;
  cmd.Program = *rg;
  cmd.Args = std::move(args);
  cmd.Mode = zuv::base::Capture::Output;
  for (auto _ : state) {
    auto r = zuv::base::Run(cmd);
    if (r.Err) state.SkipWithError(r.Err.message().c_str());
    benchmark::DoNotOptimize(r.Output);
  }
}

void BM_RgAlone(benchmark::State& state) {
  auto args = zuv::search::BaseArgs(Query(), true);
  args.push_back(Tree().path());
  runRg(state, std::move(args));
}
BENCHMARK(BM_RgAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// One search of the panel, run on this thread; the time to its first or final batch.
void panelSearch(benchmark::State& state, bool final) {
  const auto& tree = Tree();
  auto panel = zuv::ui::NewSearchWidget();
  panel->SetWorkDirs({tree.path()});
  panel->RunWorker = [](std::function<void()> job) { job(); };
  Clock::time_point first, last;
  size_t hits = 0;
  panel->PostBatch = [&](zuv::ui::SearchBatch b) {
    if (first == Clock::time_point()) first = Clock::now();
    if (!b.Done) return;
    last = Clock::now();
    hits = 0;
    for (const auto& g : b.Groups) hits += g.Matches.size();
  };
  panel->Input->SetText("needle");
  for (auto _ : state) {
    first = last = {};
    const auto start = Clock::now();
    panel->runSearchSync();
    state.SetIterationTime(std::chrono::duration<double>((final ? last : first) - start).count());
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_PanelFirstBatch(benchmark::State& state) { panelSearch(state, false); }
BENCHMARK(BM_PanelFirstBatch)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_PanelFinalBatch(benchmark::State& state) { panelSearch(state, true); }
BENCHMARK(BM_PanelFinalBatch)->Unit(benchmark::kMillisecond)->UseManualTime();


// The 2,000 files holding a hit, listed one by one as a replace across the workspace
// lists them.
std::vector<std::string> HitFiles() {
  const auto& tree = Tree();
  std::vector<std::string> out;
  for (int i = 0; i < 20000; i += 10) out.push_back(tree.Join(fmt::format("d{}/f{}.txt", i / 500, i)));
  return out;
}

// Anchor: one rg over the same listed files, without the panel's limits.
void BM_RgListedFiles(benchmark::State& state) {
  const auto files = HitFiles();
  auto args = zuv::search::BaseArgs(Query(), false);
  args.insert(args.end(), files.begin(), files.end());
  runRg(state, std::move(args));
}
BENCHMARK(BM_RgListedFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every match in the listed files, in batches of at most 8000 bytes of paths.
void BM_FindAllMatches(benchmark::State& state) {
  const auto files = HitFiles();
  size_t hits = 0;
  for (auto _ : state) {
    auto r = zuv::search::FindAllMatches(zuv::base::Context::Background(), Query(), files);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    hits = 0;
    for (const auto& [path, list] : *r) hits += list.size();
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["batches"] = static_cast<double>(zuv::search::BatchPaths(files).size());
}
BENCHMARK(BM_FindAllMatches)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

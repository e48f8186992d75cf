// The Changes panel's rows for 5,000 changes (four folder levels, both sides): the list
// view, the tree view with folder compaction, and a rebuild that keeps the selection.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/sourcecontrol/changes_panel.h"
#include "widgets/tree.h"

namespace {

std::vector<zuv::scm::Change> changes() {
  std::vector<zuv::scm::Change> out;
  for (int i = 0; i < 5000; ++i)
    out.push_back({fmt::format("src/m{}/p{}/q{}/f{}.txt", i % 7, i % 31, i % 97, i), "",
                   i % 5 == 0 ? zuv::scm::kAdded : zuv::scm::kModified,
                   i % 3 == 0 ? zuv::scm::kStaged : zuv::scm::kWorkingTree, ""});
  return out;
}

void build(benchmark::State& state, const std::string& view) {
  auto list = changes();
  auto panel = zuv::app::NewChangesPanelWithProvider(nullptr, {"/r"});
  panel->SetFileView(view);
  for (auto _ : state) panel->applyWorkingTree({zuv::app::changesGroup{nullptr, "/r", "r", list}});
  state.counters["rows"] = static_cast<double>(panel->Tree->ItemCount());
}

void BM_ListView(benchmark::State& state) { build(state, "list"); }
BENCHMARK(BM_ListView)->Unit(benchmark::kMillisecond);

void BM_TreeView(benchmark::State& state) { build(state, "tree"); }
BENCHMARK(BM_TreeView)->Unit(benchmark::kMillisecond);

void BM_RebuildKeepingSelection(benchmark::State& state) {
  auto list = changes();
  auto panel = zuv::app::NewChangesPanelWithProvider(nullptr, {"/r"});
  panel->SetFileView("tree");
  panel->applyWorkingTree({zuv::app::changesGroup{nullptr, "/r", "r", list}});
  panel->Tree->SetSelectedIndex(panel->Tree->ItemCount() - 1);
  const std::string selected = panel->Tree->Selected()->ID;
  for (auto _ : state) {
    panel->SetFileView("list");
    panel->SetFileView("tree");
  }
  if (!panel->Tree->Selected() || panel->Tree->Selected()->ID != selected) state.SkipWithError("selection lost");
}
BENCHMARK(BM_RebuildKeepingSelection)->Unit(benchmark::kMillisecond);

}  // namespace

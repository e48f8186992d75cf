// The Changes panel's rows for 5,000 changes (four folder levels, both sides): the list
// view, the tree view with folder compaction, and a rebuild that keeps the selection.
// Then the first scan of 20,000 changed files as the UI loop applies it: the groups kept,
// the panel's rows and the explorer's colours.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/repository_state.h"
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

// 20,000 files edited in 100 folders, as the bench repository of the Changes panel row
// of scm_compare.py; each pass starts from a state and a panel that have shown nothing.
void BM_FirstScanOf20000(benchmark::State& state) {
  zuv::app::RepositoryStatusResult scan;
  zuv::app::repositoryStatusEntry& e = scan.Entries.emplace_back();
  e.SourceDir = e.Group.Dir = "/work/repositories/panel20000";
  e.Group.Name = "panel20000";
  e.Revision = std::string(40, 'a');
  std::vector<zuv::scm::Change> changes;
  for (int i = 0; i < 20000; ++i)
    changes.push_back({fmt::format("d{}/f{}.txt", i / 200, i), "", zuv::scm::kModified, zuv::scm::kWorkingTree, ""});
  e.Group.Changes = std::move(changes);
  size_t rows = 0, styles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto panel = zuv::app::NewChangesPanelWithProvider(nullptr, {e.SourceDir});
    auto st = zuv::app::NewRepositoryState(panel, {e.SourceDir});
    st->SetExplorer([&](const std::map<std::string, zuv::term::Style>& c) { styles = c.size(); });
    scan.Seq = st->Requested();
    state.ResumeTiming();
    st->HandleStatus(scan);
    state.PauseTiming();
    rows = panel->Tree->ItemCount();
    st->Close();
    st.reset();
    panel.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["styles"] = static_cast<double>(styles);
}
BENCHMARK(BM_FirstScanOf20000)->Unit(benchmark::kMillisecond);

}  // namespace

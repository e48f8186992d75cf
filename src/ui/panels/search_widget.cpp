// The search panel's model: fields, starting and cancelling searches, batches and the
// replace state. Everything here runs on the UI loop.
#include "ui/panels/search_widget.h"

#include <utility>

#include "asynctask/task.h"
#include "base/process.h"
#include "base/timer.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "ui/panels/panel_input.h"

namespace zuv::ui {

namespace {

std::shared_ptr<widgets::InputWidget> newField(const char* placeholder,
                                               std::function<void(const std::string&)> onChange) {
  auto in = newPanelInput();
  in->Config.Placeholder = std::string(i18n::Text(placeholder));
  in->Config.OnChange = std::move(onChange);
  in->SetFocused(false);
  return in;
}

}  // namespace

SearchWidget::SearchWidget() {
  LookPath = [](std::string_view name) { return base::LookPath(name); };
  RunWorker = asynctask::RunOnWorker;
  // The fields belong to the panel, so their callbacks may point back at it.
  Input = newField("search.search", [this](const std::string& text) {
    if (text.empty()) {
      runSearchSync();
      if (auto cb = OnClear) cb();
    } else {
      scheduleSearch();
    }
  });
  Input->Actions = {{"Aa", false, [this] { toggleOption(false); }},
                    {".*", false, [this] { toggleOption(true); }}};
  Include = newField("search.filesToInclude", [this](const std::string&) { scheduleSearch(); });
  Exclude = newField("search.filesToExclude", [this](const std::string&) { scheduleSearch(); });
  ReplaceInput = newField("general.replace", [this](const std::string&) { CancelReplacement(); });
  ReplaceInput->Actions = {{"", false, [this] {
                              if (replacing) {
                                CancelReplacement();
                              } else {
                                requestReplacement(Groups, true);
                              }
                            }}};
  updateReplaceButton();
}

// A search still waiting or running is stopped; its worker holds what it needs.
SearchWidget::~SearchWidget() {
  Debounce.Stop();
  searchCancel.Cancel();
}

std::shared_ptr<SearchWidget> NewSearchWidget() { return std::make_shared<SearchWidget>(); }

search::Options SearchWidget::CurrentOptions() const {
  return {Options.CaseSensitive, Options.UseRegex, Include->Text(), Exclude->Text(), Input->Text()};
}

void SearchWidget::SetWorkDirs(const std::vector<std::string>& dirs) {
  if (dirs != WorkDirs) CancelReplacement();
  WorkDirs = dirs;
}

void SearchWidget::SetReplaceMode(bool on) {
  if (on != showReplace) CancelReplacement();
  showReplace = on;
  syncInputFocus();
}

void SearchWidget::toggleOption(bool regex) {
  if (regex)
    Options.UseRegex = !Options.UseRegex;
  else
    Options.CaseSensitive = !Options.CaseSensitive;
  updateOptionMarks();
  runSearchSync();
}

void SearchWidget::updateOptionMarks() {
  if (Input->Actions.size() < 2) return;
  Input->Actions[0].Active = Options.CaseSensitive;
  Input->Actions[1].Active = Options.UseRegex;
}

void SearchWidget::updateReplaceButton() {
  if (ReplaceInput->Actions.empty()) return;
  std::string label;
  if (replacing) {
    label = i18n::Text("general.cancel");
  } else {
    label = icons::Get("replace-all");
    if (!label.empty()) label += ' ';
    label += i18n::Text("search.all");
  }
  ReplaceInput->Actions[0].Label = std::move(label);
}

base::Context SearchWidget::startGeneration() {
  searchCancel.Cancel();
  ++searchGen;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  searchCancel = std::move(cancel);
  Searching = true;
  return ctx;
}

// Everything the worker reads is taken now, on the UI loop.
std::function<void()> SearchWidget::searchJob(uint64_t gen, const base::Context& ctx) {
  SearchRun run;
  run.Gen = gen;
  run.Ctx = ctx;
  run.Options = CurrentOptions();
  run.WorkDirs = WorkDirs;
  if (auto sources = DiffSources) run.Sources = sources();
  run.Post = PostBatch;
  run.LookPath = LookPath;
  return [run = std::move(run)] { streamSearch(run); };
}

namespace {

// Hands the search to a worker; a thread the system could not start ends it as a failed
// search, told through post like any other end (the panel would say "Searching..." for
// good). Runs on the UI loop and on the debounce timer's thread.
void startSearch(const std::function<void(std::function<void()>)>& runWorker, std::function<void()> job,
                 const std::function<void(SearchBatch)>& post, uint64_t gen) {
  if (base::Error err = base::TryGoWith(runWorker, std::move(job)); err && post)
    post(SearchBatch{gen, {}, true, err.message(), {}});
}

}  // namespace

void SearchWidget::scheduleSearch() {
  CancelReplacement();
  Groups.clear();
  Skipped.clear();
  FlatList.clear();
  Selected = 0;
  ScrollTop = 0;
  Error.clear();
  if (Input->Text().empty()) {
    // Globs without a query search for nothing; rg would list every line.
    cancelSearch();
    return;
  }
  debouncing = true;
  base::Context ctx = startGeneration();
  // The timer only hands the search to a worker, so the timer thread never runs rg.
  Debounce.Schedule([job = searchJob(searchGen, ctx), run = RunWorker, post = PostBatch, gen = searchGen] {
    startSearch(run, job, post, gen);
  });
}

void SearchWidget::runSearchSync() {
  cancelSearch();
  Error.clear();
  if (Input->Text().empty()) {
    Groups.clear();
    Skipped.clear();
    FlatList.clear();
    Selected = 0;
    ScrollTop = 0;
    return;
  }
  base::Context ctx = startGeneration();
  // The old results stay until the first batch of this search replaces them.
  startSearch(RunWorker, searchJob(searchGen, ctx), PostBatch, searchGen);
}

void SearchWidget::cancelSearch() {
  CancelReplacement();
  Debounce.Stop();
  debouncing = false;
  searchCancel.Cancel();
  searchCancel = {};
  ++searchGen;
  Searching = false;
}

void SearchWidget::ApplyBatch(const SearchBatch& batch) {
  if (batch.Gen != searchGen) return;
  debouncing = false;
  Groups = batch.Groups;
  Skipped = batch.Skipped;
  rebuildFlatList();
  if (batch.Done) {
    Searching = false;
    Error = batch.Error;
  }
}

void SearchWidget::rebuildFlatList() {
  FlatList.clear();
  for (size_t i = 0; i < Groups.size(); ++i) {
    const auto g = static_cast<int64_t>(i);
    FlatList.push_back({true, g, 0});
    if (!Groups[i].Expanded) continue;
    for (size_t j = 0; j < Groups[i].Matches.size(); ++j)
      FlatList.push_back({false, g, static_cast<int64_t>(j)});
  }
}

void SearchWidget::ExpandAll() {
  for (auto& g : Groups) g.Expanded = true;
  rebuildFlatList();
}

void SearchWidget::CollapseAll() {
  for (auto& g : Groups) g.Expanded = false;
  rebuildFlatList();
}

void SearchWidget::activateSelected() {
  if (Selected < 0 || Selected >= static_cast<int64_t>(FlatList.size())) return;
  const searchItem it = FlatList[static_cast<size_t>(Selected)];
  if (showReplace && !ReplaceInput->Text().empty()) {
    previewFile(it.Group);
    return;
  }
  auto& g = Groups[static_cast<size_t>(it.Group)];
  if (it.IsFile) {
    g.Expanded = !g.Expanded;
    rebuildFlatList();
    return;
  }
  if (auto cb = OnOpenMatch) {
    const search::Match m = g.Matches[static_cast<size_t>(it.Match)];
    cb(m.FilePath, m.LineNum, m.ColStart);
  }
}

void SearchWidget::previewFile(int64_t group) {
  auto cb = OnPreview;
  if (!cb || group < 0 || group >= static_cast<int64_t>(Groups.size())) return;
  const SearchFileGroup g = Groups[static_cast<size_t>(group)];
  cb(g.FilePath, g.Matches, ReplaceInput->Text(), Options);
}

void SearchWidget::requestReplacement(const std::vector<SearchFileGroup>& groups, bool allFiles) {
  auto cb = OnReplaceRequest;
  if (!cb) return;
  SearchReplaceRequest r;
  r.Options = CurrentOptions();
  r.Replacement = ReplaceInput->Text();
  for (const auto& g : groups) {
    // An in-memory source has no file behind its name.
    if (g.InMemory) continue;
    r.Paths.push_back(g.FilePath);
    r.Fallback[g.FilePath] = g.Matches;
  }
  if (r.Paths.empty()) return;
  r.AllFiles = allFiles;
  r.version = replaceVersion;
  r.workDirs = WorkDirs;
  cb(r);
}

bool SearchWidget::ReplacementCurrent(const SearchReplaceRequest& r) const {
  return r.version == replaceVersion && r.Options == CurrentOptions() &&
         r.Replacement == ReplaceInput->Text() && r.workDirs == WorkDirs;
}

void SearchWidget::SetReplacementPending(bool pending) {
  replacing = pending;
  updateReplaceButton();
}

void SearchWidget::CancelReplacement() {
  ++replaceVersion;
  SetReplacementPending(false);
  if (auto cb = OnCancelReplace) cb();
}

}  // namespace zuv::ui

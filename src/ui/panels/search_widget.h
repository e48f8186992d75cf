// The Search panel: a query over every file of the workspace folders (through rg) and
// over texts held in memory, results grouped by file, and in replace mode the requests
// to replace them. Searches run on workers and come back as batches stamped with the
// search's generation; the UI loop applies only the current generation's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "search/search.h"
#include "ui/pane/search_options.h"
#include "ui/panels/debouncer.h"
#include "ui/panels/hit_region.h"
#include "ui/panels/search_source.h"
#include "ui/surface/base.h"
#include "ui/surface/scrollbar.h"
#include "widgets/input.h"

namespace zuv::ui {

// The hits of one file or in-memory source.
struct SearchFileGroup {
  std::string FilePath;  // as the search reported it, or the source's name
  std::string IconPath;
  std::string RelPath;  // the label: relative to the first workspace folder holding it
  std::vector<search::Match> Matches;
  bool Expanded = true;
  // Made from an in-memory source: its name is no file, so it is never replaced.
  bool InMemory = false;
  friend bool operator==(const SearchFileGroup&, const SearchFileGroup&) = default;
};

// One visible row: a file heading, or match Match of group Group.
struct searchItem {
  bool IsFile = false;
  int64_t Group = 0;
  int64_t Match = 0;
  friend bool operator==(const searchItem&, const searchItem&) = default;
};

// Lines of one file too long to read as a record (a minified file): left out of the
// results and counted.
struct SearchSkippedLines {
  std::string RelPath;  // the label, as for a group
  int64_t Lines = 0;
  friend bool operator==(const SearchSkippedLines&, const SearchSkippedLines&) = default;
};

// What a search worker posts to the UI loop: every group found so far (a copy the
// worker never touches again); Error only in the last batch.
struct SearchBatch {
  uint64_t Gen = 0;
  std::vector<SearchFileGroup> Groups;
  bool Done = false;
  std::string Error;
  std::vector<SearchSkippedLines> Skipped;  // in the order found
};

// A replace as the panel asks for it.
struct SearchReplaceRequest {
  search::Options Options;
  std::string Replacement;
  std::vector<std::string> Paths;  // the files, in panel order
  // The matches as shown, for when a fresh search is not possible.
  std::map<std::string, std::vector<search::Match>> Fallback;
  bool AllFiles = false;
  uint64_t version = 0;
  std::vector<std::string> workDirs;
};

class SearchWidget : public BaseWidget,
                     public widgets::FocusableWidget,
                     public widgets::CursorPositioner,
                     public widgets::PointerCaptureOwner,
                     public widgets::PointerCaptureCanceler,
                     public widgets::ControlModifiersHolder {
 public:
  std::string Icons;  // the icon mode; "nerd-font" shows the file-type icons
  std::shared_ptr<widgets::InputWidget> Input;
  std::shared_ptr<widgets::InputWidget> Include;
  std::shared_ptr<widgets::InputWidget> Exclude;
  std::shared_ptr<widgets::InputWidget> ReplaceInput;
  SearchOptions Options;

  std::vector<SearchFileGroup> Groups;
  std::vector<searchItem> FlatList;
  int64_t Selected = 0;
  int64_t ScrollTop = 0;
  std::vector<std::string> WorkDirs;
  bool Searching = false;
  std::string Error;
  std::vector<SearchSkippedLines> Skipped;

  // Called on the UI loop when a search is scheduled or started; the worker gets the
  // result.
  std::function<std::vector<DiffSearchSource>()> DiffSources;
  std::function<void(const std::string& path, int64_t line, int64_t colStart)> OnOpenMatch;
  std::function<void(const std::string& path, const std::vector<search::Match>& matches,
                     const std::string& replacement, const SearchOptions& options)>
      OnPreview;
  std::function<void()> OnClear;
  // Called from search workers: it may only hand the batch to the UI loop.
  std::function<void(SearchBatch)> PostBatch;
  Debouncer Debounce;
  std::function<void(const SearchReplaceRequest&)> OnReplaceRequest;
  std::function<void()> OnCancelReplace;
  char32_t ChevronCollapsed = 0;  // 0: the "chevron-right" icon
  char32_t ChevronExpanded = 0;   // 0: the "chevron-down" icon

  // How rg is found and where searches run; tests replace them. Both are copied into
  // each search when it is requested.
  std::function<base::Result<std::string>(std::string_view name)> LookPath;
  std::function<void(std::function<void()>)> RunWorker;

  SearchWidget();
  ~SearchWidget() override;

  // A copy of the folders; a different list abandons a pending replace. No search.
  void SetWorkDirs(const std::vector<std::string>& dirs);
  void SetReplaceMode(bool on);
  bool ReplaceMode() const { return showReplace; }
  // Searches again at once.
  void Refresh() { runSearchSync(); }
  void ApplyBatch(const SearchBatch& batch);
  void ExpandAll();
  void CollapseAll();
  // Stops a waiting or running search; its batches are dropped from then on.
  void cancelSearch();

  // Replace state.
  void requestReplacement(const std::vector<SearchFileGroup>& groups, bool allFiles);
  bool ReplacementCurrent(const SearchReplaceRequest& r) const;
  void SetReplacementPending(bool pending);
  void CancelReplacement();

  // The query, options, globs and folders as one search description.
  search::Options CurrentOptions() const;

  // Widget (search_view.cpp).
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused; }
  void SetFocused(bool f) override;
  widgets::CursorPos CursorPosition() override;
  bool OwnsPointerCapture() override;
  bool CancelPointerCapture() override;
  void SetControlModifiers(std::shared_ptr<const uint16_t> mask) override;
  // The visible field at focusIdx, else the query field.
  widgets::InputWidget& FocusedInput();

  // Searching (search_widget.cpp).
  void scheduleSearch();
  void runSearchSync();
  void rebuildFlatList();
  void activateSelected();
  void previewFile(int64_t group);
  std::vector<widgets::InputWidget*> visibleInputs();
  void syncInputFocus();
  void toggleOption(bool regex);

  bool focused = false;
  int64_t focusIdx = 0;
  bool showFilters = false;
  bool showReplace = false;
  int64_t lastSelected = 0;
  Scrollbar scrollbar;
  bool debouncing = false;
  uint64_t searchGen = 0;
  base::CancelHandle searchCancel;
  int64_t resultStartY = 0;
  int64_t renderWidth = 0;
  HitRegion filterToggleHit;
  int64_t replaceActionX = 0, replaceActionW = 0, previewActionX = 0, previewActionW = 0;
  uint64_t replaceVersion = 0;
  bool replacing = false;

 private:
  // A new generation with its own context, the old search cancelled.
  base::Context startGeneration();
  std::function<void()> searchJob(uint64_t gen, const base::Context& ctx);
  void updateOptionMarks();
  void updateReplaceButton();
  int64_t toggleRow() const { return showReplace ? 3 : 1; }
  widgets::EventResult handleMouse(const tui::MouseEvent& m);
  widgets::EventResult handleClick(const tui::MouseEvent& m, int64_t x, int64_t y);
  widgets::EventResult handleKey(const tui::KeyEvent& k);
  widgets::EventResult focusField(widgets::InputWidget* in, const tui::Event& ev);
  void renderFileRow(widgets::Surface& s, const SearchFileGroup& g, int64_t y, int64_t w, bool selected);
  void renderMatchRow(widgets::Surface& s, const search::Match& m, int64_t y, int64_t w, bool selected);
};

std::shared_ptr<SearchWidget> NewSearchWidget();

// The search a worker runs: in-memory sources first, then rg over the folders; every
// result goes through post, stamped with gen. Never touches a panel.
struct SearchRun {
  uint64_t Gen = 0;
  base::Context Ctx = base::Context::Background();
  search::Options Options;
  std::vector<std::string> WorkDirs;
  std::vector<DiffSearchSource> Sources;
  std::function<void(SearchBatch)> Post;
  std::function<base::Result<std::string>(std::string_view name)> LookPath;
};
void streamSearch(const SearchRun& run);

// "" when rg succeeded or found nothing (exit status 1), else "search failed: …".
std::string rgFailure(const base::Error& err);

// "1 line too long to show in min.js", or the total over several files; "" for none.
std::string skippedLinesNote(const std::vector<SearchSkippedLines>& skipped);

}  // namespace zuv::ui

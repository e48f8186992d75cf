/*
 * Moves from change to change in whatever the active tab shows and switches the display modes of
 * its diff. activeDiffHunks brings a commit view, a diff tab or an inline diff into one form: the
 * hunks, the number of the current one and a function that jumps to a number. App::diffHunkStep
 * adds the step to that number and either jumps or reports that the end is reached. When it
 * returns false there is no diff view, and Next and Previous then follow the change marks of the
 * plain editor. The mode commands ask the group for the active surface and do nothing without one.
 */
#include "app/commands/diff_commands.h"

#include <optional>

#include "app/commands/editor_commands.h"
#include "app/shell/app.h"
#include "app/sourcecontrol/active_file.h"
#include "i18n/i18n.h"
#include "ui/commitview/commit_detail.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

// Start lines of the runs of marked lines, ascending.
std::vector<int64_t> changeBlockStarts(const std::vector<diff::LineChangeKind>& marks) {
  std::vector<int64_t> out;
  // A default LineChangeKind is an unmarked line, and a run starts where a marked line follows an
  // unmarked one or opens the file. Marks on indices 4, 5, 6 and 11 give {4, 11}. A change of kind
  // inside a run does not start a new one.
  for (size_t i = 0; i < marks.size(); ++i)
    if (marks[i] != diff::LineChangeKind{} && (i == 0 || marks[i - 1] == diff::LineChangeKind{}))
      out.push_back(static_cast<int64_t>(i));
  return out;
}

// Without a diff view, Next (step 1) and Previous (-1) go to the start of the next or
// previous run of change marks in the editor, counted from the cursor line.
void lineMarkStep(App& app, int step) {
  const std::shared_ptr<ui::EditorGroupWidget> g = app.EditorGroup;
  if (!g || !g->IsEditorActive() || !g->Editor) return;
  const ui::EditorPaneWidget& p = *g->Editor;
  if (p.LineChanges.empty()) {
    app.statusMessage(std::string(i18n::Text("status.noChangesInThisFile")), 0);
    return;
  }
  const int64_t line = p.Cursor ? p.Cursor->Line : 0;
  std::optional<int64_t> target;
  for (int64_t start : changeBlockStarts(p.LineChanges)) {
    if (step > 0 && start > line) {
      target = start;
      break;
    }
    if (step < 0 && start < line) target = start;
  }
  if (!target) {
    app.statusMessage(
        std::string(i18n::Text(step > 0 ? "status.noMoreChangesBelow" : "status.noMoreChangesAbove")), 0);
    return;
  }
  // Marks and cursor count lines from 0, GoToLine from 1.
  g->GoToLine(*target + 1);
}

}  // namespace

// The first view found wins: commit view, diff tab, then inline diff. current counts the hunks
// that start at or before the position, so it is 0 above the first hunk and otherwise the 1-based
// number that goTo expects. An unset goTo means no diff view at all, which callers must keep apart
// from a view whose hunk list is empty.
activeHunks activeDiffHunks(ui::EditorGroupWidget& group) {
  activeHunks out;
  if (std::shared_ptr<ui::CommitDetailWidget> commit = group.ActiveCommitDetailWidget()) {
    // Hunks run across the files; the position is the one the view reports for its top.
    out.hunks = commit->Hunks();
    const auto [file, row] = commit->ViewportFileAndRow();
    // Compares file first and row second, and relies on the hunks being in that order. With hunks
    // at (0,3), (0,20) and (1,5) and the view at (1,0), the count is 2, so Next leads into the
    // second file.
    for (const auto& h : out.hunks) {
      if (h.FileIndex > file || (h.FileIndex == file && h.Row > row)) break;
      ++out.current;
    }
    // Holds the view weakly, so keeping the function does not keep a closed tab's view alive. If
    // the view is gone, the empty error makes the call a quiet no-op.
    out.goTo = [w = std::weak_ptr<ui::CommitDetailWidget>(commit)](int64_t n) {
      auto v = w.lock();
      return v ? v->GoToHunk(n) : base::Error{};
    };
    return out;
  }
  std::shared_ptr<ui::DiffEditorWidget> view = group.ActiveDiffWidget();
  if (!view) view = group.activeInlineDiff();
  if (!view) return out;
  out.hunks = view->Hunks();
  // Here the position is the cursor row, not the top of the viewport as in a commit view.
  const int64_t row = view->CursorRow();
  for (const auto& h : out.hunks) {
    if (h.Row > row) break;
    ++out.current;
  }
  out.goTo = [w = std::weak_ptr<ui::DiffEditorWidget>(view)](int64_t n) {
    auto v = w.lock();
    return v ? v->GoToHunk(n) : base::Error{};
  };
  return out;
}

// True means the step was dealt with, even if that was just a message; false lets the caller try
// the line marks.
bool App::diffHunkStep(int step) {
  if (!EditorGroup) return false;
  activeHunks a = activeDiffHunks(*EditorGroup);
  if (!a.goTo) return false;
  if (a.hunks.empty()) {
    statusMessage(std::string(i18n::Text("status.noChangesInThisDiff")), 0);
    return true;
  }
  // With three hunks and current 0, Next gives 1 and Previous -1, which is reported as the upper
  // end; with current 3, Next gives 4 and reports the lower one. From inside hunk 3, Previous goes
  // to hunk 2 and not to the start of hunk 3, unlike the step over line marks.
  const int64_t t = a.current + step;
  if (t < 1) {
    statusMessage(std::string(i18n::Text("status.noMoreChangesAbove")), 0);
    return true;
  }
  if (t > static_cast<int64_t>(a.hunks.size())) {
    statusMessage(std::string(i18n::Text("status.noMoreChangesBelow")), 0);
    return true;
  }
  if (base::Error err = a.goTo(t)) statusMessage(err.message(), 0);
  return true;
}

void App::DiffNextHunk() {
  if (!diffHunkStep(1)) lineMarkStep(*this, 1);
}

void App::DiffPrevHunk() {
  if (!diffHunkStep(-1)) lineMarkStep(*this, -1);
}

// Each sets the mode on the active view only, as the user's choice.
void App::DiffToggleWrap() {
  if (!EditorGroup) return;
  if (auto s = EditorGroup->ActiveDiffModeSurface())
    s->SetWrapMode(s->WrapMode() == ui::DiffWrapMode::On ? ui::DiffWrapMode::Off : ui::DiffWrapMode::On);
}

void App::DiffToggleUnified() {
  if (!EditorGroup) return;
  if (auto s = EditorGroup->ActiveDiffModeSurface())
    s->SetMode(s->Mode() == ui::DiffMode::Unified ? ui::DiffMode::Split : ui::DiffMode::Unified);
}

void App::DiffUseSplitMode() {
  if (!EditorGroup) return;
  if (auto s = EditorGroup->ActiveDiffModeSurface()) s->SetMode(ui::DiffMode::Split);
}

void App::DiffUseUnifiedMode() {
  if (!EditorGroup) return;
  if (auto s = EditorGroup->ActiveDiffModeSurface()) s->SetMode(ui::DiffMode::Unified);
}

void App::DiffUseChangesOnlyContext() {
  if (!EditorGroup) return;
  if (auto s = EditorGroup->ActiveDiffContextSurface()) s->SetContextMode(ui::DiffContextMode::Compact);
}

void App::DiffUseFullFileContext() {
  if (!EditorGroup) return;
  if (auto s = EditorGroup->ActiveDiffContextSurface()) s->SetContextMode(ui::DiffContextMode::Full);
}

void registerDiffCommands(App& app) {
  // The handler keeps a pointer to the app, so the app has to outlive the registered command.
  addCommand(app, "editor.toggleDiff", "command.gitToggleInlineDiff",
             {"git", "diff", "inline", "changes", "head", "edit"}, [a = &app] { ToggleInlineDiff(*a); });
  const std::vector<std::string> hunkWords{"git", "diff", "hunk", "change", "navigate"};
  addCommand(app, "diff.nextHunk", "command.gitNextChangedHunk", hunkWords, onApp(app, &App::DiffNextHunk));
  addCommand(app, "diff.prevHunk", "command.gitPreviousChangedHunk", hunkWords, onApp(app, &App::DiffPrevHunk));
  addCommand(app, "diff.toggleWrap", "command.gitToggleDiffWrap", {"git", "diff", "wrap", "line"},
             onApp(app, &App::DiffToggleWrap));
  addCommand(app, "diff.toggleUnified", "command.gitToggleUnifiedDiff", {"git", "diff", "unified", "split", "stack"},
             onApp(app, &App::DiffToggleUnified));
  addCommand(app, "diff.splitView", "command.gitSplitDiff", {"git", "diff", "split", "side by side", "mode"},
             onApp(app, &App::DiffUseSplitMode));
  addCommand(app, "diff.unifiedView", "command.gitUnifiedDiff", {"git", "diff", "unified", "stack", "mode"},
             onApp(app, &App::DiffUseUnifiedMode));
  addCommand(app, "diff.changesOnlyView", "command.gitShowChangesOnly",
             {"git", "diff", "compact", "collapsed", "context", "hunks"}, onApp(app, &App::DiffUseChangesOnlyContext));
  addCommand(app, "diff.fullFileView", "command.gitShowFullFile",
             {"git", "diff", "extended", "context", "complete", "file"}, onApp(app, &App::DiffUseFullFileContext));
}

// The aliases run the same methods as diff.fullFileView and diff.changesOnlyView. They carry no
// search words, and the final argument hides them from the command list.
void registerDiffAliases(App& app) {
  addCommand(app, "diff.extendedView", "command.gitExtendedDiff", {}, onApp(app, &App::DiffUseFullFileContext), true);
  addCommand(app, "diff.compactView", "command.gitCompactDiff", {}, onApp(app, &App::DiffUseChangesOnlyContext), true);
}

}  // namespace zuv::app

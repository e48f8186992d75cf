/*
 * Connects the workspace search and the find commands to the editor group. DiffSearchSources hands
 * the search the diff texts held in memory, and NavigateToSearchMatch takes a hit back to its
 * place, with the ending of its name deciding between a diff and a file. Both must therefore agree
 * on how a diff is named. Query and options are read from the panel's widget at the moment the hit
 * is opened. Find Next and Find Previous go to an open find bar first and to the group otherwise.
 */
#include "app/commands/search_commands.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "app/commands/editor_commands.h"
#include "app/commands/find_bars.h"
#include "app/shell/app.h"
#include "core/buffer/buffer.h"
#include "core/buffer/utf8.h"
#include "core/diff/unified.h"
#include "ui/diffview/compact.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"
#include "ui/panels/search_widget.h"
#include "ui/workbench/root.h"

namespace zuv::app {

namespace {

// Has to match the names the group gives its diff tabs, since hits are looked up by that name.
// Cutting these 7 characters off "p.txt (diff)" leaves the path "p.txt".
constexpr std::string_view kDiffSuffix = " (diff)";

// The first pull request's diff of the file; null when none has it.
const PullRequestDiff* pullRequestDiff(const std::vector<std::vector<PullRequestDiff>>& groups,
                                       const std::string& path) {
  // The result points into groups, so the caller has to keep groups alive while it uses it.
  for (const auto& group : groups)
    for (const auto& d : group)
      if (d.Path == path) return &d;
  return nullptr;
}

std::vector<ui::FindMatch> findAll(const std::vector<std::string>& lines, const std::string& query,
                                   const ui::SearchOptions& opts) {
  auto found = ui::FindInLines(lines, query, opts);
  return found ? std::move(*found) : std::vector<ui::FindMatch>{};
}

void openDiffMatch(App& app, const std::string& name, int64_t line, const std::string& query,
                   const ui::SearchOptions& opts) {
  auto& g = *app.EditorGroup;
  if (!g.SwitchToTabByPath(name)) {
    const std::string path = name.substr(0, name.size() - kDiffSuffix.size());
    const auto groups =
        app.pullRequestDiffs ? app.pullRequestDiffs() : std::vector<std::vector<PullRequestDiff>>{};
    if (const PullRequestDiff* d = pullRequestDiff(groups, path)) g.OpenDiff(path, diff::Parse(d->Diff));
  }
  if (auto dv = g.ActiveDiffWidget()) {
    dv->ScrollToLine(line - 1);
    dv->SetSearchMatches(findAll(dv->LeftLines(), query, opts), findAll(dv->RightLines(), query, opts));
  }
}

void openFileMatch(App& app, const std::string& path, int64_t line, int64_t colStart,
                   const std::string& query, const ui::SearchOptions& opts) {
  auto& g = *app.EditorGroup;
  (void)g.OpenFile(path);  // a failure is reported by the group
  g.GoToLine(line);
  auto* t = g.activeTab();
  if (!t || !t->IsText() || !g.Editor || !g.Editor->Cursor) return;
  const auto& buf = *t->Buf;
  const int64_t l = g.Editor->Cursor->Line;
  if (l < 0 || l >= buf.LineCount()) return;
  // The hit's offset counts bytes; the cursor counts characters.
  const std::string_view text = buf.Lines()[static_cast<size_t>(l)].view();
  // The offset may not fit the line as it is now, so it is held within the text; a negative one
  // would otherwise turn into a huge size_t. For a hit at byte 7 behind three two-byte letters and
  // a space, 4 characters precede it and column 5, counted from 1, is passed on.
  const auto upTo = static_cast<size_t>(std::clamp<int64_t>(colStart, 0, static_cast<int64_t>(text.size())));
  g.GoToLineCol(l + 1, buffer::RuneCount(text.substr(0, upTo)) + 1);
  if (query.empty()) return;
  auto found = ui::FindInLines(buf.Lines(), query, opts);
  g.SetSearch(query, opts, found ? std::move(*found) : std::vector<ui::FindMatch>{});
}

// While a find or replace bar with a query is open, Find Next and Find Previous step
// the bar, so its count and the hit shown in the editor stay the same.
bool stepOpenBar(App& app, bool forward) {
  auto top = app.Root ? app.Root->TopOverlayWidget() : nullptr;
  auto* bar = dynamic_cast<findBar*>(top.get());
  // False sends the caller on to the group's own search: no bar on top, an empty query, or a step
  // the bar did not take.
  return bar && !bar->Query().empty() && bar->Step(forward);
}

}  // namespace

std::vector<ui::DiffSearchSource> DiffSearchSources(App& app) {
  std::vector<ui::DiffSearchSource> out;
  if (app.EditorGroup) out = app.EditorGroup->DiffTabSources();
  if (!app.pullRequestDiffs) return out;
  std::set<std::string> open;
  for (const auto& s : out) open.insert(s.TabName);
  for (const auto& group : app.pullRequestDiffs())
    for (const auto& d : group) {
      std::string name = d.Path + std::string(kDiffSuffix);
      // The tab's version is already in out; without this the same diff would be searched twice.
      if (open.contains(name)) continue;
      out.push_back({std::move(name), d.Path, ui::DiffCombinedLines(diff::Parse(d.Diff))});
    }
  return out;
}

void NavigateToSearchMatch(App& app, const std::string& path, int64_t line, int64_t colStart) {
  if (!app.EditorGroup) return;
  std::string query;
  ui::SearchOptions opts;
  if (app.Search) {
    query = app.Search->Input->Text();
    opts = app.Search->Options;
  }
  if (path.ends_with(kDiffSuffix))
    openDiffMatch(app, path, line, query, opts);
  else
    openFileMatch(app, path, line, colStart, query, opts);
  app.focusOpenedDocument();
}

void registerSearchCommands(App& app) {
  // The handlers keep this pointer, so the App has to outlive them.
  App* a = &app;
  app.newFindBarWidget = [] { return AppFindBar::New(); };
  app.hooks.scheduleFindRefresh = [a] { scheduleFindRefresh(*a); };
  // Turns a group method into a command handler. The group is looked up when the command runs, not
  // when it is registered, and without one the command does nothing.
  auto group = [a](void (ui::EditorGroupWidget::*op)()) {
    return [a, op] {
      if (a->EditorGroup) (a->EditorGroup.get()->*op)();
    };
  };
  addCommand(app, "search.find", "general.find", {"search", "find", "locate"}, [a] { OpenFind(*a); });
  addCommand(app, "search.findNext", "command.findNext", {"search", "find"},
             [a, next = group(&ui::EditorGroupWidget::FindNext)] {
               refreshFind(*a);
               if (!stepOpenBar(*a, true)) next();
             });
  addCommand(app, "search.findPrev", "command.findPrevious", {"search", "find"},
             [a, prev = group(&ui::EditorGroupWidget::FindPrev)] {
               refreshFind(*a);
               if (!stepOpenBar(*a, false)) prev();
             });
  addCommand(app, "search.clearFind", "command.clearFindHighlights", {"search", "find"},
             group(&ui::EditorGroupWidget::ClearSearch));
  addCommand(app, "search.replace", "command.findAndReplace", {"search", "find", "replace", "substitute"},
             [a] { OpenFindReplace(*a); });
  addCommand(app, "search.expandAll", "command.expandAllSearchResults", {"search"}, [a] {
    if (a->Search) a->Search->ExpandAll();
  });
  addCommand(app, "search.collapseAll", "command.collapseAllSearchResults", {"search"}, [a] {
    if (a->Search) a->Search->CollapseAll();
  });
  addCommand(app, "search.clear", "command.clearSearchResults", {"search"}, [a] { ClearGlobalSearch(*a); });
}

}  // namespace zuv::app

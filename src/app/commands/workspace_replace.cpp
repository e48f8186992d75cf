/*
 * Rewrites files from the matches of the Search panel, shows the same change as a diff, or asks
 * first. A request enters at startSearchReplace, which scans the listed files again on a task;
 * deliver takes the result and either replaces in one file or opens the question whose button runs
 * replaceAll. Both routes go through replaceInFile, which decides per file whether to write and
 * returns an outcome for its caller to report. The run's state is in app.searchReplace, where a
 * run number lets a callback tell whether a later run has begun.
 */
#include "app/commands/workspace_replace.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "app/shell/app.h"
#include "base/filepath.h"
#include "config/fileio.h"
#include "core/buffer/buffer.h"
#include "core/diff/unified.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/panels/search_widget.h"
#include "ui/workbench/root.h"
#include "widgets/dialog.h"

namespace zuv::app {

namespace {

// The file's lines: split at every "\n", without the empty piece after a final one.
// Carriage returns stay in the lines.
std::vector<std::string_view> fileLines(std::string_view content) {
  // The views point into content, so the caller has to keep that string alive while it uses them.
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t nl; (nl = content.find('\n', start)) != std::string_view::npos; start = nl + 1)
    out.push_back(content.substr(start, nl - start));
  // For "a\nb\n" start ends up at the size and nothing is added, giving "a" and "b"; an empty file
  // still gives one empty line.
  if (start < content.size() || content.empty()) out.push_back(content.substr(start));
  return out;
}

void warn(App& app, const std::string& text) { app.statusMessage(text, view::NotifyWarning); }

std::string fileArg(const std::string& path) { return base::Base(path); }

enum class Outcome { Replaced, Unsaved, Stale, ReadFailed, WriteFailed };

struct fileResult {
  Outcome outcome = Outcome::Replaced;
  base::Error err;
};

// The checks and the write one file gets in either kind of replace.
fileResult replaceInFile(App& app, const std::string& path, const std::vector<search::Match>& matches,
                         std::string_view replacement) {
  if (app.EditorGroup && app.EditorGroup->IsDirtyPath(path)) return {Outcome::Unsaved, {}};
  auto content = buffer::ReadWithinLoadLimit(path);
  if (!content) return {Outcome::ReadFailed, content.error()};
  const auto lines = fileLines(*content);
  // Match columns only fit the line text they were found in, so this comparison has to come before
  // ApplyReplacements.
  if (staleSearchMatches(lines, matches)) return {Outcome::Stale, {}};
  const std::string out = joinReplacedLines(ui::ApplyReplacements(std::span(lines), matches, replacement), *content);
  // A refusal takes the same outcome as a failed write, so its error text reaches the status line
  // in ApplySearchReplace.
  if (auto err = app.writeRefusal(path)) return {Outcome::WriteFailed, err};
  if (auto err = config::WriteFileAtomic(path, out)) return {Outcome::WriteFailed, err};
  if (app.EditorGroup) app.EditorGroup->ReloadFile(path);
  return {};
}

void tellRepository(App& app, const std::string& path) {
  if (auto& hook = app.saveHooks.InvalidateRepositoryPath) hook(path);
}

void searchAgain(App& app) {
  if (app.Search) app.Search->runSearchSync();
}

std::string sortedList(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// A file that is refused or fails does not stop the others. The counts cover written files only,
// and the panel searches once after the loop rather than once per file.
void replaceAll(App& app, const search::MatchesByPath& byPath, const std::string& replacement) {
  std::vector<std::string> skipped, failed;
  size_t files = 0, matches = 0;
  for (const auto& [path, list] : byPath) {
    switch (replaceInFile(app, path, list, replacement).outcome) {
      case Outcome::Replaced:
        ++files;
        matches += list.size();
        tellRepository(app, path);
        break;
      case Outcome::Unsaved:
      case Outcome::Stale:
        skipped.push_back(fileArg(path));
        break;
      case Outcome::ReadFailed:
      case Outcome::WriteFailed:
        failed.push_back(fileArg(path));
        break;
    }
  }
  searchAgain(app);
  std::string msg = i18n::Format("search.replacedAcrossFiles", {{"replacedMatches", matches}, {"replacedFiles", files}});
  if (skipped.empty() && failed.empty()) {
    app.statusMessage(msg, view::NotifyInfo);
    return;
  }
  if (!skipped.empty())
    msg = i18n::Format("status.skippedUnsavedOrChangedSinceTheSearch", {{"msg", msg}, {"items", sortedList(skipped)}});
  // Files that could not be read or written are named too, or the counts would read as
  // if nothing was missed.
  if (!failed.empty()) msg = i18n::Format("search.replaceFailedIn", {{"msg", msg}, {"items", sortedList(failed)}});
  warn(app, msg);
}

// The set to replace: per listed path, the fresh matches, or the panel's own when the
// scan failed or had no query; paths without matches are left out.
search::MatchesByPath replacementSet(const ui::SearchReplaceRequest& r, const search::MatchesByPath& found,
                                     bool fresh) {
  search::MatchesByPath out;
  for (const std::string& p : r.Paths) {
    const auto& from = fresh ? found : r.Fallback;
    // Scan results are looked up by the cleaned path, the panel's own by the path as listed. The
    // output keeps the listed form either way, which deliver needs to find Paths.front() in it.
    auto it = from.find(fresh ? base::Clean(p) : p);
    if (it != from.end() && !it->second.empty()) out[p] = it->second;
  }
  return out;
}

// Asked twice: when the scan comes back, and again when Replace All is pressed, since the panel
// may have changed while the question was open.
bool runCurrent(App& app, uint64_t run) {
  const auto& st = app.searchReplace;
  return !app.tasks.closed && st.request && st.run == run && app.Search && app.Search->ReplacementCurrent(*st.request);
}

void deliver(App& app, uint64_t run, const search::MatchesByPath& found, const base::Error& err) {
  if (!runCurrent(app, run)) {
    cancelSearchReplace(app);
    return;
  }
  // Holds its own reference, so the request stays alive if the stored one is reset during the
  // calls below.
  const auto req = app.searchReplace.request;
  app.Search->SetReplacementPending(false);
  // Cancelling or running out of time ends the run without a message. Other errors go on, and
  // replacementSet then uses the panel's own matches.
  if (err && (err == base::ErrCanceled() || err == base::ErrDeadlineExceeded())) {
    cancelSearchReplace(app);
    return;
  }
  auto set = replacementSet(*req, found, !err && !req->Options.Query.empty());
  if (set.empty()) {
    app.statusMessage(std::string(i18n::Text("status.noMatchesToReplace")), view::NotifyInfo);
    return;
  }
  const ui::SearchOptions opts{req->Options.CaseSensitive, req->Options.UseRegex};
  if (!req->AllFiles) {
    auto it = set.find(req->Paths.front());
    // The first listed path may have had no matches and been left out; the set is not empty here,
    // so begin() is valid.
    if (it == set.end()) it = set.begin();
    ApplySearchReplace(app, it->first, it->second, req->Replacement, opts);
    return;
  }
  App* a = &app;
  confirmSearchReplaceAll(app, set, req->Replacement, opts, [a, run] { return runCurrent(*a, run); });
  // Remembered so that cancelSearchReplace can take the question down from outside; it has to be
  // read while the new dialog is still on top.
  app.searchReplace.dialog = app.Root ? app.Root->TopOverlayWidget() : nullptr;
}

}  // namespace

bool staleSearchMatches(std::span<const std::string_view> lines, std::span<const search::Match> matches) {
  for (const auto& m : matches) {
    // Line numbers start at 1: with three lines, 3 gives index 2 and passes, while 0 and 4 fall
    // outside and count as stale.
    const int64_t k = m.LineNum - 1;
    if (k < 0 || k >= static_cast<int64_t>(lines.size())) return true;
    if (m.LineText.empty()) continue;
    std::string_view line = lines[static_cast<size_t>(k)];
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line != m.LineText) return true;
  }
  return false;
}

// Reverses fileLines, which drops the final newline: "x\ny\n" becomes "x" and "y", and the newline
// comes back from former.
std::string joinReplacedLines(const std::vector<std::string>& lines, std::string_view former) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  if (former.ends_with('\n')) out += '\n';
  return out;
}

void PreviewSearchReplace(App& app, const std::string& path, const std::vector<search::Match>& matches,
                          const std::string& replacement, const ui::SearchOptions&) {
  auto content = buffer::ReadWithinLoadLimit(path);
  if (!content) {
    warn(app, i18n::Format("status.cannotReadFile", {{"error", content.error()}}));
    return;
  }
  if (!app.EditorGroup) return;
  const auto lines = fileLines(*content);
  diff::FileDiff fd;
  fd.Hunks = ui::BuildReplaceDiff(std::span(lines), matches, replacement);
  app.EditorGroup->OpenDiff(path, std::move(fd));
  app.focusEditor();
}

void ApplySearchReplace(App& app, const std::string& path, const std::vector<search::Match>& matches,
                        const std::string& replacement, const ui::SearchOptions&) {
  const fileResult r = replaceInFile(app, path, matches, replacement);
  switch (r.outcome) {
    case Outcome::Unsaved:
      warn(app, i18n::Format("status.hasUnsavedChangesSaveItBeforeReplacing", {{"filename", fileArg(path)}}));
      return;
    case Outcome::ReadFailed:
      warn(app, i18n::Format("status.cannotReadFile", {{"error", r.err}}));
      return;
    case Outcome::Stale:
      warn(app, i18n::Format("status.changedSinceTheSearchNothingReplaced", {{"filename", fileArg(path)}}));
      // Only this refusal searches again, because here the panel's list is known to be out of
      // date.
      searchAgain(app);
      return;
    case Outcome::WriteFailed:
      warn(app, i18n::Format("status.cannotWriteFile", {{"error", r.err}}));
      return;
    case Outcome::Replaced:
      break;
  }
  tellRepository(app, path);
  searchAgain(app);
  app.statusMessage(
      i18n::Format("status.replacedMatchesIn", {{"matchesCount", matches.size()}, {"filename", fileArg(path)}}),
      view::NotifyInfo);
}

void confirmSearchReplaceAll(App& app, const search::MatchesByPath& byPath, const std::string& replacement,
                             const ui::SearchOptions&, std::function<bool()> stillCurrent) {
  size_t totalMatches = 0;
  for (const auto& [path, list] : byPath) totalMatches += list.size();
  App* a = &app;
  // Worked out before stillCurrent is moved into the replace callback, after which its content
  // can't be relied on.
  const bool pending = static_cast<bool>(stillCurrent);
  auto cancel = [a, pending] {
    a->DismissDialog();
    if (pending) cancelSearchReplace(*a);
  };
  // Captures copies of the map and the text, because the button is pressed after this function and
  // its caller's locals are gone.
  auto replace = [a, byPath, replacement, stillCurrent = std::move(stillCurrent)] {
    if (stillCurrent && !stillCurrent()) return;
    a->DismissDialog();
    a->searchReplace.dialog.reset();
    replaceAll(*a, byPath, replacement);
  };
  auto dlg = app.ShowUserQuestion(
      "", i18n::Format("search.confirmReplaceAll", {{"totalMatches", totalMatches}, {"totalFiles", byPath.size()}}),
      {std::string(i18n::Text("general.cancel")), std::string(i18n::Text("general.replaceAll"))}, {cancel, replace});
  // Escape is the Cancel button.
  dlg->OnDismiss = cancel;
}

void startSearchReplace(App& app, ui::SearchReplaceRequest request) {
  auto req = std::make_shared<const ui::SearchReplaceRequest>(std::move(request));
  cancelSearchReplace(app);
  if (app.tasks.closed || !app.Search || !app.Search->ReplacementCurrent(*req)) return;
  auto& st = app.searchReplace;
  st.request = req;
  // Raising the number makes runCurrent say no to callbacks that carry an earlier one.
  const uint64_t run = ++st.run;
  if (!st.task) st.task = NewTask<search::MatchesByPath>(app, {});
  app.Search->SetReplacementPending(true);
  App* a = &app;
  // The replace happens after the rescan, still for whoever asked (a plugin's input too).
  auto resume = app.carryAct();
  // The scan gets copies of the request pointer and the scan function and does not touch app,
  // since it runs off the UI loop; the second callback does that work.
  st.task->Schedule(
      [req, scan = st.scan](const base::Context& ctx) -> base::Result<search::MatchesByPath> {
        // Without a query there is nothing to scan for; deliver sees the empty query too and takes
        // the panel's matches instead of this empty map.
        if (req->Options.Query.empty()) {
          if (ctx.Done()) return ctx.Err();
          return search::MatchesByPath{};
        }
        auto found = scan ? scan(ctx, req->Options, req->Paths) : search::FindAllMatches(ctx, req->Options, req->Paths);
        // Checked after the scan as well, so whatever a cancelled scan returned is not taken for a
        // full result.
        if (ctx.Done()) return ctx.Err();
        return found;
      },
      [a, run, resume](search::MatchesByPath found, base::Error err) {
        resume([&] { deliver(*a, run, found, err); });
      });
}

void cancelSearchReplace(App& app) {
  auto& st = app.searchReplace;
  // The stored pointer is cleared before the overlay is removed, so a nested call finds no dialog
  // to remove again. With no run going on, the function merely clears the panel's mark.
  if (auto d = std::exchange(st.dialog, nullptr); d && app.Root) {
    app.Root->RemoveOverlay(d.get());
    if (app.Root->Focused == d) app.focusEditor();
  }
  if (st.task) st.task->Stop();
  st.request.reset();
  if (app.Search) app.Search->SetReplacementPending(false);
}

}  // namespace zuv::app

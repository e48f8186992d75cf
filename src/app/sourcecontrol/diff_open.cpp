/*
 * Turns a chosen change into an open tab. Working-tree, index and commit diffs pass a read closure
 * to startDiffOpen, whose task produces a diffOpenResult that applyDiffOpen turns into a tab, a
 * message or nothing. Files present on disk go to the inline diff first and reach that task only
 * as a fallback. Pull-request files skip the task, since their patch is already in memory: the tab
 * opens at once, and both full sides are fetched later and matched to it by tab name. The pending
 * task lives in the SourceControl object, so starting a read first stops the previous one.
 */
#include "app/sourcecontrol/diff_open.h"

#include <filesystem>

#include "app/sourcecontrol/active_file.h"
#include "app/sourcecontrol/current_changes.h"
#include "app/sourcecontrol/source_control.h"
#include "asynctask/task.h"
#include "base/filepath.h"
#include "git/status.h"
#include "github/github.h"
#include "i18n/i18n.h"
#include "ui/commitview/changes_group.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"

namespace zuv::app {

namespace {

constexpr const char* kDiffOpenSegment = "diffopen";

bool isCanceled(const base::Error& err) { return err && err.Is(base::ErrCanceled()); }
bool isDeadline(const base::Error& err) { return err && err.Is(base::ErrDeadlineExceeded()); }

// Empty text blanks the segment but leaves it registered, so a later lookup still finds it.
void setDiffOpenSegment(App& app, const std::string& text) {
  view::StatusSegment seg;
  seg.ID = kDiffOpenSegment;
  seg.Side = "left";
  seg.Priority = 160;
  seg.Text = text;
  app.Status.SetSegment(seg);
}

void focusIfEnabled(App& app) {
  if (app.Settings.Editor.FocusOnOpen) app.focusOpenedDocument();
}

diffOpenState* stateOf(App& app) { return app.sourceControl ? &app.sourceControl->diffOpen : nullptr; }

// Copies the lines into a shared immutable list. A side that does not exist becomes a null
// pointer, which stays distinct from an existing file with no lines.
std::shared_ptr<const buffer::LineList> shared(const std::optional<buffer::LineList>& l) {
  return l ? std::make_shared<const buffer::LineList>(*l) : nullptr;
}

// Normalizes by text alone, without touching the disk or resolving links: "/r" and "x/../p" give
// "/r/p".
std::string joinPath(const std::string& dir, const std::string& rel) {
  return (std::filesystem::path(dir) / rel).lexically_normal().string();
}

}  // namespace

buffer::LineList diffSideLines(std::string_view text) { return splitCurrentChangesLines(text); }

// Runs inside the task job, so it reports everything through the result and never touches the App.
// Outcomes are tested in order: failed read, conflict, empty patch, diff.
diffOpenResult readChangeDiff(const base::Context& ctx, const repositorySource& src, bool extended,
                              const scm::Change& change) {
  diffOpenResult r;
  const std::string full = joinPath(src.root, change.Path);
  auto cd = src.readChange(ctx, change);
  if (!cd.ok()) {
    // A cancelled read sets Warn as well, but applyDiffOpen looks at Canceled first and stays
    // silent.
    r.Canceled = isCanceled(cd.error());
    r.Warn = i18n::Format("status.couldNotOpenDiff", {{"error", cd.error().message()}});
    return r;
  }
  // Must precede the empty-patch test, or a conflicted file without a patch would be reported as
  // having no diff. Path is absolute for opening the file, Conflict relative for the message.
  if (cd->Conflicted) {
    r.Path = full;
    r.Conflict = change.Path;
    return r;
  }
  if (cd->Patch.empty()) {
    r.Warn = i18n::Format(change.Group == scm::kStaged ? "status.noStagedChangesFor" : "status.noDiffAvailableFor",
                          {{"path", change.Path}});
    return r;
  }
  r.Diff = diff::Parse(cd->Patch);
  // The suffix keeps the staged and unstaged diffs of one path in separate tabs: "p (staged)" and
  // "p (diff)".
  r.TabName = change.Path + (change.Group == scm::kStaged ? " (staged)" : " (diff)");
  r.Path = full;
  if (cd->Before.Exists) r.OldLines = diffSideLines(cd->Before.Content);
  if (cd->After.Exists) r.NewLines = diffSideLines(cd->After.Content);
  // A pure mode change has a patch but no hunks, so a compact view would have nothing to show; the
  // whole file is shown instead.
  r.Extended = extended || r.Diff.Hunks.empty();
  return r;
}

diffOpenResult readCommitDiff(const base::Context& ctx, const repositorySource& src, const std::string& ref,
                              const std::string& shortRef, const scm::Change& change, bool extended) {
  diffOpenResult r;
  const std::string readFailed =
      i18n::Format("git.readFileAtCommitFailed", {{"path", change.Path}, {"short", shortRef}});
  auto reader = src.revisionReader(ctx);
  if (!reader.ok()) {
    r.Canceled = isCanceled(reader.error());
    r.Warn = readFailed;
    return r;
  }
  auto patch = (*reader)->ReadRevisionPatch(ctx, ref, change);
  // The context is asked before the patch result, so a read broken off by cancellation counts as
  // cancelled whatever error the reader itself returned.
  base::Error err = ctx.Done() ? ctx.Err() : (patch.ok() ? base::Error{} : patch.error());
  if (err) {
    if (isCanceled(err) || isDeadline(err))
      r.Canceled = true;
    else
      r.Warn = readFailed;
    return r;
  }
  r.Diff = diff::Parse(*patch);
  // Unlike readChangeDiff, a patch without hunks ends here with a warning, before any content is
  // read.
  if (r.Diff.Hunks.empty()) {
    r.Warn = i18n::Format("git.noLineChangesInCommit", {{"path", change.Path}, {"short", shortRef}});
    return r;
  }
  auto content = (*reader)->ReadRevisionContent(ctx, ref, change.Path, change.OldPath);
  // The context can end between the two reads. Here a timeout counts as a cancel too and is
  // dropped without a message.
  if (ctx.Done()) {
    r.Canceled = true;
    return r;
  }
  if (!content.ok()) {
    r.Warn = readFailed;
    return r;
  }
  if (content->Before.Exists) r.OldLines = splitCurrentChangesLines(content->Before.Content);
  if (content->After.Exists) r.NewLines = splitCurrentChangesLines(content->After.Content);
  // The full ref keeps the same path at two commits in separate tabs, while the title stays short:
  // "src/a.txt" at "abc1234" shows as "a.txt @ abc1234".
  r.TabName = ref + ":" + change.Path + " (diff)";
  r.Title = base::Base(change.Path) + " @ " + shortRef;
  r.Path = joinPath(src.root, change.Path);
  r.Extended = extended;
  return r;
}

// The segment is touched only if it already exists, so a cancel with nothing pending does not
// create a blank one.
void cancelPendingDiff(App& app) {
  if (diffOpenState* st = stateOf(app); st && st->task) st->task->Stop();
  if (app.Status.Segment(kDiffOpenSegment)) setDiffOpenSegment(app, "");
}

void openConflictedFile(App& app, const std::string& fullPath, const std::string& relPath) {
  if (app.EditorGroup) (void)app.EditorGroup->OpenFile(fullPath);
  app.statusMessage(i18n::Format("status.hasMergeConflictsOpenedWithoutADiff", {{"relPath", relPath}}),
                    view::NotifyInfo);
  focusIfEnabled(app);
}

void startDiffOpen(App& app, std::function<diffOpenResult(const base::Context&)> read) {
  diffOpenState* st = stateOf(app);
  if (!st) return;
  cancelPendingDiff(app);
  // Created on first use and kept, so that a later cancelPendingDiff can reach the read scheduled
  // here.
  if (!st->task) st->task = NewTask<diffOpenResult>(app, {});
  // Taken before the read starts; applyDiffOpen compares it with the active path at delivery.
  const std::string startPath = app.EditorGroup ? app.EditorGroup->ActiveFilePath() : "";
  setDiffOpenSegment(app, std::string(i18n::Text("changes.openingDiff")));
  App* a = &app;
  // The job owns copies of the reader and the time limit, so it needs nothing from the App while
  // it runs.
  st->task->Schedule(
      [read = std::move(read), wait = st->wait](const base::Context& ctx) -> base::Result<diffOpenResult> {
        auto [c, cancel] = base::WithTimeout(ctx, wait);
        diffOpenResult r = read(c);
        cancel.Cancel();
        return r;
      },
      [a, startPath](diffOpenResult r, const base::Error& err) {
        // Cleared before any outcome is examined, so the "opening" text also disappears for failed
        // and dropped results.
        setDiffOpenSegment(*a, "");
        // This error belongs to the task itself; a failed read arrives as a normal result with
        // Warn set.
        if (err) {
          a->statusMessage(i18n::Format("status.couldNotOpenDiff", {{"error", err.message()}}), view::NotifyWarning);
          return;
        }
        applyDiffOpen(*a, startPath, r);
      });
}

void applyDiffOpen(App& app, const std::string& startPath, const diffOpenResult& r) {
  if (r.Canceled || !app.EditorGroup) return;
  auto& g = *app.EditorGroup;
  // The user has moved to another file since the start, so the result is dropped, warnings
  // included.
  if (g.ActiveFilePath() != startPath) return;
  if (!r.Warn.empty()) {
    app.statusMessage(r.Warn, view::NotifyWarning);
    return;
  }
  if (!r.Conflict.empty()) {
    openConflictedFile(app, r.Path, r.Conflict);
    return;
  }
  g.OpenDiffTab(r.TabName, r.Title, r.Path, r.Diff, shared(r.OldLines), shared(r.NewLines), r.Extended);
  focusIfEnabled(app);
}

namespace {

void openChangeDiffTab(App& app, const std::string& dir, const scm::Change& change, bool extended) {
  if (!app.Repository) return;
  repositorySource src = app.Repository->repositorySource(dir);
  startDiffOpen(app, [src = std::move(src), extended, change](const base::Context& ctx) {
    return readChangeDiff(ctx, src, extended, change);
  });
}

}  // namespace

// Picks one of three routes: an untracked file opens plainly, a regular file on disk gets an
// inline diff, and everything else gets a diff tab.
void OpenChangeDiff(App& app, const std::string& dir, const scm::Change& change, bool extended) {
  // Both kinds of pending open are stopped before any early return, so an older read cannot land
  // on top of this choice.
  cancelPendingDiff(app);
  stopInlineDiffOpen(app);
  if (!app.EditorGroup || !app.Repository) return;
  auto& g = *app.EditorGroup;
  const std::string full = joinPath(dir, change.Path);
  const bool workingTree = change.Group.empty() || change.Group == scm::kWorkingTree;
  if (workingTree && change.Kind == scm::kUntracked) {
    (void)g.OpenFile(full);
    focusIfEnabled(app);
    return;
  }
  std::error_code ec;
  // symlink_status does not follow links, so a link to a regular file takes the tab route. The
  // error_code overload reports a missing file through its type instead of throwing.
  if (workingTree && change.Kind != scm::kDeleted && std::filesystem::symlink_status(full, ec).type() ==
                                                        std::filesystem::file_type::regular) {
    App* a = &app;
    openInlineDiff(app, {full, dir, change.Path}, [a, full, dir, change, extended](const inlineDiffOpen& res) {
      // ErrUnsupported is let through on purpose: with nothing opened, it falls to the diff tab
      // below.
      if (res.err && !res.err.Is(scm::ErrUnsupported())) {
        a->StatusError(res.err.message());
        focusIfEnabled(*a);
        return;
      }
      if (res.conflicted) {
        openConflictedFile(*a, full, change.Path);
        return;
      }
      if (!res.opened) {
        openChangeDiffTab(*a, dir, change, extended);
        return;
      }
      RequestGitGutterForActiveFile(*a);
      if (extended && a->EditorGroup) {
        if (auto view = a->EditorGroup->activeInlineDiff()) {
          view->contextExplicit = true;
          view->applyExtended(true);
        }
      }
      focusIfEnabled(*a);
    });
    return;
  }
  openChangeDiffTab(app, dir, change, extended);
}

void OpenCommitDiff(App& app, const std::string& dir, const std::string& ref, const std::string& shortRef,
                    const scm::Change& change, bool extended) {
  if (!app.Repository) return;
  repositorySource src = app.Repository->repositorySource(dir);
  startDiffOpen(app, [src = std::move(src), ref, shortRef, change, extended](const base::Context& ctx) {
    return readCommitDiff(ctx, src, ref, shortRef, change, extended);
  });
}

void OpenPRDiff(App& app, const ui::ChangesGroup& group, const git::FileStatus& file, bool extended) {
  if (!app.EditorGroup) return;
  auto it = group.PRDiffs.find(file.Path);
  if (it == group.PRDiffs.end() || it->second.empty()) {
    app.statusMessage(i18n::Format("status.noDiffAvailableFor", {{"path", file.Path}}), view::NotifyWarning);
    return;
  }
  diff::FileDiff fd = diff::Parse(it->second);
  if (fd.Hunks.empty()) {
    app.statusMessage(i18n::Format("status.emptyDiffFor", {{"path", file.Path}}), view::NotifyWarning);
    return;
  }
  auto& g = *app.EditorGroup;
  // Opens from the patch alone, with null for both sides; the full lines come only if the view
  // asks for them.
  g.OpenDiffTab(file.Path + " (diff)", "", file.Path, std::move(fd), nullptr, nullptr, false);
  if (auto view = g.ActiveDiffWidget()) {
    App* a = &app;
    // Installed before the applyExtended calls below, so it is ready if they request content. The
    // group's fields are copied, and the weak pointer makes the fetch a no-op once the view is
    // gone.
    view->OnFetchExtended = [a, owner = group.PROwner, repo = group.PRRepo, base = group.PRBaseSHA,
                             head = group.PRHeadSHA, path = file.Path](std::weak_ptr<ui::DiffEditorWidget> w) {
      if (auto v = w.lock()) fetchPRFileContent(*a, v, owner, repo, base, head, path);
    };
    if (view->ContextMode() == ui::DiffContextMode::Full && !view->contextLoaded) view->applyExtended(true);
    if (extended) {
      view->contextExplicit = true;
      view->applyExtended(true);
    }
  }
  focusIfEnabled(app);
}

void fetchPRFileContent(App& app, const std::shared_ptr<ui::DiffEditorWidget>& view, const std::string& owner,
                        const std::string& repo, const std::string& base, const std::string& head,
                        const std::string& path) {
  if (owner.empty() || base.empty()) {
    view->FailLoading();
    return;
  }
  auto sc = app.sourceControl;
  if (!sc) return;
  prContentFunc fetch = sc->diffOpen.fetchContent;
  if (!fetch)
    fetch = [](const base::Context& ctx, const std::string& o, const std::string& r, const std::string& p,
               const std::string& ref) { return github::FetchFileContentContext(ctx, o, r, p, ref); };
  // Captures values and not the view, because the tab may close during the fetch; applyDiffContent
  // looks it up again by name.
  auto job = [fetch, post = sc->postTask, ctx = sc->tasks, owner, repo, base, head, path, a = &app] {
    DiffContentResult r;
    r.TabName = path + " (diff)";
    auto before = fetch(ctx, owner, repo, path, base);
    auto after = fetch(ctx, owner, repo, path, head);
    if (before.ok()) r.OldLines = diffSideLines(*before);
    if (after.ok()) r.NewLines = diffSideLines(*after);
    // Both sides are fetched regardless, but one error is kept: if base and head both fail, the
    // base error is reported.
    r.Err = !before.ok() ? before.error() : (!after.ok() ? after.error() : base::Error{});
    if (post)
      (void)post(std::any(std::move(r)));
    else
      applyDiffContent(*a, r);
  };
  // Runs in the background only when the result can also be posted back; otherwise the job would
  // update widgets off the UI loop, so it runs in place.
  if (sc->goTask && sc->postTask)
    sc->goTask(std::move(job));
  else
    job();
}

// The tab may be gone by now: an error is still reported, while content is dropped.
void applyDiffContent(App& app, const DiffContentResult& r) {
  auto view = app.EditorGroup ? app.EditorGroup->DiffWidgetByTab(r.TabName) : nullptr;
  if (r.Err) {
    app.StatusError(i18n::Format("status.failedToFetchFileContent", {{"error", r.Err.message()}}));
    if (view) view->FailLoading();
    return;
  }
  if (!view) return;
  view->SetOldLines(std::make_shared<const buffer::LineList>(r.OldLines));
  view->SetNewLines(std::make_shared<const buffer::LineList>(r.NewLines));
  view->FinishLoading();
}

}  // namespace zuv::app

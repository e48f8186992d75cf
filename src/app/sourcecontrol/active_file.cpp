/*
 * Keeps three views of the active document in step with git: gutter marks, inline diff rows and
 * the blame of the cursor line. Marks and rows share one path: a debounce waits for typing to
 * pause, a second task reads the baseline and matches the texts on a worker, and the result is
 * applied on the UI loop. Blame has its own debounce and read task, driven by a key that names the
 * exact line, text and repository state. The tasks and the records of what is on screen live in
 * activeFileState, and those records decide whether a refresh has anything to do.
 */
#include "app/sourcecontrol/active_file.h"

#include <fmt/format.h>

#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/current_changes_tab.h"
#include "app/sourcecontrol/source_control.h"
#include "asynctask/task.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/sidebar_widget.h"

namespace zuv::app {

namespace {

constexpr const char* kBlameSegment = "blame";

// Null while the app has no source control; callers check it again in callbacks, since it may have
// changed while a task ran.
activeFileState* stateOf(App& app) { return app.sourceControl ? &app.sourceControl->active : nullptr; }

// The delay is copied into the task when it is made, so a later change of gutterDelay does not
// reach a debounce that already exists.
void ensureGutterTasks(App& app, activeFileState& st) {
  if (!st.gitGutterDebounce) {
    asynctask::TaskOptions o;
    o.Delay = st.gutterDelay;
    st.gitGutterDebounce = NewTask<std::monostate>(app, std::move(o));
  }
  if (!st.gitGutterTask) st.gitGutterTask = NewTask<gitGutterResult>(app, {});
}

void ensureBlameTasks(App& app, activeFileState& st) {
  if (!st.blameDebounce) {
    asynctask::TaskOptions o;
    o.Delay = st.blameDelay;
    st.blameDebounce = NewTask<blameKey>(app, std::move(o));
  }
  if (!st.blameRead) st.blameRead = NewTask<std::optional<git::BlameInfo>>(app, {});
}

void stopGutter(activeFileState& st) {
  if (st.gitGutterDebounce) st.gitGutterDebounce->Stop();
  if (st.gitGutterTask) st.gitGutterTask->Stop();
}

std::optional<git::BlameInfo> gitBlame(const base::Context& ctx, const std::string& root, const std::string& rel,
                                       int line, const std::optional<std::string>& contents) {
  if (contents) return git::BlameLineContents(ctx, root, rel, line, *contents);
  return git::BlameLine(ctx, root, rel, line);
}

// The separator goes between lines only, so a final line end appears just when the last line is
// empty: "xa", "b", "" joined with "\r\n" give "xa\r\nb\r\n".
std::string joinLines(const buffer::LineList& lines, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += sep;
    out += lines[i].view();
  }
  return out;
}

}  // namespace

buffer::LineList blobLines(std::string_view content, bool showTrailingNewline) {
  buffer::LineList out = buffer::SplitLines(content);
  // An empty document still has one line, so an empty baseline needs one too for the two to match.
  if (out.empty()) out.push_back(std::string_view());
  // "a\nb\n" becomes a, b and an empty line because of its final newline; "a\r\nb" gets the extra
  // line because b is not empty. Empty content meets neither condition and keeps its single empty
  // line.
  if (showTrailingNewline && ((!content.empty() && content.back() == '\n') || !out.back().view().empty()))
    out.push_back(std::string_view());
  return out;
}

std::optional<repoPath> repoPathForFile(App& app, const std::string& path) {
  if (!app.Repository || path.empty()) return std::nullopt;
  auto rp = app.Repository->repositoryPathFor(path);
  if (!rp) return std::nullopt;
  return repoPath{std::move(rp->first), std::move(rp->second)};
}

namespace {

// The baseline read: the file opened and shown with its diff when still wanted.
inlineDiffOpen showInlineDiff(App& app, const inlineDiffRequest& req, repositorySource src, const scm::Baseline& b) {
  activeFileState* st = stateOf(app);
  // The read finished later, on a UI loop that may have lost its editor group or source control
  // meanwhile.
  if (!st || !app.EditorGroup) return {};
  // Checked before the file is opened, so a conflicted file does not bring up a tab.
  if (b.Conflicted) return {false, true, {}};
  auto& g = *app.EditorGroup;
  (void)g.OpenFile(req.path);  // the group reports a failed open itself
  // The result of the open is dropped, so this is the test that the wanted file really is in front
  // in an editor before a diff is put on it.
  if (g.ActiveFilePath() != req.path || !g.IsEditorActive()) return {};
  // Stays null when the file has no baseline, which is different from a baseline that is empty and
  // has one empty line.
  std::shared_ptr<const buffer::LineList> base;
  if (b.Exists) {
    auto doc = g.BufferForPath(req.path);
    base = std::make_shared<const buffer::LineList>(blobLines(b.Content, doc && doc->ShowTrailingNewline));
  }
  if (!g.EnableInlineDiff(req.path, base)) return {};
  // RequestGitGutter falls back on this record when the file no longer resolves to a known
  // repository.
  st->inlineDiffRepos[req.path] = inlineDiffRepo{req.root, req.rel, std::move(src)};
  return {true, false, {}};
}

}  // namespace

void openInlineDiff(App& app, const inlineDiffRequest& req, std::function<void(const inlineDiffOpen&)> done) {
  activeFileState* st = stateOf(app);
  if (!st || !app.Repository || !app.EditorGroup) {
    if (done) done({});
    return;
  }
  if (!st->inlineDiffRead) st->inlineDiffRead = NewTask<scm::Baseline>(app, {});
  // Fetched on the UI loop and captured by value, so the worker does not have to reach into
  // app.Repository.
  repositorySource src = app.Repository->repositorySource(req.root);
  App* a = &app;
  // git may hang on a lock or a slow disk: never on the UI loop.
  st->inlineDiffRead->Schedule(
      [src, rel = req.rel, wait = st->inlineDiffWait](const base::Context& ctx) -> base::Result<scm::Baseline> {
        // The task's own context is the parent, so stopping the task ends the read as well as the
        // timeout does.
        auto [c, cancel] = base::WithTimeout(ctx, wait);
        auto r = src.readBaseline(c, rel);
        cancel.Cancel();
        return r;
      },
      [a, req, src, done = std::move(done)](scm::Baseline b, const base::Error& err) {
        // A failed or timed-out read opens nothing; the caller gets the error and decides what to
        // tell the user.
        inlineDiffOpen res = err ? inlineDiffOpen{false, false, err} : showInlineDiff(*a, req, src, b);
        if (done) done(res);
      });
}

void stopInlineDiffOpen(App& app) {
  if (activeFileState* st = stateOf(app); st && st->inlineDiffRead) st->inlineDiffRead->Stop();
}

void ToggleInlineDiff(App& app) {
  if (!app.EditorGroup) return;
  auto& g = *app.EditorGroup;
  const std::string path = g.ActiveFilePath();
  if (path.empty() || !g.IsEditorActive() || g.IsActiveVirtual()) return;
  // Must come before the state is looked at: a read still on its way would otherwise turn the diff
  // on again after this call turned it off.
  stopInlineDiffOpen(app);
  if (g.IsInlineDiffPath(path)) {
    g.DisableInlineDiff(path);
    return;
  }
  const std::string notInRepo(i18n::Text("status.notInAGitRepository"));
  auto rp = repoPathForFile(app, path);
  if (!rp) {
    app.statusMessage(notInRepo, view::NotifyInfo);
    return;
  }
  App* a = &app;
  // The callback runs after this function has returned, so it holds copies of the path and text
  // and a pointer to the app.
  openInlineDiff(app, {path, rp->root, rp->rel}, [a, rel = rp->rel, notInRepo](const inlineDiffOpen& res) {
    if (res.err) {
      a->StatusError(res.err.message());
    } else if (res.conflicted) {
      a->statusMessage(i18n::Format("status.hasMergeConflictsNoDiffToShow", {{"relPath", rel}}), view::NotifyInfo);
    } else if (!res.opened) {
      a->statusMessage(notInRepo, view::NotifyInfo);
    } else {
      // The path now counts as having a diff, so this request computes the rows even when gutter
      // marks are switched off.
      RequestGitGutterForActiveFile(*a);
    }
  });
}

namespace {

// A root without a recorded scan gives the default digest, so its first scan normally shows up as
// a change of state.
base::SHA256Digest repoStateOf(const RepositoryState& state, const std::string& root) {
  auto it = state.CurrentInputs().find(root);
  return it != state.CurrentInputs().end() ? it->second.identity : base::SHA256Digest{};
}

// With an empty root both digests keep their defaults, and only the path, version and the two
// switches tell requests apart.
gutterInputs gutterInputsFor(App& app, const std::string& path, uint64_t version, const std::string& root) {
  gutterInputs in;
  in.Path = path;
  in.Version = version;
  in.Marks = app.Settings.Editor.IsGitGutterEnabled();
  in.DiffOn = app.EditorGroup && app.EditorGroup->IsInlineDiffPath(path);
  in.Root = root;
  if (app.Repository && !root.empty()) in.RepoState = repoStateOf(*app.Repository, root);
  // The panel also refreshes on its own (after staging from it, say).
  if (app.Changes && !root.empty())
    for (const auto& grp : app.Changes->groups)
      if (grp.Dir == root) in.PanelState = currentChangesIdentity("", grp.Changes);
  return in;
}

// Builds the inputs through the same helper as RequestGitGutter, which is what makes the
// comparison with gutterShown meaningful. A file outside the known repositories gets an empty root
// in both places.
std::optional<gutterInputs> activeGutterInputs(App& app) {
  if (!app.EditorGroup) return std::nullopt;
  auto& g = *app.EditorGroup;
  auto doc = g.ActiveBuffer();
  const std::string path = g.ActiveFilePath();
  if (!doc || path.empty() || g.IsActiveVirtual()) return std::nullopt;
  auto rp = repoPathForFile(app, path);
  return gutterInputsFor(app, path, doc->Version(), rp ? rp->root : "");
}

}  // namespace

void openPendingCurrentChanges(App& app) {
  if (app.pendingCurrentChangesOpen && !selectedChangesDir(app).empty()) {
    // Cleared before the call, so a refresh arriving from inside it would not open the tab a
    // second time.
    app.pendingCurrentChangesOpen = false;
    OpenCurrentChanges(app);
  }
}

void onChangesRefreshed(App& app) {
  if (app.Sidebar && app.Changes) app.Sidebar->SetPanelDirty("changes", app.Changes->TotalChanges() > 0);
  if (app.EditorGroup && (app.EditorGroup->IsInlineDiffActive() || app.Settings.Editor.IsGitGutterEnabled())) {
    // A scan that changed nothing for the active document leaves its marks.
    activeFileState* st = stateOf(app);
    auto in = activeGutterInputs(app);
    // gutterShown is unset while a computation runs or after one failed, so in those cases the
    // refresh asks again.
    if (st && in && st->gutterShown == in) return;
    RequestGitGutterForActiveFile(app);
  }
}

void ScheduleGitGutter(App& app) {
  activeFileState* st = stateOf(app);
  if (!st || !app.EditorGroup) return;
  ensureGutterTasks(app, *st);
  auto& g = *app.EditorGroup;
  // Held by reference because this runs on every key; a copy would cost an allocation each time.
  const std::string& path = app.activeFilePath();
  const bool wanted = [&] {
    if (!g.ActiveBuffer() || path.empty() || g.IsActiveVirtual()) return false;
    const bool diffOn = g.IsInlineDiffPath(path);
    // The setting and the diff are looked at before the path, since resolving a path inside a
    // repository costs system calls.
    if (!app.Settings.Editor.IsGitGutterEnabled() && !diffOn) return false;
    // A file with an open diff stays wanted through its stored record, even when no known
    // repository holds it.
    return repoPathForFile(app, path) || (diffOn && st->inlineDiffRepos.count(path));
  }();
  // Both tasks are stopped, so a request made before a tab switch or a settings change does not
  // fire later.
  if (!wanted) {
    stopGutter(*st);
    return;
  }
  // The debounce is not stopped first: a request still waiting is taken over, so a key
  // neither cancels nor arms a timer.
  if (st->gitGutterTask) st->gitGutterTask->Stop();
  App* a = &app;
  // The job does nothing; the task exists for its delay. The callback looks up the document when
  // it fires rather than now, so a burst of edits is computed once, from the final text.
  st->gitGutterDebounce->Schedule(
      [](const base::Context&) -> base::Result<std::monostate> { return std::monostate{}; },
      [a](std::monostate, const base::Error& err) {
        if (err || !a->EditorGroup) return;
        auto& grp = *a->EditorGroup;
        auto doc = grp.ActiveBuffer();
        const std::string p = grp.ActiveFilePath();
        if (doc && !p.empty()) RequestGitGutter(*a, p, doc->Lines());
      });
}

void RequestGitGutterForActiveFile(App& app) {
  ScheduleGitGutter(app);
  // When ScheduleGitGutter found nothing to do it stopped the debounce, so there is no waiting
  // request to flush.
  if (activeFileState* st = stateOf(app); st && st->gitGutterDebounce) st->gitGutterDebounce->Flush();
}

void RequestGitGutter(App& app, const std::string& path, const buffer::LineList& lines) {
  activeFileState* st = stateOf(app);
  if (!st || !app.EditorGroup) return;
  ensureGutterTasks(app, *st);
  // This call replaces both a waiting pause and a running computation, whose result would belong
  // to an older text.
  stopGutter(*st);
  auto& g = *app.EditorGroup;
  const bool marks = app.Settings.Editor.IsGitGutterEnabled();
  const bool diffOn = g.IsInlineDiffPath(path);
  if (!marks && !diffOn) return;
  if (path.empty() || g.ActiveTabIndex() < 0 || g.IsActiveVirtual()) return;
  repositorySource src;
  std::string rel, root;
  if (auto rp = repoPathForFile(app, path)) {
    src = app.Repository->repositorySource(rp->root);
    rel = rp->rel;
    root = rp->root;
  } else if (auto it = st->inlineDiffRepos.find(path); diffOn && it != st->inlineDiffRepos.end()) {
    // root stays empty here, so the recorded inputs carry no repository or panel state for this
    // document.
    src = it->second.source;
    rel = it->second.rel;
  } else {
    return;
  }
  auto doc = g.BufferForPath(path);
  if (!doc) return;
  gitGutterResult req;
  req.Path = path;
  req.DiffOn = diffOn;
  req.Version = doc->Version();
  // The lines are copied into the request, because the user can go on editing the buffer while the
  // worker reads this list.
  req.Lines = lines;
  req.RelPath = rel;
  const bool showTrailing = doc->ShowTrailingNewline;
  // Taken before the read starts: if the repository moves on during the computation, the next
  // refresh sees different inputs and asks again.
  gutterInputs inputs = gutterInputsFor(app, path, req.Version, root);
  // The marks on screen no longer count as current. If the computation fails, this stays unset and
  // the next Changes refresh tries again.
  st->gutterShown.reset();
  App* a = &app;
  st->gitGutterTask->Schedule(
      [src = std::move(src), req = std::move(req), marks, showTrailing](const base::Context& ctx) {
        return computeGitGutter(ctx, src, req, marks, showTrailing);
      },
      [a, inputs = std::move(inputs)](gitGutterResult r, const base::Error& err) {
        // Errors and cancellations leave the previous marks.
        if (err) return;
        applyGitGutterResult(*a, r);
        if (activeFileState* s = stateOf(*a)) s->gutterShown = inputs;
      });
}

// Works only on its arguments, which lets it run off the UI loop. The request comes in by value
// and goes back with the result fields filled in.
base::Result<gitGutterResult> computeGitGutter(const base::Context& ctx, const repositorySource& src,
                                               gitGutterResult r, bool marks, bool showTrailingNewline) {
  auto b = src.readBaseline(ctx, r.RelPath);
  if (!b.ok()) return b.error();
  r.Conflict = b->Conflicted;
  std::shared_ptr<const buffer::LineList> base;
  if (b->Exists) base = std::make_shared<const buffer::LineList>(blobLines(b->Content, showTrailingNewline));
  // Marks depend on the setting and the ignore rules, rows on the open diff and the absence of a
  // conflict, so either can be wanted without the other.
  const bool wantMarks = marks && !b->Ignored, wantRows = r.DiffOn && !r.Conflict;
  // Without a baseline no matching is needed for the marks: a document of three lines simply gets
  // three Added entries.
  if (wantMarks && !base) r.Changes.assign(r.Lines.size(), diff::LineChangeKind::Added);
  // Marks and rows come from one matching of the two texts.
  if ((wantMarks && base) || wantRows) {
    // Stands in for a missing baseline when rows are wanted, so that all lines of the document
    // come out as added.
    const buffer::LineList none;
    auto o = diff::ViewsOf(base ? *base : none), n = diff::ViewsOf(r.Lines);
    auto m = diff::computeMatchesContext(ctx, diff::LineViews(o), diff::LineViews(n));
    if (!m.ok()) return m.error();
    if (wantMarks && base) r.Changes = diff::MarksOf(*m, static_cast<int>(o.size()), static_cast<int>(n.size()));
    if (wantRows) {
      r.Base = base;
      r.Diff = diff::RowsOf(*m, diff::LineViews(o), diff::LineViews(n));
    }
  }
  // A cancelled computation must not look like a finished one, since the callback applies whatever
  // arrives without an error.
  if (ctx.Done()) return ctx.Err();
  return r;
}

void applyGitGutterResult(App& app, const gitGutterResult& r) {
  if (!app.EditorGroup) return;
  // Also called with an empty list, for an ignored file or with marks switched off, and that
  // clears the old marks.
  app.EditorGroup->SetLineChanges(r.Path, r.Changes);
  if (!r.DiffOn) return;
  if (r.Conflict) {
    closeConflictedInlineDiff(app, r);
    return;
  }
  // The rows travel with the version and the lines they were computed from, as the document may
  // have been edited since.
  app.EditorGroup->SetInlineDiff(r.Path, r.Base, r.Diff, r.Version,
                                 std::make_shared<const buffer::LineList>(r.Lines));
}

void closeConflictedInlineDiff(App& app, const gitGutterResult& r) {
  // The diff may have been closed while the computation ran; then there is nothing to close and no
  // notice to give.
  if (!app.EditorGroup || !app.EditorGroup->IsInlineDiffPath(r.Path)) return;
  app.EditorGroup->DisableInlineDiff(r.Path);
  app.statusMessage(i18n::Format("status.mergeConflictDiffClosed", {{"path", r.RelPath}}), view::NotifyInfo);
}

namespace {

// Runs after every event: the resolved path is kept while the file, root and
// repository state stay the same.
bool blameFileWithin(RepositoryState& state, activeFileState& st, const std::string& root, const std::string& file,
                     const base::SHA256Digest& repoState) {
  auto& c = st.blamePath;
  // A negative answer is kept as well, so a file outside the root is not resolved again on every
  // event.
  if (!c || c->Root != root || c->File != file || c->RepoState != repoState)
    c = blamePathCheck{root, file, repoState, state.gitRelativePath(root, file).has_value()};
  return c->Within;
}

// The blame on screen is of this very line and text: only the repository state moved.
bool showsSameLine(const activeFileState& st, const blameKey& k) {
  if (!st.blameShown) return false;
  // Only the repository state is levelled out in the copy; a different line, version, line ending
  // or dirty flag still makes the keys differ.
  blameKey shown = *st.blameShown;
  shown.RepoState = k.RepoState;
  return shown == k;
}

// Key and text go together, so blameShown does not describe a blame that has left the status bar.
void removeBlameSegment(App& app, activeFileState& st) {
  st.blameShown.reset();
  if (app.Status.Segment(kBlameSegment)) app.Status.RemoveSegment(kBlameSegment);
}

}  // namespace

void SyncBlame(App& app) {
  activeFileState* st = stateOf(app);
  if (!st || !app.Repository || !app.EditorGroup) return;
  auto& state = *app.Repository;
  // Besides updating the branch segment this yields the root used below; an empty one means there
  // is no repository to blame against.
  const std::string root = SyncRepositoryBranch(app, state);
  auto& g = *app.EditorGroup;
  auto doc = g.ActiveBuffer();
  const std::string& file = app.activeFilePath();
  auto cur = g.ActiveCursor();
  const base::SHA256Digest repoState = root.empty() ? base::SHA256Digest{} : repoStateOf(state, root);
  if (!doc || !cur || g.IsActiveVirtual() || root.empty() || file.empty() ||
      !blameFileWithin(state, *st, root, file, repoState)) {
    stopBlame(app);
    return;
  }
  blameKey key;
  key.Repo = root;
  key.File = file;
  key.EOL = doc->LineEnding;
  // The cursor counts lines from 0 and git from 1, so the first line gives 1.
  key.Line = cur->Line + 1;
  key.Version = doc->Version();
  key.Dirty = doc->Dirty;
  key.RepoState = repoState;
  ensureBlameTasks(app, *st);
  App* a = &app;
  // The key makes repeated syncing cheap: an equal key is the same request, so further events on
  // the same line neither restart the pause nor read again.
  st->blameDebounce->ScheduleKey(
      key, [key](const base::Context&) -> base::Result<blameKey> { return key; },
      [a](blameKey k, const base::Error& err) {
        if (!err) requestBlame(*a, k);
      });
  // A waiting request means the key has changed, so a read still running would answer for the old
  // one.
  if (st->blameDebounce->Pending()) {
    st->blameRead->Stop();
    // A stale blame never shows; a new repository state alone (the first scan after
    // start-up, a poll) keeps the same line's text until the new answer.
    if (!showsSameLine(*st, key)) removeBlameSegment(app, *st);
  }
}

void stopBlame(App& app) {
  activeFileState* st = stateOf(app);
  if (st) {
    if (st->blameDebounce) st->blameDebounce->Stop();
    if (st->blameRead) st->blameRead->Stop();
    // Without source control there is no key or task to reset, but a segment left in the status
    // bar is still taken down in the other branch.
    removeBlameSegment(app, *st);
  } else if (app.Status.Segment(kBlameSegment)) {
    app.Status.RemoveSegment(kBlameSegment);
  }
}

void requestBlame(App& app, const blameKey& key) {
  activeFileState* st = stateOf(app);
  if (!st || !app.Repository || !app.EditorGroup) return;
  auto& g = *app.EditorGroup;
  auto doc = g.ActiveBuffer();
  // The user may have switched files during the pause; the key would then no longer fit the active
  // buffer.
  if (!doc || g.ActiveFilePath() != key.File) return;
  auto rel = app.Repository->gitRelativePath(key.Repo, key.File);
  if (!rel) return;
  if (!showsSameLine(*st, key)) removeBlameSegment(app, *st);
  std::optional<std::string> contents;
  // Unsaved text goes along with the document's own line ending. With another one, lines could
  // differ from the committed ones and look uncommitted.
  if (key.Dirty) contents = joinLines(doc->Lines(), key.EOL.empty() ? "\n" : key.EOL);
  ensureBlameTasks(app, *st);
  blameReadFunc read = st->readBlame ? st->readBlame : gitBlame;
  App* a = &app;
  st->blameRead->Schedule(
      [read = std::move(read), root = key.Repo, rel = *rel, line = static_cast<int>(key.Line),
       contents = std::move(contents)](const base::Context& ctx) -> base::Result<std::optional<git::BlameInfo>> {
        auto info = read(ctx, root, rel, line, contents);
        // A cancelled read can come back without a blame, which the callback would take for an
        // uncommitted line; the error keeps the two apart.
        if (ctx.Done()) return ctx.Err();
        return info;
      },
      [a, key](std::optional<git::BlameInfo> info, const base::Error& err) {
        if (err) return;
        activeFileState* s = stateOf(*a);
        if (!info) {
          // An uncommitted line has none; a kept text of this line is stale now.
          if (s) removeBlameSegment(*a, *s);
          return;
        }
        const auto now = s && s->now ? s->now() : std::chrono::system_clock::now();
        view::StatusSegment seg;
        seg.ID = kBlameSegment;
        seg.Side = "left";
        seg.Priority = 200;
        seg.Text = fmt::format("{}, {}", info->Author, git::FormatRelativeTime(info->Time, now));
        a->Status.SetSegment(seg);
        // Recorded only once the text is up, because showsSameLine takes this key as proof of what
        // is on screen.
        if (s) s->blameShown = key;
      });
}

}  // namespace zuv::app

#include "app/sourcecontrol/active_file.h"

#include <fmt/format.h>

#include "app/sourcecontrol/current_changes_tab.h"
#include "app/sourcecontrol/source_control.h"
#include "asynctask/task.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/sidebar_widget.h"

namespace zuv::app {

namespace {

constexpr const char* kBlameSegment = "blame";

activeFileState* stateOf(App& app) { return app.sourceControl ? &app.sourceControl->active : nullptr; }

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
  if (out.empty()) out.push_back(std::string_view());
  if (showTrailingNewline && ((!content.empty() && content.back() == '\n') || !out.back().view().empty()))
    out.push_back(std::string_view());
  return out;
}

std::optional<repoPath> repoPathForFile(App& app, const std::string& path) {
  if (!app.Repository || path.empty()) return std::nullopt;
  const std::string root = app.Repository->RepositoryForPath(path).Root;
  if (root.empty()) return std::nullopt;
  auto rel = app.Repository->gitRelativePath(root, path);
  if (!rel) return std::nullopt;
  return repoPath{root, *rel};
}

inlineDiffOpen openInlineDiff(App& app, const std::string& path, const std::string& root, const std::string& rel) {
  activeFileState* st = stateOf(app);
  if (!st || !app.Repository || !app.EditorGroup) return {};
  repositorySource src = app.Repository->repositorySource(root);
  base::Result<scm::Baseline> b = [&] {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), st->inlineDiffWait);
    auto r = src.readBaseline(ctx, rel);
    cancel.Cancel();
    return r;
  }();
  if (!b.ok()) return {false, false, b.error()};
  if (b->Conflicted) return {false, true, {}};
  auto& g = *app.EditorGroup;
  (void)g.OpenFile(path);  // the group reports a failed open itself
  if (g.ActiveFilePath() != path || !g.IsEditorActive()) return {};
  std::shared_ptr<const buffer::LineList> base;
  if (b->Exists) {
    auto doc = g.BufferForPath(path);
    base = std::make_shared<const buffer::LineList>(blobLines(b->Content, doc && doc->ShowTrailingNewline));
  }
  if (!g.EnableInlineDiff(path, base)) return {};
  st->inlineDiffRepos[path] = inlineDiffRepo{root, rel, std::move(src)};
  return {true, false, {}};
}

void ToggleInlineDiff(App& app) {
  if (!app.EditorGroup) return;
  auto& g = *app.EditorGroup;
  const std::string path = g.ActiveFilePath();
  if (path.empty() || !g.IsEditorActive() || g.IsActiveVirtual()) return;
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
  inlineDiffOpen res = openInlineDiff(app, path, rp->root, rp->rel);
  if (res.err) {
    app.StatusError(res.err.message());
  } else if (res.conflicted) {
    app.statusMessage(i18n::Format("status.hasMergeConflictsNoDiffToShow", {{"relPath", rp->rel}}),
                      view::NotifyInfo);
  } else if (!res.opened) {
    app.statusMessage(notInRepo, view::NotifyInfo);
  } else {
    RequestGitGutterForActiveFile(app);
  }
}

void onChangesRefreshed(App& app) {
  if (app.Sidebar && app.Changes) app.Sidebar->SetPanelDirty("changes", app.Changes->TotalChanges() > 0);
  if (app.pendingCurrentChangesOpen && !selectedChangesDir(app).empty()) {
    app.pendingCurrentChangesOpen = false;
    OpenCurrentChanges(app);
  }
  if (app.EditorGroup && (app.EditorGroup->IsInlineDiffActive() || app.Settings.Editor.IsGitGutterEnabled()))
    RequestGitGutterForActiveFile(app);
}

void ScheduleGitGutter(App& app) {
  activeFileState* st = stateOf(app);
  if (!st || !app.EditorGroup) return;
  ensureGutterTasks(app, *st);
  stopGutter(*st);
  auto& g = *app.EditorGroup;
  const std::string path = g.ActiveFilePath();
  if (!g.ActiveBuffer() || path.empty() || g.IsActiveVirtual()) return;
  const bool diffOn = g.IsInlineDiffPath(path);
  if (!app.Settings.Editor.IsGitGutterEnabled() && !diffOn) return;
  if (!repoPathForFile(app, path) && !(diffOn && st->inlineDiffRepos.count(path))) return;
  App* a = &app;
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
  if (activeFileState* st = stateOf(app); st && st->gitGutterDebounce) st->gitGutterDebounce->Flush();
}

void RequestGitGutter(App& app, const std::string& path, const buffer::LineList& lines) {
  activeFileState* st = stateOf(app);
  if (!st || !app.EditorGroup) return;
  ensureGutterTasks(app, *st);
  stopGutter(*st);
  auto& g = *app.EditorGroup;
  const bool marks = app.Settings.Editor.IsGitGutterEnabled();
  const bool diffOn = g.IsInlineDiffPath(path);
  if (!marks && !diffOn) return;
  if (path.empty() || g.ActiveTabIndex() < 0 || g.IsActiveVirtual()) return;
  repositorySource src;
  std::string rel;
  if (auto rp = repoPathForFile(app, path)) {
    src = app.Repository->repositorySource(rp->root);
    rel = rp->rel;
  } else if (auto it = st->inlineDiffRepos.find(path); diffOn && it != st->inlineDiffRepos.end()) {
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
  req.Lines = lines;
  req.RelPath = rel;
  const bool showTrailing = doc->ShowTrailingNewline;
  App* a = &app;
  st->gitGutterTask->Schedule(
      [src = std::move(src), req = std::move(req), marks, showTrailing](const base::Context& ctx) {
        return computeGitGutter(ctx, src, req, marks, showTrailing);
      },
      [a](gitGutterResult r, const base::Error& err) {
        // Errors and cancellations leave the previous marks.
        if (!err) applyGitGutterResult(*a, r);
      });
}

base::Result<gitGutterResult> computeGitGutter(const base::Context& ctx, const repositorySource& src,
                                               gitGutterResult r, bool marks, bool showTrailingNewline) {
  auto b = src.readBaseline(ctx, r.RelPath);
  if (!b.ok()) return b.error();
  r.Conflict = b->Conflicted;
  std::shared_ptr<const buffer::LineList> base;
  if (b->Exists) base = std::make_shared<const buffer::LineList>(blobLines(b->Content, showTrailingNewline));
  const bool wantMarks = marks && !b->Ignored, wantRows = r.DiffOn && !r.Conflict;
  if (wantMarks && !base) r.Changes.assign(r.Lines.size(), diff::LineChangeKind::Added);
  // Marks and rows come from one matching of the two texts.
  if ((wantMarks && base) || wantRows) {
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
  if (ctx.Done()) return ctx.Err();
  return r;
}

void applyGitGutterResult(App& app, const gitGutterResult& r) {
  if (!app.EditorGroup) return;
  app.EditorGroup->SetLineChanges(r.Path, r.Changes);
  if (!r.DiffOn) return;
  if (r.Conflict) {
    closeConflictedInlineDiff(app, r);
    return;
  }
  app.EditorGroup->SetInlineDiff(r.Path, r.Base, r.Diff, r.Version,
                                 std::make_shared<const buffer::LineList>(r.Lines));
}

void closeConflictedInlineDiff(App& app, const gitGutterResult& r) {
  if (!app.EditorGroup || !app.EditorGroup->IsInlineDiffPath(r.Path)) return;
  app.EditorGroup->DisableInlineDiff(r.Path);
  app.statusMessage(i18n::Format("status.mergeConflictDiffClosed", {{"path", r.RelPath}}), view::NotifyInfo);
}

void SyncBlame(App& app) {
  activeFileState* st = stateOf(app);
  if (!st || !app.Repository || !app.EditorGroup) return;
  auto& state = *app.Repository;
  const std::string root = SyncRepositoryBranch(app, state);
  auto& g = *app.EditorGroup;
  auto doc = g.ActiveBuffer();
  const std::string file = g.ActiveFilePath();
  auto cur = g.ActiveCursor();
  if (!doc || !cur || g.IsActiveVirtual() || root.empty() || file.empty() || !state.gitRelativePath(root, file)) {
    stopBlame(app);
    return;
  }
  blameKey key;
  key.Repo = root;
  key.File = file;
  key.EOL = doc->LineEnding;
  key.Line = cur->Line + 1;
  key.Version = doc->Version();
  key.Dirty = doc->Dirty;
  if (auto it = state.CurrentInputs().find(root); it != state.CurrentInputs().end()) key.RepoState = it->second.identity;
  ensureBlameTasks(app, *st);
  App* a = &app;
  st->blameDebounce->ScheduleKey(
      key, [key](const base::Context&) -> base::Result<blameKey> { return key; },
      [a](blameKey k, const base::Error& err) {
        if (!err) requestBlame(*a, k);
      });
  if (st->blameDebounce->Pending()) {
    st->blameRead->Stop();
    app.Status.RemoveSegment(kBlameSegment);
  }
}

void stopBlame(App& app) {
  if (activeFileState* st = stateOf(app)) {
    if (st->blameDebounce) st->blameDebounce->Stop();
    if (st->blameRead) st->blameRead->Stop();
  }
  if (app.Status.Segment(kBlameSegment)) app.Status.RemoveSegment(kBlameSegment);
}

void requestBlame(App& app, const blameKey& key) {
  activeFileState* st = stateOf(app);
  if (!st || !app.Repository || !app.EditorGroup) return;
  auto& g = *app.EditorGroup;
  auto doc = g.ActiveBuffer();
  if (!doc || g.ActiveFilePath() != key.File) return;
  auto rel = app.Repository->gitRelativePath(key.Repo, key.File);
  if (!rel) return;
  app.Status.RemoveSegment(kBlameSegment);
  std::optional<std::string> contents;
  if (key.Dirty) contents = joinLines(doc->Lines(), key.EOL.empty() ? "\n" : key.EOL);
  ensureBlameTasks(app, *st);
  blameReadFunc read = st->readBlame ? st->readBlame : gitBlame;
  App* a = &app;
  st->blameRead->Schedule(
      [read = std::move(read), root = key.Repo, rel = *rel, line = static_cast<int>(key.Line),
       contents = std::move(contents)](const base::Context& ctx) -> base::Result<std::optional<git::BlameInfo>> {
        auto info = read(ctx, root, rel, line, contents);
        if (ctx.Done()) return ctx.Err();
        return info;
      },
      [a](std::optional<git::BlameInfo> info, const base::Error& err) {
        if (err || !info) return;
        activeFileState* s = stateOf(*a);
        const auto now = s && s->now ? s->now() : std::chrono::system_clock::now();
        view::StatusSegment seg;
        seg.ID = kBlameSegment;
        seg.Side = "left";
        seg.Priority = 200;
        seg.Text = fmt::format("{}, {}", info->Author, git::FormatRelativeTime(info->Time, now));
        a->Status.SetSegment(seg);
      });
}

}  // namespace zuv::app

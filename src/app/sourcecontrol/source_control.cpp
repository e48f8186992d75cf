/*
 * Ties the repository state and the changes panel to the application: it builds both, fills the
 * application's hooks with calls into them, and registers a handler for each record their workers
 * send back. Work runs on one shared worker group; its results come home as records posted to the
 * screen's event queue, and the handlers apply them to the state, the panel or the tabs. Attaching
 * comes first, since it publishes the panel that the later wiring of user actions looks up.
 * Starting hands out the posters, and closing cancels what is running before it waits for the
 * workers.
 */
#include "app/sourcecontrol/source_control.h"

#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/clone.h"
#include "app/sourcecontrol/commit_detail.h"
#include "app/sourcecontrol/pr_review.h"
#include "app/sourcecontrol/current_changes.h"
#include "app/sourcecontrol/current_changes_tab.h"
#include "app/sourcecontrol/repo_task.h"
#include "app/shell/build.h"
#include "config/state.h"
#include "i18n/i18n.h"
#include "git/repository.h"
#include "widgets/tree.h"
#include "term/tcell_screen.h"
#include "tui/event_queue.h"
#include "ui/commitview/commit_detail.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "watcher/tree_watch.h"

namespace zuv::app {

namespace {

constexpr const char* kBranchSegment = "branch";

// A weak handle on the screen's queue: a worker may post after the loop has ended,
// and then the record is dropped.
repositoryPoster posterFor(term::TcellScreen* screen) {
  // Without a screen the poster is empty, not a function that does nothing, so code such as
  // ensureTreeWatch can test it and start no watch whose notices would have nowhere to go.
  if (!screen) return nullptr;
  std::weak_ptr<tui::EventQueue> weak = screen->SharedEvents();
  return [weak](std::any record) -> base::Error {
    if (auto q = weak.lock()) (void)q->Post(tui::InterruptEvent{std::move(record)});
    // Success is reported even when the queue is gone or the post failed, so a worker cannot learn
    // from this that its record was dropped.
    return {};
  };
}

std::vector<std::string> workspaceFolders(const App& app) {
  std::vector<std::string> dirs;
  for (const auto& f : app.Workspace.Folders) dirs.push_back(f.Path);
  return dirs;
}

// Results change what the window shows (the status bar follows); ticks only start work.
template <class T>
void handle(App& app, const std::shared_ptr<RepositoryState>& state,
            std::function<void(RepositoryState&, T&)> fn, bool isResult) {
  // Held weakly so the registered handler does not keep the state alive. A record that arrives
  // after the state is gone is still consumed, and the window is still refreshed if it was a
  // result.
  std::weak_ptr<RepositoryState> weak = state;
  // The handler gets the record by mutable reference, which lets one move a large result out of
  // it, as the current changes handler does.
  app.Payloads.RegisterTaking<T>([weak, fn = std::move(fn), isResult](T& rec) {
    if (auto s = weak.lock()) fn(*s, rec);
    PayloadResult r;
    r.statusSync = isResult;
    r.draw = isResult;
    return r;
  });
}

}  // namespace

// Tells the state which file is active, then shows the label of the repository the state picks for
// it. The order matters: asked first, the state would answer for the previous file. A virtual tab
// counts as no file. Returns the repository's root, or an empty string when there is no editor
// group.
std::string SyncRepositoryBranch(App& app, RepositoryState& state) {
  if (!app.EditorGroup) return "";
  auto& g = *app.EditorGroup;
  static const std::string kNone;
  state.SetActiveFile(g.IsActiveVirtual() ? kNone : app.activeFilePath());
  auto [root, label] = state.ActiveRepository();
  app.Status.SetPlainSegment(kBranchSegment, "left", 100, label);
  return root;
}

// Tells the state what the user can see of source control. The panel counts as on screen only when
// the sidebar is visible, the left side is shown and "changes" is the active panel; an open
// current changes tab makes the state visible even when the sidebar is hidden.
void syncRepositoryObservation(App& app, RepositoryState& state) {
  if (!app.Sidebar || !app.SplitPanel) return;
  bool onScreen = app.Sidebar->Visible && app.SplitPanel->ShowLeft && app.Sidebar->ActivePanel == "changes";
  auto view = app.EditorGroup ? app.EditorGroup->ActiveCurrentChangesWidget() : nullptr;
  if (view) {
    const std::string root = cleanAbsolutePath(view->Dir);
    // The view keeps the number returned for this root, and the root is set before loading is
    // requested so that the request concerns this tab.
    view->Incarnation = state.SetCurrentChangesRoot(root, currentChangesTabID(root));
    state.EnsureCurrentChanges();
  } else {
    // With no such tab active the empty root withdraws the previous one.
    state.SetCurrentChangesRoot("", "");
  }
  state.SetVisible(onScreen || view != nullptr);
}

std::shared_ptr<SourceControl> AttachSourceControl(App& app) {
  auto sc = std::make_shared<SourceControl>();
  const auto dirs = workspaceFolders(app);
  auto panel = NewChangesPanelWithProvider(std::make_shared<git::Provider>(), dirs);
  auto state = NewRepositoryState(panel, dirs);
  // Only the factory is stored here. The state calls it later, once it has a poster and workers,
  // and a failed start is remembered so that polls scan without watches.
  state->startTreeWatch = [](std::function<void(uint64_t)> onLoud) { return watcher::NewTreeWatch(std::move(onLoud)); };
  sc->state = state;
  sc->changes = panel;
  // State, panel and repository tasks all run on this one group, so a single wait at closing
  // covers the three of them.
  sc->workers = state->workers;
  auto [tasks, cancelTasks] = base::WithCancel(base::Context::Background());
  sc->tasks = tasks;
  sc->cancelTasks = std::move(cancelTasks);
  sc->goTask = [w = sc->workers](std::function<void()> fn) { w->Go(std::move(fn)); };
  RepositoryState* s = state.get();  // the hooks own sc, which owns the state and the panel
  ChangesPanel* p = panel.get();

  panel->goWorker = [w = sc->workers](std::function<void()> fn) { w->Go(std::move(fn)); };
  // A saved height of zero or less leaves the split as built. A positive one, say 12, becomes the
  // bottom's height and the ratio is zeroed along with it.
  if (int h = layoutFrom(app.State, app.Settings).commitHistoryHeight; h > 0) {
    panel->Split->BottomH = h;
    panel->Split->BottomRatio = 0;
  }
  // The panel is captured as a raw pointer because its own split holds this callback: a shared
  // pointer here would be a cycle and the panel would never be freed.
  panel->Split->OnResizeEnd = [&app, p = panel.get()] { persistCommitHistoryHeight(app, *p); };
  panel->SetFileView(app.Settings.Git.FileView);
  panel->SetIcons(app.Settings.Appearance.Icons);
  panel->OnStatusChanged = [s] { s->InvalidateAll(RepositoryResourceStatus); };
  panel->OnHistoryResult = [s](const base::Error& err) { s->HandleHistory(err); };
  if (app.Sidebar) app.Sidebar->ReplacePanelWidget("changes", panel->Adapter);
  app.settingsHooks.applyChangesPanel = [p](const std::string& view, const std::string& iconMode) {
    p->SetFileView(view);
    p->SetIcons(iconMode);
  };
  app.settingsHooks.panelChevrons.push_back([p](char32_t collapsed, char32_t expanded) {
    for (auto* t : {p->Tree.get(), p->CommitLog.get()}) {
      t->Config.ChevronCollapsed = collapsed;
      t->Config.ChevronExpanded = expanded;
    }
  });

  app.Repository = state;
  app.Changes = panel;
  state->SetCurrentChangesHandler([&app](CurrentChangesResult& r) { ApplyCurrentChanges(app, r); });
  app.sourceControl = sc;
  // The explorer decides whether the colours show (its settings).
  state->SetExplorer([&app](std::map<std::string, term::Style> styles) {
    if (app.applyExplorerGitStatus) app.applyExplorerGitStatus(std::move(styles));
  });
  app.invalidateAllRepositories = [s](RepositoryResource r) { s->InvalidateAll(r); };
  app.invalidateRepositoryPath = [s](const std::string& path, RepositoryResource r) { s->InvalidatePath(path, r); };
  // Unlike the two direct hooks above, this one goes through the event queue when there is a
  // screen, and the handler registered below for the request makes the same choice between one
  // path and all. Without a screen the state is changed on the caller's own thread. An empty
  // resource mask does nothing.
  app.postRepositoryInvalidation = [&app, s](const std::string& path, RepositoryResource r) {
    if (!r) return;
    if (!app.Screen) {
      if (path.empty())
        s->InvalidateAll(r);
      else
        s->InvalidatePath(path, r);
      return;
    }
    // Any thread: only the queue is touched here.
    if (auto q = app.Screen->SharedEvents())
      (void)q->Post(tui::InterruptEvent{std::any(RepositoryInvalidationRequest{path, r})});
  };

  // The posters are set before the state starts, because work begun by the start needs somewhere
  // to send its results and the tree watch is not created without one.
  app.hooks.StartRepositoryState = [&app, sc] {
    sc->state->SetPoster(posterFor(app.Screen));
    sc->postTask = posterFor(app.Screen);
    sc->changes->Screen = posterFor(app.Screen);
    sc->state->Start();
  };
  // The wait must stay last: everything that could hold a worker is told to stop first, otherwise
  // closing would block until a slow network or git run ended by itself.
  app.hooks.CloseRepositoryState = [&app, sc] {
    sc->state->Close();
    // A pull or push waiting on the network ends now; local steps finish.
    sc->cancelTasks.Cancel();
    // Commit reads share the workers: a slow one must not hold the window's end.
    cancelCommitDetailRequests(app);
    // The readers' contexts are cancelled: their git runs end and the workers return.
    if (sc->workers) sc->workers->Wait();
  };
  app.hooks.SyncRepositoryBranch = [&app, s] { return SyncRepositoryBranch(app, *s); };
  app.hooks.ScheduleGitGutter = [&app] { ScheduleGitGutter(app); };
  app.hooks.RequestGitGutterForActiveFile = [&app] { RequestGitGutterForActiveFile(app); };
  app.hooks.SyncBlame = [&app] { SyncBlame(app); };
  panel->OnGroupsApplied = [&app] { openPendingCurrentChanges(app); };
  panel->OnRefreshed = [&app] { onChangesRefreshed(app); };
  app.syncRepositoryObservation = [&app, s] { syncRepositoryObservation(app, *s); };
  app.saveHooks.InvalidateRepositoryPath = [s](const std::string& path) {
    s->InvalidatePath(path, RepositoryResourceStatus);
  };
  app.workspaceHooks.SetRepositoryDirs = [s](const std::vector<std::string>& dirs) { s->SetDirs(dirs); };

  // Results pass true, so the window is redrawn and the status bar synced; ticks, notices and
  // requests pass false, since they only lead to work whose result will redraw later.
  handle<RepositoryStatusResult>(
      app, state, [](RepositoryState& st, const RepositoryStatusResult& r) { st.HandleStatus(r); }, true);
  handle<RepositoryIdentityResult>(
      app, state, [](RepositoryState& st, const RepositoryIdentityResult& r) { st.HandleIdentity(r); }, true);
  handle<repositoryDebounceTick>(
      app, state, [](RepositoryState& st, const repositoryDebounceTick& t) { st.HandleDebounce(t); }, false);
  handle<repositoryIdentityDebounceTick>(
      app, state, [](RepositoryState& st, const repositoryIdentityDebounceTick& t) { st.HandleIdentityDebounce(t); },
      false);
  handle<repositoryPollTick>(
      app, state, [](RepositoryState& st, const repositoryPollTick& t) { st.HandlePoll(t); }, false);
  handle<repositoryBesideTick>(
      app, state, [](RepositoryState& st, const repositoryBesideTick& t) { st.HandleBesideTick(t); }, false);
  // The state compares the notice's set with the watches it holds ready; one for a set already
  // dropped matches none and is ignored.
  handle<repositoryWatchNotice>(
      app, state, [](RepositoryState& st, const repositoryWatchNotice& n) { st.HandleWatchNotice(n); }, false);
  handle<RepositoryInvalidationRequest>(
      app, state,
      [](RepositoryState& st, const RepositoryInvalidationRequest& req) {
        if (req.Path.empty())
          st.InvalidateAll(req.Resources);
        else
          st.InvalidatePath(req.Path, req.Resources);
      },
      false);
  handle<CurrentChangesResult>(
      app, state, [](RepositoryState& st, CurrentChangesResult& r) { (void)st.HandleCurrentChanges(std::move(r)); }, true);
  // Nothing in the record is read: its arrival alone asks for a redraw.
  app.Payloads.Register<currentChangesColoured>([](const currentChangesColoured&) {
    PayloadResult res;
    res.draw = true;
    return res;
  });
  std::weak_ptr<ChangesPanel> weakPanel = panel;
  app.Payloads.Register<CommitLogResult>([weakPanel](const CommitLogResult& r) {
    if (auto p = weakPanel.lock()) p->ApplyCommitLog(r);
    return PayloadResult{};
  });
  app.Payloads.Register<CommitFilesResult>([weakPanel](const CommitFilesResult& r) {
    if (auto p = weakPanel.lock()) p->ApplyCommitFiles(r);
    return PayloadResult{};
  });
  app.Payloads.Register<DiffContentResult>([&app](const DiffContentResult& r) {
    applyDiffContent(app, r);
    PayloadResult res;
    res.draw = true;
    return res;
  });
  registerCommitDetail(app);
  registerPRReview(app);
  app.viewHooks.CloneRepository = [&app] { CloneRepository(app); };
  app.Payloads.Register<RepoOpResult>([&app](const RepoOpResult& r) {
    HandleRepoOpResult(app, r);
    PayloadResult res;
    res.statusSync = true;
    return res;
  });
  return sc;
}

// Saves the height after a resize ends. A drag that finishes where it began returns before any
// write, so the state file is touched only for a real change.
void persistCommitHistoryHeight(App& app, ChangesPanel& panel) {
  const int h = static_cast<int>(panel.Split->BottomH);
  if (h == app.State.CommitHistoryHeight) return;
  // Kept in memory even when the write fails: the next state save carries it.
  app.State.CommitHistoryHeight = h;
  if (auto err = config::SaveState(app.State))
    app.StatusError(i18n::Format("status.failedToSaveCommitHistoryHeight", {{"error", err.message()}}));
}

// Connects the panel's user actions to the application. It needs the panel that
// AttachSourceControl publishes; called before that, it returns without wiring anything.
void wireChangesPanel(App& app) {
  auto p = app.Changes;
  if (!p) return;
  App* a = &app;
  // Staging writes the repository as git add does, unstaging as reset, a discard as checkout.
  p->MayRun = [a](std::string_view command, const std::string& dir) {
    // The git subcommand is chosen by searching the command's text: one containing "unstage" asks
    // for reset, one containing "discard" for checkout, and whatever else, plain staging included,
    // falls through to add. A new kind of command therefore needs its own case here.
    std::string sub = command.find("unstage") != std::string_view::npos  ? "reset"
                      : command.find("discard") != std::string_view::npos ? "checkout"
                                                                          : "add";
    return a->mayRunGit(command, dir, {sub});
  };
  p->OnCommit = [a](const std::string& dir, const std::string& message) { CommitChanges(*a, dir, message); };
  p->OnConfirmDiscard = [a](const std::string& message, std::function<void()> action) {
    ConfirmDiscard(*a, message, std::move(action));
  };
  p->OnError = [a](const std::string& err) { a->StatusError(err); };
  p->OnOpenDiff = [a](const std::string& dir, const scm::Change& change, bool extended) {
    OpenChangeDiff(*a, dir, change, extended);
  };
  p->OnOpenCommitDiff = [a](const std::string& dir, const std::string& ref, const std::string& shortRef,
                            const scm::Change& change, bool extended) {
    OpenCommitDiff(*a, dir, ref, shortRef, change, extended);
  };
  p->OnOpenPRDiff = [a](const ui::ChangesGroup& group, const git::FileStatus& file, bool extended) {
    OpenPRDiff(*a, group, file, extended);
  };
  p->OnOpenCommit = [a](const std::string& dir, const std::string& ref, const std::string& shortRef) {
    OpenCommitDetail(*a, dir, ref, shortRef);
  };
  p->OnOpenFile = [a](const std::string& path) {
    if (!a->EditorGroup) return;
    // The group reports a failed open itself.
    (void)a->EditorGroup->OpenFile(path);
    if (a->Settings.Editor.FocusOnOpen) a->focusOpenedDocument();
  };
  // The workspace search reads every fetched pull request's diffs, open in a tab or not.
  std::weak_ptr<ChangesPanel> wp = p;
  // Each group adds one entry even when it has no diffs yet, so the outer positions match the
  // panel's pull request groups. Paths and texts are copied, so the caller's list stays valid when
  // the panel refreshes; once the panel is gone the list is empty.
  app.pullRequestDiffs = [wp] {
    std::vector<std::vector<PullRequestDiff>> out;
    auto panel = wp.lock();
    if (!panel) return out;
    for (const auto& g : panel->PRGroups) {
      auto& diffs = out.emplace_back();
      for (const auto& [path, text] : g.PRDiffs) diffs.push_back({path, text});
    }
    return out;
  };
}

}  // namespace zuv::app

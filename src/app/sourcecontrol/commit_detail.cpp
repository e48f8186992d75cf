/*
 * Opens a commit in a tab, reads it on a worker and fills the tab when the result comes back.
 * OpenCommitDetail starts a numbered request for the tab, and the read functions turn repository
 * data into plain result records that runRead posts to the Apply functions. A result is applied
 * when its tab still shows the same directory, commit and request number, so late answers fall
 * away. The requests live in a map on the App under commitDetailMu. The handlers from
 * registerCommitDetail must be in place before posted results can be delivered.
 */
#include "app/sourcecontrol/commit_detail.h"

#include <any>
#include <array>
#include <chrono>

#include <fmt/format.h>

#include "app/shell/app.h"
#include "app/sourcecontrol/current_changes.h"
#include "app/sourcecontrol/diff_open.h"
#include "app/sourcecontrol/source_control.h"
#include "i18n/i18n.h"
#include "ui/commitview/badges.h"
#include "ui/group/editor_group.h"
#include "unicode/unicode.h"

namespace zuv::app {

namespace {

// Covers the whole commit read: revision, change list and the patches of its files share this one
// limit.
constexpr std::chrono::seconds kCommitReadWait{30};
constexpr std::chrono::seconds kFullFileWait{15};

bool isCancellation(const base::Error& err) { return err && err.Is(base::ErrCanceled()); }

// The context's end explains a failed read better than the read's own error.
base::Error readError(const base::Context& ctx, const base::Error& err) {
  // When a read is cut off by a cancel, its own error may look like an ordinary failure. Taking
  // the context's error instead lets the callers recognise the cancel and stay silent.
  if (!err) return {};
  return ctx.Done() ? ctx.Err() : err;
}

bool zeroTime(const scm::Time& t) { return t.Instant == std::chrono::sys_seconds{} && t.Nanos == 0; }

// The view of a tab id; null when the tab is gone or shows something else.
std::shared_ptr<ui::CommitDetailWidget> viewOf(App& app, const std::string& tabID) {
  if (!app.EditorGroup) return nullptr;
  auto v = app.EditorGroup->CommitDetailWidgetByTab(tabID);
  // A commit tab and a current-changes tab use the same widget type; the flag keeps commit results
  // out of the latter.
  return v && !v->CurrentChanges ? v : nullptr;
}

// Runs a read on the source-control workers and posts its record; without a screen (no
// poster) it runs at once and is applied.
template <class Result>
void runRead(App& app, std::function<Result()> read, void (*apply)(App&, const Result&)) {
  // The record is posted as a std::any holding exactly Result, the type under which
  // registerCommitDetail registers its handler. The poster is copied into the job, so the worker
  // does not reach back into the App for it.
  auto sc = app.sourceControl;
  if (!sc || !sc->goTask || !sc->postTask) {
    apply(app, read());
    return;
  }
  sc->goTask([read = std::move(read), post = sc->postTask] { (void)post(std::any(read())); });
}

// A copy a worker may hold: the file's record without the view that draws it.
ui::CommitDetailFile detachedFile(const ui::CommitDetailFile& f) {
  // Without the reset the worker's copy would share the view with the window, and could even be
  // the one to destroy it.
  ui::CommitDetailFile c = f;
  c.view.reset();
  return c;
}

}  // namespace

std::string commitDetailTabID(const std::string& dir, const std::string& ref) {
  std::string id = "commit:" + dir;
  // The NUL is appended as a character because a string literal would end at it. A path cannot
  // contain NUL, so two different pairs of directory and commit never give the same id.
  id.push_back('\0');
  return id + ref;
}

std::string commitAuthoredDate(const scm::Time& t) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  using namespace std::chrono;
  // Adding the offset first makes the calendar fields below local ones: 20:07:03 UTC with +05:30
  // becomes 01:37:03 on the next day, so the date moves along with the clock.
  const sys_seconds local = t.Instant + t.Offset;
  const sys_days day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{local - day};
  const int hour = static_cast<int>(hms.hours().count());
  // Hours 0 and 12 both print as 12, and 21 prints as 9; AM or PM comes from the 24-hour value.
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  const int64_t off = t.Offset.count();
  // The sign is printed apart from the digits. An offset of -30 minutes has zero hours, which
  // would lose the minus if the hours had to carry it: it prints as "-0030".
  const int64_t offAbs = off < 0 ? -off : off;
  return fmt::format("{} {}, {:04} at {}:{:02}:{:02} {} {}{:02}{:02}",
                     kMonths[static_cast<size_t>(static_cast<unsigned>(ymd.month()) - 1)],
                     static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()), hour12,
                     hms.minutes().count(), hms.seconds().count(), hour < 12 ? "AM" : "PM", off < 0 ? '-' : '+',
                     offAbs / 60, offAbs % 60);
}

std::string commitContextDisplayPath(const std::string& path) {
  return unicode::AllGraphic(path) ? path : unicode::QuoteToGraphic(path);
}

commitDetailHandle beginCommitDetailRequest(App& app, const std::string& tabID) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Shared, so that copies of the stored function all act on the same cancel handle.
  auto handle = std::make_shared<base::CancelHandle>(std::move(cancel));
  std::lock_guard lock(app.commitDetailMu);
  // A tab has at most one live request: the previous one is cancelled before its entry is replaced
  // below.
  if (auto it = app.commitDetailRequests.find(tabID); it != app.commitDetailRequests.end() && it->second.cancel)
    it->second.cancel();
  // The counter is shared by all tabs and only grows, so a tab that is closed and reopened gets a
  // new number and results of its earlier request can be told apart.
  const uint64_t n = ++app.commitDetailNext;
  app.commitDetailRequests[tabID] = commitDetailRequest{n, [handle] { handle->Cancel(); }};
  return {n, ctx};
}

void cancelCommitDetailRequest(App& app, const std::string& tabID, uint64_t incarnation) {
  std::lock_guard lock(app.commitDetailMu);
  auto it = app.commitDetailRequests.find(tabID);
  // A mismatch means that a newer request has taken over the tab, and an old view's close must
  // leave that one running.
  if (it == app.commitDetailRequests.end() || it->second.incarnation != incarnation) return;
  // Moved out first, because erasing the entry destroys the function stored in it.
  auto cancel = std::move(it->second.cancel);
  app.commitDetailRequests.erase(it);
  if (cancel) cancel();
}

// Reads in three stages: revision, change list, then one patch per file. A failure in the first
// two ends the read with Err set, while a failed patch marks just its own file. Whatever was read
// before a stop stays in the result.
CommitDetailResult readCommitDetail(const base::Context& ctx, uint64_t incarnation, const repositorySource& src,
                                    const std::string& ref, const std::string& shortRef) {
  CommitDetailResult r;
  r.Incarnation = incarnation;
  r.Dir = src.root;
  r.Ref = ref;
  r.Short = shortRef;
  const std::string readFailed = i18n::Format("changes.readCommitFailed", {{"short", shortRef}});
  auto reader = src.revisionReader(ctx);
  if (!reader.ok()) {
    base::Error err = readError(ctx, reader.error());
    r.Canceled = isCancellation(err);
    r.Err = readFailed;
    return r;
  }
  auto rev = (*reader)->ReadRevision(ctx, ref);
  if (base::Error err = rev.ok() ? base::Error{} : readError(ctx, rev.error())) {
    if (isCancellation(err))
      r.Canceled = true;
    else
      r.Err = readFailed;
    return r;
  }
  // Stored before the change list is asked for, so that the tab can still show message and date
  // when the list fails.
  r.Message = rev->Message;
  r.AuthoredAt = rev->AuthoredAt;
  r.AuthoredAtUnavailable = rev->AuthoredAtUnavailable;
  auto changes = (*reader)->RevisionChanges(ctx, ref);
  if (base::Error err = changes.ok() ? base::Error{} : readError(ctx, changes.error())) {
    if (isCancellation(err))
      r.Canceled = true;
    else
      r.Err = i18n::Format("changes.couldNotReadFilesForCommit", {{"short", shortRef}});
    return r;
  }
  r.Files.reserve(changes->size());
  for (const scm::Change& c : *changes) {
    ui::CommitDetailFile f;
    f.Status = ui::ChangeBadge(c);
    f.Path = c.Path;
    f.OldPath = c.OldPath;
    f.Group = c.Group;
    auto patch = (*reader)->ReadRevisionPatch(ctx, ref, c);
    if (base::Error err = patch.ok() ? base::Error{} : readError(ctx, patch.error())) {
      if (isCancellation(err)) {
        // Going on would be pointless, since the remaining patches would be read under the same
        // cancelled context.
        r.Canceled = true;
        return r;
      }
      f.Error = i18n::Format("changes.couldNotReadDiffFor", {{"path", c.Path}});
    } else {
      f.Diff = diff::Parse(*patch);
    }
    r.Files.push_back(std::move(f));
  }
  return r;
}

CommitDetailContextResult readCommitDetailContext(const base::Context& ctx, uint64_t incarnation,
                                                  const std::string& tabID, const std::string& ref, int64_t index,
                                                  const repositorySource& src, const ui::CommitDetailFile& file) {
  CommitDetailContextResult r;
  r.Incarnation = incarnation;
  r.TabID = tabID;
  r.Dir = src.root;
  r.Ref = ref;
  r.FileIndex = index;
  // The key is taken from the file as it was requested; the view can later refuse the answer if
  // its file has changed.
  r.FileKey = ui::commitDetailFileKey(file);
  // Folds a missing reader and a failed content read into one Result, so both pass through the
  // same error handling below.
  base::Result<scm::RevisionContent> content = [&]() -> base::Result<scm::RevisionContent> {
    auto reader = src.revisionReader(ctx);
    if (!reader.ok()) return reader.error();
    return (*reader)->ReadRevisionContent(ctx, ref, file.Path, file.OldPath);
  }();
  if (base::Error err = content.ok() ? base::Error{} : readError(ctx, content.error())) {
    // Err is set on a cancel too, but ApplyCommitDetailContext returns on Canceled before it looks
    // at the text.
    r.Canceled = isCancellation(err);
    r.Err = i18n::Format("changes.couldNotLoadFullFileFor", {{"path", commitContextDisplayPath(file.Path)}});
    return r;
  }
  const scm::FileContent& before = content->Before;
  const scm::FileContent& after = content->After;
  if ((before.Exists && isBinaryContent(before.Content)) || (after.Exists && isBinaryContent(after.Content))) {
    r.ContentKind = ui::CommitDetailContentBinary;
    return r;
  }
  // Reached for an empty file on both sides, and also for an empty file that was added or deleted,
  // where the other side does not exist.
  if (before.Content.empty() && after.Content.empty()) {
    r.ContentKind = ui::CommitDetailContentEmpty;
    return r;
  }
  // An unset list means that the file does not exist on that side, which is different from a list
  // without text.
  if (before.Exists) r.OldLines = splitCurrentChangesLines(before.Content);
  if (after.Exists) r.NewLines = splitCurrentChangesLines(after.Content);
  return r;
}

void OpenCommitDetail(App& app, const std::string& dir, const std::string& ref, const std::string& shortRef) {
  // Runs before the check for an open tab, so a diff still loading cannot open over the commit the
  // user has just chosen.
  cancelPendingDiff(app);
  if (!app.EditorGroup) return;
  auto& g = *app.EditorGroup;
  const std::string tabID = commitDetailTabID(dir, ref);
  if (viewOf(app, tabID)) {
    g.SwitchToTabByPath(tabID);
    if (app.Settings.Editor.FocusOnOpen) app.focusOpenedDocument();
    return;
  }
  repositorySource src = app.Repository ? app.Repository->repositorySource(dir) : repositorySource{nullptr, nullptr, dir};
  const commitDetailHandle req = beginCommitDetailRequest(app, tabID);
  auto view = ui::NewCommitDetailWidget(dir, ref, shortRef, g.SyntaxHighlight);
  // The view, its close handler and the read below carry the same number; ApplyCommitDetail
  // compares it before it touches the view.
  view->Incarnation = req.Incarnation;
  App* a = &app;
  view->OnClose = [a, tabID, n = req.Incarnation] { cancelCommitDetailRequest(*a, tabID, n); };
  wireCommitDetailContext(app, tabID, view, req);
  g.ApplyDiffDefaults(view.get());
  g.OpenPluginTab(tabID, i18n::Format("changes.commit", {{"short", shortRef}}), view);
  if (app.Settings.Editor.FocusOnOpen) app.focusOpenedDocument();
  // Must come after the tab is opened: without a poster the result is applied inside this call,
  // and ApplyCommitDetail finds the view by its tab id.
  runRead<CommitDetailResult>(
      app,
      [ctx = req.Context, n = req.Incarnation, src = std::move(src), ref, shortRef] {
        // Derived from the tab's context, so closing the tab ends the read as well as the time
        // limit does.
        auto [c, cancel] = base::WithTimeout(ctx, kCommitReadWait);
        CommitDetailResult r = readCommitDetail(c, n, src, ref, shortRef);
        cancel.Cancel();
        return r;
      },
      &ApplyCommitDetail);
}

void ApplyCommitDetail(App& app, const CommitDetailResult& r) {
  if (r.Canceled) return;
  auto view = viewOf(app, commitDetailTabID(r.Dir, r.Ref));
  // The tab id alone does not tell a reopened tab from the earlier one, hence the comparison of
  // numbers.
  if (!view || view->Dir != r.Dir || view->Ref != r.Ref || view->Incarnation != r.Incarnation) return;
  if (!zeroTime(r.AuthoredAt))
    view->Metadata = i18n::Format("changes.authored", {{"date", commitAuthoredDate(r.AuthoredAt)}});
  else if (r.AuthoredAtUnavailable)
    view->Metadata = std::string(i18n::Text("changes.authoredDateUnavailable"));
  view->SetDetail(r.Message, r.Files, r.Err);
}

void wireCommitDetailContext(App& app, const std::string& tabID, const std::shared_ptr<ui::CommitDetailWidget>& view,
                             const commitDetailHandle& request) {
  repositorySource src =
      app.Repository ? app.Repository->repositorySource(view->Dir) : repositorySource{nullptr, nullptr, view->Dir};
  App* a = &app;
  // The repository source and the request are captured by value, so later loads use the same
  // source and end with the tab's request. Only the tab id is kept, not the view, which the view's
  // own callback would otherwise keep alive.
  view->OnFetchContext = [a, tabID, ref = view->Ref, src = std::move(src), request](
                             const ui::CommitDetailContextRequest& req) {
    ui::CommitDetailContextRequest answer = req;
    answer.file = detachedFile(req.file);
    runRead<CommitDetailContextResult>(
        *a,
        [request, tabID, ref, src, answer] {
          auto [c, cancel] = base::WithTimeout(request.Context, kFullFileWait);
          CommitDetailContextResult r =
              readCommitDetailContext(c, request.Incarnation, tabID, ref, answer.index, src, answer.file);
          cancel.Cancel();
          // Handed back with the result because the view's answer goes through its original
          // request.
          r.Request = answer;
          return r;
        },
        &ApplyCommitDetailContext);
  };
}

void ApplyCommitDetailContext(App& app, const CommitDetailContextResult& r) {
  if (r.Canceled) return;
  auto view = viewOf(app, r.TabID);
  if (!view || view->Dir != r.Dir || view->Ref != r.Ref || view->Incarnation != r.Incarnation) return;
  auto lines = [](const std::optional<buffer::LineList>& l) -> ui::DiffEditorWidget::LinesPtr {
    return l ? std::make_shared<const buffer::LineList>(*l) : nullptr;
  };
  ui::CommitDetailContextRequest req = r.Request;
  req.index = r.FileIndex;
  req.key = r.FileKey;
  const bool applied = ui::AnswerFileContext(req, lines(r.OldLines), lines(r.NewLines), r.ContentKind, r.Err);
  // The status bar speaks up only if the view took the answer, so a refused result does not report
  // an error for a file no longer shown.
  if (applied && !r.Err.empty() && app.StatusBar && app.Screen) app.StatusError(r.Err);
}

void cancelCommitDetailRequests(App& app) {
  std::map<std::string, commitDetailRequest> taken;
  {
    std::lock_guard lock(app.commitDetailMu);
    // Swapping empties the map in one step; the cancels then run after the lock is released.
    taken.swap(app.commitDetailRequests);
  }
  for (auto& [id, req] : taken)
    if (req.cancel) req.cancel();
}

void ShutdownGitReads(App& app) {
  cancelPendingDiff(app);
  cancelCommitDetailRequests(app);
  if (auto p = app.Changes) {
    p->cancelHistoryReads();
    // A history page already on its way carries the old generation and is dropped on arrival. The
    // pending flag is cleared by hand because that dropped page will not do it.
    ++p->logGen;
    p->logPagePending = false;
  }
}

void registerCommitDetail(App& app) {
  App* a = &app;
  app.hooks.ShutdownGitReads = [a] { ShutdownGitReads(*a); };
  // Handlers are found by record type, so these two must match the types that runRead is called
  // with.
  app.Payloads.Register<CommitDetailResult>([a](const CommitDetailResult& r) {
    ApplyCommitDetail(*a, r);
    return PayloadResult{};
  });
  app.Payloads.Register<CommitDetailContextResult>([a](const CommitDetailContextResult& r) {
    ApplyCommitDetailContext(*a, r);
    return PayloadResult{};
  });
}

}  // namespace zuv::app

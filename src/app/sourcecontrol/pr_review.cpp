/*
 * Brings a GitHub pull request into the window. An address from the dialog or from the panel's
 * refresh callback is parsed, then fetched on a worker if the window has one and in place
 * otherwise. The worker posts its result, data or error, as a payload, and the handler registered
 * here applies it: a new group in the Changes panel and a status message. The detail tab is later
 * built from the patches kept in that group, without another fetch.
 */
#include "app/sourcecontrol/pr_review.h"

#include <any>

#include "app/shell/app.h"
#include "app/sourcecontrol/source_control.h"
#include "core/diff/unified.h"
#include "git/status.h"
#include "i18n/i18n.h"
#include "ui/commitview/changes_group.h"
#include "ui/commitview/commit_detail.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/tree_widget_adapter.h"

namespace zuv::app {

namespace {

constexpr const char* kGHInstallURL = "https://cli.github.com";
// The tab's key is this prefix and the group's URL, so each URL has at most one tab to find again.
constexpr const char* kPRTabPrefix = "pr-detail:";

// All or nothing: Info is filled only after both requests succeeded, so a failed diff leaves it
// empty although the details had arrived. It takes no App, which lets it run on a worker.
PrFetchResult fetchPR(const base::Context& ctx, const std::string& url, const github::PRURL& pr) {
  PrFetchResult r;
  r.URL = url;
  auto info = github::FetchPRInfoContext(ctx, pr.Owner, pr.Repo, pr.Number);
  if (!info.ok()) {
    r.Err = info.error();
    return r;
  }
  auto diff = github::FetchPRDiffContext(ctx, pr.Owner, pr.Repo, pr.Number);
  if (!diff.ok()) {
    r.Err = diff.error();
    return r;
  }
  r.Info = std::move(*info);
  r.Diffs = github::SplitMultiFileDiff(*diff);
  return r;
}

}  // namespace

std::string ghRequiredMessage() { return i18n::Format("status.ghRequired", {{"url", kGHInstallURL}}); }

// Looks for gh before asking, so that nobody types an address that could not be fetched.
void OpenPullRequestDialog(App& app) {
  if (!github::IsGHInstalled()) {
    app.StatusError(ghRequiredMessage());
    return;
  }
  App* a = &app;
  app.ShowInputDialogEx(std::string(i18n::Text("git.openPRDiff")), "https://github.com/owner/repo/pull/123", "",
                        std::string(i18n::Text("general.open")), [a](const std::string& url) {
                          // An empty answer ends quietly instead of being reported as an invalid
                          // address.
                          if (!url.empty()) FetchAndOpenPR(*a, url);
                        });
}

// The address is parsed before anything is announced or started, so a bad one costs only an error
// message. The typed text travels along with the parsed parts, because the group and its tab are
// known by it.
void FetchAndOpenPR(App& app, const std::string& url) {
  auto pr = github::ParsePRURL(url);
  if (!pr.ok()) {
    app.StatusError(i18n::Format("status.invalidPRURL", {{"error", pr.error().message()}}));
    return;
  }
  app.statusMessage(i18n::Format("status.fetchingPR", {{"number", std::to_string(pr->Number)}}), view::NotifyInfo);
  auto sc = app.sourceControl;
  // A quit while gh waits on the network ends it: the fetch runs under the shutdown context.
  const base::Context ctx = sc ? sc->tasks : base::Context::Background();
  // Without a worker or a way to post back, this call blocks until gh has answered and applies the
  // result directly.
  if (!sc || !sc->goTask || !sc->postTask) {
    ApplyPrFetch(app, fetchPR(ctx, url, *pr));
    return;
  }
  // The task holds copies and no reference to the app, since it outlives this call; the posted
  // result is its only way back. The type inside the any must be the one registered in
  // registerPRReview.
  sc->goTask([ctx, url, pr = *pr, post = sc->postTask] {
    PrFetchResult r = fetchPR(ctx, url, pr);
    if (ctx.Done()) return;  // shutting down: nobody is left to show it
    (void)post(std::any(std::move(r)));
  });
}

// A result without Info counts as failed, whatever Err holds. Without a Changes panel a good
// result is dropped silently.
void ApplyPrFetch(App& app, const PrFetchResult& r) {
  if (r.Err || !r.Info) {
    app.StatusError(i18n::Format("status.prFetchFailed", {{"error", r.Err.message()}}));
    return;
  }
  const github::PRInfo& info = *r.Info;
  auto p = app.Changes;
  if (!p) return;
  std::vector<git::FileStatus> files;
  files.reserve(info.Files.size());
  for (const github::PRFile& f : info.Files) files.push_back({f.Status, f.Path, "", false});
  const std::string number = std::to_string(info.Number);
  const std::string name = i18n::Format("status.pr", {{"number", number}, {"infoTitle", info.Title}});
  // Adds a group each time, also for a pull request already listed. The file list and the patches
  // go in separately, so a file without a patch still gets its row.
  p->AddPRGroup(name, r.URL, info.Owner, info.Repo, info.BaseSHA, info.HeadSHA, info.Body, std::move(files), r.Diffs);
  app.ShowPanel("changes", p->Adapter);
  if (app.Sidebar) {
    // Only the working folders in groups decide the mark; pull requests are kept in PRGroups and
    // do not make the panel dirty.
    bool changed = false;
    for (const auto& g : p->groups) changed = changed || !g.Changes.empty();
    app.Sidebar->SetPanelDirty("changes", changed);
  }
  app.statusMessage(i18n::Format("status.openedPRFiles", {{"number", number},
                                                           {"infoTitle", info.Title},
                                                           {"infoFilesCount", std::to_string(info.Files.size())}}),
                    view::NotifyInfo);
}

void OpenPRDetail(App& app, const ui::ChangesGroup& group) {
  if (!app.EditorGroup) return;
  auto& g = *app.EditorGroup;
  const std::string key = kPRTabPrefix + group.PRURL;
  // An open tab is brought forward as it is, not rebuilt.
  if (g.CommitDetailWidgetByTab(key)) {
    g.SwitchToTabByPath(key);
    if (app.Settings.Editor.FocusOnOpen) app.focusOpenedDocument();
    return;
  }
  std::vector<ui::CommitDetailFile> sections;
  sections.reserve(group.Unstaged.size());
  for (const git::FileStatus& f : group.Unstaged) {
    ui::CommitDetailFile s;
    s.Status = f.Status;
    s.Path = f.Path;
    s.OldPath = f.OldPath;
    auto it = group.PRDiffs.find(f.Path);
    // A missing or empty patch and a patch without hunks get different messages: a mere mode
    // change from 100644 to 100755 has patch text but parses to no hunks.
    if (it == group.PRDiffs.end() || it->second.empty()) {
      s.Error = i18n::Format("pr.noDiffAvailableFor", {{"path", f.Path}});
    } else {
      s.Diff = diff::Parse(it->second);
      if (s.Diff.Hunks.empty()) s.Error = i18n::Format("pr.emptyDiffFor", {{"path", f.Path}});
    }
    sections.push_back(std::move(s));
  }
  auto view = ui::NewCommitDetailWidget(group.Dir, group.PRURL, "", g.SyntaxHighlight);
  view->Header = std::string(i18n::Text("pr.pullRequest"));
  // The count is read here because SetDetail below takes the sections by move.
  view->Metadata =
      i18n::Format("pr.fileSChanged", {{"groupName", group.Name}, {"filesCount", std::to_string(sections.size())}});
  view->EmptyMessage = std::string(i18n::Text("pr.noPullRequestDescription"));
  g.ApplyDiffDefaults(view.get());
  view->SetDetail(group.PRBody, std::move(sections), "");
  g.OpenPluginTab(key, group.Name, view);
  if (app.Settings.Editor.FocusOnOpen) app.focusOpenedDocument();
}

// Whether several roots are shown now depends on the working folders alone, so both the list and
// the flag are set before the tree is rebuilt. Detail tabs already open are not touched.
void ClosePRGroups(App& app) {
  auto p = app.Changes;
  if (!p) return;
  p->PRGroups.clear();
  p->multiRoot = p->groups.size() > 1;
  p->buildTree();
}

// The handlers keep a bare pointer, so the app must outlive them. The panel's callbacks are set
// only if the panel exists by now, so it has to be created first.
void registerPRReview(App& app) {
  App* a = &app;
  app.Payloads.Register<PrFetchResult>([a](const PrFetchResult& r) {
    ApplyPrFetch(*a, r);
    PayloadResult res;
    res.statusSync = true;
    return res;
  });
  if (auto p = app.Changes) {
    p->OnOpenPRDetail = [a](const ui::ChangesGroup& g) { OpenPRDetail(*a, g); };
    p->OnRefreshPR = [a](const std::string& url) { FetchAndOpenPR(*a, url); };
  }
}

}  // namespace zuv::app

// The history tree's commits: a first read of the newest ten with the branch, pages of
// fifty older ones pinned to the first read's newest commit, each on a worker under its
// own deadline; a result applies only while its generation is the newest.
#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/repository_source.h"
#include "base/filepath.h"
#include "base/text.h"
#include "base/timer.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "widgets/input.h"
#include "widgets/tree.h"

namespace zuv::app {

namespace {

using widgets::TreeNode;
using widgets::TreeNodePtr;

constexpr int kFirstReadLimit = 10;
constexpr int kPageLimit = 50;
// openCommitLogNode compares against the same literal, so a change here must be made there too.
constexpr const char* kLoadOlderID = "history:load-older";

bool canceled(const base::Error& err) { return err && err.Is(base::ErrCanceled()); }

std::string iconText(std::string_view name) {
  std::string s;
  if (char32_t r = icons::Rune(name)) base::AppendRune(s, static_cast<int32_t>(r));
  return s;
}

TreeNodePtr placeholderRow(const std::string& id, const std::string& label) {
  auto row = std::make_shared<TreeNode>();
  row->ID = id;
  row->Label = label;
  row->Muted = true;
  return row;
}

}  // namespace

// Reads the newest commits and then the branch; both must succeed, or the result carries an error
// and no entries. It uses no panel state, so it can run on a worker.
CommitLogResult readCommitLog(const base::Context& ctx, const repositorySource& src, int64_t gen) {
  CommitLogResult r;
  r.Gen = gen;
  r.Dir = src.root;
  auto repo = src.resolve(ctx);
  if (!repo.ok()) {
    // A folder that is no repository is reported as unavailable, not as an error, so
    // ApplyCommitLog empties the tree without calling OnError.
    r.Unavailable = repo.error().Is(scm::ErrNotRepository());
    if (!r.Unavailable) r.Err = repo.error();
    r.Canceled = canceled(repo.error());
    return r;
  }
  auto* reader = dynamic_cast<const scm::HistoryReader*>(repo->get());
  if (!reader) {
    r.Unavailable = true;
    return r;
  }
  // The empty anchor asks for the newest history. The page's own Anchor is kept in the result and
  // passed back by later page reads.
  auto page = reader->ReadHistory(ctx, scm::HistoryRequest{"", 0, kFirstReadLimit});
  // A finished context outranks the page's own outcome, and is checked again after the identity
  // read.
  base::Error err = ctx.Done() ? ctx.Err() : (page.ok() ? base::Error{} : page.error());
  if (!err) {
    scm::Identity id;
    err = (*repo)->ReadIdentity(ctx, id);
    if (ctx.Done()) err = ctx.Err();
    r.Branch = id.Label;
  }
  if (err) {
    r.Err = err;
    r.Canceled = canceled(err);
    r.Branch.clear();
    return r;
  }
  r.Anchor = page->Anchor;
  r.Entries = std::move(page->Entries);
  r.HasMore = page->HasMore;
  return r;
}

// The anchor and offset are echoed in the result so that ApplyCommitLog can check that the page
// still continues the rows on screen.
CommitLogResult readCommitLogPage(const base::Context& ctx, const repositorySource& src, const std::string& anchor,
                                  int64_t offset, int64_t gen) {
  CommitLogResult r;
  r.Gen = gen;
  r.Dir = src.root;
  r.Anchor = anchor;
  r.Offset = offset;
  r.Append = true;
  base::Error err;
  auto repo = src.resolve(ctx);
  if (!repo.ok()) {
    err = repo.error();
  } else if (auto* reader = dynamic_cast<const scm::HistoryReader*>(repo->get()); !reader) {
    // Unlike in the first read, missing history support is an error here, because rows are already
    // shown and must not be emptied.
    err = scm::ErrUnsupported();
  } else {
    auto page = reader->ReadHistory(ctx, scm::HistoryRequest{anchor, static_cast<int>(offset), kPageLimit});
    if (!page.ok()) {
      // Offsets count from the anchor, so a page read from another one could repeat or skip
      // commits.
      err = page.error();
    } else if (page->Anchor != anchor) {
      err = base::Error::New("history snapshot changed during pagination");
    } else {
      r.Entries = std::move(page->Entries);
      r.HasMore = page->HasMore;
    }
  }
  if (ctx.Done()) err = ctx.Err();
  if (err) {
    r.Entries.clear();
    r.HasMore = false;
  }
  r.Err = err;
  r.Canceled = canceled(err);
  return r;
}

TreeNodePtr historyLoadOlderNode(bool loading, bool failed) {
  const char* key = loading  ? "changes.loadingOlderCommits"
                    : failed ? "changes.retryLoadingOlderCommits"
                             : "changes.loadOlderCommits";
  // All three states share one ID, so the row can be found and selected again after it is swapped.
  // Loading wins over failed when both are set.
  auto row = placeholderRow(kLoadOlderID, std::string(i18n::Text(key)));
  row->Icon = "\u2193";
  return row;
}

void ChangesPanel::cancelCommitFileReads() {
  for (auto& [key, req] : commitFilesPending)
    if (req.Cancel) req.Cancel->Cancel();
  // With the entries gone, results that were already posted no longer match a request number and
  // are dropped.
  commitFilesPending.clear();
}

void ChangesPanel::cancelHistoryReads() {
  if (logCancel) logCancel->Cancel();
  // The reset matters as well as the cancel: loadOlderHistory refuses to start while a handle is
  // held.
  logCancel.reset();
  cancelCommitFileReads();
}

// Drops what describes the rows on screen but keeps the remembered expansion and selection, so
// callers that want those current call saveCommitLogState first.
void ChangesPanel::forgetHistoryRows() {
  logDir.clear();
  logAnchor.clear();
  logOffset = 0;
  logHasMore = logPagePending = false;
  logCommits.clear();
  logFiles.clear();
}

void ChangesPanel::CancelHistoryRead() {
  cancelHistoryReads();
  // A result already on its way carries the older generation, and ApplyCommitLog ignores it.
  ++logGen;
}

void ChangesPanel::releaseHistory(bool run) {
  // The hold is lifted before the refresh below, which would otherwise only defer itself again.
  historyHeld = false;
  if (!run) historyDue = false;
  if (historyDue) {
    historyDue = false;
    refreshCommitLog();
  }
}

void ChangesPanel::refreshCommitLog() {
  if (historyHeld) {
    // Several refreshes during a hold collapse into one, and the callback fires only for the
    // first.
    if (!historyDue && OnHistoryDeferred) OnHistoryDeferred();
    historyDue = true;
    return;
  }
  std::string target = selectedGroupDir();
  // A pull request's "pr://" folder has no history to read.
  if (isPRDir(target)) target.clear();
  if (target.empty() && !groups.empty()) target = groups.front().Dir;
  if (target.empty()) {
    cancelHistoryReads();
    ++logGen;
    // Saving has to come before forgetHistoryRows, which clears the directory and commits it
    // depends on.
    saveCommitLogState();
    lastLogDir.clear();
    forgetHistoryRows();
    CommitLog->SetItems({});
    return;
  }
  // A directory already read or being read is not read again. Clearing lastLogDir makes a new read
  // possible, as ApplyCommitLog does after an error.
  if (target == lastLogDir) return;
  // Only a change of directory clears the tree and shows the loading row; otherwise the old rows
  // stay until the new result replaces them.
  if (target != logDir) {
    cancelCommitFileReads();
    saveCommitLogState();
    forgetHistoryRows();
    CommitLog->SetItems({placeholderRow("history:loading", std::string(i18n::Text("general.loading")))});
  }
  lastLogDir = target;
  const int64_t gen = ++logGen;
  if (logCancel) logCancel->Cancel();
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), historyWait);
  logCancel = std::make_shared<base::CancelHandle>(std::move(cancel));
  repositorySource src{repository(target), provider, target};
  if (!Screen || !goWorker) {
    CommitLogResult r = readCommitLog(ctx, src, gen);
    logCancel->Cancel();
    ApplyCommitLog(r);
    return;
  }
  // If the worker cannot start, the error takes the same route as a failed read, so the tree and
  // the callbacks are updated in one place.
  if (base::Error err = base::TryGoWith(goWorker, [ctx = ctx, cancel = logCancel, src, gen, post = Screen] {
        // A refresh beside the read the user asked for: it yields the processor to that.
        base::LowerThreadPriority();
        CommitLogResult r = readCommitLog(ctx, src, gen);
        cancel->Cancel();
        (void)post(std::any(std::move(r)));
      }))
    ApplyCommitLog(CommitLogResult{.Gen = gen, .Dir = target, .Err = err});
}

void ChangesPanel::loadOlderHistory() {
  // A held logCancel means a first read or a page is still running. The anchor and offset are
  // needed to continue, so nothing happens before a first read has been applied.
  if (logPagePending || logCancel || !logHasMore || logDir.empty() || logAnchor.empty()) return;
  // Set before any result can be applied, because ApplyCommitLog rejects a page when none is
  // pending.
  logPagePending = true;
  replaceHistoryLoadNode(true, false);
  const std::string dir = logDir, anchor = logAnchor;
  // The generation is copied, not raised: a page belongs to the current rows, and a refresh
  // started meanwhile makes it stale.
  const int64_t offset = logOffset, gen = logGen;
  repositorySource src{repository(dir), provider, dir};
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), historyWait);
  logCancel = std::make_shared<base::CancelHandle>(std::move(cancel));
  if (!Screen || !goWorker) {
    CommitLogResult r = readCommitLogPage(ctx, src, anchor, offset, gen);
    logCancel->Cancel();
    ApplyCommitLog(r);
    return;
  }
  if (base::Error err = base::TryGoWith(goWorker, [ctx = ctx, cancel = logCancel, src, anchor, offset, gen, post = Screen] {
        CommitLogResult r = readCommitLogPage(ctx, src, anchor, offset, gen);
        cancel->Cancel();
        (void)post(std::any(std::move(r)));
      }))
    ApplyCommitLog(CommitLogResult{.Gen = gen, .Dir = dir, .Anchor = anchor, .Offset = offset, .Append = true, .Err = err});
}

TreeNodePtr ChangesPanel::commitLogNode(const std::string& dir, const scm::HistoryEntry& e) {
  auto row = std::make_shared<TreeNode>();
  // Escaping keeps colons out of the ref, which commitFileParent relies on to find where it ends.
  row->ID = "commit:" + base::QueryEscape(e.Ref);
  logCommits[row->ID] = commitFileRef{dir, e.Ref, e.Label, {}};
  row->Label = e.Message;
  row->Icon = iconText("commit");
  row->Badge = e.Label;
  row->Expandable = true;
  // A commit remembered as expanded gets its children at once, from the cache or through a new
  // read, so building the rows can start one file read per expanded commit.
  if (logExpanded.count(dir + '\0' + row->ID)) {
    row->Expanded = true;
    row->Children = commitChildren(dir, e.Ref, e.Label, row->ID);
  }
  return row;
}

void ChangesPanel::replaceHistoryLoadNode(bool loading, bool failed) {
  auto items = CommitLog->Config.Items;
  if (items.empty() || items.back()->ID != kLoadOlderID) return;
  // Compared before the swap, since the new row is a different object and has to be selected again
  // by its ID.
  const bool wasSelected = CommitLog->Selected() == items.back();
  items.back() = historyLoadOlderNode(loading, failed);
  CommitLog->SetItems(std::move(items));
  if (wasSelected) CommitLog->SelectByID(kLoadOlderID);
}

void ChangesPanel::ApplyCommitLog(const CommitLogResult& r) {
  // Drops results that a newer read, a cancel or a change of directory has overtaken.
  if (r.Gen != logGen || r.Dir != lastLogDir) return;
  if (r.Append) {
    // A page extends the rows on screen only.
    if (r.Dir != logDir || r.Anchor != logAnchor || r.Offset != logOffset || !logPagePending) return;
    if (logCancel) logCancel->Cancel();
    logCancel.reset();
    logPagePending = false;
    if (r.Canceled) return;
    // The rows and offset stay as they were, so a retry asks for the same page again.
    if (r.Err) {
      replaceHistoryLoadNode(false, true);
      if (OnError) OnError(i18n::Format("changes.couldNotLoadOlderCommits", {{"error", r.Err.message()}}));
      return;
    }
    TreeNodePtr sel = CommitLog->Selected();
    const bool onLoadOlder = sel && sel->ID == kLoadOlderID;
    const std::string selID = sel ? sel->ID : "";
    auto items = CommitLog->Config.Items;
    if (!items.empty() && items.back()->ID == kLoadOlderID) items.pop_back();
    std::string firstNew;
    for (const auto& e : r.Entries) {
      const std::string id = "commit:" + base::QueryEscape(e.Ref);
      // A commit that already has a row is skipped, so row IDs stay unique.
      if (logCommits.count(id)) continue;
      items.push_back(commitLogNode(r.Dir, e));
      if (firstNew.empty()) firstNew = id;
    }
    // Skipped entries count too, because the offset is a position in the anchored history, not a
    // number of rows: 10 first entries and a page of 50 give 60.
    logOffset = r.Offset + static_cast<int64_t>(r.Entries.size());
    // An empty page ends the paging even if more is claimed, since the offset would not advance
    // and the same page would be asked for again.
    logHasMore = r.HasMore && !r.Entries.empty();
    if (logHasMore) items.push_back(historyLoadOlderNode(false, false));
    CommitLog->SetItems(std::move(items));
    // Someone who was on the load row continues at the first commit it brought in; any other
    // selection is restored by ID.
    if (onLoadOlder) {
      if (!firstNew.empty())
        CommitLog->SelectByID(firstNew);
      else if (logHasMore)
        CommitLog->SelectByID(kLoadOlderID);
    } else if (!selID.empty()) {
      revealTreeSelection(CommitLog.get(), selID);
    }
    return;
  }
  if (logCancel) logCancel->Cancel();
  logCancel.reset();
  if (r.Canceled) return;
  // lastLogDir stays set here, so refreshing the same directory does not try again.
  if (r.Unavailable) {
    forgetHistoryRows();
    CommitLog->SetItems({});
    if (OnHistoryResult) OnHistoryResult({});
    return;
  }
  if (r.Err) {
    logPagePending = false;
    // Lets the next refresh retry. Rows already shown for this directory are kept, and only a
    // loading row for a new one gives way to the error row.
    lastLogDir.clear();
    if (r.Dir != logDir)
      CommitLog->SetItems({placeholderRow("history:error", std::string(i18n::Text("changes.couldNotReadHistory")))});
    if (OnError) OnError(i18n::Format("changes.couldNotRefreshCommitHistory", {{"error", r.Err.message()}}));
    if (OnHistoryResult) OnHistoryResult(r.Err);
    return;
  }

  const std::string name = base::Base(r.Dir);
  Input->Config.Placeholder =
      r.Branch.empty() ? i18n::Format("changes.commitToRepository", {{"name", name}})
                       : i18n::Format("changes.commitToBranch", {{"name", name}, {"branch", r.Branch}});
  // Saved while the old rows are still in the tree, so a refresh of the same repository keeps its
  // expanded commits and selection. After a change of directory logDir is empty and nothing is
  // saved.
  saveCommitLogState();
  logDir = r.Dir;
  logAnchor = r.Anchor;
  logOffset = static_cast<int64_t>(r.Entries.size());
  logHasMore = r.HasMore && !r.Entries.empty();
  logPagePending = false;
  std::string remembered;
  // Looked up after the save above, so it holds the selection as it is now.
  if (auto it = logSelected.find(r.Dir); it != logSelected.end()) remembered = it->second;
  // Cleared before the rows are built, because commitLogNode and commitFileNodes fill both maps
  // again.
  logCommits.clear();
  logFiles.clear();

  std::vector<TreeNodePtr> rows;
  auto heading = placeholderRow("branch", r.Branch.empty() ? name : name + " \u00b7 " + r.Branch);
  heading->Icon = iconText("branch");
  rows.push_back(heading);
  for (const auto& e : r.Entries) rows.push_back(commitLogNode(r.Dir, e));
  if (logHasMore) rows.push_back(historyLoadOlderNode(false, false));
  if (r.Entries.empty()) rows.push_back(placeholderRow("history:empty", std::string(i18n::Text("changes.noCommits"))));
  CommitLog->SetItems(std::move(rows));
  if (OnHistoryResult) OnHistoryResult({});
  // Nothing is lost: the save above already put a waiting selection into logSelected, and
  // remembered holds it.
  pendingLogSelection.clear();

  if (remembered.empty()) {
    CommitLog->SetSelectedIndex(0);
    return;
  }
  if (revealTreeSelection(CommitLog.get(), remembered)) return;
  std::string commitRow, commitID;
  // The remembered file has no row yet because its commit is still loading. The commit row is
  // selected meanwhile, and ApplyCommitFiles moves to the file when it arrives.
  if (commitFileParent(remembered, &commitRow, &commitID) && commitFilesPending.count(r.Dir + '\0' + commitID))
    for (const auto& row : CommitLog->Config.Items)
      if (row->ID == commitRow) {
        revealTreeSelection(CommitLog.get(), commitRow);
        pendingLogSelection = remembered;
        return;
      }
  // The remembered row is gone and nothing pending can bring it back, so it is forgotten and the
  // heading is selected.
  logSelected.erase(r.Dir);
  CommitLog->SetSelectedIndex(0);
}

}  // namespace zuv::app

// A commit row's changed files: read once per commit on a worker, cached for the last
// 256 commits, laid out as a list or a folder tree; the history's expanded rows and
// selection remembered per repository; the history tree's keys.
#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/repository_source.h"
#include "base/text.h"
#include "base/timer.h"
#include "i18n/i18n.h"
#include "tui/event.h"
#include "ui/commitview/badges.h"
#include "widgets/tree.h"

namespace zuv::app {

namespace {

using widgets::TreeNode;
using widgets::TreeNodePtr;

constexpr size_t kCommitFilesCache = 256;
// File row IDs are "cfile:" plus the commit row's own ID plus ":" and the path, and commit row IDs
// start with "commit:", so this prefix covers both parts at once.
constexpr std::string_view kFileRowPrefix = "cfile:commit:";
constexpr std::string_view kHistoryFolderPrefix = "folder:history:";

TreeNodePtr mutedRow(const std::string& id, std::string_view key) {
  auto row = std::make_shared<TreeNode>();
  row->ID = id;
  row->Label = std::string(i18n::Text(key));
  row->Muted = true;
  return row;
}

// Every row below rows, parents first, on an explicit stack.
template <class F>
void eachRow(const std::vector<TreeNodePtr>& rows, F&& f) {
  std::vector<TreeNodePtr> stack(rows.rbegin(), rows.rend());
  while (!stack.empty()) {
    TreeNodePtr n = std::move(stack.back());
    stack.pop_back();
    if (!n) continue;
    f(*n);
    // Children go on the stack in reverse so that the first child is popped first and rows are
    // visited in display order.
    for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace

// Takes a file row's ID apart into its commit row and commit. The ref inside is query-escaped, so
// the first colon after the prefix ends it, even when the path has colons of its own:
// "cfile:commit:a%2Fb:src/x.cpp" gives the row "commit:a%2Fb" and the commit "a/b". Either output
// may be null, and neither is written when the result is false.
bool commitFileParent(std::string_view id, std::string* commitRowID, std::string* commitID) {
  if (id.substr(0, kFileRowPrefix.size()) != kFileRowPrefix) return false;
  std::string_view rest = id.substr(kFileRowPrefix.size());
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto ref = base::QueryUnescape(rest.substr(0, colon));
  if (!ref.ok()) return false;
  if (commitRowID) *commitRowID = "commit:" + std::string(rest.substr(0, colon));
  if (commitID) *commitID = std::move(*ref);
  return true;
}

// Works only from its arguments and touches no panel state, so it can run on a worker as well as
// inline. A request number of 0 marks an inline read, which recordCommitFiles accepts without
// looking for a pending entry.
CommitFilesResult readCommitFiles(const base::Context& ctx, uint64_t request, const repositorySource& src,
                                  const std::string& ref, const std::string& shortRef, const std::string& nodeID) {
  CommitFilesResult r;
  r.Request = request;
  r.Dir = src.root;
  r.Ref = ref;
  r.Short = shortRef;
  r.NodeID = nodeID;
  auto reader = src.revisionReader(ctx);
  base::Error err;
  if (!reader.ok()) {
    err = reader.error();
  } else {
    auto files = (*reader)->RevisionChanges(ctx, ref);
    if (files.ok())
      r.Files = std::move(*files);
    else
      err = files.error();
  }
  // A finished context overrides whatever the reader returned, so a list that arrived after the
  // deadline or a cancel counts as a failure and is not cached.
  if (ctx.Done()) err = ctx.Err();
  if (err) r.Files.clear();
  r.Err = err;
  r.Canceled = err && err.Is(base::ErrCanceled());
  return r;
}

// Answers from the cache when it can. Otherwise it starts a worker read and returns a loading row
// that ApplyCommitFiles replaces later, or, without a screen or worker, reads inline and blocks
// for up to historyWait.
std::vector<TreeNodePtr> ChangesPanel::commitChildren(const std::string& dir, const std::string& ref,
                                                      const std::string& shortRef, const std::string& id) {
  if (auto it = commitFiles.find(dir + '\0' + ref); it != commitFiles.end())
    return commitFileNodes(dir, ref, shortRef, id, it->second);
  if (Screen && goWorker) {
    base::Error err = fetchCommitFiles(dir, ref, shortRef, id);
    if (!err) return {mutedRow(id + ":loading", "general.loading")};
    // childrenFor needs only the row ID and the error to build the error row, so the other fields
    // stay at their defaults.
    return childrenFor(CommitFilesResult{.NodeID = id, .Err = err});
  }
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), historyWait);
  CommitFilesResult r = readCommitFiles(ctx, 0, repositorySource{repository(dir), provider, dir}, ref, shortRef, id);
  recordCommitFiles(r);
  return childrenFor(r);
}

base::Error ChangesPanel::fetchCommitFiles(const std::string& dir, const std::string& ref,
                                           const std::string& shortRef, const std::string& id) {
  const std::string key = dir + '\0' + ref;
  // One read per directory and ref is enough: a second caller gets success, shows its loading row
  // and waits for the read already under way.
  if (commitFilesPending.count(key)) return {};
  const uint64_t number = ++commitFilesNext;
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), historyWait);
  auto handle = std::make_shared<base::CancelHandle>(std::move(cancel));
  // The entry must be in place before the result is applied, because recordCommitFiles drops a
  // numbered result that has no matching entry.
  commitFilesPending[key] = commitFilesRequest{number, handle};
  repositorySource src{repository(dir), provider, dir};
  if (base::Error err = base::TryGoWith(goWorker, [ctx = ctx, handle, number, src, ref, shortRef, id, post = Screen] {
        CommitFilesResult r = readCommitFiles(ctx, number, src, ref, shortRef, id);
        // Canceling here only releases the deadline. The result is already complete, so it is not
        // turned into a canceled one.
        handle->Cancel();
        (void)post(std::any(std::move(r)));
      })) {
    // Not pending: the next expand asks again.
    commitFilesPending.erase(key);
    if (OnError) OnError(err.message());
    return err;
  }
  return {};
}

// Returns false for a stale result, which the caller must then ignore. A failed read that is still
// current returns true, so that its error row is shown.
bool ChangesPanel::recordCommitFiles(const CommitFilesResult& r) {
  const std::string key = r.Dir + '\0' + r.Ref;
  if (r.Request != 0) {
    auto it = commitFilesPending.find(key);
    // The number tells two reads of the same key apart: if read 4 was canceled and read 5 started,
    // a late result 4 finds 5 here and is dropped, leaving 5 pending.
    if (it == commitFilesPending.end() || it->second.ID != r.Request) return false;
    if (it->second.Cancel) it->second.Cancel->Cancel();
    commitFilesPending.erase(it);
  }
  // Errors are never cached, so a later expand can read the commit again.
  if (r.Err) return true;
  // A key enters the order list once; a second entry would later evict the files while the key
  // still looked recent.
  if (!commitFiles.count(key)) commitFilesOrder.push_back(key);
  commitFiles[key] = r.Files;
  // Eviction follows insertion order, and a cache hit does not renew an entry: storing a 257th key
  // drops the first one stored.
  while (commitFilesOrder.size() > kCommitFilesCache) {
    commitFiles.erase(commitFilesOrder.front());
    commitFilesOrder.erase(commitFilesOrder.begin());
  }
  return true;
}

std::vector<TreeNodePtr> ChangesPanel::childrenFor(const CommitFilesResult& r) {
  // loadCommitFiles recognizes the ":error" suffix and lets such a row be read again, so the two
  // must agree.
  if (r.Err) return {mutedRow(r.NodeID + ":error", "changes.readCommitFailedLabel")};
  return commitFileNodes(r.Dir, r.Ref, r.Short, r.NodeID, r.Files);
}

void ChangesPanel::ApplyCommitFiles(const CommitFilesResult& r) {
  if (r.Canceled || !recordCommitFiles(r)) return;
  // By now the files are cached, so a result for a repository no longer on screen still saves a
  // later read.
  if (r.Dir != logDir) return;
  TreeNodePtr row;
  for (const auto& n : CommitLog->Config.Items)
    if (n->ID == r.NodeID) row = n;
  if (!row) return;
  row->Children = childrenFor(r);
  CommitLog->SetItems(CommitLog->Config.Items);
  std::string parent;
  // A remembered file row could not be selected while its commit was loading. Only the arrival of
  // that commit's files settles it; other commits leave it waiting.
  if (pendingLogSelection.empty() || !commitFileParent(pendingLogSelection, &parent, nullptr) || parent != r.NodeID)
    return;
  const std::string want = pendingLogSelection;
  pendingLogSelection.clear();
  // If the file is not among the new rows, or the read failed, the selection falls back to the
  // commit row and that is remembered instead.
  if (revealTreeSelection(CommitLog.get(), want)) return;
  revealTreeSelection(CommitLog.get(), r.NodeID);
  logSelected[r.Dir] = r.NodeID;
}

std::vector<TreeNodePtr> ChangesPanel::commitFileNodes(const std::string& dir, const std::string& ref,
                                                       const std::string& shortRef, const std::string& id,
                                                       const std::vector<scm::Change>& files) {
  if (files.empty()) return {mutedRow(id + ":empty", "general.noFiles")};
  auto leaf = [&](const scm::Change& c) {
    auto row = std::make_shared<TreeNode>();
    row->ID = "cfile:" + id + ":" + c.Path;
    // Building a row also registers it here, which is how openCommitFile later finds the change
    // behind it.
    logFiles[row->ID] = commitFileRef{dir, ref, shortRef, c};
    row->Label = c.Path;
    row->Icon = ui::ChangeBadge(c);
    row->IconStyle = ui::ChangeStyle(c, false);
    row->TruncateLeft = true;
    size_t slash = c.Path.rfind('/');
    decorateFileNode(*row, slash == std::string::npos ? c.Path : c.Path.substr(slash + 1));
    return row;
  };
  if (fileView != "tree") {
    std::vector<TreeNodePtr> rows;
    for (const auto& c : files) rows.push_back(leaf(c));
    return rows;
  }
  // Folder IDs include the commit row's ID, so the same folder under two commits folds
  // independently: path "src" under "commit:abc" becomes "folder:history:commit:abc:src".
  auto rows = compactFileTreeWithFolderID(
      files,
      [&](const scm::Change& c) {
        auto row = leaf(c);
        row->TruncateLeft = false;
        return row;
      },
      [&](const std::string& path) { return std::string(kHistoryFolderPrefix) + id + ":" + path; },
      logFolderExpanded);
  return rows;
}

void ChangesPanel::loadCommitFiles(const TreeNodePtr& row) {
  if (!row) return;
  auto it = logCommits.find(row->ID);
  if (it == logCommits.end()) return;
  // Any existing children, including the loading and empty rows, mean there is nothing to do. Only
  // an error row in first place allows another read.
  if (!row->Children.empty() && row->Children.front()->ID != row->ID + ":error") return;
  const commitFileRef ref = it->second;
  row->Children = commitChildren(ref.Dir, ref.Ref, ref.Short, row->ID);
}

// Must run before logDir, logCommits or the tree's rows are replaced, since it reads all three.
void ChangesPanel::saveCommitLogState() {
  if (logDir.empty()) return;
  for (const auto& row : CommitLog->Config.Items) {
    if (!logCommits.count(row->ID)) continue;
    const std::string key = logDir + '\0' + row->ID;
    // For commits the presence of the key is the state, so collapsing erases it; commitLogNode
    // checks only that it exists.
    if (row->Expanded)
      logExpanded[key] = true;
    else
      logExpanded.erase(key);
    saveCommitFolderState(row->Children);
  }
  // While a file selection is waiting, the tree has only its commit row selected, so the waiting
  // ID is the one to remember.
  if (!pendingLogSelection.empty()) {
    logSelected[logDir] = pendingLogSelection;
  } else if (TreeNodePtr sel = CommitLog->Selected()) {
    logSelected[logDir] = sel->ID;
  }
}

void ChangesPanel::saveCommitFolderState(const std::vector<TreeNodePtr>& rows) {
  eachRow(rows, [&](const TreeNode& n) {
    if (n.ID.rfind(kHistoryFolderPrefix, 0) == 0) logFolderExpanded[n.ID] = n.Expanded;
  });
}

// The walk starts below the top rows, so commits keep their own expansion. The map is updated too,
// so rows rebuilt later keep the new state.
void ChangesPanel::setCommitFoldersExpanded(bool expanded) {
  for (const auto& top : CommitLog->Config.Items)
    eachRow(top->Children, [&](TreeNode& n) {
      if (n.ID.rfind(kHistoryFolderPrefix, 0) != 0) return;
      n.Expanded = expanded;
      logFolderExpanded[n.ID] = expanded;
    });
  CommitLog->SetItems(CommitLog->Config.Items);
}

// Lays the rows out again from the cache, without reading the repository, using the current
// fileView and the folds in logFolderExpanded.
void ChangesPanel::rebuildCommitFileNodes() {
  logFiles.clear();
  for (const auto& row : CommitLog->Config.Items) {
    auto it = logCommits.find(row->ID);
    if (it == logCommits.end() || row->Children.empty()) continue;
    auto files = commitFiles.find(it->second.Dir + '\0' + it->second.Ref);
    // A commit still loading or failed has no cache entry and keeps the row it shows.
    if (files == commitFiles.end()) continue;
    row->Children = commitFileNodes(it->second.Dir, it->second.Ref, it->second.Short, row->ID, files->second);
  }
  CommitLog->SetItems(CommitLog->Config.Items);
}

void ChangesPanel::openCommitFile(const TreeNodePtr& row, bool extended) {
  if (!row || !OnOpenCommitDiff) return;
  auto it = logFiles.find(row->ID);
  if (it == logFiles.end()) return;
  // Copied because the callback could lead to logFiles being cleared, which would invalidate a
  // reference into it.
  const commitFileRef ref = it->second;
  OnOpenCommitDiff(ref.Dir, ref.Ref, ref.Short, ref.Status, extended);
}

void ChangesPanel::openCommitLogNode(const TreeNodePtr& row) {
  if (!row) return;
  if (row->ID == "history:load-older") {
    loadOlderHistory();
    return;
  }
  if (auto it = logCommits.find(row->ID); it != logCommits.end()) {
    const commitFileRef ref = it->second;
    if (OnOpenCommit) OnOpenCommit(ref.Dir, ref.Ref, ref.Short);
    return;
  }
  openCommitFile(row, false);
}

// Returns whether the key was consumed. The open keys are consumed even without a row, while "e"
// without one is passed on; on a commit "e" opens it as usual, and on a file it asks for the
// extended diff.
bool ChangesPanel::handleCommitLogKey(const tui::KeyEvent& ev, const TreeNodePtr& row) {
  switch (ev.Rune()) {
    case U'r':
    case U'R':
      if (OnRefresh)
        OnRefresh();
      else
        Refresh();
      return true;
    case U'c':
    case U'o':
    case U'v':
      openCommitLogNode(row);
      return true;
    case U'e':
      if (!row) return false;
      if (logCommits.count(row->ID))
        openCommitLogNode(row);
      else
        openCommitFile(row, true);
      return true;
    default:
      return false;
  }
}

}  // namespace zuv::app

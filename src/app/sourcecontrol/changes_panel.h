// The Changes panel of the sidebar: the staged and unstaged files of every workspace
// repository (and of fetched pull requests) as a list or a compacted folder tree, a
// commit message field under them and the commit history below. Rows are rebuilt from
// scratch on every change; what must survive a rebuild (expanded rows, the selection)
// is kept in dictionaries keyed by row id. UI loop only.
#pragma once

#include <any>
#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/sourcecontrol/repository_records.h"
#include "base/context.h"
#include "git/status.h"
#include "scm/scm.h"

namespace zuv::widgets {
class Widget;
class TreeWidget;
class InputWidget;
class VStackWidget;
struct TreeNode;
struct Action;
using TreeNodePtr = std::shared_ptr<TreeNode>;
}  // namespace zuv::widgets
namespace zuv::tui {
struct KeyEvent;
}  // namespace zuv::tui
namespace zuv::ui {
class WidgetAdapter;
class ContentSplitWidget;
struct ChangesGroup;
}  // namespace zuv::ui

namespace zuv::app {

// One fetched pull request shown as a group; Dir is "pr://" + the name.
struct prGroup {
  std::string Dir, Name;
  std::vector<git::FileStatus> Files;
  std::string PRURL, PRBody;
  std::map<std::string, std::string> PRDiffs;
  std::string PROwner, PRRepo, PRBaseSHA, PRHeadSHA;
};

// A commit row (Status empty) or a commit's file row of the history tree.
struct commitFileRef {
  std::string Dir, Ref, Short;
  scm::Change Status;
};

// A commit's files being read; its number tells a late answer from the newest.
struct commitFilesRequest {
  uint64_t ID = 0;
  std::shared_ptr<base::CancelHandle> Cancel;
};

// A first history read (Append false) or a page of older commits.
struct CommitLogResult {
  int64_t Gen = 0;
  std::string Dir, Branch, Anchor;
  int64_t Offset = 0;
  bool Append = false;
  bool HasMore = false;
  std::vector<scm::HistoryEntry> Entries;
  base::Error Err;
  bool Unavailable = false;
  bool Canceled = false;
};

struct CommitFilesResult {
  uint64_t Request = 0;  // 0: read without a pending entry
  std::string Dir, Ref, Short, NodeID;
  std::vector<scm::Change> Files;
  base::Error Err;
  bool Canceled = false;
};

struct repositorySource;
CommitLogResult readCommitLog(const base::Context& ctx, const repositorySource& src, int64_t gen);
CommitLogResult readCommitLogPage(const base::Context& ctx, const repositorySource& src, const std::string& anchor,
                                  int64_t offset, int64_t gen);
CommitFilesResult readCommitFiles(const base::Context& ctx, uint64_t request, const repositorySource& src,
                                  const std::string& ref, const std::string& shortRef, const std::string& nodeID);
std::shared_ptr<widgets::TreeNode> historyLoadOlderNode(bool loading, bool failed);

// A commit-file row id's commit row id and commit id; false for any other id.
bool commitFileParent(std::string_view id, std::string* commitRowID, std::string* commitID);

// "section", "root", "pr-root", "folder", "pr-folder", "file", "pr-file".
using workNodeKind = std::string;

// What a changes-tree row stands for.
struct workNodeRef {
  std::string Dir;
  std::string Path;  // folder or file path; the group name of a pull-request root
  bool Staged = false;
  workNodeKind Kind;
  int64_t Group = 0;  // index into the groups, or into PRGroups for pull-request rows
  bool PR = false;
};

struct workFileRef {
  std::string Dir;
  scm::Change Status;
  bool Staged = false;
  workNodeKind Kind;
};

// A row of the changes tree as the panel finds it again by id. A file row keeps only
// where its change is (its group and place in that group's list): copies of the path,
// folder and change in two dictionaries cost a tree of 20,000 files more memory than
// its rows.
struct workRow {
  std::shared_ptr<widgets::TreeNode> row;
  int64_t group = 0;   // into groups, or PRGroups for pull-request rows
  uint32_t index = 0;  // a file's change in its group's list; any other row's workNodeRefs entry
  bool file = false, staged = false, pr = false;
};

// What a repository's sections are made for.
struct sectionsOptions {
  std::string fileView = "list";
  std::string icons;
  bool canStage = true;  // the repository stages
  friend bool operator==(const sectionsOptions&, const sectionsOptions&) = default;
};

// One repository's sections (staged, then unstaged) with the records of their rows,
// made on any thread: a scan's worker makes those of 20,000 files beside the UI loop,
// which only takes them in.
struct builtSections {
  const std::vector<scm::Change>* list = nullptr;  // the change list the rows point into
  std::string dir;
  sectionsOptions options;
  std::vector<std::shared_ptr<widgets::TreeNode>> sections;
  std::vector<workRow> rows;      // their groups are set when they are taken in
  std::vector<workNodeRef> refs;  // what rows that are no files stand for; indexes from 0
};
// With threads, a long list is made in parts side by side.
builtSections buildSections(const changesGroup& g, const sectionsOptions& options, size_t threads = 1);
// The options of a group with that repository under the panel's file view and icons.
sectionsOptions sectionsOptionsFor(const std::string& fileView, const std::string& icons,
                                   const std::shared_ptr<scm::Repository>& repo);

// A folder's expanded state carries no side: it holds on both sides and across views.
struct workFolderStateKey {
  std::string Dir, Path;
  bool PR = false;
  auto operator<=>(const workFolderStateKey&) const = default;
};

// The id of a file row: five NUL-joined parts, six for a change of another group.
std::string workingChangeNodeID(const workNodeKind& kind, const std::string& dir, const std::string& path,
                                const scm::ChangeGroup& group);

using folderIDBuilder = std::function<std::string(const std::string& folderPath)>;
using leafBuilder = std::function<std::shared_ptr<widgets::TreeNode>(const scm::Change&)>;
// Changes into folder rows (sorted by name, single-child chains joined into one row)
// and file rows (sorted by path, labelled with their last element).
std::vector<std::shared_ptr<widgets::TreeNode>> compactFileTreeWithFolderID(
    const std::vector<scm::Change>& changes, const leafBuilder& leaf, const folderIDBuilder& folderID,
    const std::map<std::string, bool>& expanded);

// Expands the ancestors of the row with that id; false when no row has it.
bool expandPathToID(const std::vector<std::shared_ptr<widgets::TreeNode>>& rows, const std::string& id);
// The row with that id revealed and selected; false when it is not there.
bool revealTreeSelection(widgets::TreeWidget* tree, const std::string& id);

// The working-tree groups of dirs, read here and now (the scan of the repository state).
std::vector<changesGroup> readChangesGroups(const base::Context& ctx, const scm::Provider& provider,
                                            const std::vector<std::string>& dirs);

// The pseudo folder of a pull-request group: "pr://" and the group's name.
inline constexpr std::string_view kPRDirPrefix = "pr://";
bool isPRDir(const std::string& dir);

class ChangesPanel {
 public:
  explicit ChangesPanel(std::shared_ptr<scm::Provider> provider);

  std::shared_ptr<scm::Provider> provider;
  std::shared_ptr<widgets::TreeWidget> Tree;
  std::shared_ptr<widgets::InputWidget> Input;
  std::shared_ptr<widgets::TreeWidget> CommitLog;
  std::shared_ptr<ui::WidgetAdapter> Adapter;
  std::shared_ptr<ui::ContentSplitWidget> Split;
  std::vector<std::string> Dirs;
  std::vector<changesGroup> groups;
  bool multiRoot = false;
  std::map<std::string, bool> expanded;
  // The repository whose history is shown; "" forces a reload.
  std::string lastLogDir;
  bool historyHeld = false, historyDue = false;
  uint8_t commandContext = 0;  // 0: the changes tree had the focus last, 1: the history
  std::map<workFolderStateKey, bool> workFolderExpanded;
  // What the row with this id stands for, any row of the changes tree; and the file
  // behind a file row. Empty for an id no row of the tree has.
  std::optional<workNodeRef> workNode(std::string_view id) const;
  std::optional<workFileRef> workFile(std::string_view id) const;
  // The rows the tree knows by id.
  size_t workRowCount() const;
  std::string fileView = "list";
  std::string icons;
  std::vector<prGroup> PRGroups;
  // How long Refresh may read; an expired read ends like a failed scan.
  std::chrono::nanoseconds refreshWait = std::chrono::seconds(10);

  // Unset callbacks make their action do nothing (OnStatusChanged: Refresh instead).
  std::function<void()> OnRefreshed;
  // Runs once new groups are in, before the tree is rebuilt: a read that waited for the
  // first scan (the current-changes tab) starts while the tree builds.
  std::function<void()> OnGroupsApplied;
  std::function<void()> OnStatusChanged;
  std::function<void(const base::Error&)> OnHistoryResult;
  std::function<void(const std::string&)> OnError;
  std::function<void(const std::string& dir, const std::string& message)> OnCommit;
  // Asked before keys and rows do a command's work (staging, discarding) in the
  // repository of dir: false refuses.
  std::function<bool(std::string_view command, const std::string& dir)> MayRun;
  // Asks before a discard; runs the action only when the user confirms.
  std::function<void(const std::string& message, std::function<void()> action)> OnConfirmDiscard;
  std::function<void(const std::string& path)> OnOpenFile;
  std::function<void(const std::string& dir, const scm::Change& change, bool extended)> OnOpenDiff;
  std::function<void(const ui::ChangesGroup& group, const git::FileStatus& file, bool extended)> OnOpenPRDiff;
  std::function<void(const ui::ChangesGroup& group)> OnOpenPRDetail;
  std::function<void()> OnRefresh;
  std::function<void(const std::string& url)> OnRefreshPR;
  std::function<void(const std::string& dir, const scm::Change& change, int64_t x, int64_t y)> OnRightClick;
  std::function<void(const std::string& dir, const std::string& folder, bool staged, int64_t x, int64_t y)>
      OnRightClickFolder;
  std::function<void(const ui::ChangesGroup& group, int64_t x, int64_t y)> OnPRGroupMenu;
  std::function<void(const std::string& dir, int64_t x, int64_t y)> OnGroupMenu;
  std::function<void(int64_t x, int64_t y)> OnPanelMenu;

  // Reads every repository at once and rebuilds everything.
  void Refresh();
  void applyWorkingTree(std::vector<changesGroup> g);
  // The same for groups whose content has this digest: groups with the digest of the
  // ones on screen change nothing and rebuild nothing. The rows of a group built already
  // (a scan's worker made them) are taken when they were made for it as it stands.
  void applyWorkingTree(std::vector<changesGroup> g, const base::SHA256Digest& digest,
                        std::vector<std::shared_ptr<builtSections>> built = {});
  // What a scan's worker needs to build the rows as this panel would.
  const std::string& FileView() const { return fileView; }
  const std::string& Icons() const { return icons; }
  // Groups whose rows came built, in the last build; for tests.
  size_t TakenBuilt() const { return takenBuilt; }
  // The digest of the groups on screen; none after groups of unknown content.
  const std::optional<base::SHA256Digest>& ShownDigest() const { return shownDigest; }
  // Until a scan of the folders ends, an empty tree says it is scanning: "No changes"
  // would be a result nobody has read yet. The next applied groups end it.
  void ShowScanning();
  bool Scanning() const { return scanning; }
  // Ends a staging or discard action.
  void applied(const base::Error& err);
  // The commit field shows under the list unless the repository it commits to could not
  // be read: nothing known may be committed there.
  bool CommitBoxShown() const { return commitBoxShown; }
  std::vector<ui::ChangesGroup> Groups() const;
  // Changes over every group.
  size_t TotalChanges() const;
  void SetFileView(const std::string& view);
  void SetIcons(const std::string& set);
  void AddPRGroup(const std::string& name, const std::string& url, const std::string& owner, const std::string& repo,
                  const std::string& baseSHA, const std::string& headSHA, const std::string& body,
                  std::vector<git::FileStatus> files, std::map<std::string, std::string> diffs);
  void RemovePRGroup(const std::string& name);
  // The selected working-tree file as an absolute path; "" for any other row.
  std::string SelectedFullPath() const;
  // The directory of the selected row's group; "" without one.
  std::string selectedGroupDir() const;
  // The repository of the first group whose directory is dir; null when none.
  std::shared_ptr<scm::Repository> repository(const std::string& dir) const;
  void RefreshHistory();
  // The next refreshCommitLog reads again; a change of rows that moves the selection
  // then starts that read, and a later refreshCommitLog finds it running.
  void InvalidateHistory() { lastLogDir.clear(); }
  // Reads the history when the selected repository differs from lastLogDir.
  void refreshCommitLog();
  // While held, a history read waits, and one asked for meanwhile starts on release:
  // on few processors it would take time from a read the user waits for.
  void holdHistory() { historyHeld = true; }
  // run false: nothing starts (the state is closing).
  void releaseHistory(bool run = true);
  // Told when a read first waits on the hold.
  std::function<void()> OnHistoryDeferred;
  // Cancels every history read and drops the results still on their way.
  void CancelHistoryRead();
  void cancelHistoryReads();
  void loadOlderHistory();
  void ApplyCommitLog(const CommitLogResult& r);
  std::shared_ptr<widgets::TreeNode> commitLogNode(const std::string& dir, const scm::HistoryEntry& e);
  void replaceHistoryLoadNode(bool loading, bool failed);
  std::vector<std::shared_ptr<widgets::TreeNode>> commitChildren(const std::string& dir, const std::string& ref,
                                                                 const std::string& shortRef, const std::string& id);
  // An error when no worker could start: nothing is left pending.
  base::Error fetchCommitFiles(const std::string& dir, const std::string& ref, const std::string& shortRef,
                               const std::string& id);
  bool recordCommitFiles(const CommitFilesResult& r);
  std::vector<std::shared_ptr<widgets::TreeNode>> childrenFor(const CommitFilesResult& r);
  void ApplyCommitFiles(const CommitFilesResult& r);
  std::vector<std::shared_ptr<widgets::TreeNode>> commitFileNodes(const std::string& dir, const std::string& ref,
                                                                  const std::string& shortRef, const std::string& id,
                                                                  const std::vector<scm::Change>& files);
  void loadCommitFiles(const std::shared_ptr<widgets::TreeNode>& row);
  void saveCommitLogState();
  void saveCommitFolderState(const std::vector<std::shared_ptr<widgets::TreeNode>>& rows);
  void setCommitFoldersExpanded(bool expanded);
  void openCommitFile(const std::shared_ptr<widgets::TreeNode>& row, bool extended);
  void openCommitLogNode(const std::shared_ptr<widgets::TreeNode>& row);
  bool handleCommitLogKey(const tui::KeyEvent& ev, const std::shared_ptr<widgets::TreeNode>& row);
  // The history's file rows rebuilt from the cache (a layout or icon change).
  void rebuildCommitFileNodes();

  // History (the bottom tree).
  std::string logDir, logAnchor;
  int64_t logOffset = 0;
  bool logHasMore = false, logPagePending = false;
  std::shared_ptr<base::CancelHandle> logCancel;
  int64_t logGen = 0;
  std::map<std::string, commitFileRef> logCommits, logFiles;
  std::string pendingLogSelection;
  std::map<std::string, bool> logExpanded, logFolderExpanded;
  std::map<std::string, std::string> logSelected;
  std::map<std::string, std::vector<scm::Change>> commitFiles;
  std::vector<std::string> commitFilesOrder;
  std::map<std::string, commitFilesRequest> commitFilesPending;
  uint64_t commitFilesNext = 0;
  // Where history reads post their records and how their workers start; unset: the
  // reads run inline.
  std::function<base::Error(std::any record)> Screen;
  std::function<void(std::function<void()>)> goWorker;
  std::chrono::nanoseconds historyWait = std::chrono::seconds(15);
  std::function<void(const std::string& dir, const std::string& ref, const std::string& shortRef)> OnOpenCommit;
  std::function<void(const std::string& dir, const std::string& ref, const std::string& shortRef,
                     const scm::Change& change, bool extended)>
      OnOpenCommitDiff;
  void ExpandAll();
  void CollapseAll();

  // Keys of the changes tree (a character decides); true when handled.
  bool handleKey(const tui::KeyEvent& ev);
  // Row actions and "activate".
  void handleCommand(const std::string& command, const widgets::TreeNodePtr& row);
  void handleMenu(const widgets::TreeNodePtr& row, int64_t x, int64_t y);
  void ToggleStageSelected();
  void DiscardSelected();
  void OpenSelectedDiff(bool extended);
  void ActivateSelected();
  void OpenSelectedFile();
  // Stages (or unstages) paths of the repository at dir, within stageWait.
  base::Error stagePaths(const std::string& dir, bool unstage, const std::vector<std::string>& paths);
  void stageAll();
  void unstageAll();
  void stageAllInGroup(int64_t group);
  void unstageAllInGroup(int64_t group);
  void stageFolder(const widgets::TreeNodePtr& row);
  void unstageFolder(const widgets::TreeNodePtr& row);
  // The file rows below a folder row, depth first.
  std::vector<scm::Change> folderFiles(const widgets::TreeNodePtr& row) const;
  void confirmDiscard(const std::string& dir, const scm::Change& change);
  void confirmDiscardAll(int64_t group);
  void confirmDiscardFolder(const widgets::TreeNodePtr& row);
  void openDiff(const std::string& dir, const scm::Change& change, bool extended);
  void refreshSelectedPR();
  // The selected row of the changes tree; null when none.
  widgets::TreeNodePtr selectedRow() const;
  bool mayRun(std::string_view command, const std::string& dir) const;
  // Clears the commit field only while it still holds exactly message.
  void clearCommitMessage(const std::string& message);
  // Removes untracked changes, then restores the others; the removal's error first.
  base::Error discardChanges(const std::string& dir, const std::vector<scm::Change>& changes);
  // How long a staging call or a discard's checkout may run.
  std::chrono::nanoseconds stageWait = std::chrono::seconds(10);

  void buildTree();
  void saveExpanded();
  // Ids of the rows as shown (tests and the benchmark read them).
  std::vector<std::shared_ptr<widgets::TreeNode>> rows() const;

 private:
  std::optional<base::SHA256Digest> shownDigest;
  bool scanning = true;
  std::shared_ptr<widgets::VStackWidget> top;  // the list, and the commit field under it
  std::shared_ptr<widgets::Widget> commitDivider;
  bool commitBoxShown = true;
  // The group the commit field stands for: the selected one, else the first.
  const changesGroup* commitBoxGroup() const;
  void updateCommitBox();
  // One record per row of the changes tree, by id. The key points into the row's own id,
  // which the record keeps alive.
  mutable std::unordered_map<std::string_view, workRow> workRows;
  // File rows of the last build not yet in workRows, in build order.
  mutable std::vector<workRow> unindexedFiles;
  // The record of the row with that id; null when none. Indexes the waiting file rows
  // when the id may be one of theirs.
  const workRow* findWorkRow(std::string_view id) const;
  void indexWorkRow(workRow r) const;
  std::vector<std::shared_ptr<builtSections>> pendingBuilt;  // for the next build only
  size_t takenBuilt = 0;
  // The built rows of a group taken in as group gi.
  void takeBuilt(builtSections& b, int64_t gi);
  std::vector<workNodeRef> workNodeRefs;            // rows that are not files
  std::vector<std::vector<scm::Change>> prChanges;  // each pull-request group's files as changes
  // The selected file as it was before the groups changed under the rows (applyWorkingTree),
  // so that a build can follow it to its other side.
  std::optional<workFileRef> selectedFileBefore;
  void putWorkRow(workRow r);
  void addWorkRow(const std::shared_ptr<widgets::TreeNode>& row, workNodeRef ref);
  // The change behind a file record and its group's folder; null when the groups no
  // longer hold it.
  const scm::Change* fileChange(const workRow& r, std::string_view id, const std::string** dir) const;
  static workNodeKind fileKind(const workRow& r) { return r.pr ? "pr-file" : "file"; }
  void decorateFileNode(widgets::TreeNode& row, const std::string& path) const;
  void restoreExpanded(const std::shared_ptr<widgets::TreeNode>& row);
  bool stagingOffered(const std::string& dir) const;
  std::string selectedViewTargetID() const;
  void rebuildFileNodes(const std::function<void()>& apply);
  void commitFocusedGroup();
  void stageEveryGroup(bool unstage);
  void stageGroup(int64_t index, bool unstage);
  void cancelCommitFileReads();
  // Forgets the history rows on screen and their paging.
  void forgetHistoryRows();
  // The group a row belongs to; null for rows of pull-request groups.
  const changesGroup* groupAt(int64_t index) const;
};

std::shared_ptr<ChangesPanel> NewChangesPanelWithProvider(std::shared_ptr<scm::Provider> provider,
                                                          const std::vector<std::string>& dirs);

}  // namespace zuv::app

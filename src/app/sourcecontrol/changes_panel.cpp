/*
 * Builds the widget tree of the changes panel, wires its callbacks, and holds the path by which
 * new repository and pull-request groups replace the ones on screen. A read, run here or handed in
 * by a scan, ends in applyWorkingTree, which saves what rows must carry over, swaps the groups,
 * rebuilds the rows and then settles the commit field. Rows refer to groups by position, so state
 * tied to a row has to be read before the groups change. Selection drives the rest: the selected
 * row's directory decides which repository the commit field and a commit stand for.
 */
#include "app/sourcecontrol/changes_panel.h"

#include "app/sourcecontrol/repository_paths.h"
#include "app/sourcecontrol/repository_state.h"
#include "base/filepath.h"
#include "tui/event.h"
#include "git/repository.h"
#include "i18n/i18n.h"
#include "ui/commitview/changes_group.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/containers.h"
#include "widgets/input.h"
#include "widgets/labels.h"
#include "widgets/tree.h"

namespace zuv::app {

// Searching backwards from position 0 can match only at the start, so this is a prefix test that
// never scans the rest of the string.
bool isPRDir(const std::string& dir) { return dir.rfind(kPRDirPrefix, 0) == 0; }

std::vector<changesGroup> readChangesGroups(const base::Context& ctx, const scm::Provider& provider,
                                            const std::vector<std::string>& dirs) {
  std::vector<changesGroup> out;
  for (auto& e : scanRepositoryStatus(ctx, provider, dirs)) out.push_back(std::move(e.Group));
  return out;
}

// The callbacks capture this, so the panel must stay at one address for as long as its widgets can
// call them.
ChangesPanel::ChangesPanel(std::shared_ptr<scm::Provider> p) : provider(std::move(p)) {
  widgets::InputConfig in;
  in.Placeholder = std::string(i18n::Text("changes.message"));
  in.OnSubmit = [this](const std::string&) { commitFocusedGroup(); };
  Input = widgets::NewInputWidget(std::move(in));

  widgets::TreeConfig tc;
  tc.Indent = 1;
  tc.TruncateLeft = true;
  tc.ActivateExpandable = true;
  tc.EmptyText = std::string(i18n::Text("changes.scanning"));
  tc.OnSelect = [this](const widgets::TreeNodePtr&) {
    updateCommitBox();
    refreshCommitLog();
  };
  // The last focused tree decides what SelectedFullPath answers: with the history focused it gives
  // no path, even if a file is still selected above.
  tc.OnFocus = [this] { commandContext = 0; };
  tc.OnKey = [this](const tui::KeyEvent& ev, const widgets::TreeNodePtr&) { return handleKey(ev); };
  tc.OnCommand = [this](const std::string& cmd, const widgets::TreeNodePtr& row) { handleCommand(cmd, row); };
  tc.OnMenu = [this](const std::vector<widgets::MenuEntry>&, const widgets::TreeNodePtr& row, int64_t x, int64_t y) {
    handleMenu(row, x, y);
  };
  Tree = widgets::NewTreeWidget(std::move(tc));

  widgets::TreeConfig hc;
  hc.Indent = 1;
  hc.ActivateExpandable = true;
  hc.EmptyText = std::string(i18n::Text("changes.noCommits"));
  hc.OnFocus = [this] { commandContext = 1; };
  hc.OnExpand = [this](const widgets::TreeNodePtr& row) { loadCommitFiles(row); };
  hc.OnSelect = [this](const widgets::TreeNodePtr&) { pendingLogSelection.clear(); };
  hc.OnKey = [this](const tui::KeyEvent& ev, const widgets::TreeNodePtr& row) { return handleCommitLogKey(ev, row); };
  hc.OnCommand = [this](const std::string& cmd, const widgets::TreeNodePtr& row) {
    if (cmd != "activate" || !row) return;
    if (row->ID.rfind("folder:history:", 0) == 0) {
      row->Expanded = !row->Expanded;
      // Recorded under the row id because the rows themselves do not survive a rebuild.
      logFolderExpanded[row->ID] = row->Expanded;
      CommitLog->SetItems(CommitLog->Config.Items);
      return;
    }
    openCommitLogNode(row);
  };
  CommitLog = widgets::NewTreeWidget(std::move(hc));

  commitDivider = std::make_shared<widgets::DividerWidget>();
  top = widgets::NewVStackWidget({Tree, commitDivider, Input});
  auto title = widgets::NewLabelWidget(widgets::LabelConfig{std::string(i18n::Text("changes.commitHistory")), "", 0});
  auto box = std::make_shared<widgets::BoxWidget>(CommitLog);
  auto bottom = widgets::NewVStackWidget({title, box});
  Split = std::make_shared<ui::ContentSplitWidget>();
  Split->Top = top;
  Split->Bottom = bottom;
  Split->Position = ui::SplitPosition::Bottom;
  Split->ShowBottom = true;
  Split->BottomH = 0;
  Split->BottomRatio = 0.5;
  Split->MinTopH = 5;
  Split->MinBottomH = 4;
  // The height stays 0 until the first resize reports one, which is then kept as the bottom
  // height.
  Split->OnResize = [this](int64_t h) { Split->BottomH = h; };
  Adapter = ui::NewWidgetAdapter(Split);
}

// Reads nothing: groups stay empty until a refresh or a scan brings some. Until then multiRoot is
// judged by the number of folders; applyWorkingTree replaces it with a count of real groups.
std::shared_ptr<ChangesPanel> NewChangesPanelWithProvider(std::shared_ptr<scm::Provider> provider,
                                                          const std::vector<std::string>& dirs) {
  auto p = std::make_shared<ChangesPanel>(std::move(provider));
  p->Dirs = dirs;
  p->multiRoot = dirs.size() > 1;
  return p;
}

void ChangesPanel::Refresh() {
  CancelHistoryRead();
  // A hanging git must not freeze the window: the read gets the scan's deadline, and an
  // expired read leaves the groups as they were.
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), refreshWait);
  auto fresh = readChangesGroups(ctx, *provider, std::vector<std::string>(Dirs));
  // Must come before the new groups go in: if the rebuild moves the selection, that already starts
  // the history read, and the refreshCommitLog below finds it running.
  InvalidateHistory();
  // After the deadline everything read is dropped, including groups that were read in time, so a
  // partial list never replaces a full one.
  if (!ctx.Done()) applyWorkingTree(std::move(fresh));
  refreshCommitLog();
}

void ChangesPanel::applyWorkingTree(std::vector<changesGroup> g) {
  // Content arriving without a digest is unknown, and an empty optional equals no digest, so the
  // next digest-carrying call cannot be skipped by mistake.
  shownDigest.reset();
  scanning = false;
  saveExpanded();
  // The rows point into the groups they were built from: what the selection stands for
  // is read before those go.
  if (auto sel = Tree->Selected()) selectedFileBefore = workFile(sel->ID);
  groups = std::move(g);
  // Set before buildTree so the rows are built for the new count; one repository and one pull
  // request make 2, hence true.
  multiRoot = groups.size() + PRGroups.size() > 1;
  if (OnGroupsApplied) OnGroupsApplied();
  buildTree();
  updateCommitBox();
  if (OnRefreshed) OnRefreshed();
}

// The result points into groups and is void once they are replaced. A pull-request row or no
// selection matches no directory and falls back to the first group.
const changesGroup* ChangesPanel::commitBoxGroup() const {
  const std::string dir = selectedGroupDir();
  for (const auto& g : groups)
    if (g.Dir == dir) return &g;
  return groups.empty() ? nullptr : &groups.front();
}

void ChangesPanel::updateCommitBox() {
  const changesGroup* g = commitBoxGroup();
  const bool show = !g || !g->Err;
  // The children are swapped only when visibility flips, so ordinary selection moves leave the
  // stack alone.
  if (show == commitBoxShown) return;
  commitBoxShown = show;
  if (show)
    top->Children = {Tree, commitDivider, Input};
  else
    top->Children = {Tree};
}

void ChangesPanel::applyWorkingTree(std::vector<changesGroup> g, const base::SHA256Digest& digest,
                                    std::vector<std::shared_ptr<builtSections>> built) {
  // During a scan even an equal digest goes through, since applying the groups is what ends the
  // scanning state. Otherwise equal content returns here and no callback runs.
  if (!scanning && shownDigest == digest) return;
  pendingBuilt = std::move(built);
  applyWorkingTree(std::move(g));
  pendingBuilt.clear();
  // Stored last because the call above resets it.
  shownDigest = digest;
}

void ChangesPanel::ShowScanning() {
  scanning = true;
  Tree->Config.EmptyText = std::string(i18n::Text("changes.scanning"));
}

// A failed action still ends in a reload, as it may have changed some files before failing.
// OnStatusChanged, when set, takes the place of Refresh.
void ChangesPanel::applied(const base::Error& err) {
  if (err && OnError) OnError(err.message());
  if (OnStatusChanged)
    OnStatusChanged();
  else
    Refresh();
}

// Counts change entries, not paths: a file listed both staged and unstaged counts twice.
// Pull-request files are left out.
size_t ChangesPanel::TotalChanges() const {
  size_t n = 0;
  for (const auto& g : groups) n += g.Changes.size();
  return n;
}

std::vector<ui::ChangesGroup> ChangesPanel::Groups() const {
  std::vector<ui::ChangesGroup> out;
  for (const auto& g : groups) {
    ui::ChangesGroup cg;
    cg.Dir = g.Dir;
    cg.Name = g.Name;
    std::vector<scm::Change> staged, unstaged;
    // Whatever is not in the staged group lands on the unstaged side, including changes of further
    // groups.
    for (const auto& c : g.Changes) (c.Group == scm::kStaged ? staged : unstaged).push_back(c);
    cg.Staged = git::FromChanges(staged);
    cg.Unstaged = git::FromChanges(unstaged);
    out.push_back(std::move(cg));
  }
  // Pull-request groups follow the working ones, so with 2 repositories the first pull request has
  // index 2 in the result.
  for (const auto& pr : PRGroups) {
    ui::ChangesGroup cg;
    cg.Dir = pr.Dir;
    cg.Name = pr.Name;
    cg.Unstaged = pr.Files;
    cg.IsPR = true;
    cg.PRURL = pr.PRURL;
    cg.PRBody = pr.PRBody;
    cg.PRDiffs = pr.PRDiffs;
    cg.PROwner = pr.PROwner;
    cg.PRRepo = pr.PRRepo;
    cg.PRBaseSHA = pr.PRBaseSHA;
    cg.PRHeadSHA = pr.PRHeadSHA;
    out.push_back(std::move(cg));
  }
  return out;
}

void ChangesPanel::SetFileView(const std::string& view) {
  // Any value other than "tree", the empty one included, means "list".
  const std::string v = view == "tree" ? "tree" : "list";
  if (v == fileView) return;
  rebuildFileNodes([&] { fileView = v; });
}

void ChangesPanel::SetIcons(const std::string& set) {
  if (set == icons) return;
  rebuildFileNodes([&] { icons = set; });
}

void ChangesPanel::AddPRGroup(const std::string& name, const std::string& url, const std::string& owner,
                              const std::string& repo, const std::string& baseSHA, const std::string& headSHA,
                              const std::string& body, std::vector<git::FileStatus> files,
                              std::map<std::string, std::string> diffs) {
  prGroup g;
  g.Dir = std::string(kPRDirPrefix) + name;
  g.Name = name;
  g.Files = std::move(files);
  g.PRURL = url;
  g.PRBody = body;
  g.PRDiffs = std::move(diffs);
  g.PROwner = owner;
  g.PRRepo = repo;
  g.PRBaseSHA = baseSHA;
  g.PRHeadSHA = headSHA;
  PRGroups.push_back(std::move(g));
  multiRoot = groups.size() + PRGroups.size() > 1;
  buildTree();
}

void ChangesPanel::RemovePRGroup(const std::string& name) {
  // Read before the erase, because pull-request rows find their file through their index into
  // PRGroups.
  if (auto sel = Tree->Selected()) selectedFileBefore = workFile(sel->ID);
  std::erase_if(PRGroups, [&](const prGroup& g) { return g.Name == name; });
  multiRoot = groups.size() + PRGroups.size() > 1;
  buildTree();
}

std::string ChangesPanel::SelectedFullPath() const {
  if (commandContext == 1) return "";
  auto sel = Tree->Selected();
  if (!sel) return "";
  auto file = workFile(sel->ID);
  // A pull-request file has no working copy: its "pr://" folder is no place on disk.
  if (!file || isPRDir(file->Dir)) return "";
  return base::Join(file->Dir, file->Status.Path);
}

std::string ChangesPanel::selectedGroupDir() const {
  auto sel = Tree->Selected();
  if (!sel) return "";
  auto found = workNode(sel->ID);
  if (!found) return "";
  const workNodeRef& ref = *found;
  if (ref.Kind == "file" || ref.Kind == "pr-file") return ref.Dir;
  return ref.PR ? "" : ref.Dir;
}

std::shared_ptr<scm::Repository> ChangesPanel::repository(const std::string& dir) const {
  for (const auto& g : groups)
    if (g.Dir == dir) return g.Repository;
  return nullptr;
}

void ChangesPanel::RefreshHistory() {
  // Without this, refreshCommitLog would see the same repository as before and keep the history it
  // has.
  lastLogDir.clear();
  refreshCommitLog();
}

void ChangesPanel::commitFocusedGroup() {
  const std::string message = Input->Text();
  if (message.empty()) return;
  std::string dir = selectedGroupDir();
  // A pull-request row's "pr://" folder is no repository to commit in.
  if (isPRDir(dir)) dir.clear();
  // With no repository selected, the first group with changes is taken: if the first has 0 and the
  // second 3, the commit goes to the second.
  if (dir.empty())
    for (const auto& g : groups)
      if (!g.Changes.empty()) {
        dir = g.Dir;
        break;
      }
  if (dir.empty() || !OnCommit) return;
  // A repository whose status could not be read is refused, since its changes are unknown.
  for (const auto& g : groups)
    if (g.Dir == dir && g.Err) return;
  // The field keeps the message: a refused or failed commit must not lose it; a
  // successful one clears it (clearCommitMessage).
  OnCommit(dir, message);
}

}  // namespace zuv::app

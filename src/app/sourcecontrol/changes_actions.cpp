// What the user does to the working tree from the changes tree: keys, row actions and
// menus, staging, discarding behind a confirmation, opening files and diffs, and the
// commit field. Git runs here, on the UI loop, under a short deadline.
#include "app/sourcecontrol/changes_panel.h"

#include "base/filepath.h"
#include "git/repository.h"
#include "git/status.h"
#include "i18n/i18n.h"
#include "tui/event.h"
#include "ui/commitview/changes_group.h"
#include "widgets/input.h"
#include "widgets/tree.h"

namespace zuv::app {

namespace {

using widgets::TreeNodePtr;

// The paths of a group's staged changes, or of all the others.
std::vector<std::string> groupPaths(const changesGroup& g, bool staged) {
  std::vector<std::string> out;
  // The two booleans are compared so one loop serves both sides: staged true keeps the kStaged
  // changes, staged false keeps whatever belongs to another group, untracked files included.
  for (const auto& c : g.Changes)
    if ((c.Group == scm::kStaged) == staged) out.push_back(c.Path);
  return out;
}

std::vector<std::string> pathsOf(const std::vector<scm::Change>& changes) {
  std::vector<std::string> out;
  out.reserve(changes.size());
  for (const auto& c : changes) out.push_back(c.Path);
  return out;
}

}  // namespace

TreeNodePtr ChangesPanel::selectedRow() const { return Tree->Selected(); }

// A panel without a MayRun hook permits the command. Once the hook is set, its answer decides for
// that command in that directory.
bool ChangesPanel::mayRun(std::string_view command, const std::string& dir) const {
  return !MayRun || MayRun(command, dir);
}

// Null for an index outside the working-tree groups, negative ones included. The pointer leads
// into the groups vector, so callers copy what they need from it before anything that may rebuild
// the groups.
const changesGroup* ChangesPanel::groupAt(int64_t index) const {
  if (index < 0 || index >= static_cast<int64_t>(groups.size())) return nullptr;
  return &groups[static_cast<size_t>(index)];
}

// Returns whether the key was consumed. A key listed here counts as consumed even when it does
// nothing on the selected row, so it never goes on to the tree as a navigation or search key.
bool ChangesPanel::handleKey(const tui::KeyEvent& ev) {
  const char32_t r = ev.Rune();
  TreeNodePtr sel = selectedRow();
  std::optional<workNodeRef> ref;
  if (sel) ref = workNode(sel->ID);
  // False when nothing is selected, so a and u still reach all the repositories with no row
  // chosen, while on a pull request row they do nothing.
  const bool inPR = ref && ref->PR;
  switch (r) {
    case U'c':
      OpenSelectedDiff(false);
      return true;
    case U'e':
      OpenSelectedDiff(true);
      return true;
    case U'o':
    case U'v':
      ActivateSelected();
      return true;
    case U' ':
    case U's':
      if (!inPR) ToggleStageSelected();
      return true;
    case U'a':
    case U'A':
      if (!inPR) stageAll();
      return true;
    case U'u':
    case U'U':
      if (!inPR) unstageAll();
      return true;
    case U'd':
      if (!inPR) DiscardSelected();
      return true;
    case U'D':
      // The group comes from the selected row, so without a row there is nothing to ask about. The
      // PR test matters too: a pull request's group number counts in PRGroups and would name an
      // unrelated repository here.
      if (!inPR && ref) confirmDiscardAll(ref->Group);
      return true;
    case U'r':
    case U'R':
      // On a pull request row just that pull request is fetched again. Elsewhere an installed
      // OnRefresh takes the place of the panel's own Refresh.
      if (inPR)
        refreshSelectedPR();
      else if (OnRefresh)
        OnRefresh();
      else
        Refresh();
      return true;
    default:
      return false;
  }
}

void ChangesPanel::handleCommand(const std::string& command, const TreeNodePtr& row) {
  if (!row) return;
  const std::optional<workFileRef> file = workFile(row->ID);
  const std::optional<workNodeRef> ref = workNode(row->ID);

  if (command == "stage" || command == "unstage") {
    const bool unstage = command == "unstage";
    // The action must match the side its row is on. For "unstage" on a working-tree row, Staged is
    // false and unstage is true, so they differ and nothing runs.
    if (!file || file->Staged != unstage || isPRDir(file->Dir)) return;
    // Copied: applied rebuilds the rows and the maps.
    const std::string dir = file->Dir, path = file->Status.Path;
    applied(stagePaths(dir, unstage, {path}));
    return;
  }
  if (command == "activate") {
    if (file) {
      const std::string dir = file->Dir;
      const scm::Change change = file->Status;
      openDiff(dir, change, false);
      return;
    }
    if (ref && ref->Kind == "pr-root" && OnOpenPRDetail && ref->Group >= 0 &&
        ref->Group < static_cast<int64_t>(PRGroups.size())) {
      // Groups() holds the repositories first and the pull requests after them, so a pull
      // request's own index is shifted by groups.size(): with two repositories, pull request 0 is
      // element 2.
      auto all = Groups();
      OnOpenPRDetail(all[groups.size() + static_cast<size_t>(ref->Group)]);
      return;
    }
    // Any other row folds or unfolds. The flag is flipped on the node itself, so the new state is
    // saved and the tree is handed its own items again to take it in.
    row->Expanded = !row->Expanded;
    saveExpanded();
    Tree->SetItems(Tree->Config.Items);
    return;
  }
  if (command == "stageAll" || command == "unstageAll" || command == "discardAll") {
    // A pull request row carries an index into PRGroups. Let through, index 0 would stage or
    // discard the first repository instead.
    if (!ref || ref->PR) return;
    const int64_t g = ref->Group;
    if (command == "stageAll")
      stageAllInGroup(g);
    else if (command == "unstageAll")
      unstageAllInGroup(g);
    else
      confirmDiscardAll(g);
    return;
  }
  if (command == "groupMenu" || command == "prGroupMenu") {
    const auto r = Tree->GetRect();
    handleMenu(row, r.X + r.W - 2, r.Y + Tree->SelectedIndex() - Tree->ScrollTop());
    return;
  }
  // Both folder methods check the row's kind and side themselves, so a wrong row is ignored there.
  if (command == "stageFolder") stageFolder(row);
  if (command == "unstageFolder") unstageFolder(row);
}

// Tries the row kinds from the most specific to the panel itself. Folders, pull request roots and
// repository roots stop here even when their hook is unset; a row of no such kind, a section
// heading for one, gets the panel menu.
void ChangesPanel::handleMenu(const TreeNodePtr& row, int64_t x, int64_t y) {
  if (!row) return;
  if (auto file = workFile(row->ID); file && OnRightClick) {
    OnRightClick(file->Dir, file->Status, x, y);
    return;
  }
  const std::optional<workNodeRef> ref = workNode(row->ID);
  if (ref && ref->Kind == "folder") {
    if (OnRightClickFolder) OnRightClickFolder(ref->Dir, ref->Path, ref->Staged, x, y);
    return;
  }
  if (ref && ref->Kind == "pr-root" && ref->Group >= 0 && ref->Group < static_cast<int64_t>(PRGroups.size())) {
    if (OnPRGroupMenu) OnPRGroupMenu(Groups()[groups.size() + static_cast<size_t>(ref->Group)], x, y);
    return;
  }
  if (ref && ref->Kind == "root") {
    if (OnGroupMenu) OnGroupMenu(ref->Dir, x, y);
    return;
  }
  if (OnPanelMenu) OnPanelMenu(x, y);
}

void ChangesPanel::ToggleStageSelected() {
  // In context 1 the selection that counts is CommitLog's, as OpenSelectedDiff shows, so the
  // working-tree row must be left alone.
  if (commandContext == 1) return;
  TreeNodePtr sel = selectedRow();
  if (!sel) return;
  if (auto ref = workNode(sel->ID); ref && ref->Kind == "folder") {
    if (ref->Staged)
      unstageFolder(sel);
    else
      stageFolder(sel);
    return;
  }
  auto file = workFile(sel->ID);
  if (!file || isPRDir(file->Dir)) return;
  const std::string dir = file->Dir, path = file->Status.Path;
  // The file's present side is passed as the unstage flag, which makes this a toggle: a staged
  // file is unstaged, another one is staged.
  applied(stagePaths(dir, file->Staged, {path}));
}

void ChangesPanel::DiscardSelected() {
  if (commandContext == 1) return;
  TreeNodePtr sel = selectedRow();
  if (!sel) return;
  auto file = workFile(sel->ID);
  // Staged changes are refused because the checkout in discardChanges restores a file from the
  // index, and so could not undo what is already staged.
  if (!file || isPRDir(file->Dir) || file->Status.Group == scm::kStaged) return;
  const std::string dir = file->Dir;
  const scm::Change change = file->Status;
  confirmDiscard(dir, change);
}

void ChangesPanel::OpenSelectedDiff(bool extended) {
  if (commandContext == 1) {
    openCommitFile(CommitLog->Selected(), extended);
    return;
  }
  TreeNodePtr sel = selectedRow();
  if (!sel) return;
  auto file = workFile(sel->ID);
  if (!file) return;
  const std::string dir = file->Dir;
  const scm::Change change = file->Status;
  openDiff(dir, change, extended);
}

void ChangesPanel::ActivateSelected() {
  if (commandContext == 1) {
    openCommitLogNode(CommitLog->Selected());
    return;
  }
  TreeNodePtr sel = selectedRow();
  // Pull request rows show their diff; other rows open the file at its full path.
  if (sel)
    if (auto ref = workNode(sel->ID); ref && ref->PR) {
      OpenSelectedDiff(false);
      return;
    }
  OpenSelectedFile();
}

void ChangesPanel::OpenSelectedFile() {
  if (!OnOpenFile) return;
  const std::string path = SelectedFullPath();
  if (!path.empty()) OnOpenFile(path);
}

// An empty list or a refused command returns no error, so callers pass the result to applied as if
// it had succeeded. The list is tested first, which spares MayRun a question about a batch with
// nothing in it.
base::Error ChangesPanel::stagePaths(const std::string& dir, bool unstage, const std::vector<std::string>& paths) {
  if (paths.empty() || !mayRun(unstage ? "changes.unstage" : "changes.stage", dir)) return {};
  // The clock starts before discovery, so finding the repository and running git share one
  // stageWait.
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), stageWait);
  std::shared_ptr<scm::Repository> repo = repository(dir);
  if (!repo) {
    if (!provider) return scm::ErrUnsupported();
    auto found = provider->Discover(ctx, dir);
    if (!found.ok()) return found.error();
    repo = *found;
  }
  // Staging is an interface a repository may implement beside Repository, so it has to be looked
  // for at run time. A repository without it answers ErrUnsupported.
  auto* staging = dynamic_cast<const scm::Staging*>(repo.get());
  if (!staging) return scm::ErrUnsupported();
  return unstage ? staging->Unstage(ctx, paths) : staging->Stage(ctx, paths);
}

// Goes on after a failure, so one broken repository does not keep the others from being staged.
// The first error is the one reported, and applied runs once, after the last group.
void ChangesPanel::stageEveryGroup(bool unstage) {
  base::Error first;
  // Copied: a staging call must not see the groups change under it.
  const auto gs = groups;
  for (const auto& g : gs) {
    // Without this skip, a repository that cannot stage would put ErrUnsupported in front of the
    // user each time.
    if (!stagingOffered(g.Dir)) continue;
    // The flag also picks the files: unstaging takes the staged paths, staging takes the rest.
    base::Error err = stagePaths(g.Dir, unstage, groupPaths(g, unstage));
    if (err && !first) first = err;
  }
  applied(first);
}

void ChangesPanel::stageAll() { stageEveryGroup(false); }

void ChangesPanel::unstageAll() { stageEveryGroup(true); }

void ChangesPanel::stageGroup(int64_t index, bool unstage) {
  const changesGroup* g = groupAt(index);
  if (!g) return;
  const std::string dir = g->Dir;
  applied(stagePaths(dir, unstage, groupPaths(*g, unstage)));
}

void ChangesPanel::stageAllInGroup(int64_t index) { stageGroup(index, false); }

void ChangesPanel::unstageAllInGroup(int64_t index) { stageGroup(index, true); }

// Collects the files below a row, depth first, in the order the tree holds them. It walks Children
// and not the visible rows, so files inside folded folders are included. The row itself is not
// examined: a row without children gives an empty list.
std::vector<scm::Change> ChangesPanel::folderFiles(const TreeNodePtr& row) const {
  std::vector<scm::Change> out;
  if (!row) return out;
  // Children go on the stack in reverse so the first one is popped first: for x and y the stack
  // holds y, x, and x comes out ahead.
  std::vector<TreeNodePtr> stack(row->Children.rbegin(), row->Children.rend());
  while (!stack.empty()) {
    TreeNodePtr n = std::move(stack.back());
    stack.pop_back();
    if (!n) continue;
    if (auto file = workFile(n->ID)) {
      out.push_back(std::move(file->Status));
      continue;
    }
    for (auto c = n->Children.rbegin(); c != n->Children.rend(); ++c) stack.push_back(*c);
  }
  return out;
}

void ChangesPanel::stageFolder(const TreeNodePtr& row) {
  if (!row) return;
  auto ref = workNode(row->ID);
  // A folder row stands on one side of the tree. The staged side is refused here and the other
  // side in unstageFolder, so the files below need no filter.
  if (!ref || ref->Kind != "folder" || ref->Staged) return;
  auto files = folderFiles(row);
  if (files.empty()) return;
  const std::string dir = ref->Dir;
  applied(stagePaths(dir, false, pathsOf(files)));
}

void ChangesPanel::unstageFolder(const TreeNodePtr& row) {
  if (!row) return;
  auto ref = workNode(row->ID);
  if (!ref || ref->Kind != "folder" || !ref->Staged) return;
  auto files = folderFiles(row);
  if (files.empty()) return;
  const std::string dir = ref->Dir;
  applied(stagePaths(dir, true, pathsOf(files)));
}

// An untracked file has no version in git to go back to and is deleted; a tracked one is restored
// from the index. With a.txt modified and n.txt untracked, n.txt is removed and a.txt is checked
// out. The checkout runs even if the removal failed, and the removal's error is then the one
// returned.
base::Error ChangesPanel::discardChanges(const std::string& dir, const std::vector<scm::Change>& changes) {
  std::vector<std::string> untracked, tracked;
  for (const auto& c : changes) (c.Kind == scm::kUntracked ? untracked : tracked).push_back(c.Path);
  base::Error removal;
  if (!untracked.empty()) removal = git::DiscardUntracked(dir, untracked);
  // A hanging checkout must not freeze the window: it gets the staging deadline.
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), stageWait);
  base::Error checkout = git::RunPathsContext(ctx, dir, {"checkout", "--"}, tracked);
  return removal ? removal : checkout;
}

void ChangesPanel::confirmDiscard(const std::string& dir, const scm::Change& change) {
  if (!OnConfirmDiscard || !mayRun("changes.discard", dir)) return;
  const std::string key = change.Kind == scm::kUntracked ? "changes.deleteUntrackedFileThisIsIrreversible"
                                                         : "changes.discardChangesToThisIsIrreversible";
  OnConfirmDiscard(i18n::Format(key, {{"path", change.Path}}),
                   [this, dir, change] { applied(discardChanges(dir, {change})); });
}

void ChangesPanel::confirmDiscardAll(int64_t index) {
  const changesGroup* g = groupAt(index);
  if (!g || !OnConfirmDiscard || !mayRun("changes.discard", g->Dir)) return;
  // The list is fixed when the question is asked: the number shown is the number discarded, and
  // files changed while the prompt is open are not added. Staged changes stay out of both.
  std::vector<scm::Change> changes;
  for (const auto& c : g->Changes)
    if (c.Group != scm::kStaged) changes.push_back(c);
  const std::string dir = g->Dir;
  OnConfirmDiscard(
      i18n::Format("changes.discardAllChangesThisIsIrreversible", {{"unstagedCount", std::to_string(changes.size())}}),
      [this, dir, changes] { applied(discardChanges(dir, changes)); });
}

void ChangesPanel::confirmDiscardFolder(const TreeNodePtr& row) {
  if (!row || !OnConfirmDiscard) return;
  auto ref = workNode(row->ID);
  // Folders ask under their own command name, so a hook can tell them from single files and whole
  // repositories.
  if (!ref || ref->Kind != "folder" || ref->Staged || !mayRun("changes.discardFolder", ref->Dir)) return;
  auto files = folderFiles(row);
  if (files.empty()) return;
  const std::string dir = ref->Dir;
  OnConfirmDiscard(i18n::Format("changes.discardFolderChangesThisIsIrreversible",
                                {{"changeCount", std::to_string(files.size())}, {"folder", ref->Path}}),
                   [this, dir, files] { applied(discardChanges(dir, files)); });
}

// The directory decides the route: if it belongs to a pull request, the change goes to
// OnOpenPRDiff, and without that hook it is dropped and not shown as a working-tree diff.
void ChangesPanel::openDiff(const std::string& dir, const scm::Change& change, bool extended) {
  for (size_t j = 0; j < PRGroups.size(); ++j) {
    if (PRGroups[j].Dir != dir) continue;
    if (!OnOpenPRDiff) return;
    auto files = git::FromChanges({change});
    git::FileStatus fs = files.empty() ? git::FileStatus{} : files.front();
    // Set after the conversion so that the side is taken from the change itself, also when
    // FromChanges gave nothing and fs is a blank status.
    fs.Staged = change.Group == scm::kStaged;
    OnOpenPRDiff(Groups()[groups.size() + j], fs, extended);
    return;
  }
  if (OnOpenDiff) OnOpenDiff(dir, change, extended);
}

void ChangesPanel::refreshSelectedPR() {
  TreeNodePtr sel = selectedRow();
  if (!sel) return;
  auto found = workNode(sel->ID);
  if (!found) return;
  const workNodeRef& ref = *found;
  const prGroup* pr = nullptr;
  // A pull request's root row is found by its index, a file row by its directory. Other kinds
  // leave pr null, and nothing is fetched.
  if (ref.Kind == "pr-root" && ref.Group >= 0 && ref.Group < static_cast<int64_t>(PRGroups.size()))
    pr = &PRGroups[static_cast<size_t>(ref.Group)];
  if (ref.Kind == "pr-file")
    for (const auto& g : PRGroups)
      if (g.Dir == ref.Dir) pr = &g;
  if (!pr || !OnRefreshPR || pr->PRURL.empty()) return;
  // Copied first because pr points into PRGroups, which RemovePRGroup changes.
  const std::string name = pr->Name, url = pr->PRURL;
  RemovePRGroup(name);
  OnRefreshPR(url);
}

// Clears the field if it still holds exactly this message, so text typed since then is kept.
void ChangesPanel::clearCommitMessage(const std::string& message) {
  if (Input->Text() == message) Input->SetText("");
}

}  // namespace zuv::app

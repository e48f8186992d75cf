// The rows of the changes tree: sections per side, a root row per repository when
// several groups show, folder rows with single-child chains compacted, file rows with
// their status letter and actions; every row keyed by an id of NUL-joined parts.
#include <algorithm>

#include "app/sourcecontrol/changes_panel.h"
#include "base/text.h"
#include "base/timer.h"
#include "git/repository.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "ui/commitview/badges.h"
#include "ui/surface/fileicon.h"
#include "widgets/tree.h"

namespace zuv::app {

namespace {

using widgets::TreeNode;
using widgets::TreeNodePtr;

std::string joinID(std::initializer_list<std::string_view> parts) {
  size_t size = parts.size();
  for (auto p : parts) size += p.size();
  std::string id;
  id.reserve(size);
  bool first = true;
  for (auto p : parts) {
    if (!first) id += '\0';
    first = false;
    id += p;
  }
  return id;
}

// The first character of an interface icon, as the action button shows it.
std::string actionIcon(std::string_view name) {
  std::string s;
  if (char32_t r = icons::Rune(name)) base::AppendRune(s, static_cast<int32_t>(r));
  return s;
}

widgets::Action action(std::string_view icon, std::string command) { return {actionIcon(icon), std::move(command)}; }

// The file's icon before its name, in the Nerd Font icon set only.
void decorateFileRow(TreeNode& row, const std::string& icons, const std::string& name) {
  if (icons != icons::kNerdFont) return;
  auto [glyph, style] = ui::FileIconForPath(icons::kNerdFont, name);
  row.LabelIcon = glyph;
  row.LabelIconStyle = style;
}

bool isWorkingGroup(const scm::ChangeGroup& g) { return g.empty() || g == scm::kWorkingTree || g == scm::kStaged; }

// Every row below `rows`, parents before children, on an explicit stack.
std::vector<TreeNodePtr> allRows(const std::vector<TreeNodePtr>& rows) {
  std::vector<TreeNodePtr> out, stack(rows.rbegin(), rows.rend());
  while (!stack.empty()) {
    TreeNodePtr n = std::move(stack.back());
    stack.pop_back();
    if (!n) continue;
    out.push_back(n);
    for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

// fn on every row below `rows`, parents before children, on an explicit stack; no copies
// of the row pointers, which a tree of many thousand files would pay for on every build.
template <class F>
void forEachRowPtr(const std::vector<TreeNodePtr>& rows, F&& fn) {
  std::vector<const TreeNodePtr*> stack;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (*it) stack.push_back(&*it);
  while (!stack.empty()) {
    const TreeNodePtr& n = *stack.back();
    stack.pop_back();
    fn(n);
    for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it)
      if (*it) stack.push_back(&*it);
  }
}

template <class F>
void forEachRow(const std::vector<TreeNodePtr>& rows, F&& fn) {
  forEachRowPtr(rows, [&](const TreeNodePtr& n) { fn(*n); });
}

void clearTreeActions(const std::vector<TreeNodePtr>& rows) {
  forEachRow(rows, [](TreeNode& n) { n.Actions.clear(); });
}

bool isFolderKind(const workNodeKind& kind) { return kind == "folder" || kind == "pr-folder"; }

// One line: git's messages come in several.
std::string readErrorText(const changesGroup& g) {
  std::string err = g.Err.message();
  for (size_t nl; (nl = err.find('\n')) != std::string::npos;) err.replace(nl, 1, ": ");
  return i18n::Format("changes.couldNotReadRepository", {{"name", g.Name}, {"error", err}});
}

std::vector<TreeNodePtr> compactFileTree(const std::vector<const scm::Change*>& changes, const leafBuilder& leaf,
                                         const folderIDBuilder& folderID, const std::map<std::string, bool>& expanded);

std::vector<const scm::Change*> pointers(const std::vector<scm::Change>& changes) {
  std::vector<const scm::Change*> out;
  out.reserve(changes.size());
  for (const auto& c : changes) out.push_back(&c);
  return out;
}

}  // namespace

std::string workingChangeNodeID(const workNodeKind& kind, const std::string& dir, const std::string& path,
                                const scm::ChangeGroup& group) {
  if (isWorkingGroup(group))
    return joinID({"working", kind, group == scm::kStaged ? "staged" : "unstaged", dir, path});
  return joinID({"working", kind, "group", group, dir, path});
}

std::vector<TreeNodePtr> compactFileTreeWithFolderID(const std::vector<scm::Change>& changes, const leafBuilder& leaf,
                                                     const folderIDBuilder& folderID,
                                                     const std::map<std::string, bool>& expanded) {
  return compactFileTree(pointers(changes), leaf, folderID, expanded);
}

namespace {

std::vector<TreeNodePtr> compactFileTree(const std::vector<const scm::Change*>& changes, const leafBuilder& leaf,
                                         const folderIDBuilder& folderID, const std::map<std::string, bool>& expanded) {
  struct folder {
    std::string name, path;
    std::map<std::string, size_t> subs;  // by name, in byte order
    std::vector<const scm::Change*> files;
  };
  std::vector<folder> folders(1);  // 0 is the root
  for (const scm::Change* cp : changes) {
    const scm::Change& c = *cp;
    size_t cur = 0, start = 0;
    for (size_t slash; (slash = c.Path.find('/', start)) != std::string::npos; start = slash + 1) {
      std::string name = c.Path.substr(start, slash - start);
      auto it = folders[cur].subs.find(name);
      if (it == folders[cur].subs.end()) {
        folder f;
        f.path = cur == 0 ? name : folders[cur].path + "/" + name;
        f.name = std::move(name);
        folders.push_back(std::move(f));
        it = folders[cur].subs.emplace(folders.back().name, folders.size() - 1).first;
      }
      cur = it->second;
    }
    folders[cur].files.push_back(&c);
  }

  // Each folder's rows go into its row's children (the top level for the root).
  std::vector<TreeNodePtr> top;
  std::vector<std::pair<size_t, std::vector<TreeNodePtr>*>> stack{{0, &top}};
  while (!stack.empty()) {
    auto [idx, out] = stack.back();
    stack.pop_back();
    for (const auto& [name, sub] : folders[idx].subs) {
      size_t cur = sub;
      std::string label = folders[cur].name;
      while (folders[cur].files.empty() && folders[cur].subs.size() == 1) {
        cur = folders[cur].subs.begin()->second;
        label += "/" + folders[cur].name;
      }
      auto row = std::make_shared<TreeNode>();
      row->ID = folderID(folders[cur].path);
      row->Label = std::move(label);
      row->Expandable = true;
      auto e = expanded.find(row->ID);
      row->Expanded = e == expanded.end() || e->second;
      out->push_back(row);
      stack.emplace_back(cur, &row->Children);
    }
    auto files = folders[idx].files;
    std::stable_sort(files.begin(), files.end(), [](const scm::Change* a, const scm::Change* b) { return a->Path < b->Path; });
    for (const scm::Change* c : files) {
      TreeNodePtr row = leaf(*c);
      size_t slash = row->Label.rfind('/');
      if (slash != std::string::npos) row->Label = row->Label.substr(slash + 1);
      out->push_back(std::move(row));
    }
  }
  return top;
}

}  // namespace

bool expandPathToID(const std::vector<TreeNodePtr>& rows, const std::string& id) {
  // Depth first in row order; the path to the row is what the stack holds.
  struct frame {
    const std::vector<TreeNodePtr>* rows;
    size_t next;
    TreeNodePtr owner;
  };
  std::vector<frame> stack{{&rows, 0, nullptr}};
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.next >= f.rows->size()) {
      stack.pop_back();
      continue;
    }
    const TreeNodePtr& n = (*f.rows)[f.next++];
    if (!n) continue;
    if (n->ID == id) {
      for (auto& fr : stack)
        if (fr.owner) fr.owner->Expanded = true;
      return true;
    }
    if (!n->Children.empty()) stack.push_back({&n->Children, 0, n});
  }
  return false;
}

bool revealTreeSelection(widgets::TreeWidget* tree, const std::string& id) {
  if (!tree || id.empty()) return false;
  if (!expandPathToID(tree->Config.Items, id)) return false;
  tree->SetItems(tree->Config.Items);
  tree->SelectByID(id);
  auto sel = tree->Selected();
  return sel && sel->ID == id;
}

namespace {

// Staging is offered unless the repository is known and cannot stage.
bool offersStaging(const std::shared_ptr<scm::Repository>& repo) {
  return !repo || std::dynamic_pointer_cast<scm::Staging>(repo) != nullptr;
}

}  // namespace

bool ChangesPanel::stagingOffered(const std::string& dir) const { return offersStaging(repository(dir)); }

void ChangesPanel::decorateFileNode(TreeNode& row, const std::string& path) const { decorateFileRow(row, icons, path); }

void ChangesPanel::putWorkRow(workRow r) {
  // File rows are indexed at the first look-up that needs them: tens of thousands of
  // them would hold up the first frame of the list.
  if (r.file) {
    unindexedFiles.push_back(std::move(r));
    return;
  }
  indexWorkRow(std::move(r));
}

void ChangesPanel::indexWorkRow(workRow r) const {
  // A later row with the same id wins, keyed by its own id: the record keeps alive the
  // row its key points into.
  const std::string_view key = r.row->ID;
  // try_emplace leaves r as it was when the id is taken.
  auto [at, added] = workRows.try_emplace(key, std::move(r));
  if (added) return;
  workRows.erase(at);
  workRows.emplace(key, std::move(r));
}

void ChangesPanel::addWorkRow(const TreeNodePtr& row, workNodeRef ref) {
  putWorkRow(workRow{row, ref.Group, static_cast<uint32_t>(workNodeRefs.size()), false, ref.Staged, ref.PR});
  workNodeRefs.push_back(std::move(ref));
}

const scm::Change* ChangesPanel::fileChange(const workRow& r, std::string_view id, const std::string** dir) const {
  const std::vector<scm::Change>* list = nullptr;
  if (r.group < 0) return nullptr;
  const auto g = static_cast<size_t>(r.group);
  if (r.pr) {
    if (g >= PRGroups.size() || g >= prChanges.size()) return nullptr;
    list = &prChanges[g];
    *dir = &PRGroups[g].Dir;
  } else {
    if (g >= groups.size()) return nullptr;
    list = &groups[g].Changes.get();
    *dir = &groups[g].Dir;
  }
  if (r.index >= list->size()) return nullptr;
  const scm::Change& c = (*list)[r.index];
  // The groups may have changed since the build: the record holds only if its change
  // still makes the same id.
  if (workingChangeNodeID(fileKind(r), **dir, c.Path, c.Group) != id) return nullptr;
  return &c;
}

const workRow* ChangesPanel::findWorkRow(std::string_view id) const {
  auto it = workRows.find(id);
  // No file row shares an id with another kind of row: only a file's may wait.
  if (it != workRows.end() && !it->second.file) return &it->second;
  if (!unindexedFiles.empty()) {
    std::vector<workRow> files = std::move(unindexedFiles);
    unindexedFiles.clear();
    for (workRow& r : files) indexWorkRow(std::move(r));
    it = workRows.find(id);
  }
  return it == workRows.end() ? nullptr : &it->second;
}

size_t ChangesPanel::workRowCount() const {
  findWorkRow({});
  return workRows.size();
}

std::optional<workNodeRef> ChangesPanel::workNode(std::string_view id) const {
  const workRow* found = findWorkRow(id);
  if (!found) return std::nullopt;
  const workRow& r = *found;
  if (!r.file) return r.index < workNodeRefs.size() ? std::optional<workNodeRef>(workNodeRefs[r.index]) : std::nullopt;
  const std::string* dir = nullptr;
  const scm::Change* c = fileChange(r, id, &dir);
  if (!c) return std::nullopt;
  return workNodeRef{*dir, c->Path, r.staged, fileKind(r), r.group, r.pr};
}

std::optional<workFileRef> ChangesPanel::workFile(std::string_view id) const {
  const workRow* found = findWorkRow(id);
  if (!found || !found->file) return std::nullopt;
  const workRow& r = *found;
  const std::string* dir = nullptr;
  const scm::Change* c = fileChange(r, id, &dir);
  if (!c) return std::nullopt;
  return workFileRef{*dir, *c, r.staged, fileKind(r)};
}

namespace {

// Makes rows and their records into a builtSections, on any thread.
struct rowMaker {
  rowMaker(const sectionsOptions& options, builtSections& made, bool prRows) : o(options), out(made), pr(prRows) {}

  const sectionsOptions& o;
  builtSections& out;
  bool pr = false;
  // The file rows of one list, made in one allocation: tens of thousands of rows made
  // one by one cost more in the allocator than in their own making. Each row keeps the
  // whole block alive.
  std::shared_ptr<TreeNode[]> block;
  size_t blockUsed = 0, blockSize = 0;

  TreeNodePtr newFileRow() {
    if (blockUsed < blockSize) return TreeNodePtr(block, &block[blockUsed++]);
    return std::make_shared<TreeNode>();
  }

  void reserveFileRows(size_t n) {
    if (n < 2) return;
    block = std::make_shared<TreeNode[]>(n);
    blockUsed = 0;
    blockSize = n;
  }

  void addRef(const TreeNodePtr& row, workNodeRef ref) {
    out.rows.push_back(workRow{row, 0, static_cast<uint32_t>(out.refs.size()), false, ref.Staged, ref.PR});
    out.refs.push_back(std::move(ref));
  }

  // rowAction: the stage or unstage action the row gets, if any (one for the whole list).
  TreeNodePtr fileNode(const std::string& dir, const scm::Change& change, bool staged, const workNodeKind& kind,
                       const widgets::Action* rowAction, const std::vector<scm::Change>& list) {
    TreeNodePtr row = newFileRow();
    row->ID = workingChangeNodeID(kind, dir, change.Path, change.Group);
    row->Label = change.Path;
    row->Icon = ui::ChangeBadge(change);
    row->IconStyle = ui::ChangeStyle(change, false);
    if (rowAction) row->Actions = {*rowAction};
    out.rows.push_back(workRow{row, 0, static_cast<uint32_t>(&change - list.data()), true, staged, pr});
    // The name is cut out only for the icon set that looks at it.
    if (o.icons == icons::kNerdFont) {
      const size_t slash = change.Path.rfind('/');
      decorateFileRow(*row, o.icons, slash == std::string::npos ? change.Path : change.Path.substr(slash + 1));
    }
    return row;
  }

  // The changes point into list; nothing is copied before the rows keep it.
  std::vector<TreeNodePtr> fileNodes(const std::string& dir, const std::vector<const scm::Change*>& changes,
                                     bool staged, const std::vector<scm::Change>& list) {
    const workNodeKind fileKind = pr ? "pr-file" : "file", folderKind = pr ? "pr-folder" : "folder";
    const bool canStage = pr || o.canStage;
    // Made once: its icon is a look-up, and lists run to tens of thousands of rows.
    const widgets::Action rowAction = staged ? action("remove", "unstage") : action("add", "stage");
    const widgets::Action* actionOrNone = canStage ? &rowAction : nullptr;
    reserveFileRows(changes.size());
    if (o.fileView != "tree") {
      std::vector<TreeNodePtr> rows;
      rows.reserve(changes.size());
      out.rows.reserve(out.rows.size() + changes.size());
      for (const scm::Change* c : changes) rows.push_back(fileNode(dir, *c, staged, fileKind, actionOrNone, list));
      return rows;
    }
    const std::string side = staged ? "staged" : "unstaged";
    // Folder rows are made after their id: they are recorded once the tree stands.
    std::unordered_map<std::string, workNodeRef> folders;
    static const std::map<std::string, bool> kNoneRemembered;  // the panel restores them
    auto rows = compactFileTree(
        changes, [&](const scm::Change& c) { return fileNode(dir, c, staged, fileKind, actionOrNone, list); },
        [&](const std::string& path) {
          std::string id = joinID({"working", folderKind, side, dir, path});
          folders.insert_or_assign(id, workNodeRef{dir, path, staged, folderKind, 0, pr});
          return id;
        },
        kNoneRemembered);
    const bool folderActions = !pr && canStage;
    forEachRowPtr(rows, [&](const TreeNodePtr& n) {
      if (!n->Expandable) return;
      auto it = folders.find(n->ID);
      if (it == folders.end()) return;
      addRef(n, std::move(it->second));
      if (folderActions) n->Actions = {staged ? action("remove", "unstageFolder") : action("add", "stageFolder")};
    });
    return rows;
  }
};

}  // namespace

sectionsOptions sectionsOptionsFor(const std::string& fileView, const std::string& icons,
                                   const std::shared_ptr<scm::Repository>& repo) {
  return sectionsOptions{fileView == "tree" ? "tree" : "list", icons, offersStaging(repo)};
}

namespace {

constexpr size_t kRowsPerThread = 2048;
// About what a file row and its strings take of a thread's heap.
constexpr size_t kRowHeapBytes = 512;

// The file rows of one side, for the list view in parts side by side: a list of 20,000
// rows costs one processor tens of milliseconds. Each part's records follow in order.
std::vector<TreeNodePtr> listSide(const std::string& dir, const std::vector<const scm::Change*>& changes, bool staged,
                                  const std::vector<scm::Change>& list, const sectionsOptions& o, builtSections& out,
                                  size_t threads) {
  const size_t parts = std::clamp<size_t>(changes.size() / kRowsPerThread, 1, std::max<size_t>(threads, 1));
  if (parts < 2 || o.fileView == "tree") {
    rowMaker m{o, out, false};
    return m.fileNodes(dir, changes, staged, list);
  }
  std::vector<builtSections> made(parts);
  std::vector<std::vector<TreeNodePtr>> rows(parts);
  auto part = [&](size_t k) {
    const size_t from = changes.size() * k / parts, to = changes.size() * (k + 1) / parts;
    base::ReserveThreadHeap((to - from) * kRowHeapBytes);
    rowMaker m{o, made[k], false};
    rows[k] = m.fileNodes(dir, std::vector<const scm::Change*>(changes.begin() + static_cast<std::ptrdiff_t>(from),
                                                                changes.begin() + static_cast<std::ptrdiff_t>(to)),
                          staged, list);
  };
  {
    base::WorkerGroup helpers;
    for (size_t k = 1; k < parts; ++k) helpers.GoOrRun([&part, k] { part(k); });
    part(0);
  }
  std::vector<TreeNodePtr> all;
  all.reserve(changes.size());
  // Grown part by part, the records were copied into fresh memory at every step.
  out.rows.reserve(out.rows.size() + changes.size());
  for (size_t k = 0; k < parts; ++k) {
    all.insert(all.end(), std::make_move_iterator(rows[k].begin()), std::make_move_iterator(rows[k].end()));
    out.rows.insert(out.rows.end(), std::make_move_iterator(made[k].rows.begin()),
                    std::make_move_iterator(made[k].rows.end()));
  }
  return all;
}

}  // namespace

builtSections buildSections(const changesGroup& g, const sectionsOptions& options, size_t threads) {
  builtSections b;
  b.list = &g.Changes.get();
  b.dir = g.Dir;
  b.options = options;
  rowMaker m{options, b, false};
  // The sides point into the group: the rows copy what they keep of each change.
  std::vector<const scm::Change*> staged, unstaged;
  for (const auto& c : g.Changes) (c.Group == scm::kStaged ? staged : unstaged).push_back(&c);
  if (!staged.empty()) {
    auto row = std::make_shared<TreeNode>();
    row->ID = joinID({"working", "section", "staged", g.Dir, ""});
    row->Label = i18n::Format("changes.stagedHeading", {{"stagedCount", std::to_string(staged.size())}});
    row->Muted = row->Expandable = row->Expanded = true;
    if (options.canStage) row->Actions = {action("remove", "unstageAll")};
    m.addRef(row, workNodeRef{g.Dir, "", true, "section", 0, false});
    row->Children = listSide(g.Dir, staged, true, g.Changes, options, b, threads);
    b.sections.push_back(row);
  }
  if (!unstaged.empty()) {
    auto row = std::make_shared<TreeNode>();
    row->ID = joinID({"working", "section", "unstaged", g.Dir, ""});
    row->Label = i18n::Format("changes.changes", {{"unstagedCount", std::to_string(unstaged.size())}});
    row->Muted = row->Expandable = row->Expanded = true;
    row->Actions = {action("discard", "discardAll")};
    if (options.canStage) row->Actions.push_back(action("add", "stageAll"));
    m.addRef(row, workNodeRef{g.Dir, "", false, "section", 0, false});
    row->Children = listSide(g.Dir, unstaged, false, g.Changes, options, b, threads);
    b.sections.push_back(row);
  }
  return b;
}

void ChangesPanel::takeBuilt(builtSections& b, int64_t gi) {
  const auto offset = static_cast<uint32_t>(workNodeRefs.size());
  // The file rows wait in the list the build made, closed up in their order: moved one
  // by one into fresh memory, 20,000 of them held up the frame by a millisecond.
  size_t files = 0;
  for (workRow& r : b.rows) {
    r.group = gi;
    if (r.file) {
      if (&b.rows[files] != &r) b.rows[files] = std::move(r);
      ++files;
      continue;
    }
    r.index += offset;
    indexWorkRow(std::move(r));
  }
  b.rows.erase(b.rows.begin() + static_cast<std::ptrdiff_t>(files), b.rows.end());
  if (unindexedFiles.empty())
    unindexedFiles.swap(b.rows);
  else
    unindexedFiles.insert(unindexedFiles.end(), std::make_move_iterator(b.rows.begin()),
                          std::make_move_iterator(b.rows.end()));
  for (workNodeRef& ref : b.refs) {
    ref.Group = gi;
    workNodeRefs.push_back(std::move(ref));
  }
  b.rows.clear();
  b.refs.clear();
}

void ChangesPanel::buildTree() {
  TreeNodePtr sel = Tree->Selected();
  const std::string selID = sel ? sel->ID : "";
  // Taken before new groups replaced the ones the rows were built from, when they did.
  std::optional<workFileRef> selFile = selectedFileBefore ? std::move(selectedFileBefore) : workFile(selID);
  selectedFileBefore.reset();
  workRows.clear();
  unindexedFiles.clear();
  workNodeRefs.clear();
  prChanges.clear();
  size_t files = 0;
  for (const auto& g : groups) files += g.Changes.size();
  for (const auto& pr : PRGroups) files += pr.Files.size();
  workRows.reserve(files + 2 * groups.size() + PRGroups.size() + 1);

  std::vector<TreeNodePtr> top;
  takenBuilt = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    const auto& g = groups[i];
    const int64_t gi = static_cast<int64_t>(i);
    const sectionsOptions options = sectionsOptionsFor(fileView, icons, g.Repository);
    std::shared_ptr<builtSections> built;
    for (auto& b : pendingBuilt)
      if (b && b->list == &g.Changes.get() && b->dir == g.Dir && b->options == options) {
        built = std::move(b);
        ++takenBuilt;
        break;
      }
    if (!built) built = std::make_shared<builtSections>(buildSections(g, options));
    takeBuilt(*built, gi);
    std::vector<TreeNodePtr> sections = std::move(built->sections);
    // A repository that could not be read says why above whatever was known of it;
    // alone and with nothing known, in place of the empty list's text.
    if (g.Err && (multiRoot || !sections.empty())) {
      auto row = std::make_shared<TreeNode>();
      row->ID = joinID({"working", "error", "", g.Dir, ""});
      row->Label = readErrorText(g);
      row->Muted = true;
      addWorkRow(row, workNodeRef{g.Dir, "", false, "error", gi, false});
      sections.insert(sections.begin(), row);
    }
    if (!multiRoot) {
      top.insert(top.end(), sections.begin(), sections.end());
      continue;
    }
    auto root = std::make_shared<TreeNode>();
    root->ID = joinID({"working", "root", "unstaged", g.Dir, ""});
    root->Label = g.Name;
    root->Expandable = root->Expanded = true;
    root->Actions = {action("more", "groupMenu")};
    root->Children = std::move(sections);
    addWorkRow(root, workNodeRef{g.Dir, "", false, "root", gi, false});
    top.push_back(root);
  }
  pendingBuilt.clear();
  for (size_t j = 0; j < PRGroups.size(); ++j) {
    const auto& pr = PRGroups[j];
    auto root = std::make_shared<TreeNode>();
    root->ID = joinID({"working", "pr-root", "unstaged", pr.Dir, pr.Name});
    root->Label = pr.Name;
    root->Expandable = root->Expanded = true;
    const std::vector<scm::Change>& changes = prChanges.emplace_back(git::ToChanges(pr.Files));
    const sectionsOptions options{fileView == "tree" ? "tree" : "list", icons, true};
    builtSections files;
    rowMaker m{options, files, true};
    root->Children = m.fileNodes(pr.Dir, pointers(changes), false, changes);
    takeBuilt(files, static_cast<int64_t>(j));
    clearTreeActions(root->Children);
    root->Actions = {action("more", "prGroupMenu")};
    addWorkRow(root, workNodeRef{pr.Dir, pr.Name, false, "pr-root", static_cast<int64_t>(j), true});
    top.push_back(root);
  }
  // Nothing remembered, nothing to restore: the walk would visit every one of the rows.
  if (!expanded.empty() || !workFolderExpanded.empty())
    for (const auto& row : top) restoreExpanded(row);
  if (!scanning) {
    const changesGroup* failed = nullptr;
    for (const auto& g : groups)
      if (g.Err && !failed) failed = &g;
    Tree->Config.EmptyText =
        top.empty() && failed ? readErrorText(*failed) : std::string(i18n::Text("changes.noChanges"));
  }
  Tree->SetItems(std::move(top));

  if (selID.empty() || revealTreeSelection(Tree.get(), selID)) return;
  // A file staged or unstaged stays selected on its new side.
  if (selFile && isWorkingGroup(selFile->Status.Group)) {
    const scm::ChangeGroup other = selFile->Status.Group == scm::kStaged ? scm::kWorkingTree : scm::kStaged;
    revealTreeSelection(Tree.get(), workingChangeNodeID(selFile->Kind, selFile->Dir, selFile->Status.Path, other));
  }
}

void ChangesPanel::saveExpanded() {
  for (const auto& row : CommitLog->Config.Items) saveCommitFolderState(row->Children);
  forEachRow(Tree->Config.Items, [&](TreeNode& n) {
    if (!n.isExpandable()) return;
    expanded[n.ID] = n.Expanded;
    auto ref = workNode(n.ID);
    if (ref && isFolderKind(ref->Kind)) workFolderExpanded[workFolderStateKey{ref->Dir, ref->Path, ref->PR}] = n.Expanded;
  });
}

void ChangesPanel::restoreExpanded(const TreeNodePtr& row) {
  forEachRow({row}, [&](TreeNode& n) {
    // Only expandable rows are remembered (saveExpanded), and a file row never is one.
    if (!n.isExpandable()) return;
    auto ref = workNode(n.ID);
    if (ref && isFolderKind(ref->Kind)) {
      auto f = workFolderExpanded.find(workFolderStateKey{ref->Dir, ref->Path, ref->PR});
      if (f != workFolderExpanded.end()) {
        n.Expanded = f->second;
        return;
      }
    }
    auto e = expanded.find(n.ID);
    if (e != expanded.end()) n.Expanded = e->second;
  });
}

void ChangesPanel::ExpandAll() {
  Tree->ExpandAll();
  saveExpanded();
  setCommitFoldersExpanded(true);
}

void ChangesPanel::CollapseAll() {
  Tree->CollapseAll();
  saveExpanded();
  setCommitFoldersExpanded(false);
}

std::string ChangesPanel::selectedViewTargetID() const {
  TreeNodePtr sel = Tree->Selected();
  if (!sel) return "";
  auto ref = workNode(sel->ID);
  if (!ref || !isFolderKind(ref->Kind)) return sel->ID;
  for (const auto& n : allRows(sel->Children))
    if (workFile(n->ID)) return n->ID;
  return sel->ID;
}

void ChangesPanel::rebuildFileNodes(const std::function<void()>& apply) {
  const std::string target = selectedViewTargetID();
  auto historySel = CommitLog->Selected();
  const std::string historyTarget = historySel ? historySel->ID : "";
  saveExpanded();
  apply();
  buildTree();
  rebuildCommitFileNodes();
  revealTreeSelection(Tree.get(), target);
  revealTreeSelection(CommitLog.get(), historyTarget);
}

std::vector<TreeNodePtr> ChangesPanel::rows() const { return Tree->Config.Items; }

}  // namespace zuv::app

#include "ui/panels/explorer.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "base/filepath.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "term/keys.h"
#include "textwidth/textwidth.h"
#include "ui/panels/file_icons.h"
#include "workspace/dirloader.h"

namespace zuv::ui {
namespace {

using widgets::TreeNode;
using widgets::TreeNodePtr;

constexpr std::string_view kCommandPrefix = "command:";
// The loading row's ID: the prefix and its folder. Paths are absolute, so no file row
// has such an ID.
constexpr std::string_view kLoadingPrefix = "loading:";
// Deeper rows are not restored, as in the tree's own restore.
constexpr int kMaxRestoreDepth = 512;

// path lies below folder (not folder itself).
bool inside(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// An empty-state or loading row: no file behind it.
bool isPseudoRow(const std::string& id) {
  return id.empty() || id.starts_with(kCommandPrefix) || id.starts_with(kLoadingPrefix);
}

TreeNodePtr loadingRow(const std::string& folder) {
  auto n = std::make_shared<TreeNode>();
  n->ID = std::string(kLoadingPrefix) + folder;
  n->Label = std::string(i18n::Text("general.loading"));
  n->Muted = true;
  return n;
}

bool endsLoading(const TreeNode& row) { return !row.Children.empty() && row.Children.back() && isLoadingRow(*row.Children.back()); }

// Listing order: folders first, then files, each by name as bytes.
bool listedBefore(const TreeNodePtr& a, const TreeNodePtr& b) {
  if (a->Expandable != b->Expandable) return a->Expandable;
  return a->Label < b->Label;
}

// Merges page (sorted here when it is not) into rows, which stay in listing order.
void mergeRows(std::vector<TreeNodePtr>& rows, std::vector<TreeNodePtr> page) {
  if (!std::is_sorted(page.begin(), page.end(), listedBefore)) std::sort(page.begin(), page.end(), listedBefore);
  const bool after = rows.empty() || page.empty() || !listedBefore(page.front(), rows.back());
  const auto mid = static_cast<std::ptrdiff_t>(rows.size());
  rows.insert(rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
  if (!after) std::inplace_merge(rows.begin(), rows.begin() + mid, rows.end(), listedBefore);
}

// A dimmed (fully staged) colour's bright counterpart; others unchanged.
term::Style brightened(term::Style s) {
  if (s >= term::StyleSuccessStaged && s <= term::StyleConflictStaged)
    return s - (term::StyleSuccessStaged - term::StyleSuccess);
  return s;
}

// Clears the restoring set and the listings made for it however the operation leaves.
struct restoringScope {
  std::optional<widgets::IDSet>& slot;
  std::map<std::string, std::vector<workspace::DirEntry>>& listings;
  ~restoringScope() {
    slot.reset();
    listings.clear();
  }
};

std::string resolvedPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : base::Clean(path);
}

TreeNodePtr emptyRow(std::string id, const char* key, bool muted) {
  auto n = std::make_shared<TreeNode>();
  n->ID = std::move(id);
  n->Label = std::string(i18n::Text(key));
  n->Muted = muted;
  return n;
}

}  // namespace

bool isLoadingRow(const TreeNode& row) { return row.ID.starts_with(kLoadingPrefix); }

std::vector<TreeNodePtr> emptyExplorerNodes() {
  return {emptyRow("", "explorer.noFolderOpen", true),
          emptyRow("command:workspace.openFolder", "explorer.openFolder", false),
          emptyRow("command:workspace.clone", "explorer.cloneRepository", false)};
}

std::shared_ptr<NavigationPanel> NewNavigationPanel(config::ExplorerSettings settings, std::string icons,
                                                    std::vector<std::string> roots, bool listLater) {
  auto p = std::make_shared<NavigationPanel>();
  p->Settings = settings;
  p->Icons = std::move(icons);
  p->Roots = std::move(roots);
  std::vector<TreeNodePtr> rows;
  for (const std::string& r : p->Roots) rows.push_back(p->newRootRow(r, p->Roots.size() <= 1));
  for (const TreeNodePtr& row : rows) {
    if (!row->Expanded) continue;
    if (listLater) {
      row->Children = {loadingRow(row->ID)};
      p->unlisted.push_back(row);
    } else {
      p->loadChildren(*row);
    }
  }
  if (rows.empty()) rows = emptyExplorerNodes();

  // The tree may outlive the panel (the workbench holds it): hooks hold it weakly, and
  // strongly while one runs.
  std::weak_ptr<NavigationPanel> weak = p;
  widgets::TreeConfig c;
  c.Items = std::move(rows);
  c.OnExpand = [weak](const TreeNodePtr& n) {
    auto self = weak.lock();
    if (!self || !n) return;
    // A folder opened by hand lists in the background; restoring lists in place, as
    // the rows below it are opened next.
    if (self->ListAsync && !self->restoring)
      self->startLoad(n, nullptr);
    else
      self->loadChildren(*n);
  };
  c.OnCommand = [weak](const std::string& command, const TreeNodePtr& n) {
    if (auto self = weak.lock()) self->onCommand(command, n);
  };
  c.OnKey = [weak](const tui::KeyEvent& k, const TreeNodePtr&) {
    auto self = weak.lock();
    return self && self->onKey(k);
  };
  c.OnMenu = [weak](const std::vector<widgets::MenuEntry>&, const TreeNodePtr& n, int64_t x, int64_t y) {
    if (auto self = weak.lock(); self && n) self->onMenu(n, x, y);
  };
  p->Tree = widgets::NewTreeWidget(std::move(c));
  p->Search = NewExplorerSearchWidget(p->Tree, p->Icons);
  return p;
}

bool NavigationPanel::isRoot(const std::string& id) const {
  for (const std::string& r : Roots)
    if (r == id) return true;
  return false;
}

TreeNodePtr NavigationPanel::newRootRow(const std::string& path, bool expanded) const {
  auto n = std::make_shared<TreeNode>();
  n->ID = path;
  n->Label = base::Base(path);
  n->Expandable = true;
  n->Expanded = expanded;
  return n;
}

term::Style NavigationPanel::gitColor(const std::string& path) const {
  if (!Settings.GitStatusColors) return 0;
  auto it = gitStyles.find(path);
  if (it == gitStyles.end()) return 0;
  return Settings.DimStagedGitColors ? it->second : brightened(it->second);
}

TreeNodePtr NavigationPanel::entryRow(workspace::DirEntry e) const {
  auto n = std::make_shared<TreeNode>();
  n->Muted = e.GitIgnored || e.Name.starts_with(".");
  n->Expandable = e.IsDir;
  n->LabelStyle = gitColor(e.Path);
  n->ID = std::move(e.Path);
  n->Label = std::move(e.Name);
  if (Icons == icons::kNerdFont && !n->Expandable) setFileIcon(*n);
  return n;
}

void NavigationPanel::loadEntries(TreeNode& row) {
  // Listed here and now: a listing still on its way is stale.
  loading.erase(row.ID);
  // A reload lists a chain's folders while forming it and again as it re-opens.
  auto it = prefetched.find(row.ID);
  std::vector<workspace::DirEntry> entries =
      it != prefetched.end() ? it->second : workspace::LoadDirEntries(row.ID, Settings);
  std::vector<TreeNodePtr> kids;
  kids.reserve(entries.size());
  for (workspace::DirEntry& e : entries) kids.push_back(entryRow(std::move(e)));
  row.Children = std::move(kids);
}

void NavigationPanel::loadChildren(TreeNode& row) {
  // A listing on its way is overtaken; what was to follow it (folders to open again
  // below) follows this one.
  std::function<void()> then;
  if (auto it = loading.find(row.ID); it != loading.end()) then = std::move(it->second.done);
  loadEntries(row);
  afterListing(row);
  if (then) then();
}

void NavigationPanel::afterListing(TreeNode& row) {
  if (!Settings.CompactFolders) return;
  if (!isRoot(row.ID)) compact(row);
  if (compactStarts.empty()) return;
  // Folders that headed a chain before a reload form it again at once.
  std::set<std::string> starts;
  for (const auto& [id, start] : compactStarts) starts.insert(start);
  for (const TreeNodePtr& child : row.Children) {
    if (!child || !child->Expandable || !starts.count(child->ID)) continue;
    loadEntries(*child);
    compact(*child);
  }
}

void NavigationPanel::startLoad(const TreeNodePtr& row, std::function<void()> done) {
  const std::string path = row->ID;
  pendingLoad& p = loading[path];
  p = pendingLoad{};
  p.gen = ++loadGen;
  p.row = row;
  p.done = std::move(done);
  // A row with rows of its own keeps them until the new ones are all in; one without
  // (or with a listing cut short) shows the loading row and each page as it comes.
  p.shown = row->Children.empty() || endsLoading(*row);
  if (p.shown) row->Children = {loadingRow(path)};
  std::weak_ptr<NavigationPanel> weak = weak_from_this();
  const uint64_t gen = p.gen;
  // p is not touched after this: a lister may deliver at once.
  ListAsync(path, Settings, [weak, path, gen](DirPage page) {
    if (auto self = weak.lock()) self->onPage(path, gen, std::move(page));
  });
}

void NavigationPanel::onPage(const std::string& path, uint64_t gen, DirPage page) {
  auto it = loading.find(path);
  if (it == loading.end() || it->second.gen != gen) return;
  TreeNodePtr row = it->second.row.lock();
  // A row gone from the tree, or joined into a chain meanwhile, takes nothing.
  if (!row || row->ID != path) {
    loading.erase(it);
    return;
  }
  pendingLoad& p = it->second;
  const bool shown = p.shown;
  std::vector<TreeNodePtr> fresh;
  fresh.reserve(page.Entries.size());
  for (workspace::DirEntry& e : page.Entries) fresh.push_back(entryRow(std::move(e)));
  std::string selected;
  if (TreeNodePtr s = Tree ? Tree->Selected() : nullptr) selected = s->ID;
  // The last row the page left in place, when the page only added rows after it.
  const widgets::TreeNode* kept = nullptr;
  if (shown) {
    if (endsLoading(*row)) row->Children.pop_back();
    const size_t before = row->Children.size();
    const widgets::TreeNode* last = before ? row->Children.back().get() : nullptr;
    mergeRows(row->Children, std::move(fresh));
    if (last && row->Children[before - 1].get() == last) kept = last;
    if (!page.Last) row->Children.push_back(loadingRow(path));
  } else {
    mergeRows(p.rows, std::move(fresh));
    if (page.Last) {
      // Git colours that changed while the rows were made.
      for (const TreeNodePtr& n : p.rows) n->LabelStyle = gitColor(n->ID);
      row->Children = std::move(p.rows);
    }
  }
  if (page.Last) {
    std::function<void()> done = std::move(p.done);
    loading.erase(it);
    afterListing(*row);
    if (done) done();
  }
  if (!Tree) return;
  if (!shown && !page.Last) return;  // nothing visible changed
  // A page that only added rows after the last one left in place updates the flat list
  // from there, so a page costs what it adds, not the whole folder; the last page may
  // have joined folders into chains, and flattens it all.
  if (kept && row->Expanded && !page.Last)
    Tree->RefreshAfter(kept);
  else
    reflatten();
  // Rows came in above the selection: it stays on its path.
  if (!selected.empty()) selectRow(selected);
  Tree->SetSelectedIndex(Tree->SelectedIndex());
}

void NavigationPanel::restoreBelow(const TreeNodePtr& top, const widgets::IDSet& ids) {
  // Inside another restore (a listing overtaken while folders open again) the sets join
  // and the outer one clears them.
  std::unique_ptr<restoringScope> scope;
  if (restoring) {
    restoring->insert(ids.begin(), ids.end());
  } else {
    restoring = ids;
    scope.reset(new restoringScope{restoring, prefetched});
    prefetch({}, top->ID);
  }
  // Only rows that can open are visited: a folder of 100,000 files is not walked file by file.
  std::vector<std::pair<TreeNodePtr, int>> stack;
  auto pushChildren = [&stack](const TreeNode& n, int d) {
    for (auto c = n.Children.rbegin(); c != n.Children.rend(); ++c)
      if (*c && (*c)->isExpandable()) stack.emplace_back(*c, d);
  };
  pushChildren(*top, 1);
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    // By the live set: compaction adds to it while folders load.
    if (d > kMaxRestoreDepth || !n->isExpandable() || !restoring->count(n->ID)) continue;
    n->Expanded = true;
    loadChildren(*n);
    pushChildren(*n, d + 1);
  }
}

void NavigationPanel::dropLoads() { loading.clear(); }

void NavigationPanel::ListInBackground(DirLister lister) {
  ListAsync = std::move(lister);
  std::vector<std::weak_ptr<TreeNode>> waiting = std::move(unlisted);
  unlisted.clear();
  if (!ListAsync) return;
  for (const auto& w : waiting) {
    TreeNodePtr row = w.lock();
    // SetRoots may have replaced the row, or an operation listed it in place.
    if (!row || !row->Expanded || !endsLoading(*row)) continue;
    startLoad(row, nullptr);
  }
}

bool isSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void NavigationPanel::compact(TreeNode& row) {
  if (isSymlink(row.ID)) return;
  auto known = compactStarts.find(row.ID);
  const std::string start = known != compactStarts.end() ? known->second : row.ID;
  std::erase_if(compactStarts, [&](const auto& kv) { return kv.second == start; });
  // Each step goes one folder deeper on disk; a link ends the chain, so it ends.
  while (row.Children.size() == 1 && row.Children[0] && row.Children[0]->Expandable &&
         !isSymlink(row.Children[0]->ID)) {
    TreeNodePtr only = row.Children[0];
    row.ID = only->ID;
    row.Label += "/" + only->Label;
    row.LabelStyle = only->LabelStyle;
    loadEntries(row);
  }
  if (row.ID != start) compactStarts[row.ID] = start;
  if (!restoring) return;
  for (const std::string& p : compactChain(row.ID))
    if (restoring->count(p)) {
      (*restoring)[row.ID] = true;
      break;
    }
}

std::vector<std::string> NavigationPanel::compactChain(const std::string& id) const {
  std::vector<std::string> chain{id};
  auto it = compactStarts.find(id);
  if (it == compactStarts.end()) return chain;
  const std::string& first = it->second;
  for (std::string p = id; p != first && inside(p, first);) {
    p = base::Dir(p);
    chain.push_back(p);
  }
  return chain;
}

void NavigationPanel::splitCompactNode(TreeNode& row, const std::string& path) {
  auto known = compactStarts.find(row.ID);
  const std::string start = known != compactStarts.end() ? known->second : row.ID;
  auto tail = std::make_shared<TreeNode>(row);
  auto rel = base::Rel(path, row.ID);
  tail->Label = rel.ok() ? *rel : base::Base(row.ID);
  const std::string ending = "/" + tail->Label;
  if (row.Label.size() > ending.size() && row.Label.ends_with(ending))
    row.Label.resize(row.Label.size() - ending.size());
  row.ID = path;
  row.LabelStyle = gitColor(path);
  row.Children = {tail};
  row.Expanded = true;
  compactStarts.erase(tail->ID);
  if (path != start) compactStarts[path] = start;
  // The folder right below the split: the tail's own chain starts there.
  std::string below = tail->ID;
  while (base::Dir(below) != path && inside(below, path)) below = base::Dir(below);
  if (below != tail->ID) compactStarts[tail->ID] = below;
}

TreeNodePtr NavigationPanel::compactSegmentAt(const TreeNodePtr& row, int64_t x) const {
  if (!row || !compactStarts.count(row->ID) || row->LabelX() < 0 || x < row->LabelX()) return row;
  std::vector<std::string_view> names;
  std::string_view label = row->Label;
  for (size_t from = 0;;) {
    size_t slash = label.find('/', from);
    names.push_back(label.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  int64_t col = row->LabelX();
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    col += textwidth::GraphemeWidth(names[i]) + 1;
    if (x >= col) continue;
    std::string id = row->ID;
    for (size_t drop = names.size() - 1 - i; drop > 0; --drop) id = base::Dir(id);
    auto seg = std::make_shared<TreeNode>();
    seg->ID = std::move(id);
    seg->Label = std::string(names[i]);
    seg->Expandable = true;
    return seg;
  }
  return row;
}

void NavigationPanel::onCommand(const std::string& command, const TreeNodePtr& node) {
  if (command != "activate" || !node) return;
  if (node->ID.starts_with(kCommandPrefix)) {
    if (auto cb = OnAction) cb(node->ID.substr(kCommandPrefix.size()));
  } else if (!isPseudoRow(node->ID)) {
    if (auto cb = OnOpenFile) cb(node->ID);
  }
}

bool NavigationPanel::onKey(const tui::KeyEvent& k) {
  char32_t r = term::KeyRune(k);
  if (r != U'r' && r != U'R') return false;
  Reload();
  return true;
}

void NavigationPanel::onMenu(const TreeNodePtr& node, int64_t x, int64_t y) {
  if (isRoot(node->ID)) {
    if (auto cb = OnRootMenu) cb(node, x, y);
    return;
  }
  // The empty-state rows stand for no file: a file menu would act on nothing.
  if (isPseudoRow(node->ID)) return;
  if (auto cb = OnRightClick) cb(compactSegmentAt(node, x), x, y);
}

void NavigationPanel::reflatten() {
  Tree->SetItems(Tree->Config.Items);
}

widgets::IDSet NavigationPanel::collectExpanded() const {
  widgets::IDSet ids;
  Tree->CollectExpanded(ids);
  widgets::IDSet chains;
  for (const auto& [id, on] : ids)
    if (compactStarts.count(id))
      for (const std::string& p : compactChain(id)) chains[p] = true;
  ids.insert(chains.begin(), chains.end());
  return ids;
}

void NavigationPanel::prefetch(const std::vector<std::string>& tops, const std::string& within) {
  auto counts = [&](const std::string& p) { return within.empty() || inside(p, within); };
  std::set<std::string> want(tops.begin(), tops.end());
  for (const auto& [id, on] : *restoring)
    if (counts(id)) want.insert(id);
  // Chains that form again while their folders load: their heads and members.
  if (Settings.CompactFolders)
    for (const auto& [id, start] : compactStarts)
      if (want.count(base::Dir(start)) || (!within.empty() && base::Dir(start) == within))
        for (const std::string& p : compactChain(id)) want.insert(p);
  prefetched = workspace::LoadDirEntriesBatch({want.begin(), want.end()}, Settings);
}

void NavigationPanel::SetRoots(std::vector<std::string> roots) {
  if (ListAsync) return setRootsInBackground(std::move(roots));
  restoring = collectExpanded();
  restoringScope scope{restoring, prefetched};
  Roots = std::move(roots);
  {
    std::vector<std::string> open;
    for (const std::string& r : Roots)
      if (restoring->count(r) || Roots.size() == 1) open.push_back(r);
    prefetch(open);
  }
  std::vector<TreeNodePtr> rows;
  for (const std::string& r : Roots) {
    auto row = newRootRow(r, restoring->count(r) > 0 || Roots.size() == 1);
    if (row->Expanded) loadChildren(*row);
    rows.push_back(std::move(row));
  }
  Tree->SetItems(rows.empty() ? emptyExplorerNodes() : std::move(rows));
  // By reference: compaction may add to the set while the tree restores.
  Tree->RestoreExpanded(*restoring);
}

void NavigationPanel::selectRow(const std::string& id) {
  const auto& flat = Tree->FlatList();
  auto indexOf = [&](const std::string& want) -> int64_t {
    for (size_t i = 0; i < flat.size(); ++i)
      if (flat[i]->ID == want) return static_cast<int64_t>(i);
    return -1;
  };
  int64_t i = indexOf(id);
  if (i < 0)
    for (const auto& [key, start] : compactStarts) {
      auto chain = compactChain(key);
      if (std::find(chain.begin(), chain.end(), id) == chain.end()) continue;
      i = indexOf(key);
      break;
    }
  if (i >= 0) Tree->SetSelectedIndex(i);
}

void NavigationPanel::setRootsInBackground(std::vector<std::string> roots) {
  const widgets::IDSet open = collectExpanded();
  dropLoads();
  std::map<std::string, TreeNodePtr> before;
  for (const TreeNodePtr& row : Tree->Config.Items)
    if (row && isRoot(row->ID)) before[row->ID] = row;
  Roots = std::move(roots);
  std::vector<TreeNodePtr> rows;
  for (const std::string& r : Roots) rows.push_back(newRootRow(r, open.count(r) > 0 || Roots.size() == 1));
  Tree->SetItems(rows.empty() ? emptyExplorerNodes() : rows);
  for (const TreeNodePtr& row : rows) {
    if (!row->Expanded) continue;
    // A folder that stays keeps its rows on screen while it is read again.
    if (auto old = before.find(row->ID); old != before.end() && !endsLoading(*old->second))
      row->Children = old->second->Children;
    std::weak_ptr<TreeNode> weakRow = row;
    startLoad(row, [this, weakRow, open] {
      if (TreeNodePtr r = weakRow.lock()) restoreBelow(r, open);
    });
  }
  reflatten();
}

void NavigationPanel::reloadInBackground() {
  const widgets::IDSet open = collectExpanded();
  dropLoads();
  for (const TreeNodePtr& row : Tree->Config.Items) {
    if (!row || !row->Expanded || isPseudoRow(row->ID)) continue;
    std::weak_ptr<TreeNode> weakRow = row;
    startLoad(row, [this, weakRow, open] {
      if (TreeNodePtr r = weakRow.lock()) restoreBelow(r, open);
    });
  }
  reflatten();
}

void NavigationPanel::Reload() {
  if (ListAsync) return reloadInBackground();
  std::string selected;
  if (TreeNodePtr s = Tree->Selected()) selected = s->ID;
  restoring = collectExpanded();
  restoringScope scope{restoring, prefetched};
  {
    std::vector<std::string> open;
    for (const TreeNodePtr& row : Tree->Config.Items)
      if (row && row->Expanded && !isPseudoRow(row->ID)) open.push_back(row->ID);
    prefetch(open);
  }
  for (const TreeNodePtr& row : Tree->Config.Items)
    if (row && row->Expanded) loadChildren(*row);
  Tree->RestoreExpanded(*restoring);
  if (!selected.empty()) selectRow(selected);
  // Clamps into the new list and steps off headings.
  Tree->SetSelectedIndex(Tree->SelectedIndex());
}

TreeNodePtr NavigationPanel::rootContaining(const std::string& path) const {
  TreeNodePtr best;
  for (const TreeNodePtr& row : Tree->Config.Items) {
    if (!row || !isRoot(row->ID) || !inside(path, row->ID)) continue;
    if (!best || row->ID.size() > best->ID.size()) best = row;
  }
  return best;
}

bool NavigationPanel::RevealPath(const std::string& path) {
  TreeNodePtr root = rootContaining(path);
  if (!root) return false;
  auto rel = base::Rel(root->ID, path);
  if (!rel.ok() || *rel == ".") return false;
  std::vector<TreeNodePtr> chain{root};
  // Each step goes one folder deeper into path, so the walk ends.
  for (TreeNodePtr cur = root;;) {
    if (cur->ID == path) {
      for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->Expanded = true;
      reflatten();
      return Tree->RevealID(path);
    }
    // Rows still to come or about to be replaced are listed now.
    if (!cur->Expanded || cur->Children.empty() || Loading(cur->ID) || endsLoading(*cur)) loadChildren(*cur);
    // Loading may have joined the row with its chain down to path itself.
    if (cur->ID == path) continue;
    TreeNodePtr next;
    for (const TreeNodePtr& c : cur->Children)
      if (c && (c->ID == path || inside(path, c->ID))) {
        next = c;
        break;
      }
    if (!next) return false;
    chain.push_back(next);
    cur = next;
  }
}

bool NavigationPanel::ActivatePath(const std::string& path) {
  TreeNodePtr target;
  for (const TreeNodePtr& row : Tree->FlatList()) {
    if (row->ID == path) {
      target = row;
      break;
    }
    auto chain = compactChain(row->ID);
    if (std::find(chain.begin(), chain.end(), path) != chain.end()) {
      splitCompactNode(*row, path);
      target = row;
      break;
    }
  }
  if (!target) return false;
  auto indexOf = [&] {
    const auto& flat = Tree->FlatList();
    for (size_t i = 0; i < flat.size(); ++i)
      if (flat[i] == target) return static_cast<int64_t>(i);
    return int64_t{0};
  };
  if (!target->Expandable && target->Children.empty()) {
    Tree->SetSelectedIndex(indexOf());
    Tree->ActivateSelected();
    return true;
  }
  const bool wasCollapsed = !target->Expanded;
  target->Expanded = !target->Expanded;
  if (wasCollapsed && target->Children.empty()) loadChildren(*target);
  reflatten();
  Tree->SetSelectedIndex(indexOf());
  return true;
}

void NavigationPanel::ExpandAll() {
  std::string selected;
  if (TreeNodePtr s = Tree->Selected()) selected = s->ID;
  // Depth first with an explicit stack; `branch` holds the resolved folders from the
  // top-level row down to the one being visited, so a folder met again below itself
  // (a loop through the file system) stops the walk there.
  struct frame {
    TreeNodePtr row;
    std::string resolved;
    size_t next = 0;
  };
  std::vector<frame> stack;
  std::set<std::string> branch;
  auto enter = [&](const TreeNodePtr& row) {
    if (!row || !row->Expandable) return;
    struct stat st;
    if (lstat(row->ID.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || base::Base(row->ID) == ".git")) return;
    row->Expanded = true;
    std::string resolved = resolvedPath(row->ID);
    if (branch.count(resolved)) return;
    if (row->Children.empty() || Loading(row->ID) || endsLoading(*row)) loadChildren(*row);
    branch.insert(resolved);
    stack.push_back({row, std::move(resolved)});
  };
  for (const TreeNodePtr& top : Tree->Config.Items) {
    enter(top);
    while (!stack.empty()) {
      frame& f = stack.back();
      if (f.next < f.row->Children.size()) {
        TreeNodePtr child = f.row->Children[f.next++];
        enter(child);  // may grow the stack: f is not used after this
        continue;
      }
      branch.erase(f.resolved);
      stack.pop_back();
    }
  }
  reflatten();
  if (!selected.empty()) Tree->RevealID(selected);
}

void NavigationPanel::CollapseAll() { Tree->CollapseAll(); }

std::vector<std::string> NavigationPanel::WatchedDirs() const {
  std::vector<std::string> out;
  if (!Tree) return out;
  std::set<std::string> seen;
  auto add = [&](const std::string& p) {
    if (seen.insert(p).second) out.push_back(p);
  };
  // (row, its parent's path or none for a top-level row), visited in tree order.
  std::vector<std::pair<TreeNodePtr, const std::string*>> stack;
  const auto& items = Tree->Config.Items;
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (*it && !isPseudoRow((*it)->ID)) stack.emplace_back(*it, nullptr);
  while (!stack.empty()) {
    auto [row, parent] = stack.back();
    stack.pop_back();
    if (parent && !row->Expanded) continue;
    // Folders hidden inside a compacted row lie between its parent and itself; they
    // come first, outermost first, as they would stand in the tree.
    if (parent) {
      std::vector<std::string> hidden;
      for (std::string p = base::Dir(row->ID); p != *parent && inside(p, *parent); p = base::Dir(p)) hidden.push_back(p);
      for (auto h = hidden.rbegin(); h != hidden.rend(); ++h) add(*h);
    }
    add(row->ID);
    for (auto c = row->Children.rbegin(); c != row->Children.rend(); ++c)
      if (*c && (*c)->Expandable) stack.emplace_back(*c, &row->ID);
  }
  return out;
}

void NavigationPanel::applyGitStyles() {
  std::vector<TreeNodePtr> stack(Tree->Config.Items.rbegin(), Tree->Config.Items.rend());
  while (!stack.empty()) {
    TreeNodePtr row = std::move(stack.back());
    stack.pop_back();
    if (!row) continue;
    row->LabelStyle = gitColor(row->ID);
    stack.insert(stack.end(), row->Children.rbegin(), row->Children.rend());
  }
}

void NavigationPanel::ApplyGitStatus(std::map<std::string, term::Style> styles) {
  gitStyles = std::move(styles);
  applyGitStyles();
  reflatten();
}

}  // namespace zuv::ui

/*
 * Turns a forest of nodes into a flat list of visible rows and keeps the selection as an index
 * into it. Flattening also writes each row's depth and its children's parent links, which
 * RefreshAfter later relies on to rebuild only the tail. Code that changes nodes, expansion or the
 * filter must flatten again before the rows are right. Since row numbers shift, the filter and the
 * expand and collapse calls save the selected ID first and look it up afterwards.
 */
#include "widgets/tree.h"

#include <algorithm>
#include <atomic>

namespace zuv::widgets {
namespace {

// One counter serves all trees, so two trees don't share a stamp. It is incremented before use:
// the first stamp is 1, not 0.
uint64_t freshFlatStamp() {
  static std::atomic<uint64_t> next{0};
  return ++next;
}

// Node forests may come from plugins: walks stop this deep.
constexpr int kMaxTreeDepth = 512;

// Collects collapsed and filtered-out nodes too. Callers loop over the finished list, so a
// callback may change Children meanwhile without upsetting the walk.
void walkPreOrder(const std::vector<TreeNodePtr>& nodes, std::vector<TreeNodePtr>& out, int guard) {
  if (guard > kMaxTreeDepth) return;
  for (const TreeNodePtr& n : nodes) {
    if (!n) continue;
    out.push_back(n);
    walkPreOrder(n->Children, out, guard + 1);
  }
}

}  // namespace

std::shared_ptr<TreeWidget> NewTreeWidget(TreeConfig c) { return std::make_shared<TreeWidget>(std::move(c)); }

TreeWidget::TreeWidget(TreeConfig c) : Config(std::move(c)) {
  // Zero counts as unset and becomes 2; to get no indent at all, pass a negative number.
  if (Config.Indent == 0)
    Config.Indent = 2;
  else if (Config.Indent < 0)
    Config.Indent = 0;
  flatten();
  skipHeadings(1);
}

// Marks a node when it or a descendant matches, so the path down to a match stays visible. The
// loop doesn't stop at the first match, because every child needs its own entry. A matching parent
// does not mark its children.
bool TreeWidget::markFiltered(const TreeNodePtr& n, int guard) {
  if (guard > kMaxTreeDepth) return false;
  bool mark = filter(*n);
  for (const TreeNodePtr& c : n->Children)
    if (c && markFiltered(c, guard + 1)) mark = true;
  filtered[n.get()] = mark;
  return mark;
}

void TreeWidget::flattenNode(const TreeNodePtr& n, int64_t depth, int guard) {
  if (guard > kMaxTreeDepth) return;
  if (filter && !filtered[n.get()]) return;
  n->depth = depth;
  flatList.push_back(n);
  // A filter opens collapsed nodes for display only; Expanded is left alone, so clearing the
  // filter brings back the earlier shape.
  if (!n->Children.empty() && (n->Expanded || filter)) {
    for (const TreeNodePtr& c : n->Children) {
      if (!c) continue;
      c->parent = n;
      flattenNode(c, depth + 1, guard + 1);
    }
  }
}

void TreeWidget::flatten() {
  flatStamp = freshFlatStamp();
  // The keys are raw node pointers, so marks from an earlier forest must go. New marks have to be
  // complete before any row is flattened.
  filtered.clear();
  if (filter)
    for (const TreeNodePtr& n : Config.Items)
      if (n) markFiltered(n, 0);
  flatList.clear();
  for (const TreeNodePtr& n : Config.Items)
    if (n) flattenNode(n, 0, 0);
}

void TreeWidget::clampSelected() {
  int64_t n = ItemCount();
  // The upper bound comes first: with an empty list this gives -1, which the next line lifts to 0,
  // and Selected then returns null.
  if (selected >= n) selected = n - 1;
  if (selected < 0) selected = 0;
  skipHeadings(1);
}

// Looks in the given direction first, then the other way. With rows heading, item, heading and the
// last one selected, going down runs off the end and going up lands on row 1. If there are only
// headings, the selection stays put.
void TreeWidget::skipHeadings(int dir) {
  int64_t n = ItemCount();
  auto heading = [&](int64_t i) { return flatList[static_cast<size_t>(i)]->Heading; };
  for (int d : {dir, -dir}) {
    int64_t i = selected;
    while (i >= 0 && i < n && heading(i)) i += d;
    if (i >= 0 && i < n) {
      selected = i;
      return;
    }
  }
}

std::string TreeWidget::selectedID() const {
  TreeNodePtr s = Selected();
  return s ? s->ID : "";
}

// Picks the first row with this ID. If it is no longer visible, the selection falls to the first
// row that isn't a heading.
void TreeWidget::restoreVisibleSelection(const std::string& id) {
  selected = 0;
  if (!id.empty())
    for (size_t i = 0; i < flatList.size(); ++i)
      if (flatList[i]->ID == id) {
        selected = static_cast<int64_t>(i);
        return;
      }
  clampSelected();
}

void TreeWidget::SetItems(std::vector<TreeNodePtr> items) {
  Config.Items = std::move(items);
  flatten();
  clampSelected();
}

void TreeWidget::AppendItem(TreeNodePtr node) {
  Config.Items.push_back(node);
  // A new node has no filter marks yet, so a filter forces a full rebuild. Without one, a new root
  // simply comes last in pre-order and its rows can be added at the end.
  if (filter)
    flatten();
  else if (node) {
    flatStamp = freshFlatStamp();
    flattenNode(node, 0, 0);
  }
  clampSelected();
}

// Expects the rows up to and including `last` to be still correct. With rows A, A1, A2, B and
// `last` = A1, it keeps the first two, adds A2 again, climbs to A and adds B.
void TreeWidget::RefreshAfter(const TreeNode* last) {
  // Looked for from the end: the rows that changed are the last ones.
  size_t at = flatList.size();
  while (at > 0 && flatList[at - 1].get() != last) --at;
  TreeNodePtr cur = at > 0 ? flatList[at - 1] : nullptr;
  auto whole = [this] {
    flatten();
    clampSelected();
  };
  // The quick path continues with the siblings of `last` and would miss its children. So it
  // rebuilds everything if that row has children to show now or had rows beneath it before.
  if (filter || !cur || (cur->Expanded && !cur->Children.empty()) ||
      (at < flatList.size() && flatList[at]->depth > cur->depth))
    return whole();
  flatList.resize(at);
  flatStamp = freshFlatStamp();
  // Pre-order on from `last`: its later siblings, then those of each row above it.
  for (;;) {
    TreeNodePtr parent = cur->depth > 0 ? cur->parent.lock() : nullptr;
    // The parent link is weak and may be gone or outdated; a depth that doesn't fit means it can't
    // be used to climb.
    if (cur->depth > 0 && (!parent || parent->depth != cur->depth - 1)) return whole();
    const std::vector<TreeNodePtr>& siblings = parent ? parent->Children : Config.Items;
    // The base of a reverse iterator is the element after the one found: for siblings a, b, c and
    // cur = b, the loop starts at c.
    auto it = std::find(siblings.rbegin(), siblings.rend(), cur);
    if (it == siblings.rend()) return whole();  // not where it was flattened
    for (auto s = it.base(); s != siblings.end(); ++s) {
      if (!*s) continue;
      if (parent) (*s)->parent = parent;
      // Depth is passed as the guard too, so the depth limit still counts from the root.
      flattenNode(*s, cur->depth, static_cast<int>(cur->depth));
    }
    if (!parent) break;
    cur = std::move(parent);
  }
  clampSelected();
}

void TreeWidget::SetFilter(TreeFilter f) {
  std::string id = selectedID();
  filter = std::move(f);
  flatten();
  restoreVisibleSelection(id);
  lastSel = -1;
}

void TreeWidget::CollapseAll() {
  std::string id = selectedID();
  std::vector<TreeNodePtr> all;
  walkPreOrder(Config.Items, all, 0);
  for (const TreeNodePtr& n : all)
    if (n->isExpandable()) n->Expanded = false;
  flatten();
  restoreVisibleSelection(id);
}

void TreeWidget::ExpandAll() {
  ExpandAllWhere([](const TreeNode&) { return true; });
}

void TreeWidget::ExpandAllWhere(const TreeFilter& pred) {
  std::string id = selectedID();
  std::vector<TreeNodePtr> all;
  walkPreOrder(Config.Items, all, 0);
  for (const TreeNodePtr& n : all) {
    if (!n->isExpandable() || !pred(*n)) continue;
    n->Expanded = true;
    // Calls a copy, so the handler can replace Config.OnExpand while it runs. Only nodes without
    // children are reported, which lets the handler fill them in before the flatten below.
    auto cb = Config.OnExpand;
    if (n->Children.empty() && cb) cb(n);
  }
  flatten();
  restoreVisibleSelection(id);
}

void TreeWidget::CollectExpanded(IDSet& out) const {
  // Only what is reachable through expanded nodes.
  std::vector<std::pair<TreeNodePtr, int>> stack;
  // Pushed in reverse so that nodes come off the stack in display order.
  for (auto it = Config.Items.rbegin(); it != Config.Items.rend(); ++it) stack.emplace_back(*it, 0);
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    if (!n || !n->Expanded || d > kMaxTreeDepth) continue;
    out[n->ID] = true;
    for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it) stack.emplace_back(*it, d + 1);
  }
}

// Starts below the roots and leaves their own Expanded as it is. A node not in `ids` ends its
// branch, even if a descendant is listed, and nothing is collapsed.
void TreeWidget::restoreExpanded(const IDSet& ids, bool notify) {
  std::vector<std::pair<TreeNodePtr, int>> stack;
  for (auto it = Config.Items.rbegin(); it != Config.Items.rend(); ++it)
    if (*it)
      for (auto c = (*it)->Children.rbegin(); c != (*it)->Children.rend(); ++c) stack.emplace_back(*c, 1);
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    if (!n || d > kMaxTreeDepth || !ids.count(n->ID) || !n->isExpandable()) continue;
    n->Expanded = true;
    auto cb = Config.OnExpand;
    if (notify && cb) cb(n);
    // Read after the callback, so children it has just added are restored too.
    for (auto c = n->Children.rbegin(); c != n->Children.rend(); ++c) stack.emplace_back(*c, d + 1);
  }
  flatten();
}

void TreeWidget::RestoreExpanded(const IDSet& ids) { restoreExpanded(ids, true); }
void TreeWidget::RestoreExpandedSilent(const IDSet& ids) { restoreExpanded(ids, false); }

TreeNodePtr TreeWidget::Selected() const {
  if (selected < 0 || selected >= ItemCount()) return nullptr;
  return flatList[static_cast<size_t>(selected)];
}

void TreeWidget::SetSelectedIndex(int64_t i) {
  selected = i;
  clampSelected();
}

void TreeWidget::SelectByID(const std::string& id) {
  for (size_t i = 0; i < flatList.size(); ++i)
    if (flatList[i]->ID == id) {
      selected = static_cast<int64_t>(i);
      return;
    }
}

// Searches visible rows only and opens no collapsed ancestors; false means the selection is
// unchanged.
bool TreeWidget::RevealID(const std::string& id) {
  for (size_t i = 0; i < flatList.size(); ++i)
    if (flatList[i]->ID == id) {
      selected = static_cast<int64_t>(i);
      lastSel = -1;
      return true;
    }
  return false;
}

void TreeWidget::SetFocused(bool f) {
  bool gained = f && !focused;
  // Stored before the callback, which therefore already sees the new state; repeated calls with
  // true don't fire it again.
  focused = f;
  auto cb = Config.OnFocus;
  if (gained && cb) cb();
}

}  // namespace zuv::widgets

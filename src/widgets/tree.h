// The toolkit's list-and-tree control: a forest of caller-owned nodes flattened into
// visible rows, with filtering, expansion (lazy through a callback), selection that
// stays off headings, drawing with chevrons, icons, badges, actions and a menu button.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "widgets/base_widget.h"
#include "widgets/button.h"
#include "widgets/scrollbar.h"

namespace zuv::widgets {

struct Action {
  std::string Icon{};
  std::string Command{};
};

struct TreeNode;
using TreeNodePtr = std::shared_ptr<TreeNode>;

struct TreeNode {
  std::string ID{};
  std::string Label{};
  std::string Icon{};
  term::Style IconStyle = 0;
  std::string LabelIcon{};
  term::Style LabelIconStyle = 0;
  std::string Badge{};
  term::Style BadgeStyle = 0;
  std::vector<TreeNodePtr> Children{};
  std::vector<Action> Actions{};
  bool Muted = false;
  bool Heading = false;
  term::Style LabelStyle = 0;
  bool Expandable = false;
  bool TruncateLeft = false;
  bool Expanded = false;
  // Kept by the tree.
  int64_t depth = 0;
  std::weak_ptr<TreeNode> parent{};
  int64_t chevronX = -1;
  int64_t labelX = -1;

  int64_t LabelX() const { return labelX; }
  bool isExpandable() const { return !Children.empty() || Expandable; }
};

struct TreeConfig {
  std::vector<TreeNodePtr> Items{};
  std::vector<MenuEntry> NodeMenu{};
  std::string MenuIcon{};
  bool MenuIconPadded = false;
  int64_t Indent = 0;  // 0: 2; negative: 0
  char32_t ChevronCollapsed = 0;
  char32_t ChevronExpanded = 0;
  std::string ActiveID{};
  std::string EmptyText{};
  bool SelectOnClick = false;
  bool ReselectOnActivate = false;
  bool TruncateLeft = false;
  bool BadgeRight = false;
  int64_t Inset = 0;
  std::function<void(const std::string&, const TreeNodePtr&)> OnCommand{};
  std::function<void(const std::vector<MenuEntry>&, const TreeNodePtr&, int64_t, int64_t)> OnMenu{};
  std::function<void(const TreeNodePtr&)> OnExpand{};
  std::function<void(const TreeNodePtr&)> OnSelect{};
  std::function<void()> OnFocus{};
  std::function<bool(const tui::KeyEvent&, const TreeNodePtr&)> OnKey{};
  std::function<void(Surface&, const TreeNodePtr&, int64_t, int64_t, int64_t, bool)> RenderItem{};
  bool ActivateExpandable = false;
};

using TreeFilter = std::function<bool(const TreeNode&)>;
using IDSet = std::map<std::string, bool>;

class TreeWidget : public BaseWidget,
                   public FocusableWidget,
                   public ContentHeighter,
                   public PointerShaper,
                   public PointerCaptureOwner,
                   public PointerCaptureCanceler,
                   public PointerInteractionInvalidator,
                   public PointerCaptureInvalidationSetter {
 public:
  TreeConfig Config;

  explicit TreeWidget(TreeConfig c);

  void SetItems(std::vector<TreeNodePtr> items);
  void AppendItem(TreeNodePtr node);
  // The rows up to `last` in the flat order are as they were when last flattened, `last`
  // showing no rows of its own, and only rows after it changed (an open folder's
  // listing coming in page by page): the flat list is rebuilt from there on, not whole.
  // Anything else, or a filter, flattens the whole tree.
  void RefreshAfter(const TreeNode* last);
  void SetFilter(TreeFilter f);
  void CollapseAll();
  void ExpandAll();
  void ExpandAllWhere(const TreeFilter& pred);
  void CollectExpanded(IDSet& out) const;
  void RestoreExpanded(const IDSet& ids);
  void RestoreExpandedSilent(const IDSet& ids);
  TreeNodePtr Selected() const;
  int64_t SelectedIndex() const { return selected; }
  void SetSelectedIndex(int64_t i);
  void SelectByID(const std::string& id);
  bool RevealID(const std::string& id);
  void SetActiveID(const std::string& id) { Config.ActiveID = id; }
  int64_t ItemCount() const { return static_cast<int64_t>(flatList.size()); }
  const std::vector<TreeNodePtr>& FlatList() const { return flatList; }
  // Changes whenever the rows are flattened again, and is never the same for two
  // flattenings of any trees: what is open can have changed only when it does.
  uint64_t FlatStamp() const { return flatStamp; }
  int64_t ScrollTop() const { return scrollTop; }

  int64_t Height() override { return 0; }
  int64_t Width() override { return 0; }
  int64_t ContentHeight() override { return BoxOverheadH() + ItemCount(); }
  bool Focusable() override { return true; }
  void SetFocused(bool f) override;
  bool IsFocused() override { return focused; }
  void Render(Surface& s) override;
  EventResult HandleEvent(const tui::Event& ev) override;
  void ActivateSelected();
  std::string PointerShapeAt(int64_t x, int64_t y) override;
  bool OwnsPointerCapture() override { return bar.Dragging(); }
  bool CancelPointerCapture() override;
  bool InvalidatePointerInteraction() override { return CancelPointerCapture(); }
  void SetPointerCaptureInvalidated(std::function<void()> cb) override { pointerCaptureInvalidated = std::move(cb); }

  // Layout helpers, exposed for tests.
  int64_t rightBadgeWidth(const TreeNode& n, int64_t x, int64_t right) const;
  int64_t menuIconWidth() const;

 private:
  void flatten();
  void flattenNode(const TreeNodePtr& n, int64_t depth, int guard);
  bool markFiltered(const TreeNodePtr& n, int guard);
  void clampSelected();
  void skipHeadings(int dir);
  void restoreVisibleSelection(const std::string& id);
  std::string selectedID() const;
  void restoreExpanded(const IDSet& ids, bool notify);
  int64_t rightSideWidth(const TreeNode& n) const;
  term::Style rowStyle(const TreeNode& n, int64_t i) const;
  void renderNode(Surface& s, const TreeNodePtr& n, int64_t i, int64_t y, int64_t width);
  void notifyDropped(bool dropped);
  EventResult handleKey(const tui::KeyEvent& k);
  EventResult handleMouse(const tui::MouseEvent& m);
  bool handleShortcutKey(char32_t r);
  void expandOrChild();
  void collapseOrParent();
  void toggleExpandedSelected();
  void activateSelectedNode();

  std::vector<TreeNodePtr> flatList{};
  uint64_t flatStamp = 0;
  TreeFilter filter{};
  std::map<const TreeNode*, bool> filtered{};
  int64_t selected = 0;
  int64_t scrollTop = 0;
  bool leftHeld = false;
  bool rightHeld = false;
  bool activated = false;
  int64_t pressX = 0, pressY = 0;
  int64_t lastSel = -1;
  bool focused = false;
  scrollbar bar;
  int64_t contentX = 0, contentY = 0, contentW = 0, contentH = 0;
  std::function<void()> pointerCaptureInvalidated{};
};

std::shared_ptr<TreeWidget> NewTreeWidget(TreeConfig c);

}  // namespace zuv::widgets

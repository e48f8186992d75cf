// Drawing and input of the tree.
#include <algorithm>

#include "icons/icons.h"
#include "term/keys.h"
#include "textwidth/textwidth.h"
#include "widgets/labels.h"
#include "widgets/tree.h"

namespace zuv::widgets {
namespace {

constexpr term::Style kTreeRowSelected = 5;

int64_t RuneCells(char32_t r) { return textwidth::Rune(r) > 1 ? 2 : 1; }

std::string RuneText(char32_t r) { return r ? EncodeRunes(std::u32string(1, r)) : std::string(); }

BoxModel MenuBox(bool padded) {
  BoxModel b;
  if (padded) b.PaddingLeft = b.PaddingRight = 1;
  return b;
}

}  // namespace

// Measures a throwaway button with the same padding as the drawn one. Unpadded, it adds the empty
// column at the row's right end, so a click zone of this width begins on the glyph itself.
int64_t TreeWidget::menuIconWidth() const {
  if (Config.NodeMenu.empty()) return 0;
  ButtonConfig bc;
  bc.Label = Config.MenuIcon.empty() ? RuneText(icons::Rune("more")) : Config.MenuIcon;
  bc.Box = MenuBox(Config.MenuIconPadded);
  ButtonWidget b(bc);
  b.SetLabel(bc.Label);
  return b.Width() + (Config.MenuIconPadded ? 0 : 1);
}

// One blank goes between icons: two one-column icons and no menu give 3. The badge is placed
// separately and not counted.
int64_t TreeWidget::rightSideWidth(const TreeNode& n) const {
  int64_t w = menuIconWidth();
  for (size_t i = 0; i < n.Actions.size(); ++i) w += textwidth::String(n.Actions[i].Icon) + (i > 0 ? 1 : 0);
  return w;
}

// Shares the columns between label start and right side. If both texts fit with two columns spare,
// the badge stays whole; otherwise the label gets at most half and the badge the rest. With 30
// columns, a label of 40 and a badge of 20, the label is granted 14 and the badge is cut to 30 -
// 14 - 2 = 14. With under three columns left it is dropped.
int64_t TreeWidget::rightBadgeWidth(const TreeNode& n, int64_t x, int64_t right) const {
  if (!Config.BadgeRight || n.Badge.empty()) return 0;
  int64_t avail = right - x;
  int64_t labelW = textwidth::GraphemeWidth(n.Label), badgeW = textwidth::GraphemeWidth(n.Badge);
  int64_t gap = n.Actions.empty() ? 0 : 1;
  if (labelW + badgeW + gap <= avail - 2) return badgeW;
  int64_t granted = std::min(labelW, (avail - 2) / 2);
  int64_t rem = avail - granted - gap - 2;
  if (badgeW <= rem) return badgeW;
  return rem >= 3 ? rem : 0;
}

// The selected row is highlighted only while the tree has focus, the active one regardless. The
// empty check keeps nodes without an ID from matching an unset ActiveID.
term::Style TreeWidget::rowStyle(const TreeNode& n, int64_t i) const {
  if ((i == selected && focused) || (!Config.ActiveID.empty() && Config.ActiveID == n.ID)) return kTreeRowSelected;
  return 0;
}

void TreeWidget::notifyDropped(bool dropped) {
  // Called through a copy, so the handler may replace the stored callback while it runs.
  auto cb = pointerCaptureInvalidated;
  if (dropped && cb) cb();
}

bool TreeWidget::CancelPointerCapture() {
  bool was = bar.interaction.endDrag();
  notifyDropped(was);
  return was;
}

// Besides drawing, this stores the content origin and size, the scroll offset and each drawn row's
// chevron column, which mouse handling reads.
void TreeWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  auto [w, h] = inner->Size();
  contentH = h;
  if (w > 0 && h > 0) inner->ClearRect(0, 0, w, h, 0);
  Point o = contentOrigin();
  contentX = o.X;
  contentY = o.Y;
  if (w <= 0 || h <= 0) {
    notifyDropped(bar.interaction.configure(newScrollRange(0, 0, 0), {}));
    return;
  }
  int64_t rows = ItemCount();
  if (rows == 0 && !Config.EmptyText.empty()) {
    // Wrapped at spaces: an error message tells its cause at its end.
    const std::u32string text = DecodeRunes(Config.EmptyText);
    int64_t y = 0;
    for (size_t at = 0; at < text.size() && y < h; ++y) {
      const size_t room = static_cast<size_t>(std::max<int64_t>(w - 1, 1));
      size_t end = std::min(text.size(), at + room);
      if (end < text.size()) {
        // Searching back from end itself keeps a word that exactly fills the line: in "aaa bbb"
        // with room for 3, the space at 3 is found and the line is "aaa". A word longer than the
        // line is cut.
        const size_t space = text.rfind(U' ', end);
        if (space != std::u32string::npos && space > at) end = space;
      }
      inner->DrawText(1, y, EncodeRunes(std::u32string_view(text).substr(at, end - at)), w, 0);
      at = end;
      while (at < text.size() && text[at] == U' ') ++at;
    }
  }
  scrollTop = std::clamp<int64_t>(scrollTop, 0, std::max<int64_t>(0, rows - h));
  // Scrolls to the selection only when it changed since the last draw, which leaves wheel
  // scrolling alone. With h 5, going from row 0 to row 7 gives 7 - 5 + 1 = 3, so rows 3 to 7 show.
  if (selected != lastSel) {
    lastSel = selected;
    if (scrollTop > selected) scrollTop = selected;
    if (selected >= scrollTop + h) scrollTop = selected - h + 1;
    scrollTop = std::clamp<int64_t>(scrollTop, 0, std::max<int64_t>(0, rows - h));
  }
  contentW = w - (rows > h ? 1 : 0);
  for (int64_t y = 0; y < h && scrollTop + y < rows; ++y)
    renderNode(*inner, flatList[static_cast<size_t>(scrollTop + y)], scrollTop + y, y, contentW);
  // The track is given twice: in the inner surface's coordinates, and shifted by the content
  // origin into those of mouse events.
  notifyDropped(bar.Draw(*inner, newScrollRange(h, rows, scrollTop), {{w - 1, 0, 1, h}, {contentX + w - 1, contentY, 1, h}}));
}

// Works inward from both ends: chevron, icons and label advance x from the left, while menu and
// actions move cursor from the right, and a right-aligned badge comes last.
void TreeWidget::renderNode(Surface& s, const TreeNodePtr& np, int64_t i, int64_t y, int64_t width) {
  TreeNode& n = *np;
  // Cleared first so that a row drawn by RenderItem, or one that is no longer expandable, keeps no
  // old column for clicks.
  n.chevronX = n.labelX = -1;
  if (auto cb = Config.RenderItem) {
    cb(s, np, i, y, width, i == selected);
    return;
  }
  term::Style rs = rowStyle(n, i);
  bool isSel = i == selected;
  s.ClearRect(0, y, width, 1, rs);
  int64_t right = width - rightSideWidth(n);
  int64_t x = n.depth * Config.Indent + Config.Inset;
  if (n.isExpandable()) {
    // A filter lists matches even under collapsed parents, so a node with children is drawn open
    // then.
    bool open = n.Expanded || (filter && !n.Children.empty());
    char32_t ch = open ? Config.ChevronExpanded : Config.ChevronCollapsed;
    if (ch == 0) ch = icons::Rune(open ? "chevron-down" : "chevron-right");
    if (x < width) {
      s.SetCell(x, y, StyledCell(ch, rs));
      n.chevronX = contentX + x;
    }
    if (x + 1 < width) s.SetCell(x + 1, y, StyledCell(U' ', rs));
    // Leaves skip this, so a leaf's icon or label starts in the column of a sibling folder's
    // chevron.
    x += 2;
  }
  int64_t limit = right - 2;
  auto icon = [&](const std::string& text, term::Style st) {
    if (text.empty()) return;
    term::Style style = isSel ? rs : (st ? st : rs);
    int64_t end = drawRunesClipped(s, x, y, limit, DecodeRunes(text), style);
    if (end < limit) {
      s.SetCell(end, y, StyledCell(U' ', rs));
      ++end;
    }
    x = end;
  };
  icon(n.Icon, n.IconStyle);
  icon(n.LabelIcon, n.LabelIconStyle);
  // The highlight wins, then muted, then the node's own style. Icons differ: on the selected row
  // they lose their own style even without focus.
  term::Style ls = rs == kTreeRowSelected ? kTreeRowSelected : (n.Muted ? StyleMuted : (n.LabelStyle ? n.LabelStyle : rs));
  int64_t badgeW = rightBadgeWidth(n, x, right);
  int64_t gap = n.Actions.empty() ? 0 : 1;
  if (badgeW > 0) limit = right - (badgeW + gap) - 2;
  std::string label = n.Label;
  if (Config.TruncateLeft || n.TruncateLeft) label = truncateLabelLeft(label, limit - x);
  n.labelX = contentX + x;
  x = drawLabelClipped(s, x, y, limit, label, ls);
  term::Style bs = isSel ? rs : (n.BadgeStyle ? n.BadgeStyle : StyleMuted);
  if (!n.Badge.empty() && !Config.BadgeRight) x = drawLabelClipped(s, x + 1, y, limit, n.Badge, bs);
  int64_t cursor = width - 2;
  if (!Config.NodeMenu.empty()) {
    std::string glyph = Config.MenuIcon;
    if (glyph.empty()) glyph = n.Children.empty() ? "\u22EF" : RuneText(icons::Rune("more"));
    DropdownConfig dc;
    dc.Label = glyph;
    dc.Style = rs;
    dc.Box = MenuBox(Config.MenuIconPadded);
    DropdownWidget dd(dc);
    int64_t bw = dd.Width();
    auto sub = s.Sub({width - bw - 1, y, bw, 1});
    dd.Render(*sub);
    if (!Config.MenuIconPadded) s.SetCell(width - bw - 2, y, StyledCell(U' ', rs));
    // Must land on the column where handleMouse starts looking for actions. With width 30 and an
    // unpadded button of 1, this is 26; there menuIconWidth is 2 and 30 - 2 - 2 = 26.
    cursor = Config.MenuIconPadded ? width - bw - 2 : width - bw - 3;
  }
  term::Style as = (n.Muted && !isSel) ? StyleMuted : rs;
  // Icons and their characters are drawn last to first because only the right edge is fixed.
  for (size_t a = n.Actions.size(); a-- > 0;) {
    std::u32string rs32 = DecodeRunes(n.Actions[a].Icon);
    for (size_t k = rs32.size(); k-- > 0;) {
      int64_t c = RuneCells(rs32[k]);
      int64_t at = cursor - c + 1;
      if (at >= 0 && at < width) s.SetCell(at, y, StyledCell(rs32[k], as));
      cursor -= c;
    }
    if (a > 0) {
      if (cursor >= 0 && cursor < width) s.SetCell(cursor, y, StyledCell(U' ', rs));
      --cursor;
    }
  }
  if (badgeW > 0) {
    int64_t end = cursor - gap;
    // Both ends are inclusive: at width 30 with no menu or actions, cursor is 28, so a badge of 8
    // fills 21 to 28.
    int64_t start = end - badgeW + 1;
    if (x <= start) drawLabelClipped(s, start, y, end + 1, n.Badge, bs);
  }
}

// The scrollbar sees events first, and one it takes does not reach the rows. The key and mouse
// handlers just move selected; heading skips and OnSelect are settled here afterwards.
EventResult TreeWidget::HandleEvent(const tui::Event& ev) {
  ScrollbarResult br = bar.HandleEvent(ev);
  if (br.Result != EventNotHandled) {
    scrollTop = br.Offset;
    return br.Result;
  }
  int64_t prev = selected;
  activated = false;
  EventResult r;
  if (const tui::MouseEvent* m = AsMouse(ev))
    r = handleMouse(*m);
  else if (const tui::KeyEvent* k = AsKey(ev))
    r = handleKey(*k);
  else
    return EventNotHandled;
  if (selected != prev) skipHeadings(selected > prev ? 1 : -1);
  // Compared again after the skip: with a heading at 0, Up from row 1 goes to 0 and back to 1, so
  // OnSelect does not fire.
  if (selected != prev || (activated && Config.ReselectOnActivate && Selected())) {
    auto cb = Config.OnSelect;
    if (cb) cb(Selected());
  }
  return r;
}

void TreeWidget::expandOrChild() {
  TreeNodePtr n = Selected();
  if (!n) return;
  if (n->isExpandable() && !n->Expanded) {
    n->Expanded = true;
    auto cb = Config.OnExpand;
    // Runs before flatten, so children added inside the callback get rows at once.
    if (cb) cb(n);
    flatten();
  } else if (n->Expanded && selected + 1 < ItemCount()) {
    ++selected;
  }
}

// An open node closes first; a closed one or a leaf moves the selection to its parent's row. A
// root has no parent and stays put.
void TreeWidget::collapseOrParent() {
  TreeNodePtr n = Selected();
  if (!n) return;
  if (n->isExpandable() && n->Expanded) {
    n->Expanded = false;
    flatten();
  } else if (TreeNodePtr p = n->parent.lock()) {
    for (size_t i = 0; i < flatList.size(); ++i)
      if (flatList[i] == p) {
        selected = static_cast<int64_t>(i);
        return;
      }
  }
}

void TreeWidget::toggleExpandedSelected() {
  TreeNodePtr n = Selected();
  if (!n || !n->isExpandable()) return;
  n->Expanded = !n->Expanded;
  auto cb = Config.OnExpand;
  if (n->Expanded && cb) cb(n);
  flatten();
}

void TreeWidget::activateSelectedNode() {
  TreeNodePtr n = Selected();
  auto cb = Config.OnCommand;
  if (n && cb) cb("activate", n);
}

// ActivateExpandable is not looked at here: Enter and clicks test it themselves, while Space comes
// straight here and toggles a folder either way.
void TreeWidget::ActivateSelected() {
  TreeNodePtr n = Selected();
  if (!n) return;
  if (n->isExpandable())
    toggleExpandedSelected();
  else
    activateSelectedNode();
}

// Icons of exactly one character double as keys, the first match winning. A match consumes the key
// even with no OnCommand set.
bool TreeWidget::handleShortcutKey(char32_t r) {
  TreeNodePtr n = Selected();
  if (!n) return false;
  for (const Action& a : n->Actions) {
    std::u32string rs = DecodeRunes(a.Icon);
    if (rs.size() == 1 && rs[0] == r) {
      auto cb = Config.OnCommand;
      if (cb) cb(a.Command, n);
      return true;
    }
  }
  return false;
}

EventResult TreeWidget::handleKey(const tui::KeyEvent& k) {
  int64_t rows = ItemCount();
  switch (k.key) {
    case tui::KeyUp:
      if (selected > 0) --selected;
      return EventHandled;
    case tui::KeyDown:
      if (selected < rows - 1) ++selected;
      return EventHandled;
    case tui::KeyRight:
      expandOrChild();
      return EventHandled;
    case tui::KeyLeft:
      collapseOrParent();
      return EventHandled;
    case tui::KeyPgUp:
      if (rows > 0) selected = std::max<int64_t>(0, selected - std::max<int64_t>(1, contentH));
      return EventHandled;
    case tui::KeyPgDn:
      if (rows > 0) selected = std::min(rows - 1, selected + std::max<int64_t>(1, contentH));
      return EventHandled;
    case tui::KeyHome:
      selected = 0;
      return EventHandled;
    case tui::KeyEnd:
      selected = std::max<int64_t>(0, rows - 1);
      return EventHandled;
    case tui::KeyEnter:
      if (k.mod & tui::ModShift) {
        auto cb = Config.OnMenu;
        TreeNodePtr n = Selected();
        if (cb && n) cb(Config.NodeMenu, n, contentX, contentY + selected - scrollTop);
        return EventHandled;
      }
      activated = true;
      if (Config.ActivateExpandable)
        activateSelectedNode();
      else
        ActivateSelected();
      return EventHandled;
    case tui::KeyRune: {
      char32_t r = term::KeyRune(k);
      // OnKey sees character keys before the built-in ones, but not arrows or Enter, which are
      // handled above. Its node is null when the tree has no rows.
      if (auto cb = Config.OnKey; cb && cb(k, Selected())) return EventHandled;
      switch (r) {
        case U'j':
          if (selected < rows - 1) ++selected;
          return EventHandled;
        case U'k':
          if (selected > 0) --selected;
          return EventHandled;
        case U'l':
          expandOrChild();
          return EventHandled;
        case U'h':
          collapseOrParent();
          return EventHandled;
        case U' ':
          ActivateSelected();
          return EventHandled;
        default:
          return handleShortcutKey(r) ? EventHandled : EventNotHandled;
      }
    }
    default:
      return EventNotHandled;
  }
}

EventResult TreeWidget::handleMouse(const tui::MouseEvent& m) {
  bool down = (m.buttons & tui::ButtonPrimary) != 0;
  bool moved = leftHeld && (m.x != pressX || m.y != pressY);
  bool fresh = down && !leftHeld;
  // Updated before the bounds check, so a release outside the tree still ends the press.
  leftHeld = down;
  bool rightDown = (m.buttons & tui::ButtonSecondary) != 0;
  bool rightFresh = rightDown && !rightHeld;
  rightHeld = rightDown;
  if (down && !moved) {
    pressX = m.x;
    pressY = m.y;
  }
  if (!rect.Contains(m.x, m.y)) return EventNotHandled;
  int64_t rows = ItemCount();
  if (m.buttons & tui::WheelUp) {
    scrollTop = std::max<int64_t>(scrollTop - 3, 0);
    return EventHandled;
  }
  if (m.buttons & tui::WheelDown) {
    scrollTop = std::min(scrollTop + 3, std::max<int64_t>(0, rows - rect.H));
    return EventHandled;
  }
  int64_t row = m.y - contentY + scrollTop;
  if (row < 0 || row >= rows) return EventNotHandled;
  TreeNodePtr n = flatList[static_cast<size_t>(row)];
  if (n->Heading) return EventHandled;
  if (rightDown) {
    if (!rightFresh) return EventHandled;  // held: the menu opened on the press
    selected = row;
    auto cb = Config.OnMenu;
    if (cb) cb(Config.NodeMenu, n, m.x, m.y);
    return EventHandled;
  }
  if (!down) return EventNotHandled;
  if (moved) return EventHandled;
  // Motion reports with the button held repeat the press: only its edge acts.
  if (!fresh) return EventHandled;
  selected = row;
  int64_t mw = menuIconWidth();
  if (mw > 0 && m.x >= contentX + contentW - mw) {
    auto cb = Config.OnMenu;
    if (cb) cb(Config.NodeMenu, n, m.x, m.y);
    return EventHandled;
  }
  int64_t end = contentX + contentW - mw - 2;
  for (size_t a = n->Actions.size(); a-- > 0;) {
    int64_t w = textwidth::String(n->Actions[a].Icon);
    int64_t start = end - w + 1;
    if (m.x >= start && m.x <= end) {
      auto cb = Config.OnCommand;
      if (cb) cb(n->Actions[a].Command, n);
      return EventHandled;
    }
    end = start - 2;
  }
  activated = fresh;
  if (Config.SelectOnClick) return EventHandled;
  if (Config.ActivateExpandable && n->isExpandable()) {
    // The chevron is one column; a click elsewhere on the folder's row sends the command.
    if (m.x == n->chevronX)
      toggleExpandedSelected();
    else
      activateSelectedNode();
    return EventHandled;
  }
  ActivateSelected();
  return EventHandled;
}

// An empty string means no preference, letting a container ask its next child. A drag keeps
// "default" even with the pointer outside the tree.
std::string TreeWidget::PointerShapeAt(int64_t x, int64_t y) {
  if (bar.Dragging()) return "default";
  if (!rect.Contains(x, y) || bar.interaction.geometry.hitTrack.Contains(x, y)) return "";
  int64_t row = y - contentY + scrollTop;
  if (row < 0 || row >= ItemCount() || flatList[static_cast<size_t>(row)]->Heading) return "";
  return "pointer";
}

}  // namespace zuv::widgets

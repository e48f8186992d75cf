/*
 * Lays out child widgets in vertical and horizontal stacks, a decorated box and a tabbed
 * container, and passes events down to them. Rendering draws the container's own box, splits the
 * interior, and gives each visible child an absolute rectangle and a matching sub-surface just
 * before drawing it. A measured size of 0 means that a child has no size of its own and shares
 * what is left over. Events go to children in order until one handles them, and the dispatch code
 * holds its own references because a handler may change the tree.
 */
#include "widgets/containers.h"

#include <algorithm>

#include "base/same_owner.h"
#include "widgets/labels.h"

namespace zuv::widgets {

// Vertical stack.

std::shared_ptr<VStackWidget> NewVStackWidget(std::vector<WidgetPtr> children) {
  return std::make_shared<VStackWidget>(std::move(children));
}

int64_t VStackWidget::Height() {
  int64_t sum = 0;
  for (const WidgetPtr& c : Children) {
    int64_t h = c ? c->Height() : 0;
    // One child without a fixed height makes the whole stack flexible, so a parent hands it
    // leftover space. A stack with no children still reports its box overhead.
    if (h == 0) return 0;
    sum += h;
  }
  if (Children.size() >= 2) sum += Gap * static_cast<int64_t>(Children.size() - 1);
  return sum + BoxOverheadH();
}

int64_t VStackWidget::HeightAtWidth(int64_t width) { return Height() == 0 ? 0 : HeightForWidth(width); }

VStackWidget::childFacets VStackWidget::facetsOf(size_t i, const WidgetPtr& child) {
  if (i >= facets_.size()) facets_.resize(i + 1);
  childFacets& f = facets_[i];
  // The address alone is not enough to trust a cached slot: a new widget can be allocated where a
  // destroyed one was. The ownership check catches that, and the casts are then done again.
  if (f.widget != child.get() || !base::SameOwner(f.owner, child)) {
    ++facetLookups_;
    Widget* w = child.get();
    f = {child, w, dynamic_cast<WidthSizer*>(w), dynamic_cast<HeightForWidther*>(w),
         dynamic_cast<ContentHeighter*>(w)};
  }
  return f;
}

int64_t VStackWidget::measureChild(size_t i, const WidgetPtr& child, int64_t width) {
  if (!child) return 0;
  // A copy: a child's answer may measure this stack again and move the slots.
  const childFacets f = facetsOf(i, child);
  // The width-aware answer comes first, then the fixed height, then the height computed for this
  // width. Content height is the last resort and is asked only when MeasureGrow is set.
  if (f.widthSizer) {
    int64_t h = f.widthSizer->HeightAtWidth(width);
    if (h > 0) return h;
  }
  int64_t h = f.widget->Height();
  if (h != 0) return h;
  if (f.heightForWidth) h = f.heightForWidth->HeightForWidth(width);
  if (h == 0 && MeasureGrow)
    if (f.contentHeight) h = f.contentHeight->ContentHeight();
  return h;
}

int64_t VStackWidget::HeightForWidth(int64_t width) {
  int64_t sum = 0;
  for (size_t i = 0; i < Children.size(); ++i) {
    int64_t m = measureChild(i, Children[i], width);
    // With MeasureGrow, a child that measures 0 adds nothing, whereas without it the whole stack
    // reports 0.
    if (m == 0 && !MeasureGrow) return 0;
    sum += m;
  }
  if (Children.size() >= 2) sum += Gap * static_cast<int64_t>(Children.size() - 1);
  return sum + BoxOverheadH();
}

ContentSize VStackWidget::ScrollSize() {
  // Before the first layout there is no width to measure with, so 80 columns stand in.
  int64_t w = rect.W > 0 ? rect.W : 80;
  return {w, HeightForWidth(w)};
}

void VStackWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  auto [w, h] = inner->Size();
  // The buffer is moved out to reuse its memory across frames. If a child's drawing leads back
  // into this stack, that inner call finds an empty member and not the list being walked.
  std::vector<renderSlot> kids = std::move(renderSlots_);
  kids.clear();
  for (const WidgetPtr& c : Children) kids.push_back({c, 0});
  layOut(kids, *inner, w, h);
  // Clearing before the buffer is stored back releases the child references, so removed children
  // are not kept alive until the next frame.
  kids.clear();
  renderSlots_ = std::move(kids);
}

void VStackWidget::layOut(std::vector<renderSlot>& kids, Surface& inner, int64_t w, int64_t h) {
  if (kids.empty() || w < 1 || h < 1) {
    // Children that are not drawn must drop any pointer interaction, since their old rectangles no
    // longer match the screen.
    for (const renderSlot& c : kids) widgets::InvalidatePointerInteraction(c.kid.get());
    return;
  }
  int64_t n = static_cast<int64_t>(kids.size());
  int64_t gaps = n >= 2 ? Gap * (n - 1) : 0;
  int64_t fixed = 0, flex = 0;
  // Slots past the children would keep dropped children's blocks.
  if (facets_.size() > kids.size()) facets_.resize(kids.size());
  for (size_t i = 0; i < kids.size(); ++i) {
    int64_t m = kids[i].height = measureChild(i, kids[i].kid, w);
    if (m < 1)
      ++flex;
    else
      fixed += m;
  }
  int64_t free = h - fixed - gaps, share = 0, extra = 0;
  if (flex > 0 && free >= 1) {
    // The remainder goes one row each to the first flexible children. With 7 free rows and 3 such
    // children, share is 2 and extra is 1, giving 3, 2 and 2.
    share = free / flex;
    extra = free % flex;
  }
  int64_t y = 0;
  // Alignment matters only when no child is flexible, because flexible children take up the slack.
  if (flex == 0) {
    int64_t total = fixed + gaps;
    if (Align == "bottom")
      y = h - total;
    else if (Align == "center")
      y = (h - total) / 2;
  }
  Point o = contentOrigin();
  int64_t k = 0;
  for (size_t i = 0; i < kids.size(); ++i) {
    const WidgetPtr& c = kids[i].kid;
    int64_t ch = kids[i].height;
    if (ch == 0) {
      ch = share + (k < extra ? 1 : 0);
      ++k;
    }
    if (!c || ch < 1 || y >= h) {
      widgets::InvalidatePointerInteraction(c.get());
      continue;
    }
    // The last child that still fits in part is cut to the remaining rows, so its rectangle and
    // surface stay inside the stack.
    if (y + ch > h) ch = h - y;
    auto sub = inner.Sub({0, y, w, ch});
    c->SetRect({o.X, o.Y + y, w, ch});
    c->Render(*sub);
    y += ch + (i + 1 < kids.size() ? Gap : 0);
  }
}

EventResult VStackWidget::HandleEvent(const tui::Event& ev) {
  std::vector<WidgetPtr> kids = Children;
  // A child that holds the pointer capture gets mouse events ahead of its siblings, so a drag
  // stays with it even over another child.
  if (AsMouse(ev)) {
    for (const WidgetPtr& c : kids)
      if (widgets::OwnsPointerCapture(c.get())) return c->HandleEvent(ev);
  }
  for (const WidgetPtr& c : kids)
    if (c)
      if (EventResult r = c->HandleEvent(ev)) return r;
  return EventNotHandled;
}

bool VStackWidget::CancelPointerCapture() {
  bool any = false;
  // The call stands left of the || so that it runs for every child, even after one has returned
  // true.
  for (const WidgetPtr& c : std::vector<WidgetPtr>(Children)) any = widgets::CancelPointerCapture(c.get()) || any;
  return any;
}

bool VStackWidget::InvalidatePointerInteraction() {
  bool any = false;
  for (const WidgetPtr& c : std::vector<WidgetPtr>(Children))
    any = widgets::InvalidatePointerInteraction(c.get()) || any;
  return any;
}

void VStackWidget::SetPointerCaptureInvalidated(std::function<void()> cb) {
  for (const WidgetPtr& c : Children) widgets::SetPointerCaptureInvalidated(c.get(), cb);
}

bool VStackWidget::OwnsPointerCapture() {
  for (const WidgetPtr& c : Children)
    if (widgets::OwnsPointerCapture(c.get())) return true;
  return false;
}

// Horizontal stack.

std::shared_ptr<HStackWidget> NewHStackWidget(std::vector<WidgetPtr> children) {
  return std::make_shared<HStackWidget>(std::move(children));
}

// Follows the vertical stack's scheme along the x axis: children report a width, those without one
// share the free columns, and each gets the full interior height.
void HStackWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  auto [w, h] = inner->Size();
  std::vector<WidgetPtr> kids = Children;
  if (kids.empty() || w < 1 || h < 1) return;
  int64_t n = static_cast<int64_t>(kids.size());
  int64_t gaps = n >= 2 ? Gap * (n - 1) : 0;
  int64_t fixed = 0, flex = 0;
  std::vector<int64_t> m(kids.size());
  for (size_t i = 0; i < kids.size(); ++i) {
    m[i] = kids[i] ? kids[i]->Width() : 0;
    if (m[i] < 1)
      ++flex;
    else
      fixed += m[i];
  }
  int64_t free = w - fixed - gaps, share = 0, extra = 0;
  if (flex > 0 && free >= 1) {
    share = free / flex;
    // With 20 columns, one child of width 5, two flexible ones and a gap of 1, free is 20 - 5 - 2
    // = 13, so the flexible children get 7 and 6.
    extra = free % flex;
  }
  int64_t x = 0;
  if (flex == 0) {
    int64_t total = fixed + gaps;
    if (Align == "right")
      x = w - total;
    else if (Align == "center")
      x = (w - total) / 2;
  }
  Point o = contentOrigin();
  int64_t k = 0;
  for (size_t i = 0; i < kids.size(); ++i) {
    const WidgetPtr& c = kids[i];
    int64_t cw = m[i];
    if (cw == 0) {
      cw = share + (k < extra ? 1 : 0);
      ++k;
    }
    if (!c || cw < 1 || x >= w) continue;
    if (x + cw > w) cw = w - x;
    auto sub = inner->Sub({x, 0, cw, h});
    c->SetRect({o.X + x, o.Y, cw, h});
    c->Render(*sub);
    x += cw + (i + 1 < kids.size() ? Gap : 0);
  }
}

EventResult HStackWidget::HandleEvent(const tui::Event& ev) {
  for (const WidgetPtr& c : std::vector<WidgetPtr>(Children))
    if (c)
      if (EventResult r = c->HandleEvent(ev)) return r;
  return EventNotHandled;
}

// Box.

std::vector<WidgetPtr> BoxWidget::WidgetChildren() {
  if (!Child) return {};
  return {Child};
}

int64_t BoxWidget::Height() {
  // A fixed height already includes border and padding, so only the margins are added. The
  // interior is what remains inside.
  if (FixedHeight > 0) return FixedHeight + Box.MarginTop + Box.MarginBottom;
  if (Child) {
    int64_t h = Child->Height();
    if (h > 0) return h + BoxOverheadH();
  }
  return 0;
}

int64_t BoxWidget::Width() {
  if (FixedWidth > 0) return FixedWidth + Box.MarginLeft + Box.MarginRight;
  if (Child) {
    int64_t w = Child->Width();
    if (w > 0) return w + BoxOverheadW();
  }
  return 0;
}

int64_t BoxWidget::HeightAtWidth(int64_t width) {
  // Returning 0 makes measureChild fall back to Height, which knows the fixed size.
  if (FixedHeight > 0) return 0;
  if (auto* s = dynamic_cast<WidthSizer*>(Child.get())) {
    // The child is measured at the width it will really get, after margins, borders and padding.
    int64_t h = s->HeightAtWidth(width - BoxOverheadW());
    if (h > 0) return h + BoxOverheadH();
  }
  return 0;
}

void BoxWidget::Render(Surface& s) {
  WidgetPtr child = Child;
  bool anyBorder = Box.BorderTop || Box.BorderBottom || Box.BorderLeft || Box.BorderRight;
  // The style is worked out anew on each draw, so the frame follows the focus. The 0 lets
  // RenderBoxModel choose the normal border style.
  Box.Style = (anyBorder && child && hasFocusedChild(child.get())) ? StyleBorderActive : 0;
  auto inner = RenderBox(s);
  if (!Title.empty() && Box.BorderTop) {
    int64_t limit = s.Size().W - Box.MarginRight - 1;
    // The title needs room beyond the corner: without margins, a 5-column box passes (3 < 4) and a
    // 4-column one does not (3 < 3).
    if (Box.MarginLeft + 3 < limit)
      s.DrawText(Box.MarginLeft + 1, Box.MarginTop, " " + Title + " ", limit, Box.Style ? Box.Style : StyleBorder);
  }
  if (!child) return;
  auto [w, h] = inner->Size();
  if (w <= 0 || h <= 0) {
    widgets::InvalidatePointerInteraction(child.get());
    return;
  }
  Point o = contentOrigin();
  child->SetRect({o.X, o.Y, w, h});
  child->Render(*inner);
}

EventResult BoxWidget::HandleEvent(const tui::Event& ev) {
  // The local reference keeps the child alive while its handler runs, even if that handler clears
  // Child.
  WidgetPtr child = Child;
  return child ? child->HandleEvent(ev) : EventNotHandled;
}

// Tabbed container.

std::shared_ptr<TabbedWidget> NewTabbedWidget(std::shared_ptr<TabsWidget> tabs, std::vector<WidgetPtr> children) {
  return std::make_shared<TabbedWidget>(std::move(tabs), std::move(children));
}

TabbedWidget::TabbedWidget(std::shared_ptr<TabsWidget> tabs, std::vector<WidgetPtr> children)
    : Tabs(std::move(tabs)), Children(std::move(children)) {
  if (!Tabs) return;
  if (!Tabs->Config.Items.empty()) Tabs->Config.Items[0].Active = true;
  // The strip is a child of this widget; it must not keep it alive.
  TabbedWidget* self = this;
  std::weak_ptr<int> alive = alive_;
  Tabs->Config.OnTabClick = [self, alive](int64_t index) {
    // The token expires together with this widget, so a strip still held elsewhere does not call
    // into a destroyed object.
    if (!alive.expired()) self->SetActive(index);
  };
}

WidgetPtr TabbedWidget::ActiveChild() const {
  if (active < 0 || active >= static_cast<int64_t>(Children.size())) return nullptr;
  return Children[static_cast<size_t>(active)];
}

std::vector<WidgetPtr> TabbedWidget::WidgetChildren() {
  std::vector<WidgetPtr> out;
  // Only the active page is listed, ahead of the strip. Hidden pages do not appear among the
  // children.
  if (WidgetPtr c = ActiveChild()) out.push_back(c);
  if (Tabs) out.push_back(Tabs);
  return out;
}

void TabbedWidget::SetActive(int64_t index) {
  // An index without a page is ignored, and neither the flags nor OnChange are touched. Selecting
  // the current tab again still calls OnChange.
  if (index < 0 || index >= static_cast<int64_t>(Children.size())) return;
  active = index;
  if (Tabs)
    for (size_t i = 0; i < Tabs->Config.Items.size(); ++i) Tabs->Config.Items[i].Active = static_cast<int64_t>(i) == index;
  auto cb = OnChange;
  if (cb) cb(index);
}

int64_t TabbedWidget::Height() {
  WidgetPtr child = ActiveChild();
  int64_t ch = child ? child->Height() : 0;
  // With Fill set, a page of no fixed height makes the whole container flexible. Otherwise only
  // the strip and box are counted.
  if (Fill && ch == 0) return 0;
  int64_t strip = 1 + (Tabs ? Tabs->BoxOverheadH() : 0);
  return BoxOverheadH() + strip + ch;
}

void TabbedWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  auto [w, h] = inner->Size();
  if (w < 1 || h < 1) return;
  Point o = contentOrigin();
  // The strip is one text row plus the tabs' own box. Height uses the same sum, and the two must
  // stay equal.
  int64_t strip = 1 + (Tabs ? Tabs->BoxOverheadH() : 0);
  if (auto tabs = Tabs) {
    tabs->SetRect({o.X, o.Y, w, strip});
    auto sub = inner->Sub({0, 0, w, strip});
    tabs->Render(*sub);
  }
  int64_t ch = h - strip;
  WidgetPtr child = ActiveChild();
  if (ch <= 0 || !child) return;
  child->SetRect({o.X, o.Y + strip, w, ch});
  auto sub = inner->Sub({0, strip, w, ch});
  child->Render(*sub);
}

EventResult TabbedWidget::HandleEvent(const tui::Event& ev) {
  if (auto tabs = Tabs) {
    if (tabs->HandleEvent(ev) == EventHandled) return EventHandled;
  }
  // The page is looked up after the strip has seen the event, so any tab change made there already
  // applies.
  WidgetPtr child = ActiveChild();
  return child ? child->HandleEvent(ev) : EventNotHandled;
}

}  // namespace zuv::widgets

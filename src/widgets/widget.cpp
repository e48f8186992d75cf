/*
 * Lets callers use optional widget abilities without knowing the concrete type: each helper probes
 * with dynamic_cast and gives a neutral answer, such as false or an empty string, when the
 * interface is missing or the widget is null. The recursive walks go through ChildrenOf and count
 * depth from 0, so a chain nested too deep or looping back on itself ends instead of overflowing
 * the stack.
 */
#include "widgets/widget.h"

namespace zuv::widgets {
namespace {

// Trees may come from plugin declarations: walks stop this deep.
constexpr int kMaxDepth = 256;

bool hasFocusedChildAt(Widget* w, int depth) {
  if (!w || depth > kMaxDepth) return false;
  if (auto* f = dynamic_cast<FocusableWidget*>(w); f && f->IsFocused()) return true;
  for (const WidgetPtr& child : ChildrenOf(w))
    if (hasFocusedChildAt(child.get(), depth + 1)) return true;
  return false;
}

std::string PointerShapeAtDepth(Widget* w, int64_t x, int64_t y, int depth) {
  if (!w || depth > kMaxDepth) return "";
  // A widget with a shape of its own answers for its whole area; its children are not asked.
  if (auto* p = dynamic_cast<PointerShaper*>(w)) return p->PointerShapeAt(x, y);
  if (!dynamic_cast<ContainerWidget*>(w)) return "";
  std::vector<WidgetPtr> kids = ChildrenOf(w);
  for (const WidgetPtr& child : kids)
    if (OwnsPointerCapture(child.get())) return PointerShapeAtDepth(child.get(), x, y, depth + 1);
  // Later children are asked first, and an empty answer passes the question to the one before.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    if (!*it || !(*it)->GetRect().Contains(x, y)) continue;
    std::string shape = PointerShapeAtDepth(it->get(), x, y, depth + 1);
    if (!shape.empty()) return shape;
  }
  return "";
}

void SetControlModifiersAt(Widget* w, const std::shared_ptr<const uint16_t>& mask, int depth) {
  if (!w || depth > kMaxDepth) return;
  if (auto* h = dynamic_cast<ControlModifiersHolder*>(w)) h->SetControlModifiers(mask);
  for (const WidgetPtr& child : ChildrenOf(w)) SetControlModifiersAt(child.get(), mask, depth + 1);
}

}  // namespace

std::vector<WidgetPtr> ChildrenOf(Widget* w) {
  if (auto* c = dynamic_cast<ContainerWidget*>(w)) return c->WidgetChildren();
  return {};
}

bool CancelPointerCapture(Widget* w) {
  if (auto* c = dynamic_cast<PointerCaptureCanceler*>(w)) return c->CancelPointerCapture();
  return false;
}

bool OwnsPointerCapture(Widget* w) {
  if (auto* o = dynamic_cast<PointerCaptureOwner*>(w)) return o->OwnsPointerCapture();
  return false;
}

void SetPointerCaptureInvalidated(Widget* w, std::function<void()> cb) {
  if (auto* s = dynamic_cast<PointerCaptureInvalidationSetter*>(w)) s->SetPointerCaptureInvalidated(std::move(cb));
}

bool InvalidatePointerInteraction(Widget* w) {
  if (auto* i = dynamic_cast<PointerInteractionInvalidator*>(w)) return i->InvalidatePointerInteraction();
  // Without a handler of its own, a widget just has its capture cancelled.
  return CancelPointerCapture(w);
}

bool hasFocusedChild(Widget* w) { return hasFocusedChildAt(w, 0); }

std::string PointerShapeAt(Widget* w, int64_t x, int64_t y) { return PointerShapeAtDepth(w, x, y, 0); }

void SetControlModifiers(Widget* w, const std::shared_ptr<const uint16_t>& mask) {
  SetControlModifiersAt(w, mask, 0);
}

}  // namespace zuv::widgets

// The pointer shape over the editor area.
#include "ui/group/editor_group.h"

namespace zuv::ui {

std::string EditorGroupWidget::PointerShapeAt(int64_t x, int64_t y) {
  auto strip = TabBar;
  if (strip && (strip->PointerGestureActive() || !contentOwnsPointerCapture())) {
    if (std::string s = strip->PointerShapeAt(x, y); !s.empty()) return s;
  }
  auto* t = activeTab();
  if (!t) return "";
  if (t->Content) return widgets::PointerShapeAt(t->Content.get(), x, y);
  if (t->Diff) return widgets::PointerShapeAt(t->Diff.get(), x, y);
  return Editor ? Editor->PointerShapeAt(x, y) : "";
}

}  // namespace zuv::ui

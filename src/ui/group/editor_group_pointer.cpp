// The pointer shape over the editor area.
#include "ui/group/editor_group.h"
#include "ui/panels/autocomplete.h"
#include "ui/panels/hover.h"

namespace zuv::ui {

// Asks popups first, then the strip, then the active tab's view. A strip gesture skips the popups;
// a pointer captured by the content skips both.
std::string EditorGroupWidget::PointerShapeAt(int64_t x, int64_t y) {
  auto strip = TabBar;
  if (!(strip && strip->PointerGestureActive()) && !contentOwnsPointerCapture()) {
    if ((Hover && Hover->HasContent() && Hover->GetRect().Contains(x, y)) ||
        (Autocomplete && !Autocomplete->Items.empty() && Autocomplete->GetRect().Contains(x, y)))
      return "default";
  }
  if (strip && (strip->PointerGestureActive() || !contentOwnsPointerCapture())) {
    // An empty answer means the strip has no opinion, so the search goes on to the tab's view.
    if (std::string s = strip->PointerShapeAt(x, y); !s.empty()) return s;
  }
  auto* t = activeTab();
  if (!t) return "";
  if (t->Content) return widgets::PointerShapeAt(t->Content.get(), x, y);
  if (t->Diff) return widgets::PointerShapeAt(t->Diff.get(), x, y);
  return Editor ? Editor->PointerShapeAt(x, y) : "";
}

}  // namespace zuv::ui

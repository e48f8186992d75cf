// Small widgets for the toolkit's tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "widgets/base_widget.h"

namespace zuv::widgets::testing {

// A leaf with a fixed size, an optional shape, capture and focus state, and an event log.
class Leaf : public BaseWidget,
             public FocusableWidget,
             public PointerCaptureOwner,
             public PointerCaptureCanceler,
             public ControlModifiersHolder {
 public:
  int64_t height = 0;
  int64_t width = 0;
  bool owns = false;
  bool focused = false;
  std::shared_ptr<const uint16_t> mods{};
  std::function<EventResult(const tui::Event&)> onEvent{};
  int renders = 0;

  EventResult HandleEvent(const tui::Event& ev) override {
    auto cb = onEvent;
    return cb ? cb(ev) : EventNotHandled;
  }
  int64_t Height() override { return height; }
  int64_t Width() override { return width; }
  void Render(Surface& s) override {
    ++renders;
    RenderBox(s);
  }
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused; }
  void SetFocused(bool f) override { focused = f; }
  bool OwnsPointerCapture() override { return owns; }
  bool CancelPointerCapture() override {
    bool was = owns;
    owns = false;
    return was;
  }
  void SetControlModifiers(std::shared_ptr<const uint16_t> m) override { mods = std::move(m); }
};

// A leaf with its own pointer shape.
class ShapedLeaf : public Leaf, public PointerShaper {
 public:
  std::string shape{};
  std::string PointerShapeAt(int64_t x, int64_t y) override { return rect.Contains(x, y) ? shape : ""; }
};

// A bare container: children, no layout.
class Group : public BaseWidget, public ContainerWidget {
 public:
  std::vector<WidgetPtr> children{};
  std::vector<WidgetPtr> WidgetChildren() override { return children; }
  EventResult HandleEvent(const tui::Event& ev) override {
    std::vector<WidgetPtr> kids = children;  // a handler may remove its own child
    for (const WidgetPtr& c : kids)
      if (EventResult r = c->HandleEvent(ev)) return r;
    return EventNotHandled;
  }
  int64_t Height() override { return 0; }
  int64_t Width() override { return 0; }
  void Render(Surface&) override {}
};

inline tui::Event Mouse(int x, int y, uint16_t buttons, uint16_t mod = 0) {
  return tui::MouseEvent{x, y, buttons, mod};
}
inline tui::Event Key(int key, std::string text = "", uint16_t mod = 0) {
  return tui::KeyEvent{key, std::move(text), mod};
}
inline tui::Event Char(std::string text, uint16_t mod = 0) { return tui::KeyEvent{tui::KeyRune, std::move(text), mod}; }

// A row of a surface as text, or one cell's style.
inline std::string Row(const VirtualSurface& s, int64_t y) { return s.RowText(y); }
inline term::Cell CellOf(const VirtualSurface& s, int64_t x, int64_t y) {
  const term::Cell* c = s.CellAt(x, y);
  return c ? *c : term::Cell{};
}

// The cell column where text starts in a row read one code point per cell; -1 when absent.
inline int CellColumnOf(const std::string& row, const std::string& text) {
  const auto at = row.find(text);
  if (at == std::string::npos) return -1;
  int cells = 0;
  for (size_t i = 0; i < at; i++) cells += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
  return cells;
}

// An off-screen surface that records image placements and releases.
class PlacerScreen : public VirtualSurface, public ImagePlacer {
 public:
  struct Placed {
    int64_t x, y, w, h;
    uint64_t id;
  };
  std::vector<Placed> placed;
  std::vector<uint64_t> released;
  PlacerScreen(int64_t w, int64_t h) : VirtualSurface(w, h) {}
  std::function<void(uint64_t)> ImageReleaser() override {
    return [this](uint64_t id) { released.push_back(id); };
  }
  void PlaceImage(int64_t x, int64_t y, int64_t w, int64_t h, std::shared_ptr<const image::Source> src) override {
    placed.push_back({x, y, w, h, src->ID});
  }
  std::unique_ptr<Surface> Sub(Rect r) override { return std::make_unique<PlacingSubSurface>(this, this, r); }
};

}  // namespace zuv::widgets::testing

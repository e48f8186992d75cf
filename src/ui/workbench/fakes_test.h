// Small widgets for the workbench tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/surface/surface.h"
#include "ui/workbench/capabilities.h"
#include "widgets/testutil_test.h"

namespace zuv::ui::testing {

using widgets::testing::Char;
using widgets::testing::Key;
using widgets::testing::Mouse;

// A leaf that logs every event it sees and answers with `result`.
class Recorder : public widgets::testing::Leaf, public widgets::CursorPositioner {
 public:
  std::vector<tui::Event> seen;
  widgets::EventResult result = widgets::EventNotHandled;
  widgets::CursorPos cursor{};
  Recorder() {
    onEvent = [this](const tui::Event& ev) {
      seen.push_back(ev);
      return result;
    };
  }
  widgets::CursorPos CursorPosition() override { return cursor; }
  size_t keys() const {
    size_t n = 0;
    for (const auto& e : seen) n += std::holds_alternative<tui::KeyEvent>(e);
    return n;
  }
};

// A focused terminal: wants raw keys and can be armed for the next key.
class FakeTerminal : public Recorder, public RawKeyConsumer, public TerminalKeyTarget {
 public:
  bool raw = true;
  bool armed = false;
  bool running = true;
  std::vector<tui::KeyEvent> sent;
  FakeTerminal() { result = widgets::EventHandled; }
  bool WantsRawKeys() override { return raw; }
  void SendKey(const tui::KeyEvent& ev) override { sent.push_back(ev); }
  bool SendNextKey() override { return armed; }
  void SetSendNextKey(bool a) override { armed = a; }
  bool TerminalFocused() override { return focused; }
  bool TerminalRunning() override { return running; }
};

// Lays w out at r and draws it into its part of the grid.
inline void RenderAt(widgets::Widget& w, CellGrid& g, widgets::Rect r) {
  w.SetRect(r);
  RenderSurface root(&g, {0, 0, static_cast<int64_t>(g[0].size()), static_cast<int64_t>(g.size())});
  auto sub = root.Sub(r);
  w.Render(*sub);
}

}  // namespace zuv::ui::testing

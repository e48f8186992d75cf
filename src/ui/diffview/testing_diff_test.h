// Fixtures for the diff view tests: numbered files and diffs between them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/buffer/line.h"
#include "core/diff/unified.h"
#include "ui/diffview/diff_editor.h"
#include "widgets/surface.h"

namespace zuv::ui::testing {

// "line 1" … "line n".
inline std::shared_ptr<buffer::LineList> Numbered(int n) {
  auto l = std::make_shared<buffer::LineList>();
  for (int i = 1; i <= n; ++i) l->push_back("line " + std::to_string(i));
  return l;
}

struct Sides {
  std::shared_ptr<buffer::LineList> oldLines, newLines;
  diff::FileDiff fd;
};

inline Sides Diff(std::shared_ptr<buffer::LineList> a, std::shared_ptr<buffer::LineList> b) {
  Sides s{std::move(a), std::move(b), {}};
  s.fd = diff::Parse(diff::Generate(*s.oldLines, *s.newLines, "f.txt"));
  return s;
}

// 40 lines with lines 10, 20 and 35 changed: hunks 7–13, 17–23 and 32–38, gaps of 6
// before, 3 and 8 between and 2 after.
inline Sides ThreeHunks(int n = 40) {
  auto a = Numbered(n), b = Numbered(n);
  for (int k : {10, 20, 35}) b->set(static_cast<size_t>(k - 1), buffer::Line("line " + std::to_string(k) + " changed"));
  return Diff(a, b);
}

// A view drawn on an off-screen grid of w × h cells at the origin.
struct View {
  View(std::shared_ptr<DiffEditorWidget> v, int64_t w = 81, int64_t h = 20) : v(std::move(v)), s(w, h) {}
  void Draw() { v->Render(s); }
  std::u32string Row(int64_t y, int64_t from = 0, int64_t to = -1) const {
    std::u32string out;
    if (to < 0) to = s.Size().W;
    for (int64_t x = from; x < to; ++x) out += s.CellAt(x, y)->Ch;
    return out;
  }
  // The text of a pane row, after its gutter.
  std::string PaneRow(EditorPaneWidget& p, int64_t y) const {
    const widgets::Rect r = p.GetRect();
    const int64_t from = r.X + p.GutterWidth();
    std::u32string t = Row(y, from, from + p.Viewport->Width);
    while (!t.empty() && t.back() == U' ') t.pop_back();
    return widgets::EncodeRunes(t);
  }
  widgets::EventResult Mouse(int x, int y, uint16_t buttons) {
    tui::MouseEvent ev;
    ev.x = x;
    ev.y = y;
    ev.buttons = buttons;
    return v->HandleEvent(tui::Event{ev});
  }
  widgets::EventResult Key(int key, uint16_t mod = tui::ModNone) {
    tui::KeyEvent ev;
    ev.key = key;
    ev.mod = mod;
    return v->HandleEvent(tui::Event{ev});
  }
  std::shared_ptr<DiffEditorWidget> v;
  widgets::VirtualSurface s;
};

}  // namespace zuv::ui::testing

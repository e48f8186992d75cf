// Live views over a document's own pane for the live-diff tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/diffview/diff_editor.h"
#include "ui/pane/testing_pane.h"
#include "widgets/surface.h"

namespace zuv::ui::testing {

inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  // The break goes before each line but the first, so there is no trailing newline to become an
  // extra empty line in the document.
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

inline std::vector<std::string> numbered(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("line " + std::to_string(i));
  return out;
}

// A live view of doc against base, bound to the document's pane and drawn once.
struct Live {
  // The diff is computed from the pane's own buffer, so pane must be filled first. The closing
  // Draw goes through Render, which syncs the bound view, so a test can read the overlay straight
  // after construction.
  Live(const std::vector<std::string>& base, const std::vector<std::string>& doc, int cursorLine = 0,
       DiffMode mode = DiffMode::Unified)
      : pane(joined(doc)), s(100, 30) {
    auto b = std::make_shared<buffer::LineList>();
    for (const auto& l : base) b->push_back(l);
    baseLines = b;
    pane.At(cursorLine, 0);
    v = NewEditableDiffWidget("f.txt", b, diff::FullDiffLines(*b, pane->Buf->Lines()));
    v->SetMode(mode);
    v->bind(pane.pane);
    Draw();
  }
  void Draw() { v->Render(s); }
  void Sync() { v->syncLive(); }
  buffer::Buffer& Buf() { return *pane->Buf; }
  const DiffOverlay& Overlay() { return *v->live->DiffOverlay; }
  widgets::EventResult Key(int key, const std::string& text = "", uint16_t mod = tui::ModNone) {
    tui::KeyEvent k;
    k.key = key;
    k.text = text;
    k.mod = mod;
    return v->HandleEvent(tui::Event{k});
  }
  // Gaps is keyed by document line, 0-based; the mapped value, which identifies the gap itself, is
  // left out.
  std::vector<int64_t> GapLines() {
    std::vector<int64_t> out;
    for (const auto& [line, g] : Overlay().Gaps) out.push_back(line);
    return out;
  }

  // Declared before v, so it is destroyed after the view that is bound to it.
  testing::EditPane pane;
  DiffEditorWidget::LinesPtr baseLines;
  std::shared_ptr<DiffEditorWidget> v;
  widgets::VirtualSurface s;
};


// 40 lines, line 10 changed: rows 7–13 stay, gaps hide lines 1–6 and 14–40.
inline std::vector<std::string> changedAt10() {
  auto d = numbered(40);
  d[9] = "line 10 changed";
  return d;
}

}  // namespace zuv::ui::testing

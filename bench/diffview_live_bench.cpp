// The live diff: one keystroke in a 20,000-line document with 200 changed blocks, shown
// as a live diff, and the view following it (rows shifted, snapshot spliced, overlay
// shifted by the pane) without computing the diff again.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/diff/diff.h"
#include "ui/diffview/diff_editor.h"
#include "widgets/surface.h"

namespace {

using namespace zuv;

constexpr int kLines = 20000;

struct Live {
  std::shared_ptr<buffer::LineList> base = std::make_shared<buffer::LineList>();
  std::shared_ptr<ui::EditorPaneWidget> pane;
  std::shared_ptr<ui::DiffEditorWidget> view;
  widgets::VirtualSurface s{200, 60};

  explicit Live(ui::DiffMode mode) {
    std::string doc;
    for (int i = 0; i < kLines; ++i) {
      std::string line = "    value_" + std::to_string(i) + " = compute(alpha, beta, gamma) // a comment";
      base->push_back(line);
      doc += (i % 100 == 50 ? line + " changed" : line) + "\n";
    }
    auto buf = std::make_shared<buffer::Buffer>();
    buf->SetText(doc);
    pane = ui::NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
    pane->Undo = std::make_shared<undo::UndoStack>();
    pane->Selection = std::make_shared<selection::Selection>();
    view = ui::NewEditableDiffWidget("bench.txt", base, diff::FullDiffLines(*base, buf->Lines()));
    view->SetMode(mode);
    view->bind(pane);
    pane->Cursor->Line = 10049;  // a line beside the middle change
    view->Render(s);
  }
  void Key(int key, const char* text) {
    tui::KeyEvent k;
    k.key = key;
    k.text = text;
    view->HandleEvent(tui::Event{k});
    view->syncLive();
  }
};

// Typing one character: the line is marked, nothing moves.
void LiveKeystrokeType(benchmark::State& state) {
  Live l(static_cast<ui::DiffMode>(state.range(0)));
  for (auto _ : state) l.Key(tui::KeyRune, "x");
}
BENCHMARK(LiveKeystrokeType)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Enter then Backspace: every row below moves down and back.
void LiveKeystrokeNewline(benchmark::State& state) {
  Live l(static_cast<ui::DiffMode>(state.range(0)));
  for (auto _ : state) {
    l.Key(tui::KeyEnter, "");
    l.Key(tui::KeyBackspace2, "");
  }
}
BENCHMARK(LiveKeystrokeNewline)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

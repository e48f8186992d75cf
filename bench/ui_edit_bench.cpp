// Editing keys with three cursors near the end of a 100,000-line document, each key
// followed by the change notice and the layout work of a frame (the rows of a 60-row
// view). Every iteration makes a pair of keys that leaves the document as it was.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/buffer/buffer.h"
#include "tui/event.h"
#include "ui/pane/editor_pane.h"

namespace {

constexpr int kLines = 100000;

std::shared_ptr<zuv::ui::EditorPaneWidget> MakePane() {
  std::string t;
  for (int i = 0; i < kLines; ++i) t += "    result_" + std::to_string(i) + " = compute(alpha, beta);\n";
  auto buf = std::make_shared<zuv::buffer::Buffer>();
  buf->SetText(t);
  auto vp = std::make_shared<zuv::view::Viewport>();
  vp->Width = 120;
  vp->Height = 60;
  auto p = zuv::ui::NewEditorPaneWidget(buf, std::make_shared<zuv::cursor::Cursor>(), vp);
  p->Undo = std::make_shared<zuv::undo::UndoStack>();
  p->Selection = std::make_shared<zuv::selection::Selection>();
  p->Folds = std::make_shared<zuv::fold::State>();
  p->SetRect({0, 0, 125, 60});
  *p->Cursor = {kLines - 30, 10};
  p->ensureMulti();
  p->Multi->Add(kLines - 20, 10);
  p->Multi->Add(kLines - 10, 10);
  return p;
}

void Key(zuv::ui::EditorPaneWidget& p, int key, const char* text = "") {
  zuv::tui::KeyEvent ev;
  ev.key = key;
  ev.text = text;
  p.HandleEvent(zuv::tui::Event{ev});
  p.FlushOnChange();
  // The frame's layout: the rows the view shows.
  auto& layout = p.rowLayout(p.Viewport->Width);
  benchmark::DoNotOptimize(layout.appendRows({}, p.Viewport->TopLine, p.topOffset(), p.Viewport->Height));
}

void BM_TypeAndBackspaceThreeCursors(benchmark::State& state) {
  auto p = MakePane();
  for (auto _ : state) {
    Key(*p, zuv::tui::KeyRune, "x");
    Key(*p, zuv::tui::KeyBackspace2);
  }
}
BENCHMARK(BM_TypeAndBackspaceThreeCursors);

void BM_EnterAndBackspaceThreeCursors(benchmark::State& state) {
  auto p = MakePane();
  // Backspace then joins the lines again.
  p->AutoIndent = false;
  for (auto _ : state) {
    Key(*p, zuv::tui::KeyEnter);
    Key(*p, zuv::tui::KeyBackspace2);
  }
}
BENCHMARK(BM_EnterAndBackspaceThreeCursors);

}  // namespace

// Editing keys with three cursors near the end of a 100,000-line document, each key
// followed by the change notice and a drawn frame of the 125 × 60 pane. Every iteration makes a pair of keys that leaves the document as it was.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/buffer/buffer.h"
#include "tui/event.h"
#include "ui/pane/editor_pane.h"
#include "ui/surface/surface.h"

namespace {

constexpr int kLines = 100000;

std::shared_ptr<zuv::ui::EditorPaneWidget> PaneOf(int64_t lines) {
  std::string t;
  for (int64_t i = 0; i < lines; ++i) t += "    result_" + std::to_string(i) + " = compute(alpha, beta);\n";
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
  return p;
}

std::shared_ptr<zuv::ui::EditorPaneWidget> MakePane() {
  auto p = PaneOf(kLines);
  *p->Cursor = {kLines - 30, 10};
  p->ensureMulti();
  p->Multi->Add(kLines - 20, 10);
  p->Multi->Add(kLines - 10, 10);
  return p;
}

struct Frame {
  zuv::ui::CellGrid grid = zuv::ui::NewCellGrid(125, 60);
  zuv::ui::RenderSurface surface{&grid, {0, 0, 125, 60}};
};

void Key(zuv::ui::EditorPaneWidget& p, Frame& f, int key, const char* text = "") {
  zuv::tui::KeyEvent ev;
  ev.key = key;
  ev.text = text;
  p.HandleEvent(zuv::tui::Event{ev});
  p.FlushOnChange();
  p.Render(f.surface);
  benchmark::DoNotOptimize(f.grid[0][0]);
}

void BM_TypeAndBackspaceThreeCursors(benchmark::State& state) {
  auto p = MakePane();
  Frame f;
  p->Render(f.surface);  // the layout is built once, as on the first frame
  for (auto _ : state) {
    Key(*p, f, zuv::tui::KeyRune, "x");
    Key(*p, f, zuv::tui::KeyBackspace2);
  }
}
BENCHMARK(BM_TypeAndBackspaceThreeCursors);

void BM_EnterAndBackspaceThreeCursors(benchmark::State& state) {
  auto p = MakePane();
  // Backspace then joins the lines again.
  p->AutoIndent = false;
  Frame f;
  p->Render(f.surface);
  for (auto _ : state) {
    Key(*p, f, zuv::tui::KeyEnter);
    Key(*p, f, zuv::tui::KeyBackspace2);
  }
}
BENCHMARK(BM_EnterAndBackspaceThreeCursors);

// "Select all occurrences" of a word found on every line: one cursor per line.
void BM_SelectAllOccurrences(benchmark::State& state) {
  auto p = PaneOf(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    p->Multi.reset();
    *p->Cursor = {0, 29};
    p->Selection->Start(0, 22);
    state.ResumeTiming();
    p->SelectAllOccurrences();
    benchmark::DoNotOptimize(p->Multi->Cursors.size());
  }
}
// The bracket under the cursor has its partner at the far end of the document, or none:
// the scan is not limited in distance.
void BM_MatchBracket(benchmark::State& state) {
  std::string t = "{ // open\n";
  if (state.range(0) == 0) {
    for (int i = 0; i < kLines; ++i) t += "    result_" + std::to_string(i) + " = compute(alpha, beta); // \u00e9\n";
  } else {
    for (int i = 0; i < kLines; ++i) t += "\"k" + std::to_string(i) + "\": [1, 2], ";
    t += "}";
  }
  auto buf = std::make_shared<zuv::buffer::Buffer>();
  buf->SetText(t);
  auto p = zuv::ui::NewEditorPaneWidget(buf, std::make_shared<zuv::cursor::Cursor>(), std::make_shared<zuv::view::Viewport>());
  for (auto _ : state) benchmark::DoNotOptimize(p->scanMatchingBracket());
}
BENCHMARK(BM_MatchBracket)->ArgName("oneLine")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SelectAllOccurrences)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

// The editor pane's drawing: one frame of a 200 × 60 pane over a 100,000-line file with
// syntax spans (wrap on and off), a keystroke at the end of that file through to the
// next frame, and the bracket colours of a 10,000-line file.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/buffer/buffer.h"
#include "core/undo/commands.h"
#include "ui/pane/brackets.h"
#include "ui/pane/editor_pane.h"
#include "ui/surface/surface.h"

namespace {

using namespace zuv;

constexpr int kLines = 100000;
constexpr int64_t kW = 200;
constexpr int64_t kH = 60;

std::string Text(int lines) {
  std::string t;
  for (int i = 0; i < lines; ++i) {
    t += "    result_" + std::to_string(i) + " = compute(alpha, [beta], {gamma}) // note";
    if (i % 4 == 0) t += " + another_function_call(with, several, arguments, " + std::to_string(i) + ")";
    t += '\n';
  }
  return t;
}

// Spans shaped like a tokenizer's: one per word, as a highlighter hands them over.
class WordSpans : public ui::PaneHighlighter {
 public:
  void SyncBuffer(const buffer::Buffer&) override {}
  std::vector<ui::SyntaxSpan> HighlightLineAt(const buffer::LineList& lines, int64_t line) override {
    std::vector<ui::SyntaxSpan> out;
    std::string_view t = lines[static_cast<size_t>(line)].view();
    int64_t start = -1;
    for (int64_t i = 0; i <= static_cast<int64_t>(t.size()); ++i) {
      const bool word = i < static_cast<int64_t>(t.size()) && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_');
      if (word && start < 0) start = i;
      if (!word && start >= 0) {
        out.push_back({start, i, 24 + (start % 7)});
        start = -1;
      }
    }
    return out;
  }
};

std::shared_ptr<ui::EditorPaneWidget> Pane(bool wrap) {
  auto buf = std::make_shared<buffer::Buffer>();
  buf->SetText(Text(kLines));
  auto p = ui::NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
  p->Selection = std::make_shared<selection::Selection>();
  p->Undo = std::make_shared<undo::UndoStack>();
  p->Folds = std::make_shared<fold::State>();
  p->Highlighter = std::make_shared<WordSpans>();
  p->LineNumbers = true;
  p->IndentGuides = true;
  p->WordWrap = wrap;
  p->WrapWords = wrap;
  p->Viewport->TopLine = kLines / 2;
  *p->Cursor = {kLines / 2 + 3, 10};
  return p;
}

void BM_Frame(benchmark::State& state) {
  auto p = Pane(state.range(0) != 0);
  ui::CellGrid grid = ui::NewCellGrid(kW, kH);
  ui::RenderSurface s(&grid, {0, 0, kW, kH});
  p->Render(s);  // the layout is built once, as on the first frame
  for (auto _ : state) {
    p->Render(s);
    benchmark::DoNotOptimize(grid[0][0]);
  }
}
BENCHMARK(BM_Frame)->ArgName("wrap")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeToFrame(benchmark::State& state) {
  auto p = Pane(state.range(0) != 0);
  const int last = kLines - 1;
  *p->Cursor = {last, 0};
  p->scrollViewport();
  ui::CellGrid grid = ui::NewCellGrid(kW, kH);
  ui::RenderSurface s(&grid, {0, 0, kW, kH});
  p->Render(s);
  for (auto _ : state) {
    p->exec(std::make_unique<undo::InsertRuneCommand>(p->Cursor->Line, p->Cursor->Col, U'x'));
    ++p->Cursor->Col;
    p->FlushOnChange();
    p->Render(s);
    benchmark::DoNotOptimize(grid[0][0]);
  }
}
BENCHMARK(BM_KeystrokeToFrame)->ArgName("wrap")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BracketColors(benchmark::State& state) {
  buffer::Buffer b;
  b.SetText(Text(10000));
  const std::vector<term::Style> styles{78, 79, 80, 81, 82, 83};
  for (auto _ : state) benchmark::DoNotOptimize(ui::computeBracketColorsOf(b.Lines(), styles));
}
BENCHMARK(BM_BracketColors)->Unit(benchmark::kMicrosecond);

}  // namespace

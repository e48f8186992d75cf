// A whole-file format's shape: 10,000 server edits spread over a 50,000-line document,
// applied to an editor pane as one undo step (the edits come in document order, as
// servers send them; the pane sorts them from the end backwards).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/lspfeatures/edits.h"
#include "app/lspsync/language_services.h"
#include "core/buffer/buffer.h"
#include "core/undo/undo_stack.h"
#include "ui/pane/editor_pane.h"

namespace {

using namespace zuv;

constexpr int kLines = 50000, kEdits = 10000;

std::string document() {
  std::string text;
  for (int i = 0; i < kLines; ++i) text += "  int  value_" + std::to_string(i) + " = compute( " + std::to_string(i) + " );\n";
  return text;
}

// Every fifth line: the doubled space after "int" goes and the call's inner spaces.
std::vector<lsp::TextEdit> formatEdits() {
  std::vector<lsp::TextEdit> edits;
  for (int i = 0; edits.size() < kEdits; i += 5) {
    edits.push_back({{{i, 5}, {i, 6}}, ""});
    edits.push_back({{{i, 0}, {i, 2}}, "    "});
  }
  return edits;
}

void BM_FormatEdits(benchmark::State& state) {
  const std::string text = document();
  const std::vector<lsp::TextEdit> edits = formatEdits();
  for (auto _ : state) {
    state.PauseTiming();
    auto buf = std::make_shared<buffer::Buffer>();
    buf->SetText(text);
    auto pane = ui::NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
    pane->Undo = std::make_shared<undo::UndoStack>();
    state.ResumeTiming();
    app::applyRuneTextEdits(*pane, app::runeTextEdits(buf->Lines().Strings(), edits));
    benchmark::DoNotOptimize(buf->LineCount());
  }
  state.counters["edits/s"] = benchmark::Counter(static_cast<double>(kEdits), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FormatEdits)->Unit(benchmark::kMillisecond);

}  // namespace

// Language-server latency against a live clangd: a C project whose header declares
// 2,000 functions, opened and waited for until its first diagnostics.
//   Completion/Anchor   the bare client round trip at the "compute_" prefix.
//   Completion/Popup    RequestCompletions to the popup holding its items: the request,
//                       conversion, filter and delivery through a loop draining the
//                       task's posts (no typing pause).
//   Completion/Refresh  RefreshAutocomplete narrowing the kept items, one key a run.
//   Hover/Anchor        the bare hover round trip on a call.
//   Hover/Popup         RequestHover (through the cursor command) to the popup built
//                       with its Markdown.
// Skipped with a message when clangd is missing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/lspfeatures/features.h"
#include "app/shell/build.h"
#include "base/context.h"
#include "base/process.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "lsp/uri.h"
#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "ui/group/editor_group.h"
#include "ui/panels/autocomplete.h"
#include "ui/pane/editor_pane.h"
#include "ui/workbench/root.h"

namespace {

using namespace zuv;
using namespace std::chrono_literals;

constexpr int kDeclarations = 2000;
// main.c: the completion sits after "compute_" on line 3, the hover on the name.
constexpr int64_t kLine = 3, kCompletionCol = 18, kHoverCol = 12, kIdentEnd = 24;

// The UI loop of the benchmark: everything the tasks and the language services hand
// to the loop lands here and runs on the benchmark's thread when drained.
class DrainLoop {
 public:
  base::Error Post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_one();
    return {};
  }
  // Runs what arrives until done() holds; false at the deadline.
  bool RunUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mu_);
        if (!cv_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return false;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

std::string Header() {
  std::string h = "#pragma once\n";
  for (int i = 0; i < kDeclarations; i++) h += "int compute_item_" + std::to_string(i) + "(int n);\n";
  return h;
}

const char* const kMain =
    "#include \"lib.h\"\n"
    "\n"
    "int main(void) {\n"
    "  int r = compute_item_1(1);\n"
    "  undeclared_call();\n"
    "  return r;\n"
    "}\n";

struct Project {
  base::TempDir dir{"zuv-lsp-bench"};
  base::TempDir configDir{"zuv-lsp-bench-config"};
  std::string mainPath;
  term::HeadlessScreen hs = term::NewHeadlessScreen(120, 40);
  render::Renderer renderer;
  std::unique_ptr<app::App> app;
  std::shared_ptr<lsp::Manager> manager;
  std::shared_ptr<app::LanguageFeatures> features;
  DrainLoop loop;
  std::string error;

  Project() {
    config::SetConfigDirOverride(configDir.path());
    dir.WriteFile("lib.h", Header());
    mainPath = dir.WriteFile("main.c", kMain);
    config::AppConfig cfg;
    // Every match kept: the popup's narrowing runs over all 2,000 names.
    cfg.Settings.LSP.Servers["clangd"] = {{"clangd", "--limit-results=0"}, {{".c", "c"}, {".h", "c"}}};
    auto built = app::BuildApp(cfg, term::SingleBorderSet, {});
    app = std::move(built.app);
    app->statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
    app->Init(hs.screen.get(), &renderer, nullptr, nullptr);
    app->Root->SetSize(120, 40);
    app->tasks.post = [this](std::function<void()> fn) { return loop.Post(std::move(fn)); };
    if (auto err = app->EditorGroup->OpenFile(mainPath)) {
      error = err.message();
      return;
    }
    manager = std::make_shared<lsp::Manager>(std::make_shared<const config::LSPSettings>(cfg.Settings.LSP));
    app::LanguageFeatures::Options opts;
    opts.Post = [this](std::any record) {
      return loop.Post([this, record = std::move(record)]() mutable {
        if (const auto* h = app->Payloads.Find(record.type())) (*h)(record);
      });
    };
    features = app::ConnectLanguageServices(*app, manager, std::move(opts));
    auto* pane = app->EditorGroup->Editor.get();
    if (!loop.RunUntil([&] { return !pane->Diagnostics.empty(); }, 60s)) error = "no diagnostics from clangd in 60 s";
  }
  ~Project() {
    if (features) features->Shutdown();
    if (manager) manager->Shutdown();
    if (app) app->CloseTasks();
    config::SetConfigDirOverride("");
  }

  std::shared_ptr<lsp::Client> client() { return manager->ReadyClient("clangd"); }
  void cursorAt(int64_t col) { app->EditorGroup->GoToLineCol(kLine + 1, col + 1); }
  ui::editorTab* tab() { return app->EditorGroup->activeTab(); }
};

Project* project() {
  static Project* p = [] {
    auto* made = new Project;
    std::atexit([] { delete project(); });
    return made;
  }();
  return p;
}

// The project, or null after skipping the benchmark with the reason.
Project* ready(benchmark::State& state) {
  if (!base::LookPath("clangd").ok()) {
    state.SkipWithError("clangd is not installed");
    return nullptr;
  }
  Project* p = project();
  if (!p->error.empty() || !p->client()) {
    state.SkipWithError(p->error.empty() ? "clangd is not ready" : p->error.c_str());
    return nullptr;
  }
  return p;
}

void Completion_Anchor(benchmark::State& state) {
  Project* p = ready(state);
  if (!p) return;
  lsp::CompletionParams params;
  params.TextDocument.URI = lsp::FileURI(p->mainPath);
  params.Position = {kLine, kCompletionCol};
  lsp::CompletionContext cc;
  cc.TriggerKind = 1;
  params.Context = cc;
  size_t items = 0;
  for (auto _ : state) {
    auto got = p->client()->Completion(base::Context::Background(), params);
    if (!got.ok()) {
      state.SkipWithError(got.error().message().c_str());
      return;
    }
    items = got->size();
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(Completion_Anchor)->Unit(benchmark::kMillisecond)->UseRealTime();

void Completion_Popup(benchmark::State& state) {
  Project* p = ready(state);
  if (!p) return;
  p->cursorAt(kCompletionCol);
  auto& group = *p->app->EditorGroup;
  size_t shown = 0;
  for (auto _ : state) {
    p->features->RequestCompletions(p->mainPath, p->tab()->DetectedLanguage, kLine, kCompletionCol, "");
    if (!p->loop.RunUntil([&] { return group.Autocomplete != nullptr; }, 30s)) {
      state.SkipWithError("no popup");
      return;
    }
    shown = group.Autocomplete->Items.size();
    state.PauseTiming();
    p->features->CloseAutocomplete();
    state.ResumeTiming();
  }
  state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(Completion_Popup)->Unit(benchmark::kMillisecond)->UseRealTime();

void Completion_Refresh(benchmark::State& state) {
  Project* p = ready(state);
  if (!p) return;
  p->cursorAt(kCompletionCol);
  auto& group = *p->app->EditorGroup;
  p->features->RequestCompletions(p->mainPath, p->tab()->DetectedLanguage, kLine, kCompletionCol, "");
  if (!p->loop.RunUntil([&] { return group.Autocomplete != nullptr; }, 30s)) {
    state.SkipWithError("no popup");
    return;
  }
  auto cursor = group.Editor->Cursor;
  int64_t col = kCompletionCol;
  for (auto _ : state) {
    // One key: the identifier grows by a character, back to "compute_" after its end.
    col = col >= kIdentEnd ? kCompletionCol : col + 1;
    cursor->Col = col;
    p->features->RefreshAutocomplete();
    if (!group.Autocomplete) {
      state.SkipWithError("the popup closed");
      return;
    }
  }
  state.counters["kept"] = static_cast<double>(p->features->CompletionItems.size());
  p->features->CloseAutocomplete();
}
BENCHMARK(Completion_Refresh)->Unit(benchmark::kMicrosecond);

void Hover_Anchor(benchmark::State& state) {
  Project* p = ready(state);
  if (!p) return;
  const std::string uri = lsp::FileURI(p->mainPath);
  for (auto _ : state) {
    auto got = p->client()->HoverContext(base::Context::Background(), uri, kLine, kHoverCol);
    if (!got.ok() || !*got) {
      state.SkipWithError("no hover answer");
      return;
    }
  }
}
BENCHMARK(Hover_Anchor)->Unit(benchmark::kMillisecond)->UseRealTime();

void Hover_Popup(benchmark::State& state) {
  Project* p = ready(state);
  if (!p) return;
  p->cursorAt(kHoverCol);
  for (auto _ : state) {
    p->features->ShowCursorHover();
    if (!p->loop.RunUntil([&] { return p->features->HoverShown(); }, 30s)) {
      state.SkipWithError("no hover popup");
      return;
    }
    state.PauseTiming();
    p->features->DismissHover();
    state.ResumeTiming();
  }
}
BENCHMARK(Hover_Popup)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

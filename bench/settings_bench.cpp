// Applying the unchanged settings record to a headless window with twenty open
// documents: every part of the window takes its values again and the theme is read
// and turned into styles again, as each settings change does.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/build.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "ui/workbench/root.h"

namespace {

using namespace zuv;

void BM_ApplyUnchangedSettings20Documents(benchmark::State& st) {
  base::TempDir dir{"zuv-bench"};
  config::SetConfigDirOverride(dir.path());
  std::vector<std::string> args;
  for (int i = 0; i < 20; i++) {
    std::string text;
    for (int l = 0; l < 500; l++) text += "int value_" + std::to_string(l) + " = compute(" + std::to_string(i) + ");\n";
    args.push_back(dir.WriteFile("doc" + std::to_string(i) + ".c", text));
  }
  term::HeadlessScreen hs = term::NewHeadlessScreen(120, 40);
  render::Renderer renderer;
  auto app = app::BuildApp(config::AppConfig{}, term::SingleBorderSet, args).app;
  app->statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
  app->Init(hs.screen.get(), &renderer, nullptr, nullptr);
  app->Root->SetSize(120, 40);
  for (auto _ : st) app->ApplySettings(app->Settings);
  config::SetConfigDirOverride("");
}
BENCHMARK(BM_ApplyUnchangedSettings20Documents)->Unit(benchmark::kMicrosecond);

}  // namespace

// The Plugins panel rebuilds its search list on every keystroke in the search field.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/plugins/plugins_panel.h"
#include "plugin/catalogue.h"
#include "widgets/input.h"
#include "widgets/tree.h"

namespace {

// Every field follows from the index, so runs see the same data. Entry 1 is "markdown-1",
// described with rust and format and tagged notes and markdown.
std::vector<zuv::plugin::RemoteRegistryEntry> catalogue(size_t n) {
  static const char* kWords[] = {"git", "markdown", "lint", "format", "theme", "notes", "python", "rust", "docker", "todo"};
  std::vector<zuv::plugin::RemoteRegistryEntry> out(n);
  for (size_t i = 0; i < n; ++i) {
    auto& e = out[i];
    e.Name = std::string(kWords[i % 10]) + "-" + std::to_string(i);
    e.DisplayName = "Plugin " + std::to_string(i);
    e.Description = std::string("Helps with ") + kWords[(i * 7) % 10] + " and " + kWords[(i * 3) % 10] + " work";
    e.Author = "Author " + std::to_string(i % 97);
    // i * 5 % 10 is 0 or 5, so the first tag is git or notes; i * 11 % 10 equals i % 10, so the
    // second repeats the name's word.
    e.Tags = {kWords[(i * 5) % 10], kWords[(i * 11) % 10]};
    e.Repo = "https://github.com/someone/" + e.Name;
    e.Featured = i % 50 == 0;
  }
  return out;
}

void BM_SearchTreeTwoWords(benchmark::State& state) {
  auto panel = zuv::app::NewPluginsPanel(nullptr, false);
  panel->SetAvailable(catalogue(static_cast<size_t>(state.range(0))));
  // Both queries find their two words in three of ten entries: indexes ending in 2, 4 or 6, and in
  // 1, 3 or 7. Alternating them changes the text on every pass.
  const std::string queries[] = {"git lint", "markdown notes"};
  size_t i = 0;
  for (auto _ : state) {
    panel->SearchInput->Config.OnChange(queries[i++ % 2]);
    benchmark::DoNotOptimize(panel->SearchTree.get());
  }
}
BENCHMARK(BM_SearchTreeTwoWords)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

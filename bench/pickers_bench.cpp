// What each keystroke in a picker's path field costs on a big folder: listing a folder
// of 20,000 entries (4,000 folders, 16,000 files) and then filtering it by a substring.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "app/shell/pickers.h"
#include "base/tempdir.h"

namespace {

zuv::base::TempDir& Folder() {
  static std::unique_ptr<zuv::base::TempDir> dir = [] {
    auto d = std::make_unique<zuv::base::TempDir>("zuv-pickers-bench");
    for (int i = 0; i < 4000; ++i) ::mkdir(d->Join(fmt::format("Dir{:05}", i)).c_str(), 0755);
    for (int i = 0; i < 16000; ++i) d->WriteFile(fmt::format("file{:05}.{}", i, i % 3 ? "txt" : "md"), "");
    return d;
  }();
  return *dir;
}

void BM_FilePickerListing(benchmark::State& state) {
  const std::string dir = Folder().path();
  size_t n = 0;
  for (auto _ : state) n = zuv::app::filePickerEntries(dir).size();
  state.counters["entries"] = static_cast<double>(n);
}
BENCHMARK(BM_FilePickerListing)->Unit(benchmark::kMillisecond);

void BM_FilePickerKeystroke(benchmark::State& state) {
  const std::string dir = Folder().path();
  size_t n = 0;
  for (auto _ : state) n = zuv::app::filterFilePickerEntries(zuv::app::filePickerEntries(dir), "E01").size();
  state.counters["kept"] = static_cast<double>(n);
}
BENCHMARK(BM_FilePickerKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

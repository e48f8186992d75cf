// Diff text from plugins: the split, the status letters, the rename sources and the
// parse behind a changes tab must take any text, without a crash or a hang.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/plugins/changes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto files = zuv::app::pluginChangesFiles(in);
  if (!files.ok()) return 0;
  if (files->empty()) std::abort();
  for (size_t i = 1; i < files->size(); ++i)
    if (!((*files)[i - 1].Path < (*files)[i].Path)) std::abort();
  for (const auto& f : *files)
    if (f.Status != "A" && f.Status != "D" && f.Status != "R" && f.Status != "M") std::abort();
  return 0;
}

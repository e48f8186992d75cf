// Markdown comes from outside (read-me pages, hover texts, commit messages): any bytes
// must parse, render, toggle and wrap without a crash or a sanitizer report.
#include <cstdint>
#include <string_view>

#include "markdown/markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto doc = zuv::markdown::Parse(in);
  (void)doc.Render();
  for (auto* d : doc.Details()) doc.Toggle(d->ID);
  (void)doc.VisibleDetailIDs();
  for (const auto& line : doc.Render()) {
    (void)zuv::markdown::FlattenStyles(line.Spans);
    for (int64_t w : {1, 2, 7, 40}) (void)zuv::markdown::WrapLine(line, w);
  }
  return 0;
}

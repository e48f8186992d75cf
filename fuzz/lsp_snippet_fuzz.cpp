// Snippet expansion of arbitrary text: every stop lies inside the expanded text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "lsp/snippet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto out = zuv::lsp::ExpandSnippet(text);
  int64_t runes = 0;
  for (size_t i = 0; i < out.Text.size();) {
    int len = 1;
    zuv::base::DecodeRune(out.Text, i, &len);
    i += static_cast<size_t>(len);
    runes++;
  }
  for (const auto& s : out.Stops)
    if (s.Offset < 0 || s.Length < 0 || s.Offset + s.Length > runes) std::abort();
  return 0;
}

// Section patterns of ".editorconfig" files are outside input: any pattern must
// translate and match (or not) without a crash, deep recursion or runaway time. The
// input is a pattern, a newline, then a path.
#include <cstdint>
#include <string_view>

#include "config/editorconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto nl = in.find('\n');
  std::string_view pattern = in.substr(0, nl);
  std::string_view path = nl == std::string_view::npos ? "a/b.c" : in.substr(nl + 1);
  if (path.size() > 512) path = path.substr(0, 512);
  (void)zuv::config::MatchEditorConfigGlob(pattern, path);
  return 0;
}

// The multi-file diff splitter and its path unquoting on arbitrary text: no crash, and
// every stored patch starts with its "diff --git " line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "github/github.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const auto& [path, patch] : zuv::github::SplitMultiFileDiff(in)) {
    if (path.empty() || patch.rfind("diff --git ", 0) != 0) std::abort();
  }
  (void)zuv::github::DiffDestinationPath(in);
  (void)zuv::github::UnquoteDiffPath(in);
  return 0;
}

// The blame porcelain parser on arbitrary bytes: a result always names an author.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "git/history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto info = zuv::git::ParseBlamePorcelain(in);
  if (info && info->Author.empty()) std::abort();
  return 0;
}

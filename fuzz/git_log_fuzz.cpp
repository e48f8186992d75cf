// The history page parser on arbitrary bytes: never more entries than the limit, and
// every entry has both ids.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "git/history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  int limit = size > 0 ? data[0] % 8 : 0;
  auto page = zuv::git::ParseLogZ(in, limit);
  if (page.Entries.size() > static_cast<size_t>(limit)) std::abort();
  for (const auto& e : page.Entries)
    if (e.Ref.empty() || e.Hash.empty()) std::abort();
  return 0;
}

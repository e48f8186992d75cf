// The name-status parser of a commit's files on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "git/history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const auto& r : zuv::git::ParseNameStatusZ(in))
    if (r.Status.size() != 1 || r.Staged) std::abort();
  return 0;
}

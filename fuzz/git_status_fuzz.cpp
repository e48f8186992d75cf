// The porcelain status parser on arbitrary bytes: never fails, every record it returns
// has a one-letter status and a path, and the scan's own parse makes the same changes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "git/repository.h"
#include "git/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto records = zuv::git::ParseStatusPorcelainZ(in);
  for (const auto& r : records) {
    if (r.Status.size() != 1 || r.Path.empty() || r.Status == " ") std::abort();
    if ((r.Status == "R" || r.Status == "C") && r.OldPath.empty()) std::abort();
  }
  if (zuv::git::ParseStatusChangesZ(in) != zuv::git::ToChanges(records)) std::abort();
  return 0;
}

// Pull-request addresses on arbitrary text: a parsed number is always positive, so it
// can never reach gh as an option.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "github/github.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto r = zuv::github::ParsePRURL(in);
  if (r.ok() && r->Number < 1) std::abort();
  return 0;
}

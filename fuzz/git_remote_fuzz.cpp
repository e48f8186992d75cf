// Remote addresses to web addresses on arbitrary text: never fails, and only ever
// drops parts or adds the "https://" scheme.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "git/revision.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out = zuv::git::RemoteToHTTPS(in);
  if (out.size() > in.size() + 8) std::abort();
  return 0;
}

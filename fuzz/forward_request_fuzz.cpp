// The forwarding server's reading of request params from arbitrary bytes: the first
// byte picks "open.v1" or "open.v2", the rest is the params text. Whatever decodes
// must survive the client's encoding unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/exec/forward.h"

using namespace zuv::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* method = (data[0] & 1) ? "open.v2" : "open.v1";
  auto got = decodeForwardParams(method, in);
  if (!got.ok()) {
    if (got.error().message().empty()) std::abort();
    return 0;
  }
  auto [m, params] = encodeForwardRequest(*got);
  auto again = decodeForwardParams(m, params);
  if (!again.ok() || again->Files != got->Files || again->Folders != got->Folders || again->LeftOut != got->LeftOut)
    std::abort();
  return 0;
}

// Response header lines and URLs come from servers and plugins: collecting, naming and
// parsing them must never crash or hang, and only token names may come out.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "app/plugins/net_api.h"
#include "net/client.h"
#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> h;
  size_t start = 0;
  while (start <= in.size()) {
    size_t nl = in.find('\n', start);
    zuv::net::addHeaderLine(h, in.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start + 1));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  for (const auto& entry : h) {
    if (entry.first.empty()) std::abort();
    for (unsigned char c : entry.first)
      if (c <= 32 || c >= 127 || c == ':') std::abort();
    if (zuv::net::CanonicalHeader(entry.first) != entry.first) std::abort();
  }
  (void)zuv::net::ParseURL(in);
  (void)zuv::app::validateURL(std::string(in));
  return 0;
}

// The user-directories and bookmarks readers and the URI path decoder on arbitrary
// text: never fail, every place has a non-empty path, decoding never grows the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "workspace/places.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const auto& p : zuv::workspace::xdgUserDirs(in, "/home/u"))
    if (p.Path.empty() || p.Name.empty()) std::abort();
  for (const auto& p : zuv::workspace::gtkBookmarks(in))
    if (p.Path.empty()) std::abort();
  if (zuv::workspace::unescapeURIPath(in).size() > in.size()) std::abort();
  return 0;
}

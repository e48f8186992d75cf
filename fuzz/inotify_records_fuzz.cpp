// The inotify record decoder on arbitrary bytes: it never reads past the buffer, and no
// name it yields, nor the event path made from it, holds a NUL byte.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/filepath.h"
#include "watcher/inotify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t names = 0;
  for (const auto& r : zuv::watcher::DecodeRecords(in)) {
    const std::string path = r.Name.empty() ? std::string("/w") : zuv::base::Clean(zuv::base::Join("/w", r.Name));
    if (r.Name.find('\0') != std::string::npos || path.find('\0') != std::string::npos) std::abort();
    (void)zuv::watcher::OpsFromMask(r.Mask);
    names += r.Name.size() + 16;
  }
  if (names > size) std::abort();
  return 0;
}

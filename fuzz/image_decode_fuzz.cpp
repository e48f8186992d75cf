// Picture decoding on arbitrary bytes: damaged or hostile files must give an error or a
// picture whose pixel buffer matches its size, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto r = zuv::image::Decode(in, "fuzz");
  if (r.ok()) {
    const auto& src = **r;
    if (src.W <= 0 || src.H <= 0 || src.Pix.size() != size_t(src.W) * size_t(src.H) * 4) std::abort();
  }
  return 0;
}

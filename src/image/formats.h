// The per-format decoders behind image::Decode. Each reads the header alone first, so
// the size caps apply before pixels are decoded.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::image::formats {

struct Size {
  int w = 0, h = 0;
};

struct Format {
  const char* name;  // "png", "jpeg", "gif"
  base::Result<Size> (*config)(std::string_view data);
  // RGBA pixels of the size config gave.
  base::Result<std::vector<uint8_t>> (*decode)(std::string_view data, Size size);
};

// The format the data's signature names, or nullptr.
const Format* Sniff(std::string_view data);

base::Result<Size> PngConfig(std::string_view data);
base::Result<std::vector<uint8_t>> PngDecode(std::string_view data, Size size);
base::Result<Size> JpegConfig(std::string_view data);
base::Result<std::vector<uint8_t>> JpegDecode(std::string_view data, Size size);
base::Result<Size> GifConfig(std::string_view data);
base::Result<std::vector<uint8_t>> GifDecode(std::string_view data, Size size);

}  // namespace zuv::image::formats

/*
 * Reads PNG size and pixels from memory through libpng's simplified API, where a begin call parses
 * the header and a finish call fills the caller's buffer.
 */
#include <png.h>

#include <cstring>

#include "image/formats.h"

namespace zuv::image::formats {
namespace {

// The simplified reader holds its state in the image; free it on every path.
struct Reader {
  png_image img;
  Reader() {
    std::memset(&img, 0, sizeof img);
    // The library requires the version, with the rest zeroed, before the first call.
    img.version = PNG_IMAGE_VERSION;
  }
  ~Reader() { png_image_free(&img); }
  bool Begin(std::string_view data) {
    return png_image_begin_read_from_memory(&img, data.data(), data.size());
  }
  base::Error Err(std::string_view what) const {
    return base::Error::New("png: " + std::string(what) + ": " + img.message);
  }
};

}  // namespace

base::Result<Size> PngConfig(std::string_view data) {
  Reader r;
  if (!r.Begin(data)) return r.Err("header");
  return Size{static_cast<int>(r.img.width), static_cast<int>(r.img.height)};
}

base::Result<std::vector<uint8_t>> PngDecode(std::string_view data, Size size) {
  Reader r;
  if (!r.Begin(data)) return r.Err("header");
  // The finish call is not told how large pix is, so a header that disagrees with size must stop
  // here.
  if (int(r.img.width) != size.w || int(r.img.height) != size.h) return base::Error::New("png: size changed");
  r.img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pix(size_t(size.w) * size.h * 4);
  if (!png_image_finish_read(&r.img, nullptr, pix.data(), 0, nullptr)) return r.Err("data");
  return pix;
}

}  // namespace zuv::image::formats

#include <turbojpeg.h>

#include "image/formats.h"

namespace zuv::image::formats {
namespace {

struct Handle {
  tjhandle h = tjInitDecompress();
  ~Handle() {
    if (h) tjDestroy(h);
  }
  base::Error Err() const { return base::Error::New(std::string("jpeg: ") + tjGetErrorStr2(h)); }
};

const unsigned char* Bytes(std::string_view d) { return reinterpret_cast<const unsigned char*>(d.data()); }

}  // namespace

base::Result<Size> JpegConfig(std::string_view data) {
  Handle t;
  if (!t.h) return base::Error::New("jpeg: cannot start decoder");
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(t.h, Bytes(data), data.size(), &w, &h, &subsamp, &colorspace) != 0) return t.Err();
  // A header without a frame (tables only, or cut short) names no size.
  if (w <= 0 || h <= 0) return base::Error::New("jpeg: no frame header");
  return Size{w, h};
}

base::Result<std::vector<uint8_t>> JpegDecode(std::string_view data, Size size) {
  Handle t;
  if (!t.h) return base::Error::New("jpeg: cannot start decoder");
  std::vector<uint8_t> pix(size_t(size.w) * size.h * 4);
  // A crafted progressive file can hold thousands of scans; limit them.
  int flags = TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS;
  if (tjDecompress2(t.h, Bytes(data), data.size(), pix.data(), size.w, 0, size.h, TJPF_RGBA, flags) != 0) {
    // A warning (a damaged but decodable file) still gives a full picture.
    if (tjGetErrorCode(t.h) != TJERR_WARNING) return t.Err();
  }
  return pix;
}

}  // namespace zuv::image::formats

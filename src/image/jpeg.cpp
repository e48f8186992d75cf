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

// True when an APP14 "Adobe" segment comes before the first scan. Files carrying it
// store CMYK inverted (255 means no ink); others store ink amounts.
bool HasAdobeMarker(std::string_view d) {
  size_t i = 2;  // after SOI
  while (i + 4 <= d.size()) {
    if (static_cast<unsigned char>(d[i]) != 0xFF) return false;
    unsigned char m = static_cast<unsigned char>(d[i + 1]);
    if (m == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (m == 0xDA || m == 0xD9) return false;  // scan or end: no more headers
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
      i += 2;
      continue;
    }
    size_t len = (size_t(static_cast<unsigned char>(d[i + 2])) << 8) | static_cast<unsigned char>(d[i + 3]);
    if (len < 2) return false;
    if (m == 0xEE && len >= 7 && i + 4 + 5 <= d.size() && d.substr(i + 4, 5) == "Adobe") return true;
    i += 2 + len;
  }
  return false;
}

// a * b / 255, rounded.
uint8_t Mul255(unsigned a, unsigned b) { return static_cast<uint8_t>((a * b + 127) / 255); }

// Decodes a four-component picture (CMYK, or YCCK which the library turns into CMYK)
// and converts it to RGBA in place.
base::Result<std::vector<uint8_t>> DecodeCmyk(const Handle& t, std::string_view data, Size size, int flags) {
  std::vector<uint8_t> pix(size_t(size.w) * size.h * 4);
  if (tjDecompress2(t.h, Bytes(data), data.size(), pix.data(), size.w, 0, size.h, TJPF_CMYK, flags) != 0) {
    if (tjGetErrorCode(t.h) != TJERR_WARNING) return t.Err();
  }
  const bool inverted = HasAdobeMarker(data);
  for (size_t i = 0; i < pix.size(); i += 4) {
    unsigned c = pix[i], m = pix[i + 1], y = pix[i + 2], k = pix[i + 3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Now each is 255 minus the ink amount.
    pix[i] = Mul255(c, k);
    pix[i + 1] = Mul255(m, k);
    pix[i + 2] = Mul255(y, k);
    pix[i + 3] = 255;
  }
  return pix;
}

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
  // A crafted progressive file can hold thousands of scans; limit them.
  int flags = TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS;
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(t.h, Bytes(data), data.size(), &w, &h, &subsamp, &colorspace) != 0) return t.Err();
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return DecodeCmyk(t, data, size, flags);
  std::vector<uint8_t> pix(size_t(size.w) * size.h * 4);
  if (tjDecompress2(t.h, Bytes(data), data.size(), pix.data(), size.w, 0, size.h, TJPF_RGBA, flags) != 0) {
    // A warning (a damaged but decodable file) still gives a full picture.
    if (tjGetErrorCode(t.h) != TJERR_WARNING) return t.Err();
  }
  return pix;
}

}  // namespace zuv::image::formats

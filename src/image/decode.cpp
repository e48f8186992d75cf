/*
 * Reads image files and turns PNG, JPEG or GIF bytes into an RGBA Source. The leading bytes, not
 * the file name, select the format, whose header function then reports the size. Decode checks
 * that size against the caps before it calls the pixel decoder, so a small file that claims a huge
 * picture is refused before its pixels are decoded.
 */
#include <memory>

#include "base/file.h"
#include "image/formats.h"
#include "image/image.h"

namespace zuv::image {
namespace formats {

const Format* Sniff(std::string_view d) {
  static const Format kPng{"png", PngConfig, PngDecode}, kJpeg{"jpeg", JpegConfig, JpegDecode},
      kGif{"gif", GifConfig, GifDecode};
  if (d.starts_with("\x89PNG\r\n\x1a\n")) return &kPng;
  if (d.starts_with("\xff\xd8")) return &kJpeg;
  if (d.starts_with("GIF87a") || d.starts_with("GIF89a")) return &kGif;
  return nullptr;
}

}  // namespace formats

namespace {

base::Error TooLarge(std::string_view path) {
  return base::Errorf("image: {} exceeds maximum {} bytes", path, kMaxBytes);
}

}  // namespace

base::Result<std::string> ReadFile(const std::string& path) {
  // One byte past the cap tells an oversized file; a FIFO or device is refused unread.
  auto data = base::ReadRegularFile(path, static_cast<size_t>(kMaxBytes) + 1);
  if (!data) return base::Wrapf(data.error(), "image: read {}", path);
  // Exactly kMaxBytes is still accepted; the extra byte requested above can only be present when
  // the file is larger.
  if (data->size() > static_cast<size_t>(kMaxBytes)) return TooLarge(path);
  return data;
}

// Reports what the header says without applying the dimension and pixel caps; those belong to
// Decode.
base::Result<Header> DecodeConfig(std::string_view data) {
  const formats::Format* fmt = formats::Sniff(data);
  if (!fmt) return base::Error::New("unknown format");
  auto size = fmt->config(data);
  if (!size) return size.error();
  return Header{fmt->name, size->w, size->h};
}

base::Result<std::shared_ptr<const Source>> Decode(std::string_view data, std::string_view path) {
  // Repeats the size check of ReadFile because the bytes may come from elsewhere.
  if (data.size() > static_cast<size_t>(kMaxBytes)) return TooLarge(path);
  const formats::Format* fmt = formats::Sniff(data);
  if (!fmt) return base::Wrapf(base::Error::New("unknown format"), "image: decode config {}", path);
  auto size = fmt->config(data);
  if (!size) return base::Wrapf(size.error(), "image: decode config {}", path);
  int w = size->w, h = size->h;
  if (w <= 0 || h <= 0) return base::Wrapf(base::Error::New("empty image"), "image: decode config {}", path);
  if (w > kMaxDimension || h > kMaxDimension)
    return base::Errorf("image: {} dimensions {}x{} exceed maximum {}", path, w, h, kMaxDimension);
  // Both sides can pass the dimension cap and still fail here: 16384 x 2442 is 40009728 pixels,
  // over the 40000000 allowed.
  int64_t pixels = int64_t(w) * h;
  if (pixels > kMaxPixels)
    return base::Errorf("image: {} pixel count {} exceeds maximum {}", path, pixels, kMaxPixels);
  auto pix = fmt->decode(data, *size);
  if (!pix) return base::Wrapf(pix.error(), "image: decode {}", path);
  auto src = std::make_shared<Source>();
  // Each successful decode takes a new ID, even for the same bytes and path. The Source is handed
  // out as const, so its pixels stay fixed for that ID.
  src->ID = NextSourceID();
  src->Path = std::string(path);
  src->Pix = std::move(*pix);
  src->W = w;
  src->H = h;
  return std::shared_ptr<const Source>(std::move(src));
}

}  // namespace zuv::image

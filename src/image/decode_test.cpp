/*
 * Tests file reading, header parsing and full decoding against pictures built in memory. The
 * helpers at the top encode small PNG, JPEG and GIF files with the format libraries, or assemble
 * bare headers by hand to claim sizes that no pixel data backs. The tests then compare decoded
 * pixels, exactly for PNG and GIF and within a tolerance for JPEG, and check the error texts at
 * each cap. The last test feeds randomly damaged copies of valid files to Decode.
 */
#include <gif_lib.h>
// jpeglib.h needs FILE declared first.
#include <stdio.h>
#include <jpeglib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/tempdir.h"
#include "image/image.h"

namespace zuv::image {
namespace {

std::string Png(int w, int h, const std::vector<uint8_t>& rgba) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call writes into a buffer
  // of that size.
  EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr));
  // The second call sets size to the bytes really written, so anything beyond them is cut off.
  out.resize(size);
  return out;
}

std::string Jpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < w * h; i++) rgb.insert(rgb.end(), {r, g, b});
  tjhandle t = tjInitCompress();
  // A null buffer makes TurboJPEG allocate one, which has to go back through tjFree after the
  // bytes are copied out.
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(t, rgb.data(), w, 0, h, TJPF_RGB, &buf, &size, TJSAMP_444, 95, 0), 0);
  std::string out(reinterpret_cast<char*>(buf), size);
  tjFree(buf);
  tjDestroy(t);
  return out;
}

// A smooth picture with dark, light, saturated and grey areas.
std::vector<uint8_t> TestRgb(int w, int h) {
  // Needs w and h of at least 2, as both ramps divide by the side less one. At 32x24 the blue
  // value runs from 82 (x 0, y 23) to 190 (x 31, y 0), so it does not wrap.
  std::vector<uint8_t> rgb;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      rgb.insert(rgb.end(), {uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t(128 + (x - y) * 2)});
  return rgb;
}

// Ink amounts of each pixel (0 = none), the plain conversion.
std::vector<uint8_t> ToCmyk(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
    // The strongest channel sets the black ink and the others are scaled against it: (200, 40, 10)
    // gives inks 0, 204, 242 and black 55. Pure black would divide by zero, hence the test for mx
    // == 0.
    int mx = std::max({r, g, b});
    auto ink = [&](int v) { return mx == 0 ? 0 : (mx - v) * 255 / mx; };
    out.insert(out.end(), {uint8_t(ink(r)), uint8_t(ink(g)), uint8_t(ink(b)), uint8_t(255 - mx)});
  }
  return out;
}

// A CMYK JPEG written with the library's own interface: with the Adobe marker the
// values are stored inverted, as those files do; without it as ink amounts.
std::string CmykJpeg(int w, int h, std::vector<uint8_t> cmyk, bool adobe) {
  if (adobe)
    for (auto& v : cmyk) v = uint8_t(255 - v);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_CMYK);
  jpeg_set_quality(&c, 100, TRUE);
  // Has to follow jpeg_set_colorspace, which sets this flag itself for CMYK and would undo the
  // choice.
  c.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  // The library advances next_scanline with each row written, so the loop needs no counter of its
  // own. A row is w * 4 bytes, one byte per ink.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = cmyk.data() + size_t(c.next_scanline) * w * 4;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  // jpeg_mem_dest allocated this buffer with malloc and jpeg_destroy_compress does not release it.
  free(buf);
  return out;
}

// The same through the compressor's CMYK input: a YCCK file, Adobe-marked.
std::string YcckJpeg(int w, int h, std::vector<uint8_t> cmyk) {
  // Inverted without a condition, because the file carries the Adobe marker and its values are
  // read as inverted.
  for (auto& v : cmyk) v = uint8_t(255 - v);
  tjhandle t = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(t, cmyk.data(), w, 0, h, TJPF_CMYK, &buf, &size, TJSAMP_444, 100, 0), 0);
  std::string out(reinterpret_cast<char*>(buf), size);
  tjFree(buf);
  tjDestroy(t);
  return out;
}

std::string RgbJpeg(int w, int h, const std::vector<uint8_t>& rgb) {
  tjhandle t = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // Quality 100 without chroma subsampling keeps the loss small, since this file is the reference
  // for the four-component ones.
  EXPECT_EQ(tjCompress2(t, rgb.data(), w, 0, h, TJPF_RGB, &buf, &size, TJSAMP_444, 100, 0), 0);
  std::string out(reinterpret_cast<char*>(buf), size);
  tjFree(buf);
  tjDestroy(t);
  return out;
}

// A GIF whose first frame is a 2x1 block at (1,1) on a 3x2 screen; index 1 is
// transparent, and a second frame follows that must be ignored.
std::string Gif() {
  std::string out;
  int err = 0;
  // giflib takes a plain function pointer, so the lambda cannot capture; the output string travels
  // through UserData instead.
  GifFileType* g = EGifOpen(
      &out,
      [](GifFileType* f, const GifByteType* b, int n) {
        static_cast<std::string*>(f->UserData)->append(reinterpret_cast<const char*>(b), n);
        return n;
      },
      &err);
  EXPECT_NE(g, nullptr);
  // GifMakeMapObject accepts only a power of two as the count, so the palette has four entries.
  // Index 3 is used by the second frame alone and would show up if that frame were drawn.
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  ColorMapObject* cmap = GifMakeMapObject(4, colors);
  EGifSetGifVersion(g, true);
  EXPECT_EQ(EGifPutScreenDesc(g, 3, 2, 2, 0, cmap), GIF_OK);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 1;
  GifByteType ext[4];
  size_t n = EGifGCBToExtension(&gcb, ext);
  EXPECT_EQ(EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(n), ext), GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(g, 1, 1, 2, 1, false, nullptr), GIF_OK);
  // Blue, then the transparent index, so only the pixel at (1,1) of the screen gets a colour.
  GifPixelType line[2] = {2, 1};
  EXPECT_EQ(EGifPutLine(g, line, 2), GIF_OK);
  // Covers the whole screen, so drawing it by mistake would overwrite every pixel of the expected
  // result.
  EXPECT_EQ(EGifPutImageDesc(g, 0, 0, 3, 2, false, nullptr), GIF_OK);
  GifPixelType full[6] = {3, 3, 3, 3, 3, 3};
  EXPECT_EQ(EGifPutLine(g, full, 6), GIF_OK);
  // Closing writes the GIF trailer through the callback, so out is complete only after this call.
  EGifCloseFile(g, &err);
  GifFreeMapObject(cmap);
  return out;
}

// A GIF header claiming w x h with no image records.
std::string GifHeader(int w, int h) {
  std::string s = "GIF89a";
  // Sizes are little-endian 16-bit values: 16385 is 0x4001 and is stored as 01 40.
  s += char(w & 0xff);
  s += char(w >> 8);
  s += char(h & 0xff);
  s += char(h >> 8);
  // The explicit length is needed because the literal starts with a NUL and would otherwise give
  // an empty string. The zero flags byte also says that no global colour table follows.
  s += std::string("\x00\x00\x00", 3);
  return s;
}

std::string Chunk(std::string_view type, std::string_view data) {
  std::string s;
  // The length counts the data alone, while the CRC below covers the type and the data. Both are
  // stored big-endian, unlike the GIF sizes above.
  uint32_t n = static_cast<uint32_t>(data.size());
  for (int i = 3; i >= 0; i--) s += char((n >> (8 * i)) & 0xff);
  std::string body = std::string(type) + std::string(data);
  s += body;
  uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  for (int i = 3; i >= 0; i--) s += char((crc >> (8 * i)) & 0xff);
  return s;
}

// A PNG whose header claims w x h and whose data is too short.
std::string PngHeader(uint32_t w, uint32_t h) {
  std::string ihdr;
  for (uint32_t v : {w, h})
    for (int i = 3; i >= 0; i--) ihdr += char((v >> (8 * i)) & 0xff);
  // Bit depth 8 and colour type 6, which is RGBA, then zeros for compression, filter and
  // interlace. The length is given because of the NUL bytes.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", ihdr) + Chunk("IDAT", "xx") + Chunk("IEND", "");
}

TEST(DecodeConfig, FormatAndSizeFromTheHeaderAlone) {
  struct Case {
    std::string data;
    std::string format;
    int w, h;
  };
  // The PNG and GIF headers carry no pixels: only the header is read.
  for (const Case& c : {Case{PngHeader(800, 600), "png", 800, 600}, Case{GifHeader(7, 9), "gif", 7, 9}}) {
    auto r = DecodeConfig(c.data);
    ASSERT_TRUE(r.ok()) << c.format << ": " << r.error().message();
    EXPECT_EQ(r->Format, c.format);
    EXPECT_EQ(r->W, c.w);
    EXPECT_EQ(r->H, c.h);
  }
  auto bad = DecodeConfig("BM\x10\x00");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "unknown format");
}

TEST(Decode, Png) {
  // The third pixel is blue with alpha 0: premultiplied output would turn it black, so an exact
  // match proves that colours are kept apart from alpha.
  std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
                             1,   2, 3, 4,   5, 6,   7, 255, 9, 9, 9,   9};
  auto r = Decode(Png(3, 2, px), "a.png");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->W, 3);
  EXPECT_EQ((*r)->H, 2);
  EXPECT_EQ((*r)->Path, "a.png");
  EXPECT_EQ((*r)->Pix, px);  // non-premultiplied, rows from the top
  auto r2 = Decode(Png(3, 2, px), "a.png");
  ASSERT_TRUE(r2.ok());
  // The same bytes and path still make a distinct source.
  EXPECT_NE((*r)->ID, (*r2)->ID);
}

TEST(Decode, Jpeg) {
  auto r = Decode(Jpeg(16, 8, 200, 40, 10), "b.jpg");
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ((*r)->W, 16);
  ASSERT_EQ((*r)->H, 8);
  const auto& p = (*r)->Pix;
  ASSERT_EQ(p.size(), 16u * 8 * 4);
  EXPECT_NEAR(p[0], 200, 3);
  EXPECT_NEAR(p[1], 40, 3);
  EXPECT_NEAR(p[2], 10, 3);
  EXPECT_EQ(p[3], 255);
}

// Four-component pictures decode to the colours of their RGB original, whether they
// store ink amounts or the inverted values of Adobe-marked files.
TEST(Decode, CmykAndYcckJpegs) {
  const int w = 32, h = 24;
  std::vector<uint8_t> rgb = TestRgb(w, h);
  // The reference is itself decoded from a JPEG, so the comparison leaves out most of the loss
  // that both sides share.
  auto original = Decode(RgbJpeg(w, h, rgb), "rgb.jpg");
  ASSERT_TRUE(original.ok()) << original.error().message();
  std::vector<uint8_t> cmyk = ToCmyk(rgb);
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"cmyk", CmykJpeg(w, h, cmyk, false)},
      {"adobe cmyk", CmykJpeg(w, h, cmyk, true)},
      {"ycck", YcckJpeg(w, h, cmyk)},
  };
  for (const auto& c : cases) {
    auto r = Decode(c.data, c.name);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
    ASSERT_EQ((*r)->W, w);
    ASSERT_EQ((*r)->H, h);
    const auto& got = (*r)->Pix;
    const auto& want = (*original)->Pix;
    ASSERT_EQ(got.size(), want.size());
    // The largest difference over all pixels and channels, so one bad area cannot hide in an
    // average.
    int worst = 0;
    for (size_t i = 0; i < got.size(); i++) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
    EXPECT_LE(worst, 8) << c.name;
    EXPECT_EQ(got[3], 255) << c.name;
  }
}

TEST(Decode, GifFirstFrameOnScreenCanvas) {
  auto r = Decode(Gif(), "c.gif");
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ((*r)->W, 3);
  ASSERT_EQ((*r)->H, 2);
  std::vector<uint8_t> want(3 * 2 * 4, 0);
  // Pixel (1,1) on a screen 3 wide starts at byte (1 * 3 + 1) * 4 = 16. Its right neighbour has
  // the transparent index and stays zero like the rest.
  uint8_t* blue = &want[(1 * 3 + 1) * 4];
  blue[2] = 255;
  blue[3] = 255;
  EXPECT_EQ((*r)->Pix, want);
}

TEST(Decode, Caps) {
  // Pairs of sizes sit on both sides of each cap: 16384 x 2441 is 39993344 pixels and reaches the
  // decoder, while one more row is refused. A message with "decode config" comes from the
  // signature or header stage, one with "decode p" from the pixels.
  struct Case {
    std::string data;
    std::string want;  // exact message, or a prefix ending in '*'
  } cases[] = {
      {GifHeader(16384, 2441), "image: decode p: *"},  // within the caps: decoding is tried
      {GifHeader(16384, 2442), "image: p pixel count 40009728 exceeds maximum 40000000"},
      {GifHeader(16385, 1), "image: p dimensions 16385x1 exceed maximum 16384"},
      {GifHeader(1, 16385), "image: p dimensions 1x16385 exceed maximum 16384"},
      {PngHeader(16385, 1), "image: p dimensions 16385x1 exceed maximum 16384"},
      {PngHeader(10000, 10000), "image: p pixel count 100000000 exceeds maximum 40000000"},
      {PngHeader(4, 4), "image: decode p: png: data: *"},
      {"", "image: decode config p: unknown format"},
      {"BM\x10\x00", "image: decode config p: unknown format"},
      {"\x89PNG\r\n\x1a\n", "image: decode config p: png: header: *"},
      {"\xff\xd8\xff", "image: decode config p: jpeg: *"},
      {"GIF89a\x01", "image: decode config p: gif: *"},
  };
  for (const auto& c : cases) {
    auto r = Decode(c.data, "p");
    ASSERT_FALSE(r.ok()) << c.want;
    const std::string& msg = r.error().message();
    // Only the prefix is compared where the rest of the message comes from a format library.
    if (c.want.back() == '*')
      EXPECT_EQ(msg.rfind(c.want.substr(0, c.want.size() - 1), 0), 0u) << c.want << " got " << msg;
    else
      EXPECT_EQ(msg, c.want);
  }
  // Zero bytes match no signature, so the size message also shows that the byte cap is checked
  // before the format.
  std::string big(size_t(kMaxBytes) + 1, '\0');
  auto r = Decode(big, "big.png");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "image: big.png exceeds maximum 67108864 bytes");
}

TEST(ReadFile, SizeCap) {
  base::TempDir dir;
  // Sparse files: the sizes matter, not the bytes.
  std::string exact = dir.WriteFile("exact.bin", ""), over = dir.WriteFile("over.bin", "");
  // A file of exactly the cap must be read in full, and one byte more must fail.
  std::filesystem::resize_file(exact, uintmax_t(kMaxBytes));
  std::filesystem::resize_file(over, uintmax_t(kMaxBytes) + 1);
  auto a = ReadFile(exact);
  ASSERT_TRUE(a.ok()) << a.error().message();
  EXPECT_EQ(a->size(), size_t(kMaxBytes));
  auto b = ReadFile(over);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().message(), "image: " + over + " exceeds maximum 67108864 bytes");
  auto c = ReadFile(dir.Join("missing.png"));
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message(),
            "image: read " + dir.Join("missing.png") + ": open " + dir.Join("missing.png") + ": no such file or directory");
  // A FIFO would block the read for ever; it is refused unread.
  std::string fifo = dir.Join("pipe.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto d = ReadFile(fifo);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message(), "image: read " + fifo + ": " + fifo + ": not a regular file");
}

// Damaged files of every format must fail cleanly or decode; the sanitizers in the
// test build turn any memory fault into a failure.
TEST(Decode, SurvivesDamagedInput) {
  std::vector<uint8_t> px(8 * 8 * 4);
  // The product wraps at 256, which gives the seed varied colours and alpha values.
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 7);
  std::string seeds[] = {Png(8, 8, px), Jpeg(24, 16, 1, 2, 3), Gif()};
  // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 rng(1234);
  int decoded = 0;
  for (const auto& seed : seeds) {
    for (int round = 0; round < 400; round++) {
      std::string d = seed;
      // Overwrites 1 to 8 bytes at random places; a place may be hit twice or receive the value it
      // already had.
      int flips = 1 + int(rng() % 8);
      for (int i = 0; i < flips; i++) d[rng() % d.size()] = char(rng());
      // Every fourth round also cuts the file to a shorter length, possibly to nothing, to
      // exercise input that ends early.
      if (round % 4 == 0) d.resize(rng() % d.size());
      auto r = Decode(d, "fuzz");
      if (r.ok()) {
        decoded++;
        // Damage may change the size in the header, so the pixel count is checked against the
        // reported size and not the seed's.
        EXPECT_EQ((*r)->Pix.size(), size_t((*r)->W) * (*r)->H * 4);
      }
    }
  }
  // The count is information only: how many damaged files still decode depends on the libraries.
  SUCCEED() << decoded << " damaged inputs still decoded";
}

}  // namespace
}  // namespace zuv::image

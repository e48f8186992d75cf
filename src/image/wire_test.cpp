/*
 * Checks the kitty graphics writers byte for byte, by giving them a sink that appends to a string
 * or refuses the write. Placement, deletion and error texts are compared with literals, while the
 * chunked transfer is taken apart again: one test splits the stream into its APC sequences,
 * another undoes Base64 and zlib to get the pixels back.
 */
#include "image/wire.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace zuv::image {
namespace {

// Collects everything written; fails the write when fail is set.
struct Capture {
  std::string out;
  int writes = 0;
  bool fail = false;
  Sink sink() {
    return [this](std::string_view s) {
      writes++;
      if (fail) return base::Error::New("broken pipe");
      out += s;
      return base::Error();
    };
  }
};

TEST(Wire, PlaceAndDeleteSequences) {
  Capture c;
  // Src holds two corners, so 105 - 5 and 56 - 6 give the w=100 and h=50 expected below.
  Placement p{.SourceID = 7, .PlacementID = 2, .Cell = {0, 0, 10, 3}, .Src = {5, 6, 105, 56}, .Z = -1};
  ASSERT_FALSE(Place(c.sink(), p));
  EXPECT_EQ(c.out, "\x1b[1;1H\x1b_Ga=p,q=2,i=7,p=2,C=1,x=5,y=6,w=100,h=50,c=10,r=3,z=-1;\x1b\\");
  c.out.clear();
  ASSERT_FALSE(DeletePlacement(c.sink(), 7, 2));
  ASSERT_FALSE(DeleteImage(c.sink(), 7));
  EXPECT_EQ(c.out, "\x1b_Ga=d,q=2,d=i,i=7,p=2;\x1b\\\x1b_Ga=d,q=2,d=I,i=7;\x1b\\");
  c.out.clear();
  // Cells count from zero and the terminal from one, row first: column 4, row 9 becomes 10;5.
  p.Cell = {4, 9, 1, 1};
  ASSERT_FALSE(Place(c.sink(), p));
  EXPECT_EQ(c.out.substr(0, 7), "\x1b[10;5H");
}

TEST(Wire, Chunking) {
  Source src;
  src.ID = 3;
  src.W = 2;
  src.H = 1;
  // A full 4096 still fits one chunk, 4100 leaves 4 characters for a second and 8193 needs a third
  // for its last one; the empty payload still sends one sequence, with m=0.
  struct Case {
    size_t len;
    std::vector<std::string> controls;
  } cases[] = {
      {0, {"a=t,q=2,f=32,o=z,t=d,s=2,v=1,i=3,m=0"}},
      {4096, {"a=t,q=2,f=32,o=z,t=d,s=2,v=1,i=3,m=0"}},
      {4100, {"a=t,q=2,f=32,o=z,t=d,s=2,v=1,i=3,m=1", "m=0"}},
      {8193, {"a=t,q=2,f=32,o=z,t=d,s=2,v=1,i=3,m=1", "m=1", "m=0"}},
  };
  for (const auto& c : cases) {
    Capture cap;
    ASSERT_FALSE(TransmitEncoded(cap.sink(), src, std::string(c.len, 'A')));
    std::vector<std::string> controls;
    size_t total = 0;
    for (size_t at = 0; at < cap.out.size();) {
      ASSERT_EQ(cap.out.compare(at, 3, "\x1b_G"), 0);
      size_t semi = cap.out.find(';', at), end = cap.out.find("\x1b\\", at);
      controls.push_back(cap.out.substr(at + 3, semi - at - 3));
      size_t payload = end - semi - 1;
      EXPECT_LE(payload, kChunkSize);
      total += payload;
      at = end + 2;
    }
    EXPECT_EQ(controls, c.controls) << c.len;
    EXPECT_EQ(total, c.len);
  }
}

TEST(Wire, TransmitCompressesPixels) {
  Source src;
  src.ID = 9;
  src.W = 64;
  src.H = 64;
  // Constant pixels shrink to well under one chunk, hence the single m=0 sequence that the prefix
  // and the two-byte trim below rely on.
  src.Pix.assign(64 * 64 * 4, 0x5a);
  Capture c;
  ASSERT_FALSE(Transmit(c.sink(), &src));
  std::string prefix = "\x1b_Ga=t,q=2,f=32,o=z,t=d,s=64,v=64,i=9,m=0;";
  ASSERT_EQ(c.out.substr(0, prefix.size()), prefix);
  std::string b64 = c.out.substr(prefix.size(), c.out.size() - prefix.size() - 2);
  // Decode the Base64 and inflate it back.
  std::string bin;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : b64) {
    if (ch == '=') break;
    const char* alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Six bits come in per character and a byte leaves once eight are there: two characters give
    // 12 bits, one byte out, 4 kept.
    acc = acc << 6 | uint32_t(std::strchr(alpha, ch) - alpha);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bin += char((acc >> bits) & 0xff);
    }
  }
  std::vector<uint8_t> back(src.Pix.size());
  uLongf n = back.size();
  ASSERT_EQ(uncompress(back.data(), &n, reinterpret_cast<const Bytef*>(bin.data()), bin.size()), Z_OK);
  EXPECT_EQ(back, src.Pix);
}

TEST(Wire, Errors) {
  Capture c;
  EXPECT_EQ(Transmit(c.sink(), nullptr).message(), "image: transmit nil source");
  Source empty;
  EXPECT_EQ(Transmit(c.sink(), &empty).message(), "image: transmit nil source");
  c.fail = true;
  EXPECT_EQ(DeleteImage(c.sink(), 1).message(), "image: write kitty sequence: broken pipe");
  EXPECT_EQ(Place(c.sink(), Placement{}).message(), "image: write cursor position: broken pipe");
}

}  // namespace
}  // namespace zuv::image

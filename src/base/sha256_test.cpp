#include "base/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zuv::base {
namespace {

TEST(SHA256, KnownDigests) {
  struct {
    std::string in, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
      // Lengths around the padding's boundaries (55, 56, 64 bytes).
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (bool portable : {false, true}) {
    SHA256UsePortableForTesting(portable);
    for (const auto& c : cases) EXPECT_EQ(SHA256Hex(c.in), c.hex) << c.in.size() << " portable " << portable;
  }
  SHA256UsePortableForTesting(false);
}

// Where the processor has SHA instructions they and the portable loop must agree on any
// data written in any pieces.
TEST(SHA256, BothPathsAgreeOnRandomDataInRandomPieces) {
  std::mt19937 rng(7);
  for (int n = 0; n < 600; n += 1 + n / 40) {
    std::string data(n, '\0');
    for (auto& ch : data) ch = static_cast<char>(rng());
    std::vector<SHA256Digest> got;
    for (bool portable : {false, true}) {
      SHA256UsePortableForTesting(portable);
      SHA256 h;
      for (size_t i = 0; i < data.size();) {
        const size_t k = std::min<size_t>(data.size() - i, 1 + rng() % 130);
        h.Write(std::string_view(data).substr(i, k));
        i += k;
      }
      got.push_back(h.Sum());
      got.push_back(SHA256Sum(data));
    }
    SHA256UsePortableForTesting(false);
    for (const auto& d : got) EXPECT_EQ(d, got[0]) << n;
  }
}

TEST(SHA256, PiecesAndFieldsAndReuse) {
  SHA256 h;
  h.Write("a");
  h.Write("bc");
  EXPECT_EQ(HexDigest(h.Sum()), SHA256Hex("abc"));
  // The hasher starts over after Sum.
  h.Write("abc");
  EXPECT_EQ(HexDigest(h.Sum()), SHA256Hex("abc"));
  // Fields carry their length: ("ab","c") and ("a","bc") differ.
  h.WriteField("ab");
  h.WriteField("c");
  SHA256Digest one = h.Sum();
  h.WriteField("a");
  h.WriteField("bc");
  EXPECT_NE(one, h.Sum());
  h.WriteField("abc");
  EXPECT_EQ(HexDigest(h.Sum()), SHA256Hex(std::string("\0\0\0\0\0\0\0\3abc", 11)));
}

// A field is its length in eight bytes, high first, then its bytes, whether it fits
// what is pending or spans blocks (lengths past 255 use more than one length byte).
TEST(SHA256, FieldsHashAsTheirEncodingInAnyMix) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    SHA256 h;
    std::string encoded;
    const int fields = 1 + static_cast<int>(rng() % 12);
    for (int f = 0; f < fields; ++f) {
      const size_t n = rng() % 4 == 0 ? 200 + rng() % 200 : rng() % 70;
      std::string data(n, '\0');
      for (auto& ch : data) ch = static_cast<char>(rng());
      h.WriteField(data);
      for (int i = 7; i >= 0; --i) encoded.push_back(static_cast<char>(static_cast<uint64_t>(n) >> (8 * i)));
      encoded += data;
    }
    EXPECT_EQ(h.Sum(), SHA256Sum(encoded)) << round;
  }
}

}  // namespace
}  // namespace zuv::base

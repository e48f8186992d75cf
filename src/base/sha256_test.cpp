#include "base/sha256.h"

#include <gtest/gtest.h>

namespace zuv::base {
namespace {

TEST(SHA256, KnownDigests) {
  struct {
    std::string in, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& c : cases) EXPECT_EQ(SHA256Hex(c.in), c.hex) << c.in.size();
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

}  // namespace
}  // namespace zuv::base

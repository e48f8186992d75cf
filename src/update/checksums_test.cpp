/*
 * Tests the checksum parser on accepted and refused text, and the writer that keeps only the end
 * of its output. The refusals compare just the start of each message, so the quoted line after it
 * may vary.
 */
#include "update/checksums.h"

#include <gtest/gtest.h>

#include "update/tail.h"

namespace zuv::update {
namespace {

const std::string kHex(64, 'a');

TEST(UpdateChecksums, ParsesSha256sumLines) {
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  // The first line has a star and a CRLF ending; the second has a single space and an upper-case
  // digest, which must come back in lower case.
  auto got = ParseChecksums(kHex + "  *zuv-linux-amd64\r\n" + upper + " checksums.sig\n");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->at("zuv-linux-amd64"), kHex);
  EXPECT_EQ(got->at("checksums.sig"), "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
}

TEST(UpdateChecksums, RefusesMalformedFiles) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // the start of it
  } cases[] = {
      {"a blank line inside", kHex + "  a\n\n" + kHex + "  b\n", "invalid checksum line \"\""},
      {"three fields", kHex + "  a b\n", "invalid checksum line"},
      {"short digest", "abc  a\n", "invalid checksum line"},
      {"not hexadecimal", std::string(63, 'a') + "g  a\n", "invalid hexadecimal digit \"g\""},
      {"repeated name", kHex + "  a\n" + kHex + " *a\n", "duplicate checksum for a"},
      {"line too long", kHex + "  " + std::string(kMaxChecksumLine, 'n') + "\n",
       "checksum line longer than 65536"},
  };
  for (const auto& c : cases) {
    auto got = ParseChecksums(c.text);
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error().message().rfind(c.error, 0), 0u) << c.what << ": " << got.error().message();
  }
}

TEST(UpdateTail, KeepsTheLastBytes) {
  tailWriter t;
  std::string big(20000, 'x');
  // The repeating alphabet makes a tail taken from the wrong offset differ from the expected one.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  // The count returned is all that was passed in, though only the last kTailBytes are kept.
  EXPECT_EQ(t.Write(big), big.size());
  EXPECT_EQ(t.String(), big.substr(big.size() - kTailBytes));
  EXPECT_EQ(t.Write("tail"), 4u);
  EXPECT_EQ(t.String().size(), kTailBytes);
  EXPECT_EQ(t.String().substr(kTailBytes - 4), "tail");
  // Four new bytes push out the four oldest, so the kept part of the first write starts 4 further
  // on.
  EXPECT_EQ(t.String().substr(0, kTailBytes - 4), big.substr(big.size() - kTailBytes + 4));
}

}  // namespace
}  // namespace zuv::update

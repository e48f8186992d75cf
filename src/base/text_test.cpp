/*
 * Checks the text helpers against literal expectations: most tests walk a table of inputs and
 * wanted outputs, and a failing row usually prints its input. Inverse pairs, such as query
 * escaping and Base64, are checked in both directions. Two tests sweep lengths and offsets
 * instead, because validation and byte counting work in blocks whose edges a short table would
 * miss. The last test covers executable lookup and changes the process's working directory on the
 * way, so its steps depend on their order.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include "base/process.h"
#include "base/tempdir.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zuv::base {
namespace {

using namespace std::chrono_literals;

TEST(Quote, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "\"\""},
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x01\x1b\x7f", 3), "\"\\x01\\x1b\\x7f\""},
      {"\xff", "\"\\xff\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xc2\x9b", "\"\\u009b\""},
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
      {std::string("\0", 1), "\"\\x00\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(FormatDuration, Table) {
  struct Case {
    // 3723500ms is 3600s + 120s + 3.5s, hence "1h2m3.5s". Whole minutes still show their seconds,
    // as in "2m0s".
    std::chrono::nanoseconds d;
    std::string want;
  } cases[] = {
      {0ns, "0s"},        {500ns, "500ns"},   {1500ns, "1.5µs"},    {20ms, "20ms"},
      {1500ms, "1.5s"},   {120s, "2m0s"},     {3723500ms, "1h2m3.5s"}, {-20ms, "-20ms"},
      {1s, "1s"},         {100ms, "100ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want);
}

TEST(EqualFoldASCII, Table) {
  struct Case {
    std::string_view a, b;
    bool want;
  };
  // "[" and "{" (0x5b, 0x7b), like "@" and "`" (0x40, 0x60), differ by 0x20 just as letter cases
  // do, so a fold that sets that bit without a range check fails here. The second bytes of "É" and
  // "é" differ by 0x20 too.
  const Case cases[] = {
      {"", "", true},           {"Ctrl", "cTRL", true},    {"file", "FILE", true},
      {"ctrl", "ctr", false},   {"ctrl", "ctrm", false},   {"[", "{", false},
      {"@", "`", false},        {"É", "é", false},         {"Key-1", "kEY-1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualFoldASCII(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(Fields, Table) {
  struct Case {
    std::string_view in;
    std::vector<std::string_view> want;
  } cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"ctrl+k s", {"ctrl+k", "s"}},
      {"  a\t\tb\r\nc  ", {"a", "b", "c"}},
      {"\xc2\xa0x", {"\xc2\xa0x"}},  // only ASCII white space splits
  };
  for (const auto& c : cases) EXPECT_EQ(Fields(c.in), c.want) << c.in;
}

TEST(LowerAndTrimASCII, Table) {
  struct Case {
    // Lowering must keep the surrounding white space, and trimming must keep the case, so each row
    // states both results separately.
    std::string_view in, lower, trimmed;
  } cases[] = {
      {"", "", ""},
      {" \t\r\n\v\f", " \t\r\n\v\f", ""},
      {"  C++ Header\n", "  c++ header\n", "C++ Header"},
      // Only ASCII letters fold and only ASCII white space is cut.
      {"\xc2\xa0\xc3\x89Z\xc2\xa0", "\xc2\xa0\xc3\x89z\xc2\xa0", "\xc2\xa0\xc3\x89Z\xc2\xa0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LowerASCII(c.in), c.lower) << c.in;
    EXPECT_EQ(TrimASCIISpace(c.in), c.trimmed) << c.in;
  }
}

TEST(QueryEscape, Table) {
  // Escaping goes byte by byte with upper-case digits: "é" is c3 a9 and becomes %C3%A9.
  EXPECT_EQ(QueryEscape("a b&c=d/é~"), "a+b%26c%3Dd%2F%C3%A9~");
}

TEST(QueryUnescape, InvertsEscapingAndRefusesBrokenEscapes) {
  EXPECT_EQ(*QueryUnescape("a+b%26c%3Dd%2F%C3%A9~"), "a b&c=d/é~");
  // Hex digits are accepted in either case, though escaping writes upper case.
  EXPECT_EQ(*QueryUnescape("%2f%2F"), "//");
  for (const char* bad : {"%", "%2", "a%zz", "%g0"}) EXPECT_FALSE(QueryUnescape(bad).ok()) << bad;
}

TEST(Runes, DecodeAndEncode) {
  int len;
  EXPECT_EQ(DecodeRune("\xe2\x82\xac", 0, &len), 0x20AC);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(DecodeRune("\xc0\x80", 0, &len), -1);  // overlong
  EXPECT_EQ(len, 1);
  // The lead byte e2 calls for three bytes and only two are there.
  EXPECT_EQ(DecodeRune("\xe2\x82", 0, &len), -1);  // truncated
  std::string s;
  AppendRune(s, 0x1F600);
  // A surrogate is no valid code point, so ef bf bd is appended after the four bytes already in s.
  AppendRune(s, 0xD800);
  EXPECT_EQ(s, "\xf0\x9f\x98\x80\xef\xbf\xbd");
}

TEST(Runes, ValidUTF8Table) {
  struct Case {
    // The literals split before "b" because b is a hex digit and would otherwise be read as part
    // of the \x escape.
    std::string in, fixed;
    bool valid;
  } cases[] = {
      {"", "", true},
      {"a\xc3\xa9\xe2\x82\xac", "a\xc3\xa9\xe2\x82\xac", true},
      {"a\xff" "b", "a\xef\xbf\xbd" "b", false},
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd", false},  // truncated: one mark per byte
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", false},  // surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUTF8(c.in), c.valid) << c.in;
    EXPECT_EQ(ToValidUTF8(c.in), c.fixed) << c.in;
  }
  // Long ASCII runs are checked by blocks of words: a bad byte or a good sequence at
  // every offset, across and at the end of the blocks.
  for (size_t at = 0; at < 70; ++at) {
    std::string ascii(at, 'x');
    // The bytes after \xff keep the fault away from the end; the next check puts a truncated
    // sequence right at it.
    EXPECT_FALSE(IsValidUTF8(ascii + "\xff" + std::string(9, 'y'))) << at;
    EXPECT_FALSE(IsValidUTF8(ascii + "\xe2\x82")) << at;
    EXPECT_TRUE(IsValidUTF8(ascii + "\xe2\x82\xac" + std::string(at, 'y'))) << at;
  }
}

TEST(CutText, NeverInsideACharacter) {
  struct Case {
    std::string in;
    // The limit covers only the kept text, not the mark: "abcd" at 3 keeps three bytes and then
    // gains the three of "…".
    size_t max;
    std::string out;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc…"},
      {"ab\xc3\xa9", 3, "ab…"},            // é would be cut in two
      {"a\xe2\x82\xac" "b", 3, "a…"},      // so would €
      {"\xe2\x82\xac", 0, "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(CutText(c.in, c.max), c.out) << c.in << " at " << c.max;
}

// Counted in blocks with a byte-wide count: runs of the byte longer than a block, and
// lengths around the block's size, must add up.
TEST(CountByte, AgreesWithCountingOneByOne) {
  for (size_t n : {size_t(0), size_t(1), size_t(254), size_t(255), size_t(256), size_t(511), size_t(4099)})
    for (size_t every : {size_t(1), size_t(2), size_t(7), size_t(300)}) {
      // Matches stand at 0, every, 2 * every and so on: a step of 1 fills the string, while 300
      // leaves a single match in the lengths up to 256.
      std::string s(n, 'x');
      for (size_t i = 0; i < n; i += every) s[i] = '\n';
      EXPECT_EQ(CountByte(s, '\n'), static_cast<size_t>(std::count(s.begin(), s.end(), '\n'))) << n << "/" << every;
    }
  // 1000 matches exceed what one byte can count, and \xff is negative where char is signed.
  EXPECT_EQ(CountByte(std::string(1000, '\xff'), '\xff'), 1000u);
}

TEST(Base64, EncodeAndDecode) {
  struct Case {
    std::string raw, encoded;
  };
  // One, two and three input bytes give two, one and no padding signs. In "//4A" the final A
  // encodes six zero bits of the NUL byte and is not padding.
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {"f", "Zg=="},
                                         {"fo", "Zm8="},
                                         {"foo", "Zm9v"},
                                         {std::string("\xff\xfe\x00", 3), "//4A"},
                                         {"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(Base64Encode(c.raw), c.encoded) << c.raw;
    auto back = Base64Decode(c.encoded, true);
    ASSERT_TRUE(back) << c.encoded;
    EXPECT_EQ(*back, c.raw);
  }
  auto unpadded = Base64Decode("Zm8", false);
  ASSERT_TRUE(unpadded);
  EXPECT_EQ(*unpadded, "fo");
  auto broken = Base64Decode("a!bc", true);
  // The reported offset is 0-based: "!" is the second character, so byte 1.
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "illegal base64 data at input byte 1");
}

TEST(LookPath, OnlyAbsoluteEntries) {
  TempDir dir;
  std::string prog = dir.WriteFile("bin/tool", "#!/bin/sh\n");
  chmod(prog.c_str(), 0755);
  // Two empty entries and a relative one come first, so the lookup must pass over them to reach
  // the absolute directory.
  auto found = LookPathIn("tool", "::relative/bin:" + dir.Join("bin"));
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(*found, prog);
  // A relative entry that would find it is ignored.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_FALSE(LookPathIn("tool", "bin:.:"));
  // The working directory belongs to the whole process, so it is moved out of the temporary
  // directory before dir is destroyed.
  ASSERT_EQ(chdir("/"), 0);
  auto missing = LookPathIn("nope", "/usr/bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "exec: \"nope\": executable file not found in $PATH");
}

}  // namespace
}  // namespace zuv::base

/*
 * Checks the text path of the emulator in three parts: decoding UTF-8 bytes, measuring and joining
 * characters, and translating bytes through character sets. The decoding cases feed chunks to one
 * decoder in order, because bytes held from one chunk must complete in the next. The width and
 * join cases call stateless functions, so their rows are independent. The character set cases
 * first test the tables by themselves, then the service that selects among them, whose steps build
 * on each other and must keep their order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xterm/charsets.h"
#include "xterm/unicode.h"
#include "xterm/utf8.h"

namespace zuv::xterm {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// One decoder serves all chunks, so a sequence cut at a chunk's end is finished by the next. The
// buffer has room for one code point per byte, and the extra element keeps it non-empty for an
// empty chunk. Bytes still held after the last chunk produce nothing.
std::vector<uint32_t> decode(const std::vector<std::string>& chunks) {
  Utf8ToUtf32 d;
  std::vector<uint32_t> out;
  for (const std::string& c : chunks) {
    std::vector<uint32_t> buf(c.size() + 1);
    int n = d.Decode(c, buf.data());
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

// The euro sign shows the arithmetic: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC, and each split
// must give the same. A rejected sequence loses only its first byte before decoding resumes: C0 80
// decodes to 0, too small for two bytes, and the leftover 80 is then skipped as a lone
// continuation.
TEST(Utf8Test, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<uint32_t> want;
  };
  const Case cases[] = {
      {"euro whole", {"\xe2\x82\xac"}, {0x20AC}},
      {"euro 1|2", {"\xe2", "\x82\xac"}, {0x20AC}},
      {"euro 2|1", {"\xe2\x82", "\xac"}, {0x20AC}},
      {"euro 1|1|1", {"\xe2", "\x82", "\xac"}, {0x20AC}},
      {"lead then ascii", {"\xe2", "A"}, {'A'}},
      // As whole: the lead byte is dropped and "A" read, however the bytes are split.
      {"lead ascii then ascii", {"\xe2" "A", "B"}, {'A', 'B'}},
      {"overlong nul", {"\xc0\x80"}, {}},
      {"surrogate", {"\xed\xa0\x80"}, {}},
      {"above max", {"\xf4\x90\x80\x80"}, {}},
      {"bom dropped", {"a\xef\xbb\xbf" "b"}, {'a', 'b'}},
      {"bom split", {"a\xef", "\xbb\xbf" "b"}, {'a', 'b'}},
      {"fffd whole", {"\xef\xbf\xbd"}, {0xFFFD}},
      {"fffd split", {"\xef\xbf", "\xbd"}, {0xFFFD}},
      {"lone continuation", {"a\x80" "b"}, {'a', 'b'}},
      {"four bytes", {"\xf0\x9f\x98\x80"}, {0x1F600}},
      {"four bytes split", {"\xf0\x9f", "\x98", "\x80!"}, {0x1F600, '!'}},
      {"bad lead bytes", {"\xf8\xff" "z"}, {'z'}},
      {"empty chunk keeps held", {"\xe2", "", "\x82\xac"}, {0x20AC}},
  };
  for (const Case& c : cases) EXPECT_THAT(decode(c.chunks), ElementsAreArray(c.want)) << c.name;
}

// Values below 0x20, negative ones included, give 0 and printable ASCII gives 1 without asking
// textwidth; the rows from 0x7F up pin the widths it returns.
TEST(UnicodeTest, Wcwidth) {
  const std::pair<int32_t, int> rows[] = {
      {0x41, 1},    {0x0A, 0},    {0xAD, 1},    {0x301, 0},   {0x1100, 2},
      {0x1160, 0},  {0x303F, 1},  {0x3042, 2},  {0xAC00, 2},  {0xFE0F, 0},
      {0xFF21, 2},  {0x20000, 2}, {0xE0001, 0}, {-5, 0},
      {0x302A, 0},  {0x7F, 0},    {0x9F, 0},    {0x10A3F, 0}, {0x3FFFD, 2},
      // Emoji presentation is wide, as shells count it; text presentation and the
      // regional indicators stay narrow.
      {0x1F600, 2}, {0x1F680, 2}, {0x231A, 2},  {0x1F3FB, 2}, {0x2764, 1},  {0x1F1E6, 1},
      // A spacing mark takes its own cell; ambiguous characters are narrow.
      {0x903, 1},   {0x3B1, 1},   {0x2500, 1},  {0x600, 1},   {0x200B, 0},  {0xD7B0, 0},
  };
  for (auto [cp, w] : rows) EXPECT_EQ(Wcwidth(cp), w) << std::hex << cp;
}

// Bit 0 is the join flag and the width sits above it. A combining mark after width 1 (value 2)
// takes over that width and joins, giving 3; with nothing before it, it stays 0. A character with
// a width of its own ignores what precedes it, so 'a' after 5 is 2.
TEST(UnicodeTest, CharProperties) {
  EXPECT_EQ(CharProperties(0x301, 2), 3);
  EXPECT_EQ(CharProperties(0x301, 0), 0);
  EXPECT_EQ(CharProperties(0x301, 4), 5);
  EXPECT_EQ(CharProperties('a', 5), 2);
  EXPECT_EQ(CharProperties(0x3042, 0), 4);
}

TEST(CharsetTest, Designators) {
  // Every designator against its table, by a byte each table changes.
  struct Row {
    uint8_t designator;
    uint8_t byte;
    uint32_t want;
  };
  const Row rows[] = {
      {'B', 0x23, 0x23},   {'0', 0x71, 0x2500}, {'A', 0x23, 0xA3},   {'4', 0x5B, 0x69},
      {'C', 0x5B, 0xC4},   {'5', 0x7E, 0xFC},   {'R', 0x40, 0xE0},   {'Q', 0x7E, 0xFB},
      {'K', 0x7E, 0xDF},   {'Y', 0x7E, 0xEC},   {'E', 0x40, 0xC4},   {'6', 0x5B, 0xC6},
      {'Z', 0x5B, 0xA1},   {'H', 0x40, 0xC9},   {'7', 0x60, 0xE9},   {'=', 0x5F, 0xE8},
  };
  // A designator added without a row here fails the test.
  ASSERT_EQ(std::size(rows), Designators().size());
  for (const Row& r : rows) {
    const Charset* cs = CharsetForDesignator(r.designator);
    // A null charset means no translation, so the byte itself is expected.
    uint32_t got = cs ? cs->Translate(r.byte) : r.byte;
    EXPECT_EQ(got, r.want) << r.designator;
    // Digits and letters below the national positions are never translated.
    if (cs) {
      EXPECT_EQ(cs->Translate('1'), static_cast<uint32_t>('1')) << r.designator;
    }
  }
  EXPECT_EQ(CharsetForDesignator('%'), nullptr);
  const Charset& g = DecSpecialGraphics();
  EXPECT_EQ(g.Translate('x'), 0x2502u);
  EXPECT_EQ(g.Translate(0x5F), 0x5Fu);
  // Counting the entries catches one added or lost where the single lookups do not probe.
  int entries = 0;
  for (uint32_t b = 0; b < 128; ++b) entries += g.Has(b);
  EXPECT_EQ(entries, 31);
}

TEST(CharsetTest, ServiceShiftsAndUnknownDesignator) {
  CharsetService s;
  // Filling a slot changes the active charset only if that slot is the current level, so G1 stays
  // without effect until the shift.
  s.SetgCharset(1, CharsetForDesignator('0'));
  EXPECT_EQ(s.Charset, nullptr);  // G1 is not invoked yet
  s.SetgLevel(1);                 // SO
  EXPECT_EQ(s.Charset, &DecSpecialGraphics());
  s.SetgLevel(0);  // SI
  EXPECT_EQ(s.Charset, nullptr);
  s.SetgCharset(0, CharsetForDesignator('A'));
  EXPECT_EQ(s.Charset->Translate('#'), 0xA3u);
  s.SetgCharset(0, CharsetForDesignator('%'));  // unknown: translation off
  EXPECT_EQ(s.Charset, nullptr);
  // G1 still holds its table at this point, so the null slots below prove that Reset clears more
  // than the active one.
  s.Reset();
  EXPECT_THAT(s.Charsets(), ElementsAre(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(s.GLevel, 0);
}

}  // namespace
}  // namespace zuv::xterm

// The counting operator new below pairs malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "textwidth/textwidth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

// Counts heap allocations so the measure's promise of none can be checked.
static std::atomic<long> g_allocs{0};
void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zuv::textwidth {
namespace {

class TextWidth : public ::testing::Test {
 protected:
  void SetUp() override { SetEastAsianForTesting(false); }
  void TearDown() override { SetEastAsianForTesting(false); }
};

TEST_F(TextWidth, CharacterAndGraphemeMeasures) {
  struct Case {
    const char* text;
    int chars;
    int graphemes;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"e\xCC\x81", 2, 1},                  // e + combining acute
      {"\t", 1, 1},                          // control counts one cell
      {"\xE4\xB8\xAD", 2, 2},                // CJK ideograph
      {"a\xE4\xB8\xAD" "b", 4, 4},
      {"\xCE\xB1", 1, 1},                    // Greek alpha, ambiguous, narrow by default
      {"\xFF", 1, 1},                        // invalid byte as U+FFFD
      {"\r\n", 2, 1},                        // CR LF is one cluster
      // man + ZWJ + woman + ZWJ + girl: several code points, one cluster.
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 8, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(String(c.text), c.chars) << c.text;
    EXPECT_EQ(GraphemeWidth(c.text), c.graphemes) << c.text;
  }
  EXPECT_EQ(Rune(U'\u0301'), 1);
  EXPECT_EQ(Rune(U'\u4E2D'), 2);
  std::vector<char32_t> runes = {U'a', U'\u4E2D', U'\u0301'};
  EXPECT_EQ(Runes(runes), 4);
}

TEST_F(TextWidth, TheEditorAndTheTerminalAgreeOnWideCharacters) {
  // The terminal emulator measures with CellWidth, the editor with Rune: a character is
  // two cells in both or in neither (ambiguous ones narrow, as the terminal counts them).
  int wide = 0;
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    const int cell = CellWidth(r);
    ASSERT_EQ(Rune(r) == 2, cell == 2) << std::hex << static_cast<uint32_t>(r);
    wide += cell == 2;
  }
  EXPECT_GT(wide, 100000);
  EXPECT_EQ(CellWidth(U'\U0001F600'), 2);
  EXPECT_EQ(CellWidth(U'\u0301'), 0);
  EXPECT_EQ(Rune(U'\u0301'), 1);
}

TEST_F(TextWidth, ZwjEmojiIsOneCluster) {
  std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  std::vector<std::string> clusters;
  std::string text = family + "x";
  for (Graphemes g(text); g.Next();) clusters.emplace_back(g.Text());
  ASSERT_EQ(clusters.size(), 2u);
  EXPECT_EQ(clusters[0], family);
  EXPECT_EQ(clusters[1], "x");
}

TEST_F(TextWidth, ClusterRawWidthSeesZeroWidthClusters) {
  // A lone combining mark is its own cluster: at least one cell wide, raw width 0.
  std::string text = "\xCC\x81" "e\xCC\x81" "\xE4\xB8\xAD";
  std::vector<std::pair<int, int>> widths;
  for (Graphemes g(text); g.Next();) widths.emplace_back(g.Width(), g.RawWidth());
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_EQ(widths[0], std::make_pair(1, 0));
  EXPECT_EQ(widths[1], std::make_pair(1, 1));
  EXPECT_EQ(widths[2], std::make_pair(2, 2));
  EXPECT_EQ(ClusterWidth("\xCC\x81"), 1);
  EXPECT_EQ(ClusterRawWidth("\xCC\x81"), 0);
}

TEST_F(TextWidth, EastAsianAmbiguousSetting) {
  for (const char* v : {"1", "yes", "YES", "True", "tRuE"}) EXPECT_TRUE(EastAsianFromValue(v)) << v;
  for (const char* v : {"", "0", "no", "on", " true", "2"}) EXPECT_FALSE(EastAsianFromValue(v)) << v;
  SetEastAsianForTesting(true);
  EXPECT_EQ(Rune(U'\u03B1'), 2);
  EXPECT_EQ(String("\xCE\xB1"), 2);
  EXPECT_EQ(Rune(U'a'), 1);
  EXPECT_EQ(Rune(U'\u0300'), 1);  // ambiguous but zero-width: still one cell
}

TEST_F(TextWidth, Truncate) {
  const std::string cjk = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97";  // three wide characters
  struct Case {
    std::string text;
    int max;
    std::string tail;
    std::string want;
  };
  const Case cases[] = {
      {"abc", 5, "…", "abc"},             // fits: unchanged, no tail
      {"abcdefg", 5, "…", "abcd…"},
      {cjk, 4, "…", "\xE4\xB8\xAD…"},     // never splits a wide character
      {"abcdefg", 2, "...", "ab"},        // tail wider than max is dropped
      {"abcdefg", 0, "…", ""},
      {"abcdefg", -3, "…", ""},
      {"abcdefg", 1, "…", "…"},           // max equal to the tail's width
      {"abcdefg", 3, "", "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Truncate(c.text, c.max, c.tail), c.want) << c.text << " " << c.max;
    EXPECT_EQ(TruncateGraphemes(c.text, c.max, c.tail), c.want) << c.text << " " << c.max;
  }
  // Clusters are kept whole: e + accent counts one cell.
  EXPECT_EQ(TruncateGraphemes("e\xCC\x81" "e\xCC\x81" "e\xCC\x81", 2, "~"), "e\xCC\x81~");
  EXPECT_EQ(Truncate("e\xCC\x81" "e\xCC\x81" "e\xCC\x81", 2, "~"), "e~");
}

TEST_F(TextWidth, StringDoesNotAllocate) {
  std::string mixed = "plain ascii text, \xE4\xB8\xAD\xE6\x96\x87, e\xCC\x81, \xF0\x9F\x98\x80 \xFF";
  ASSERT_GT(String(mixed), 0);  // warm up any lazy setting
  long before = g_allocs.load();
  int w = 0;
  for (int i = 0; i < 100; ++i) w += String(mixed) + GraphemeWidth(mixed);
  EXPECT_EQ(g_allocs.load(), before);
  EXPECT_GT(w, 0);
}

}  // namespace
}  // namespace zuv::textwidth

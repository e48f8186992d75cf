/*
 * Checks the bracket and scroll glyph tables against literal values and runs both link patterns
 * over sample text. The pattern tests walk a table of cases, search each text unanchored and
 * compare what was captured, with the text streamed into the failure message to tell the cases
 * apart. The tests share nothing but the constant tables and the compiled patterns.
 */
#include "ui/surface/tables.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

namespace zuv::ui {
namespace {

TEST(BracketTables, PairsBothWaysAndNothingElse) {
  EXPECT_EQ(bracketPartner(U'('), U')');
  EXPECT_EQ(bracketPartner(U')'), U'(');
  EXPECT_EQ(bracketPartner(U'{'), U'}');
  EXPECT_EQ(bracketPartner(U']'), U'[');
  EXPECT_EQ(bracketPartner(U'<'), 0u);
  EXPECT_EQ(bracketPartner(U'"'), 0u);
  EXPECT_TRUE(isClosingBracket(U'}'));
  EXPECT_FALSE(isClosingBracket(U'{'));
  EXPECT_TRUE(isOpeningBracket(U'['));
  EXPECT_FALSE(isOpeningBracket(U'>'));
  EXPECT_TRUE(isIndentOpener(U':'));
  EXPECT_FALSE(isIndentOpener(U')'));
}

// Ten base glyphs come first, then six one-stripe glyphs at 10 to 15, so index 17 is the second
// top-anchored one, covering stripes 0 to 2.
TEST(ScrollGlyphTables, LegacyTableExtendsTheBaseOne) {
  ASSERT_EQ(scrollGlyphs(false).size(), 10u);
  ASSERT_EQ(scrollGlyphs(true).size(), 21u);
  for (size_t i = 0; i < baseScrollGlyphs.size(); ++i) EXPECT_EQ(legacyScrollGlyphs[i].ch, baseScrollGlyphs[i].ch);
  for (const auto& g : baseScrollGlyphs) EXPECT_LT(g.ch, 0x1FB00u);
  EXPECT_EQ(legacyScrollGlyphs[17].ch, U'\U0001FB83');
  EXPECT_EQ(legacyScrollGlyphs[17].top, 0);
  EXPECT_EQ(legacyScrollGlyphs[17].bottom, 2);
}

struct FilePosCase {
  std::string text;
  bool found;
  std::string path, line, col;
};

TEST(LinkPatterns, FilePositions) {
  const FilePosCase cases[] = {
      // The match starts at the space, and "(" may stand in a path: callers trim it.
      {"see (docs/guide.md:12:5)", true, "(docs/guide.md", "12", "5"},
      {"x:y", false, "", "", ""},
      {R"(C:\work\a.txt:3)", true, R"(C:\work\a.txt)", "3", ""},
      {"src/main.cpp:40 failed", true, "src/main.cpp", "40", ""},
      {"error at\tlib/a.go:7:1:", true, "lib/a.go", "7", "1"},
  };
  for (const auto& c : cases) {
    std::string path, line, col;
    // A position without a column still matches: the optional third group then leaves col empty.
    const bool found = RE2::PartialMatch(c.text, filePositionPattern(), &path, &line, &col);
    EXPECT_EQ(found, c.found) << c.text;
    if (!found) continue;
    EXPECT_EQ(path, c.path) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
    EXPECT_EQ(col, c.col) << c.text;
  }
}

TEST(LinkPatterns, WebLinks) {
  const std::pair<std::string, std::string> cases[] = {
      {"<https://example.org/a>", "https://example.org/a"},
      {"see http://x.y/z.", "http://x.y/z."},
      {"(https://a.b/c) and", "https://a.b/c"},
      {"'https://q.r/s' x", "https://q.r/s"},
      {"`https://q.r/t`", "https://q.r/t"},
      {"ftp://no", ""},
  };
  for (const auto& [text, want] : cases) {
    std::string got;
    re2::StringPiece whole;
    // One submatch asks for group 0, the whole match. It points into text, so it is copied into
    // got, which stays empty when nothing matches.
    if (urlPattern().Match(text, 0, text.size(), RE2::UNANCHORED, &whole, 1)) got = std::string(whole);
    EXPECT_EQ(got, want) << text;
  }
}

}  // namespace
}  // namespace zuv::ui

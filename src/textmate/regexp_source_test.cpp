/*
 * Checks pattern rewriting, anchor variants, both kinds of capture substitution and the scanner
 * caching of a list. The first tests work on single sources and strings; the last one builds lists
 * and runs real searches. Captures are written by hand as code point offsets into lines made by
 * the Runes helper, and the table loops print the failing input.
 */
#include "textmate/regexp_source.h"

#include <gtest/gtest.h>

#include "core/buffer/utf8.h"

namespace zuv::textmate {
namespace {

// In this namespace the function hides the span alias of the same name. Callers keep the vector in
// a variable, since the span made from it does not own the data.
std::vector<int32_t> Runes(std::string_view s) {
  std::vector<int32_t> out;
  for (char32_t r : buffer::DecodeRunes(s)) out.push_back(int32_t(r));
  return out;
}

TEST(RegexpSourceTest, ZRewriteAndFlags) {
  auto s = newRegExpSource("a\\zb", 3);
  EXPECT_EQ(s.source, "a$(?!\\n)(?<!\\n)b");
  EXPECT_EQ(s.id, 3);
  EXPECT_FALSE(s.hasAnchor);
  // An escaped backslash followed by a plain z must not be rewritten.
  EXPECT_EQ(newRegExpSource("a\\\\z", 1).source, "a\\\\z");
  EXPECT_EQ(newRegExpSource("a\\", 1).source, "a\\");
  EXPECT_TRUE(newRegExpSource("(a)\\1", 1).hasBackReferences);
  EXPECT_TRUE(newRegExpSource("\\\\1", 1).hasBackReferences);  // escaped backslash still counts
  EXPECT_FALSE(newRegExpSource("\\\\A", 1).hasAnchor);
  auto e = newRegExpSource("", 5);
  EXPECT_EQ(e.source, "");
  EXPECT_FALSE(e.hasAnchor || e.hasBackReferences);
}

TEST(RegexpSourceTest, AnchorVariants) {
  const std::string ffff = "\xEF\xBF\xBF";
  // Having both anchors in one pattern shows whether the two index bits are mixed up.
  auto s = newRegExpSource("\\G\\Ax", 1);
  ASSERT_TRUE(s.hasAnchor);
  EXPECT_EQ(s.resolveAnchors(false, false), "\\" + ffff + "\\" + ffff + "x");
  EXPECT_EQ(s.resolveAnchors(false, true), "\\G\\" + ffff + "x");
  EXPECT_EQ(s.resolveAnchors(true, false), "\\" + ffff + "\\Ax");
  EXPECT_EQ(s.resolveAnchors(true, true), "\\G\\Ax");
  auto plain = newRegExpSource("x", 1);
  EXPECT_EQ(plain.resolveAnchors(false, false), "x");
  EXPECT_EQ(plain.resolveAnchors(true, true), "x");
  // The variants must follow the new text and not keep the old one.
  s.setSource("\\Gy");
  EXPECT_EQ(s.resolveAnchors(false, false), "\\" + ffff + "y");
}

TEST(RegexpSourceTest, BackReferences) {
  auto line = Runes("xa.by");
  // Capture 1 covers "a.b", whose dot has to come back escaped, and capture 2 took no part.
  Captures caps{{0, 5}, {1, 4}, {-1, -1}};
  struct Case {
    const char* end;
    const char* want;
  };
  const Case cases[] = {
      {"\\1", "a\\.b"},       {"\\2", ""},       {"\\10", ""},          {"<\\0>", "<xa\\.by>"},
      {"\\1\\1", "a\\.ba\\.b"}, {"no refs", "no refs"}, {"\\99999999999999999999", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(newRegExpSource(c.end, endRuleID).resolveBackReferences(line, caps), c.want) << c.end;
  EXPECT_EQ(escapeRegExpCharacters(U"$()*+.?[\\]^{|}-,# "), "\\$\\(\\)\\*\\+\\.\\?\\[\\\\\\]\\^\\{\\|\\}-,# ");
  // A capture reaching past the line is empty.
  EXPECT_EQ(replaceNumericBackReferences("\\1", line, Captures{{0, 1}, {3, 9}}), "");
}

TEST(RegexpSourceTest, CaptureReferencesInNames) {
  // É takes two bytes but is one code point, so the last capture is 9 to 11; byte offsets would
  // give 9 to 12.
  auto line = Runes(".foo abc Éx");
  Captures caps{{0, 11}, {0, 4}, {5, 8}, {9, 11}};
  struct Case {
    const char* name;
    const char* want;
  };
  // With captures 0 to 3, $4 is the first number without a capture and stays as written.
  const Case cases[] = {
      {"entity.name.$1", "entity.name.foo"},
      {"${2:/upcase}", "ABC"},
      {"${3:/downcase}.x", "éx.x"},
      {"$4", "$4"},
      {"${2}", "${2}"},
      {"${2:/capitalize}", "${2:/capitalize}"},
      {"$99999999999999999999", "$99999999999999999999"},
      {"a$", "a$"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(replaceCaptureReferences(c.name, line, caps), c.want) << c.name;
  EXPECT_TRUE(hasCaptureReferences("x.$1"));
  EXPECT_TRUE(hasCaptureReferences("${1:/upcase}"));
  EXPECT_FALSE(hasCaptureReferences("${1}"));
  EXPECT_FALSE(hasCaptureReferences(""));
}

TEST(RegexpSourceListTest, ScannersPerVariant) {
  // The plain "b" shares the list with an anchored source, so the list uses variant slots. The
  // repeated call reuses its slot, which leaves two scanners for three calls.
  regexpSourceList anchored;
  anchored.push(newRegExpSource("\\Aa", 1));
  anchored.push(newRegExpSource("b", 2));
  anchored.compileAG(false, false);
  anchored.compileAG(true, true);
  anchored.compileAG(true, true);
  EXPECT_EQ(anchored.scannersForTesting(), 2);

  regexpSourceList plain;
  plain.push(newRegExpSource("b", 2));
  plain.unshift(newRegExpSource("a", endRuleID));
  auto r = plain.compileAG(false, false);
  // Comparing the pointers proves that the flags are ignored for a list without anchors.
  EXPECT_EQ(plain.compileAG(true, true), r);
  EXPECT_EQ(plain.scannersForTesting(), 1);
  EXPECT_EQ(r->rules, (std::vector<ruleID>{endRuleID, 2}));
  EXPECT_EQ(r->regexps, (std::vector<std::string>{"a", "b"}));
  // The text has no "a", so the pattern at index 1 matches, and its rule id is 2.
  oniguruma::String text("xb");
  Captures caps;
  auto m = r->findNextMatch(&text, 0, 0, caps);
  EXPECT_TRUE(m.found);
  EXPECT_EQ(m.rule, 2);

  // Setting the same text keeps the scanner; a different one drops it.
  plain.setSource(0, "a");
  EXPECT_EQ(plain.scannersForTesting(), 1);
  plain.setSource(0, "x");
  EXPECT_EQ(plain.scannersForTesting(), 0);
  m = plain.compileAG(false, false)->findNextMatch(&text, 0, 0, caps);
  EXPECT_EQ(m.rule, endRuleID);
  // An empty list still builds a scanner.
  regexpSourceList empty;
  EXPECT_TRUE(empty.compileAG(false, false)->scanner);
}

}  // namespace
}  // namespace zuv::textmate

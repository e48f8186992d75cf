/*
 * Checks how Oniguruma patterns are rewritten into the syntax that matchwork compiles, mostly with
 * tables that pair an input with the exact text or error message expected. Translate hands back
 * text and error together: no error after a full translation, a partial-translation error when a
 * subroutine call was replaced by something that never matches, and another error when the pattern
 * is refused. Further tests drive the size and nesting caps, compare the class-end scans on
 * generated strings, and call the helpers for options, comments, names and properties directly.
 */
#include "textmate/oniguruma/translate.h"

#include <gtest/gtest.h>

#include "matchwork/regexp.h"
#include "textmate/oniguruma/atoms.h"

namespace zuv::textmate::oniguruma {
namespace {

// One table row: the pattern to translate, and what must come back. In the Errors table the second
// field holds the error message instead of the translated text.
struct Case {
  const char* in;
  const char* out;
};

// Whole patterns, both steps.
TEST(TranslateTest, Patterns) {
  // Texts are compared character by character, so a row fixes the spelling as well as the meaning.
  // For example, [^a\H] excludes both a and everything that is not a hex digit, which leaves the
  // hex digits without a: [0-9A-Fa-f-[a]]. Among the quantifiers, x{5,2} has its bounds swapped
  // and becomes atomic, (?>x{2,5}), while the plus in x{2,3}+ is a second repetition around the
  // interval, not a possessive mark.
  const Case cases[] = {
      // properties
      {R"(\p{Alpha})", R"([\p{L}\p{Nl}\p{Other_Alphabetic}])"},
      {R"(\P{digit})", R"(\P{Nd})"},
      {R"(\p{Any})", R"([\s\S])"},
      {R"(\P{Any})", R"((?!))"},
      {R"(\P{Assigned})", R"(\p{Cn})"},
      {R"(\p{Assigned})", R"(\P{Cn})"},
      {R"(\P{Alpha})", R"([^\p{L}\p{Nl}\p{Other_Alphabetic}])"},
      {R"(\p{IsGreek})", R"(\p{Greek})"},
      {R"(\p{greek})", R"(\p{Greek})"},
      {R"(\p{white space})", R"(\p{White_Space})"},
      {R"(\p{other-alphabetic})", R"(\p{Other_Alphabetic})"},
      {R"(\p{Emoji})", R"(\p{Emoji})"},
      {R"(\p{isAlpha})", R"([\p{L}\p{Nl}\p{Other_Alphabetic}])"},
      {R"(\P{lu})", R"(\P{Lu})"},
      // the absence operator
      {R"((?~\*/)$)", R"((?:(?:(?!\*/)[\s\S])*)$)"},
      {R"(a(?~b(c))+)", R"(a(?:(?:(?!b(c))[\s\S])*)+)"},
      // escapes
      {R"(\x{41})", R"(\u0041)"},
      {R"(\x{1f600})", R"(\x{1F600})"},
      {R"(\x41)", R"(\x41)"},
      {R"(\N\h\H)", R"([^\n][0-9A-Fa-f][^0-9A-Fa-f])"},
      {R"(\k<n>\1\A\G\z)", R"(\k<n>\1\A\G\z)"},
      {"a\\", "a\\"},
      // classes
      {R"([\h_])", R"([0-9A-Fa-f_])"},
      {R"([^\H])", R"([0-9A-Fa-f])"},
      {R"([^a\H])", R"([0-9A-Fa-f-[a]])"},
      {R"([a\H])", R"((?:[^0-9A-Fa-f]|[a]))"},
      {R"([\P{L}\P{N}])", R"((?:[^\p{L}]|[^\p{N}]))"},
      {R"([[:alpha:]_])", R"([\p{L}\p{Nl}\p{Other_Alphabetic}_])"},
      {R"([[:^space:]])", R"([^\s])"},
      {R"([[:alpha])", R"([[:alpha])"},
      {R"([a[bc]])", R"((?:[a]|[bc]))"},
      {R"([^a[bc]])", R"((?:(?!(?:(?:[a]|[bc])))[\s\S]))"},
      {R"([\--/])", R"([\x2D-/])"},
      {R"([\.])", R"([.])"},
      {R"([\A\z])", R"([Az])"},
      {R"([]a])", R"([]a])"},
      {R"([^]a])", R"([^]a])"},
      {R"([\p{greek}\x{41}\w])", R"([\p{Greek}\u0041\w])"},
      {R"([a-z&&[^aeiou]])", R"((?:(?=[a-z])[^aeiou]))"},
      {R"([^a-z&&b])", R"((?:(?!(?=[a-z])[b])[\s\S]))"},
      {"a[b", "a[b"},
      // quantifiers and intervals
      {"a++", "(?>a+)"},
      {"(ab)*+", "(?>(ab)*)"},
      {"a?+", "(?>a?)"},
      {"a+?", "a+?"},
      {"x{2,3}+", "(?:x{2,3})+"},
      {"x{5,2}", "(?>x{2,5})"},
      {"x{,4}", "x{0,4}"},
      {"x{3,}", "x{3,}"},
      {"x{2}", "x{2}"},
      {"x*{2}", "(?:x*){2}"},
      {"x{}", "x{}"},
      {"x{,}", "x{,}"},
      {"{2}", "{2}"},
      {"x{010,9}", "(?>x{9,010})"},
      {"[ab]++", "(?>[ab]+)"},
      {"(?:a|b)?+c", "(?>(?:a|b)?)c"},
      // anchors and options
      {"^ab", R"((?:(?<![\s\S])|^(?=[\s\S]))ab)"},
      {"a$", "a$"},
      {"(?m:.)", "(?s:.)"},
      {"(?mi-x)", "(?si-x)"},
      {"(?a)", "(?a)"},
      {"(?x) a # b(c\n d", "(?x) a # b(c\n d"},
      {"(?x: a # b)\n)(c", "(?x: a # b)\n)(c"},
      {"(?#a(b)c++", "(?#a(b)(?>c+)"},
      // subroutine calls
      {R"((?<d>\d+){0}\g<d>)", R"(((?!)){0}(?:\d+))"},
      {R"((?<d>\d+){0}\g<d>-\g<d>)", R"(((?!)){0}(?:\d+)-(?:\d+))"},
      {R"((?<l>a,\g<l>?)\g<l>)", R"((?<l>a,(?:(?:a,)+)?)(?:(?:a,)+))"},
      {R"((?<a>x)(?<b>\g<a>y)\g<b>)", R"((?<a>x)(?<b>(?:x)y)(?:(?:x)y))"},
      {R"(\\g<a>(?<a>x))", R"(\\g<a>(?<a>x))"},
  };
  for (const auto& c : cases) {
    // The error must be empty, so a partial translation fails here too, even if its text happens
    // to match.
    auto t = Translate(c.in);
    EXPECT_FALSE(t.err) << c.in << ": " << t.err.message();
    EXPECT_EQ(t.text, c.out) << c.in;
  }
}

TEST(TranslateTest, Errors) {
  // The braces around a hexadecimal escape may hold at most eight digits and a value up to 10FFFF:
  // 110000 is one too large, and 000000041 is refused for its nine digits although its value is
  // small.
  const Case cases[] = {
      {R"(\x{110000})", R"(invalid hexadecimal escape \x{110000})"},
      {R"(\x{FFFFFFFF})", R"(invalid hexadecimal escape \x{FFFFFFFF})"},
      {R"(\x{})", R"(invalid hexadecimal escape \x{})"},
      {R"(\x{000000041})", R"(invalid hexadecimal escape \x{000000041})"},
      {R"(\x{4g})", R"(invalid hexadecimal escape \x{4g})"},
      {R"(a\x{41)", "unterminated hexadecimal escape"},
      {R"(\p{L)", "unterminated Unicode property"},
      {R"([\p{L])", "unterminated Unicode property"},
      {R"([^\H\P{L}])", "multiple negated members in an outer-negated character class are not supported"},
      {R"([[:foo:]])", R"(unknown POSIX character class "foo")"},
      {R"([[:^foo:]])", R"(unknown POSIX character class "foo")"},
      {R"([&&a])", "empty operand in oniguruma character-class intersection"},
      {R"([a&&])", "empty operand in oniguruma character-class intersection"},
      {R"([a&&&&b])", "empty operand in oniguruma character-class intersection"},
      {R"([a[b&&c]])", "oniguruma character-class intersection is not supported"},
  };
  for (const auto& c : cases) {
    auto t = Translate(c.in);
    EXPECT_EQ(t.err.message(), c.out) << c.in;
    // A refused pattern must not look like a partial translation, since that kind of error means
    // the text can still be used with some calls disabled.
    EXPECT_FALSE(IsPartialTranslation(t.err)) << c.in;
  }
  // The text translated before the failing atom comes with the error.
  auto t = Translate(R"(a+\x{})");
  EXPECT_EQ(t.text, "a+");
}

TEST(TranslateTest, NeutralisedCalls) {
  // These calls have no target: group 1 without any group, -1 with no group before it, group 2
  // when there is one, and an unknown name. Such a call becomes (?!), which never matches, and the
  // rest of the pattern is kept.
  const Case cases[] = {
      {R"(\g<1>)", R"((?!))"},
      {R"(a\g'-1'b)", R"(a(?!)b)"},
      {R"((a)\g<2>)", R"((a)(?!))"},
      {R"(\g<x>)", R"((?!))"},
  };
  for (const auto& c : cases) {
    auto t = Translate(c.in);
    EXPECT_EQ(t.text, c.out) << c.in;
    EXPECT_TRUE(IsPartialTranslation(t.err)) << c.in;
  }
  // With two dead calls the message names the first one. The raw string really holds two
  // backslashes, because the message shows the call in quoted, escaped form.
  EXPECT_EQ(Translate(R"(\g<1>\g<2>)").err.message(), R"(oniguruma subroutine call "\\g<1>" was neutralized)");
  auto err = Translate(R"(\g<1>)").err;
  // This must stop the test on a null pointer, because the next line dereferences the same result.
  ASSERT_NE(err.As<partialTranslationError>(), nullptr);
  EXPECT_EQ(err.As<partialTranslationError>()->message, err.message());
}

TEST(TranslateTest, RecursiveAndNumberedCalls) {
  // The five levels include the group itself when the call sits inside it: the first row has the
  // original body, four copies and then (?!). In the last row the definition under {0} is emptied
  // to ((?!)){0}, so the call outside supplies all five levels, seen as five nested a's.
  const Case cases[] = {
      // A recursive call unrolls five levels deep; the innermost call never matches.
      {R"((?<p>\((?:[^()]|\g<p>)*\)))",
       R"((?<p>\((?:[^()]|(?:\((?:[^()]|(?:\((?:[^()]|(?:\((?:[^()]|(?:\((?:[^()]|(?:(?!)))*\)))*\)))*\)))*\)))*\)))"},
      // Numbered calls resolve like named ones; copies capture nothing, so the groups
      // after them keep their numbers.
      {R"((\h)\g<1>{2})", R"(([0-9A-Fa-f])(?:[0-9A-Fa-f]){2})"},
      {R"((<(a|\g<1>)>)(b))", R"((<(a|(?:<(?:a|(?:<(?:a|(?:<(?:a|(?:<(?:a|(?:(?!)))>))>))>))>))>)(b))"},
      {R"((?<n>x(y))\g<n>)", R"((?<n>x(y))(?:x(?:y)))"},
      // A call from outside the group starts at the first level.
      {R"((?<q>a\g<q>?b){0}\g<q>)", R"(((?!)){0}(?:a(?:a(?:a(?:a(?:a(?:(?!))?b)?b)?b)?b)?b))"},
  };
  for (const auto& c : cases) {
    auto t = Translate(c.in);
    EXPECT_EQ(t.text, c.out) << c.in;
    EXPECT_FALSE(t.err) << c.in;
  }
  // Sixteen recursive calls per level grow past the size cap: the calls are neutralised.
  std::string wide = "(?<w>x";
  // Without a cap the copies of the body would multiply by sixteen at each level: 16, 256, 4096,
  // 65536.
  for (int i = 0; i < 16; ++i) wide += "(?:\\g<w>|y)";
  auto t = Translate(wide + ")");
  EXPECT_TRUE(IsPartialTranslation(t.err));
  // The pattern is 183 characters long, so this bound has room for sixteen calls turned into (?!)
  // but not for sixteen copies of the body.
  EXPECT_LT(t.text.size(), 400u);
}

// A chain of definitions, each calling the previous twice, doubles per level.
std::string DoublingChain(int levels) {
  // The {0} keeps a definition from matching where it stands, so only the call appended at the end
  // yields text. With two levels, n2 calls n1 twice and n1 calls n0 twice, which gives four copies
  // of ab.
  std::string p = "(?<n0>ab){0}";
  for (int i = 1; i <= levels; ++i) p += "(?<n" + std::to_string(i) + ">\\g<n" + std::to_string(i - 1) + ">\\g<n" + std::to_string(i - 1) + ">){0}";
  return p + "\\g<n" + std::to_string(levels) + ">";
}

TEST(TranslateTest, ExpansionCaps) {
  auto small = Translate(DoublingChain(4));
  EXPECT_FALSE(small.err);
  // Forty levels would mean 2^40 copies of ab. The depth is allowed, as the chain of fifty below
  // shows, so it is the length cap that must stop this one.
  auto big = Translate(DoublingChain(40));
  EXPECT_TRUE(IsPartialTranslation(big.err));
  // The reported call is the last one in the pattern, so the calls inside the {0} definitions must
  // not be reported ahead of it.
  EXPECT_EQ(big.err.message(), R"(oniguruma subroutine call "\\g<n40>" was neutralized)");
  // The extra 4096 leaves room for the text around the expansion, such as the emptied definitions.
  EXPECT_LT(big.text.size(), kMaxExpandedLength + 4096);

  // A chain deeper than the nesting cap.
  std::string deep = "(?<n0>a){0}";
  // Each definition calls just one other, so the text does not double and the depth alone trips
  // the cap.
  const int levels = kMaxSubroutineNesting + 10;
  for (int i = 1; i <= levels; ++i) deep += "(?<n" + std::to_string(i) + ">\\g<n" + std::to_string(i - 1) + ">){0}";
  auto t = Translate(deep + "\\g<n" + std::to_string(levels) + ">x");
  EXPECT_TRUE(IsPartialTranslation(t.err));
  // No closing parentheses stand between (?!) and x, which shows that the outermost call is
  // replaced whole instead of being expanded down to the cap.
  EXPECT_TRUE(t.text.ends_with("(?!)x")) << t.text.substr(t.text.size() - 40);
  // Within the cap it expands.
  std::string ok = "(?<n0>a){0}";
  for (int i = 1; i <= 50; ++i) ok += "(?<n" + std::to_string(i) + ">\\g<n" + std::to_string(i - 1) + ">){0}";
  auto u = Translate(ok + "\\g<n50>");
  EXPECT_FALSE(u.err);
  // An accepted expansion must also be valid for the engine, which has to cope with the nested
  // groups that the fifty calls leave behind.
  auto re = matchwork::Compile(u.text, matchwork::Multiline);
  ASSERT_TRUE(re.ok()) << re.error().message();
}

TEST(TranslateTest, DeepClasses) {
  // Five brackets more than the cap allows, properly closed, so the depth is the sole reason to
  // refuse it. The message checked below also ties the test to a cap of 1000.
  std::string deep(kMaxClassNesting + 5, '[');
  deep += "a" + std::string(kMaxClassNesting + 5, ']');
  auto t = Translate(deep);
  EXPECT_EQ(t.err.message(), "oniguruma character classes nested deeper than 1000 levels are not supported");
  std::string fine(50, '[');
  fine += "a" + std::string(50, ']');
  EXPECT_FALSE(Translate(fine).err);
  // Unterminated nesting is scanned in linear time and leaves literal brackets.
  std::string open(100000, '[');
  EXPECT_EQ(classEnd(ToRunes(open), 0), -1);
}

TEST(TranslateTest, ClassEnd) {
  // The end is the index just past the closing bracket, or -1 if the class never closes. In "[[]"
  // the inner bracket takes the next ] as a literal first member and so never closes; it then
  // counts as a plain character, and the same ] closes the outer class at 3.
  struct {
    const char* text;
    int64_t end;
  } cases[] = {
      {"[a]", 3},     {"[]a]", 4},     {"[^]a]", 5},     {"[a[b]c]", 7},   {"[[]", 3},
      {"[[^]]", -1},  {"[[:a:]]", 7},  {"[\\]]", 4},     {"[a", -1},       {"[[a]", -1},
      {"[[:a]", 5},   {"[a[]b]", -1},  {"[[[]]", -1},   {"[[]]]", 5},     {"[[^]a]]", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(classEnd(ToRunes(c.text), 0), c.end) << c.text;
}

// The class end as a plain recursive scan, for short texts only.
int64_t RecursiveClassEnd(std::u32string_view p, int64_t start) {
  // A reference to hold classEnd against. A ] directly after the opening [ or [^ is a member, not
  // the end, so it is stepped over before the loop starts.
  const auto n = static_cast<int64_t>(p.size());
  int64_t j = start + 1;
  if (j < n && p[j] == U'^') j = start + 2;
  if (j < n && p[j] == U']') ++j;
  while (j < n) {
    if (p[j] == U'\\') {
      // An escape at the very end moves j past the text; the loop condition then ends the scan
      // with -1.
      j += 2;
    } else if (p[j] == U'[' && j + 1 < n && p[j + 1] == U':') {
      int64_t k = j + 2;
      while (k + 1 < n && !(p[k] == U':' && p[k + 1] == U']')) ++k;
      // If no ":]" follows, the scan resumes at the last character, which may still close the
      // class: in "[[:a]" it resumes at index 4, finds ] and returns 5.
      j = k + 1 < n ? k + 2 : k;
    } else if (p[j] == U'[') {
      const int64_t e = RecursiveClassEnd(p, j);
      // An unclosed inner bracket is a literal, so the scan goes back to the character after it.
      // Repeating this at each nested bracket can take exponential time, hence the short texts.
      j = e == -1 ? j + 1 : e;
    } else if (p[j] == U']') {
      return j + 1;
    } else {
      ++j;
    }
  }
  return -1;
}

TEST(TranslateTest, ClassEndAgreesWithRecursiveScan) {
  // The characters that steer the scan plus one ordinary letter, so that short random strings hit
  // the special cases often. The modulo by 6 below leaves out the terminating zero.
  const char32_t alphabet[] = U"[]^:\\a";
  // A fixed seed gives the same strings on each run, so a failure can be repeated. The unsigned
  // multiplication wraps around, which is well defined.
  uint32_t seed = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::u32string s;
    const int len = 1 + static_cast<int>(seed % 12);
    for (int i = 0; i < len; ++i) {
      seed = seed * 1103515245 + 12345;
      // The upper bits are used because the low bits of such a generator repeat after a short
      // period.
      s += alphabet[(seed >> 16) % 6];
    }
    // The scan starts at an opening bracket, so the first random character is overwritten with
    // one.
    s[0] = U'[';
    ASSERT_EQ(classEnd(s, 0), RecursiveClassEnd(s, 0)) << ToUtf8(s);
  }
}

TEST(TranslateTest, ClassEndsAgreeWithClassEndAtEveryBracket) {
  const char32_t alphabet[] = U"[]^:\\a";
  uint32_t seed = 777;
  for (int round = 0; round < 5000; ++round) {
    std::u32string s;
    const int len = 1 + static_cast<int>(seed % 40);
    for (int i = 0; i < len; ++i) {
      seed = seed * 1103515245 + 12345;
      s += alphabet[(seed >> 16) % 6];
    }
    // Built once for the whole string and then asked about each opening bracket; every answer must
    // equal a fresh classEnd scan from that position. No recursive scan takes part, so the strings
    // can be as long as 40 characters.
    const ClassEnds ends(s);
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != U'[') continue;
      ASSERT_EQ(ends.At(static_cast<int64_t>(i)), classEnd(s, static_cast<int64_t>(i))) << ToUtf8(s) << " at " << i;
    }
  }
}

// Every unclosed "[" used to send the translation to the end of the pattern again: the
// fuzzer's pattern (expanded by its recursive calls) took minutes, as do a few thousand
// plain brackets.
TEST(TranslateTest, ManyUnclosedBracketsTranslateInOnePass) {
  for (const std::string& pattern : {
           std::string("}(?<l>a,\\g<l>?[[[[[[[[][[[[[[[[]]\\[[]]\\g<l>?g<l>?)\\g<l>"),
           std::string(60000, '['),
           "a" + std::string(30000, '[') + "[:" + std::string(30000, '['),
       }) {
    const Translation t = Translate(pattern);
    // Any non-empty text will do, and the error is left unchecked, so a partial translation passes
    // too. What counts is that the call returns without rescanning for each bracket.
    EXPECT_FALSE(t.text.empty()) << pattern.substr(0, 40);
  }
}

TEST(TranslateTest, InlineOptionsAndComments) {
  // Oniguruma's m lets the dot match newlines, which is s in the output. The same letters stay as
  // they are inside a class, inside a comment and after an escaped parenthesis.
  EXPECT_EQ(translateInlineOptions("(?m)a(?im:b)[(?m)](?#(?m))\\(?m)"), "(?s)a(?is:b)[(?m)](?#(?m))\\(?m)");
  // Two backslashes are one escaped backslash, so the parenthesis after them opens a real option
  // group. Since something stands before it, it turns into a group that reaches to the end, here
  // an empty one.
  EXPECT_EQ(translateInlineOptions("\\\\(?m)"), "\\\\(?s:)");
  // Under x the comment runs to the newline, so the option inside it is left alone. Comments and
  // blanks do not count as content, so the second option group still stands at the start and is
  // not wrapped.
  EXPECT_EQ(translateInlineOptions("(?x)#(?m)\n(?m)"), "(?x)#(?m)\n(?s)");
  // An option group after something in its group opens a group up to the group's end.
  const std::pair<const char*, const char*> wrapped[] = {
      {"a(?i)b|c", "a(?i:b|c)"},
      {"(a(?x) b|c)d", "(a(?x: b|c))d"},
      {"(?<n>x(?m)y|z)(?i)w", "(?<n>x(?s:y|z))(?i:w)"},
      {"(?:(?i)a|b)", "(?:(?i)a|b)"},
      {"(?<=(?i)a)", "(?<=(?i)a)"},
      {"(?i)(?x) a|b", "(?i)(?x) a|b"},
      {"(?x) (?i)a", "(?x) (?i)a"},
      {"a(?i)b(?-i)c", "a(?i:b(?-i:c))"},
      {"(a(?i)b", "(a(?i:b)"},
  };
  for (const auto& [in, out] : wrapped) EXPECT_EQ(translateInlineOptions(in), out) << in;
  // The newline after a removed comment stays, and #e is kept because x ended with its group.
  EXPECT_EQ(stripSyntaxComments("a(?#c)b(?x: #d\n)#e"), "ab(?x: \n)#e");
  // Both spellings of a named group count towards the same name.
  EXPECT_EQ(findDuplicateNamedGroup("(?<a>x)(?'b'y)(?<b>z)"), "b");
  // Text inside a class and lookbehinds, which also begin with (?<, define no names; an empty
  // result means no duplicate.
  EXPECT_EQ(findDuplicateNamedGroup("(?<a>x)[(?<a>y)](?<=a)(?<=a)"), "");
}

// Every canonical name the translation can hand over inside \p{..} compiles.
TEST(TranslateTest, PropertyNamesCompile) {
  for (const char* name : {"Alpha", "Any", "Assigned", "Blank", "Word", "XDigit", "XIDS", "XIDC", "Print",
                           "Greek", "Old_Italic", "SignWriting", "Other_ID_Continue", "STerm", "LC", "Cs"}) {
    for (bool neg : {false, true}) {
      const std::string t = translateProperty(name, neg);
      auto re = matchwork::Compile(t, matchwork::Multiline, matchwork::OptionMaintainCaptureOrder());
      EXPECT_TRUE(re.ok()) << name << " -> " << t << ": " << re.error().message();
      // Beside another member the property has to be merged into the class, which can give a
      // different form from the standalone one tested above.
      auto in = Translate(std::string("[x\\p{") + name + "}]");
      EXPECT_TRUE(matchwork::Compile(in.text, matchwork::Multiline).ok()) << in.text;
    }
  }
}

}  // namespace
}  // namespace zuv::textmate::oniguruma

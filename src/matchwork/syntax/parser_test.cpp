/*
 * Checks which patterns the parser accepts, the trees it builds, the error texts it reports and
 * the numbers it gives to groups. Most tests are tables: a helper parses each pattern, turns the
 * result into text or plain values, and the test compares that with the expected row. Tests that
 * compare exact trees switch tree optimizations off around the parse, either through MustParse or
 * with their own scoped object. Two further tests push nesting to its limit and walk the resulting
 * trees on separate threads, where a recursion too deep for the stack would crash the run.
 */
#include "matchwork/syntax/parser.h"

#include <gtest/gtest.h>

#include <thread>

#include "matchwork/syntax/escape.h"

namespace zuv::matchwork::syntax {
namespace {

// The tree as the parser builds it, before reduction.
std::unique_ptr<RegexTree> MustParse(std::string_view pattern, RegexOptions opts = 0, bool keepOrder = false) {
  // The setting lasts as long as this object, so it must be declared before the call to Parse.
  ScopedTreeOptimizations raw(false);
  auto r = Parse(pattern, opts, keepOrder, false);
  EXPECT_TRUE(r.ok()) << pattern << ": " << r.error().message();
  // A failed parse is recorded but does not end the test, so callers must be ready for a null
  // tree.
  return r.ok() ? std::move(r.value()) : nullptr;
}

std::string Dump(std::string_view pattern, RegexOptions opts = 0) {
  auto t = MustParse(pattern, opts);
  // The empty string can never equal a wrapped body, so a failed parse also shows up as a mismatch
  // in the caller.
  return t ? t->Root->dump() : "";
}

// Returns the marker "<accepted>" when parsing succeeds, which lets tests use one comparison for
// both outcomes. On failure it also checks that the error carries the pattern unchanged.
std::string ErrorText(std::string_view pattern, RegexOptions opts = 0) {
  auto r = Parse(pattern, opts, false, false);
  if (r.ok()) return "<accepted>";
  const Error* detail = r.error().As<Error>();
  EXPECT_NE(detail, nullptr) << pattern;
  if (detail) {
    EXPECT_EQ(detail->Expr, std::string(pattern));
  }
  return r.error().message();
}

// The root's fixed frame around the dumped body; flags are the option flags the root
// nodes carry.
std::string Wrap(std::string body, const std::string& flags = "") {
  // Each tree level adds one space of indent. The frame takes up levels 0 to 2, which is why
  // expected bodies start with three spaces.
  return "Capture" + flags + "(index = 0, unindex = -1)\n Alternate" + flags + "\n  Concatenate" + flags + "\n" + body;
}

// Covers just the options used by the tables that call it; other letters, such as the -E for
// ECMAScript, are supplied by the test that needs them.
std::string Flags(RegexOptions opts) {
  std::string f;
  if (opts & IgnoreCase) f += "-I";
  if (opts & Multiline) f += "-M";
  if (opts & Singleline) f += "-S";
  if (opts & IgnorePatternWhitespace) f += "-X";
  return f;
}

// Several rows sit right at a limit. "a{2147483648}" is one more than a 32-bit int can hold, and
// "\x{110000}" is one past the last code point. "[]" is unterminated because a ']' in first place
// is a member, and "\x{1g}" reports a missing brace because a character that is no digit should
// have been the '}'.
TEST(Parse, ErrorTexts) {
  struct Case {
    const char* pattern;
    const char* message;
    // Rows that leave this out run with the default options.
    RegexOptions opts = 0;
  } cases[] = {
      {"a)", "unexpected )"},
      {"(a", "missing closing )"},
      {"a{3,2}", "invalid repeat count"},
      {"a{2147483648}", "capture group number out of range"},
      {"a**", "invalid nested repetition operator"},
      {"a{2}{3}", "invalid nested repetition operator"},
      {"a*?+", "invalid nested repetition operator"},
      {"*a", "missing argument to repetition operator"},
      {"(*a)", "missing argument to repetition operator"},
      {"(?)", "missing argument to repetition operator"},
      {"(?r)a", "unrecognized grouping construct: (?r"},
      {"(?e)a", "unrecognized grouping construct: (?e"},
      {"(?P<n>a)", "unrecognized grouping construct: (?P"},
      {"(x)(?(1)a|b|c)", "too many | in (?()|)"},
      {"(?(1)a)", "(?(1) ) reference to undefined group"},
      {"(?(1x)a)", "(?(1) ) malformed"},
      {"(?(?#c)a)", "alternation conditions cannot be comments"},
      {"(?(?<n>x)a)", "alternation conditions do not capture and cannot be named"},
      {"(?(?'n'x)a)", "alternation conditions do not capture and cannot be named"},
      {"(?#abc", "unterminated comment"},
      {"(?<0>a)", "capture number cannot be zero"},
      {"(?<a!>x)", "invalid group name: group names must begin with a word character and have a matching terminator"},
      {"(?<99999999999>a)", "capture group number out of range"},
      {"(?<a-b>x)", "reference to undefined group name b"},
      {"(a)(?<b-3>x)", "reference to undefined group number 3"},
      {"[abc", "unterminated [] set"},
      {"[]", "unterminated [] set"},
      {"[z-a]", "[z-a] range in reverse order"},
      {"[a-\\d]", "cannot include class \\d in character range"},
      {"[a-\\p{L}]", "cannot create range with shorthand escape sequence \\p"},
      {"[a-z-[aeiou]x]", "a subtraction must be the last element in a character class"},
      {"[[:bogus:]]", "invalid character class range", RE2},
      {"\\", "illegal \\ at end of pattern"},
      {"(a)\\2", "reference to undefined group number 2"},
      {"\\k<n>", "reference to undefined group name n"},
      {"\\kx", "malformed \\k<...> named back reference"},
      {"\\x{110000}", "hex values may not be larger than 0x10FFFF"},
      {"\\x{}", "insufficient hexadecimal digits"},
      {"\\x4", "insufficient hexadecimal digits"},
      {"\\x{12", "missing closing }"},
      {"\\x{1g}", "missing closing }"},
      {"\\u12", "insufficient hexadecimal digits"},
      {"\\c", "missing control character"},
      {"\\c1", "unrecognized control character"},
      {"\\q", "unrecognized escape sequence \\q"},
      {"\\p{Nope}", "unknown unicode category, script, or property 'Nope'"},
      {"\\pQ", "unknown unicode category, script, or property 'Q'"},
      {"\\p{L", "incomplete \\p{X} character escape"},
      {"\\p", "incomplete \\p{X} character escape"},
      {"(?P=x)", "reference to undefined group name x", RE2},
      {"(?P=)", "invalid group name: group names must begin with a word character and have a matching terminator", RE2},
      {"(?<a>x)(?<a>y)", "duplicate capture group name", ECMAScript},
  };
  for (const auto& c : cases) {
    // The pattern is repeated in backquotes at the end of the message, so the expected text is put
    // together from the row.
    std::string want = std::string("error parsing regexp: ") + c.message + " in `" + c.pattern + "`";
    EXPECT_EQ(ErrorText(c.pattern, c.opts), want) << c.pattern;
  }
}

// These patterns look broken or unusual but must parse. A brace that does not form a valid
// quantifier, as in "a{3" or "a{x}", is literal text, and "\12" with no groups is an octal escape.
TEST(Parse, AcceptedEdges) {
  for (const char* p : {"", "(?(?<=x)a)", "(?((?#c))a)", "(a)(?<b-1>x)", "(?(x)a|b)", "a{,3}", "a{3", "a{x}", "[]a]", "[^]]", "\\<1a", "\\%",
                        "\\ ", "\\-", "(?#a)b", "[(]", "\\12", "(?i)", "(?i:a)", "a|", "()"}) {
    EXPECT_EQ(ErrorText(p), "<accepted>") << p;
  }
  // The same pattern fails under the default rules, where the ']' would be the first member.
  EXPECT_EQ(ErrorText("[]", ECMAScript), "<accepted>");
}

// Some rows show choices made while parsing, not in a later reduction. "a{3}" is written out as
// "aaa" while "a{65}" stays a loop. In "ab\Q\E*" the empty quote adds nothing, so the star applies
// to b alone. The lookbehind "(?<=a\d)" lists the digit set before the a, because it is matched
// from right to left. Ignoring case turns "k" into a set that includes the Kelvin sign U+212A,
// while "1" has no case variants and stays a single character.
TEST(Parse, Shapes) {
  struct Case {
    const char* pattern;
    std::string body;  // the root concatenation's children, two levels deep
    RegexOptions opts = 0;
  } cases[] = {
      {"", ""},
      {"abc", "   Multi(String = \"abc\")\n"},
      {"ab*", "   One(Ch = a)\n   Oneloop(Ch = b)(Min = 0, Max = inf)\n"},
      {"a{,3}", "   Multi(String = \"a{,3}\")\n"},
      {"a{x}", "   Multi(String = \"a{x}\")\n"},
      {"a{3}", "   Multi(String = \"aaa\")\n"},
      {"a{3,}", "   Oneloop(Ch = a)(Min = 3, Max = inf)\n"},
      {"a{65}", "   Oneloop(Ch = a)(Min = 65, Max = 65)\n"},
      {"x{0}", "   Empty\n"},
      {"a*?", "   Onelazy(Ch = a)(Min = 0, Max = inf)\n"},
      {"a*+", "   Atomic\n    Oneloop(Ch = a)(Min = 0, Max = inf)\n"},
      {"[ab]*?", "   Setlazy(Set = [ab])(Min = 0, Max = inf)\n"},
      {"\\Q*\\E+", "   Oneloop(Ch = \\*)(Min = 1, Max = inf)\n"},
      {"a\\Q\\E*", "   Oneloop(Ch = a)(Min = 0, Max = inf)\n"},
      {"ab\\Q\\E*", "   Multi(String = \"a\")\n   Oneloop(Ch = b)(Min = 0, Max = inf)\n"},
      {"\\Q(a\\E", "   One(Ch = \\()\n   One(Ch = a)\n"},
      {".", "   Notone(Ch = \\n)\n"},
      {".", "   Set-S(Set = [\\x00-\\u10ffff])\n", Singleline},
      {"^$", "   Beginning\n   EndZ\n"},
      {"^$", "   Bol-M\n   Eol-M\n", Multiline},
      {"\\A\\G\\Z\\z\\b\\B", "   Beginning\n   Start\n   EndZ\n   End\n   Boundary\n   Nonboundary\n"},
      {"\\X", "   Grapheme\n"},
      {"(?:a)", "   Group\n    Alternate\n     Concatenate\n      One(Ch = a)\n"},
      {"(a)+", "   Loop(Min = 1, Max = inf)\n    Capture(index = 1, unindex = -1)\n     Alternate\n      Concatenate\n"
               "       One(Ch = a)\n"},
      {"(a){1}", "   Capture(index = 1, unindex = -1)\n    Alternate\n     Concatenate\n      One(Ch = a)\n"},
      {"(?=a\\d)", "   PosLook\n    Alternate\n     Concatenate\n      One(Ch = a)\n      Set(Set = [\\p{Nd}])\n"},
      {"(?<=a\\d)", "   PosLook-L\n    Alternate-L\n     Concatenate-L\n      Set-L(Set = [\\p{Nd}])\n      One-L(Ch = a)\n"},
      {"(?>a|b)", "   Atomic\n    Alternate\n     Concatenate\n      One(Ch = a)\n     Concatenate\n      One(Ch = b)\n"},
      {"a b #c\nc", "   One-X(Ch = a)\n   One-X(Ch = b)\n   One-X(Ch = c)\n", IgnorePatternWhitespace},
      {"[ ]", "   Set-X(Set = [\\ ])\n", IgnorePatternWhitespace},
      {"(?#a)b", "   One(Ch = b)\n"},
      {"k", "   Set(Set = [Kk\u212a])\n", IgnoreCase},
      {"1", "   One-I(Ch = 1)\n", IgnoreCase},
      {"12", "   Multi(String = \"12\")\n", IgnoreCase},
      {"\\x41", "   Set(Set = [Aa])\n", IgnoreCase},
      {"(?i)k", "   Set(Set = [Kk\u212a])\n"},
      {"((?i)a)b", "   Capture(index = 1, unindex = -1)\n    Alternate\n     Concatenate\n      Set(Set = [Aa])\n"
                   "   One(Ch = b)\n"},
      {"[a-c]", "   Set(Set = [A-Ca-c])\n", IgnoreCase},
      {"\\R", "   Atomic\n    Alternate\n     Set(Set = [\\n-\\f\\x85\\u2028\\u2029])\n     Concatenate\n"
              "      One(Ch = \\r)\n      Oneloop(Ch = \\n)(Min = 0, Max = 1)\n"},
      {"(x)(?(1)a|b)", "   Capture(index = 1, unindex = -1)\n    Alternate\n     Concatenate\n      One(Ch = x)\n"
                       "   BackRefCond(index = 1)\n    Concatenate\n     One(Ch = a)\n    Concatenate\n     One(Ch = b)\n"},
      {"(?(x)a|b)", "   ExprCond\n    Group\n     Alternate\n      Concatenate\n       One(Ch = x)\n"
                    "    Concatenate\n     One(Ch = a)\n    Concatenate\n     One(Ch = b)\n"},
      {"(a)\\1", "   Capture(index = 1, unindex = -1)\n    Alternate\n     Concatenate\n      One(Ch = a)\n"
                 "   Ref(index = 1)\n"},
  };
  // The frame's flags come from the options passed in, not from the pattern, so "(?i)k" expects a
  // frame without flags.
  for (const auto& c : cases) EXPECT_EQ(Dump(c.pattern, c.opts), Wrap(c.body, Flags(c.opts))) << c.pattern;
}

// Numeric rows follow the octal and control arithmetic: "\18" stops at the 8 and gives code 1
// followed by a literal 8, and "\c_" is 0x5F - 0x40 = 0x1F. In "[\d-z]" the hyphen follows a
// shorthand, which cannot start a range, so it is a plain member. In "[a-c-e]" the second hyphen
// follows a finished range and is a member too.
TEST(Parse, Escapes) {
  struct Case {
    const char* pattern;
    std::string body;
  } cases[] = {
      {"\\12", "   One(Ch = \\n)\n"},
      {"\\18", "   One(Ch = \\x01)\n   One(Ch = 8)\n"},
      {"\\777", "   One(Ch = \u00ff)\n"},
      {"\\400", "   One(Ch = \\x00)\n"},
      {"\\0", "   One(Ch = \\x00)\n"},
      {"\\101", "   One(Ch = A)\n"},
      {"\\x{1F600}", "   One(Ch = \U0001F600)\n"},
      {"\\u00e9", "   One(Ch = \u00e9)\n"},
      {"\\cJ\\cj\\c@\\c_", "   One(Ch = \\n)\n   One(Ch = \\n)\n   One(Ch = \\x00)\n   One(Ch = \\x1f)\n"},
      {"\\a\\e\\f\\t\\v", "   One(Ch = \\a)\n   One(Ch = \\x1b)\n   One(Ch = \\f)\n   One(Ch = \\t)\n   One(Ch = \\v)\n"},
      {"\\pL", "   Set(Set = [\\p{L}])\n"},
      {"\\p{L}", "   Set(Set = [\\p{L}])\n"},
      {"\\P{Lu}", "   Set(Set = [\\P{Lu}])\n"},
      {"\\p{gcb=lv}", "   Set(Set = [\\p{Grapheme_Cluster_Break=LV}])\n"},
      {"\\p{Word_Break=CR}", "   Set(Set = [\\p{Word_Break=CR}])\n"},
      {"\\<1a", "   One(Ch = <)\n   Multi(String = \"1a\")\n"},
      {"[\\b]", "   Set(Set = [\\x08])\n"},
      {"[\\d-z]", "   Set(Set = [-z\\p{Nd}])\n"},
      {"[-a]", "   Set(Set = [-a])\n"},
      {"[a-c-e]", "   Set(Set = [-a-ce])\n"},
      {"[\\x41-\\x5A]", "   Set(Set = [A-Z])\n"},
      {"[\\Q]\\E]", "   Set(Set = [\\]])\n"},
      {"[[:alpha:]]", "   Set(Set = [\\[])\n"},
      {"[a-z-[aeiou]]", "   Set(Set = [a-z-[aeiou]])\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dump(c.pattern), Wrap(c.body)) << c.pattern;
  // The same pattern appears in the table above without RE2, where it yields only '['.
  EXPECT_EQ(Dump("[[:alpha:]]", RE2), Wrap("   Set(Set = [A-Za-z])\n"));
}

// Tests membership directly instead of the printed form. Code point 0x661 is a decimal digit
// outside ASCII, which tells the Unicode \d from the ECMAScript one. 0x1C5 is a titlecase letter,
// expected to match \p{Lu} once case is ignored.
TEST(Parse, ClassMembership) {
  struct Case {
    const char* pattern;
    RegexOptions opts;
    std::vector<int32_t> in, out;
  } cases[] = {
      {"[a-z-[aeiou]]", 0, {'b', 'z'}, {'a', 'u', 'A'}},
      {"[^]]", 0, {'a', '['}, {']'}},
      {"[]a]", 0, {']', 'a'}, {'b'}},
      {"\\p{Lu}", IgnoreCase, {'A', 'a', 0x1C5}, {'1'}},
      {"\\p{Lowercase_Letter}", IgnoreCase, {'a'}, {'1'}},
      {"[[:digit:]]", RE2, {'5', 0x661}, {'a'}},
      {"\\d", 0, {'5', 0x661}, {'a'}},
      {"\\d", ECMAScript, {'5'}, {0x661}},
      {"\\s", RE2, {' ', '\n'}, {'\v'}},
      {"\\w", 0, {'a', 0xE9, '_'}, {'-'}},
      // A class is the union of its items, in any order.
      {"[\\P{L}\\p{Lu}]", 0, {'1', 'A'}, {'a'}},
      // A class is made canonical once complete: everything but A, then A, is everything.
      {"[\\x00-\\x40\\x42-\\x{10FFFF}A]", 0, {'A', 'B', 0}, {}},
      {"[\\x00-\\x40\\x42-\\x{10FFFF}]", 0, {'B', 0}, {'A'}},
      {"[\\p{Lu}\\P{L}]", 0, {'1', 'A'}, {'a'}},
  };
  for (const auto& c : cases) {
    auto t = MustParse(c.pattern, c.opts);
    ASSERT_TRUE(t);
    // Steps through the capture, the alternation and the concatenation to the first item of the
    // pattern, so each row must begin with a class or shorthand.
    const RegexNode* n = t->Root->Children[0]->Children[0]->Children[0];
    // Must be fatal, since the loops below dereference the set; the dump shows what was built
    // instead.
    ASSERT_TRUE(n->Set) << c.pattern << "\n" << t->Root->dump();
    for (int32_t r : c.in) EXPECT_TRUE(n->Set->Contains(r)) << c.pattern << " " << r;
    for (int32_t r : c.out) EXPECT_FALSE(n->Set->Contains(r)) << c.pattern << " " << r;
  }
}

struct Numbering {
  std::vector<int> caps;  // group numbers in ascending order
  // Has no value when the groups are unnamed and numbered without gaps.
  std::optional<std::vector<std::string>> caplist;
  std::optional<std::vector<int>> capnumlist;
};

Numbering Numbers(std::string_view pattern, bool keepOrder, RegexOptions opts = 0) {
  auto t = MustParse(pattern, opts, keepOrder);
  Numbering n;
  // The failure is already recorded by MustParse; an empty result then makes the comparison fail
  // as well.
  if (!t) return n;
  for (auto [number, position] : t->Caps) n.caps.push_back(number);
  n.caplist = t->Caplist;
  n.capnumlist = t->Capnumlist;
  return n;
}

TEST(Parse, CaptureNumbering) {
  using Names = std::vector<std::string>;
  auto def = Numbers("(a)(?<x>b)(z)", false);
  // By default unnamed groups are numbered first and named ones follow: (a) is 1, (z) is 2 and x
  // is 3, although x opens before (z).
  EXPECT_EQ(def.caplist, (Names{"0", "1", "2", "x"}));
  auto t = MustParse("(a)(?<x>b)(z)", 0, false);
  EXPECT_EQ(t->Capnames->at("x"), 3);
  auto ordered = Numbers("(a)(?<x>b)(z)", true);
  // With keepOrder the numbers follow the opening parentheses, so x is 2 and (z) is 3.
  EXPECT_EQ(ordered.caplist, (Names{"0", "1", "x", "3"}));
  t = MustParse("(a)(?<x>b)(z)", 0, true);
  EXPECT_EQ(t->Capnames->at("x"), 2);
  EXPECT_EQ(t->Root->Children[0]->Children[0]->Children[2]->M, 3);

  auto plain = Numbers("(a)(b)", false);
  // Groups 0, 1 and 2 leave no gap and have no names, so no list is made, whichever ordering is
  // asked for.
  EXPECT_FALSE(plain.caplist);
  EXPECT_EQ(plain.caps, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(Numbers("(a)(b)", true).caplist);

  t = MustParse("(?<x>a)");
  EXPECT_EQ(t->Caplist, (Names{"0", "x"}));
  EXPECT_EQ(*t->Capnames, (std::map<std::string, int>{{"0", 0}, {"x", 1}}));

  auto gaps = Numbers("(?<5>a)(b)", false);
  // The explicit 5 does not move the automatic counter, so (b) gets 1 and the numbers 2 to 4 stay
  // unused.
  EXPECT_EQ(gaps.caps, (std::vector<int>{0, 1, 5}));
  EXPECT_EQ(gaps.capnumlist, (std::vector<int>{0, 1, 5}));
  EXPECT_EQ(gaps.caplist, (Names{"0", "1", "5"}));
  // One more than the highest group number, not the number of groups, which is three here.
  EXPECT_EQ(MustParse("(?<5>a)(b)")->Captop, 6);

  t = MustParse("(?<a>x)|(?<a>y)");
  // Two groups with the same name share one entry and one number, even in different branches.
  EXPECT_EQ(t->Caplist, (Names{"0", "a"}));
  const RegexNode* alt = t->Root->Children[0];
  EXPECT_EQ(alt->Children[0]->Children[0]->M, 1);
  EXPECT_EQ(alt->Children[1]->Children[0]->M, 1);

  // The n option stops plain parentheses from capturing, so just the named group is left beside
  // group 0.
  EXPECT_EQ(Numbers("(?n)(a)(?<b>c)", false).caps, (std::vector<int>{0, 1}));
  EXPECT_EQ(Numbers("(?:a)(?=a)(?>a)(?(?=x)y)", false).caps, (std::vector<int>{0}));
  // A '(' in a class, after a backslash, inside a quote or in a comment opens no group, so (a) is
  // group 1.
  EXPECT_EQ(Numbers("[(]\\(\\Q(\\E(?#()(a)", false).caps, (std::vector<int>{0, 1}));
  EXPECT_EQ(Numbers("(a[(]b)", false).caps, (std::vector<int>{0, 1}));
  // A backreference may name a group that opens later.
  EXPECT_EQ(Dump("\\1(a)"), Wrap("   Ref(index = 1)\n   Capture(index = 1, unindex = -1)\n    Alternate\n"
                                 "     Concatenate\n      One(Ch = a)\n"));
  // Numbered groups under keep-order numbering capture into the group of that name.
  t = MustParse("(?<5>a)(b)", 0, true);
  // Here 5 is treated as a name in slot 1, and (b), opening second, gets slot 2.
  EXPECT_EQ(t->Caplist, (Names{"0", "5", "2"}));
  EXPECT_EQ(t->Root->Children[0]->Children[0]->Children[0]->M, 1);
}

// A space and '#' gain a backslash because both have a meaning under IgnorePatternWhitespace.
// U+2028 is written as an escape, while an ordinary letter such as U+00E9 is left as it is.
TEST(Parse, EscapeHelper) {
  EXPECT_EQ(Escape("a.b c"), "a\\.b\\ c");
  EXPECT_EQ(Escape("\x01"), "\\x01");
  EXPECT_EQ(Escape("\u2028"), "\\u2028");
  EXPECT_EQ(Escape("\t\n#"), "\\t\\n\\#");
  EXPECT_EQ(Escape("\u00e9"), "\u00e9");
}

// With depth 2 and the default arguments the result is "((a))".
std::string Nested(int depth, const char* open = "(", const char* close = ")") {
  std::string p;
  for (int i = 0; i < depth; i++) p += open;
  p += "a";
  for (int i = 0; i < depth; i++) p += close;
  return p;
}

// Input far past the limit must end in an ordinary error, not in exhausted stack space.
TEST(Parse, NestingLimit) {
  std::string deep = Nested(100000);
  EXPECT_EQ(ErrorText(deep), "error parsing regexp: expression nests too deeply in `" + deep + "`");
  std::string deepClass;
  // A '[' after "a-" starts a subtraction, so each repeat opens a class inside the previous one.
  // The nesting error is expected although no bracket is ever closed.
  for (int i = 0; i < 100000; i++) deepClass += "[a-";
  EXPECT_NE(ErrorText(deepClass).find("expression nests too deeply"), std::string::npos);
  // Searching with rfind from position 0 tests for a prefix. One level past the limit must already
  // fail.
  EXPECT_EQ(ErrorText(Nested(kMaxNestingDepth + 1)).rfind("error parsing regexp: expression nests too deeply", 0), 0u);
}

// A pattern at the nesting limit goes through every recursive walk of the tree on a
// thread with the usual 8 MiB stack.
TEST(Parse, WalksAtTheLimitFitTheStack) {
  // Each level opens two groups.
  const int levels = kMaxNestingDepth / 2;
  // Each pattern leads the walks through other node kinds: loops over captures, lookbehinds with
  // alternatives, counted atomic groups, and conditionals whose "no" branch holds a class with a
  // subtraction.
  std::string patterns[] = {Nested(levels, "(?:(", ")+)"), Nested(levels, "(?<=(", "|b)*)"),
                            Nested(levels, "(?>(?i:", "{2})?)"), Nested(levels, "(?(?=x)(", ")|[b-[c]])")};
  for (const auto& p : patterns) {
    // Capturing p by reference is fine because the thread is joined in the same statement, before
    // the loop moves on.
    std::thread([&p] {
      auto r = Parse(p, 0, true, false);
      // A fatal assertion returns from the lambda only, so the remaining patterns still run.
      ASSERT_TRUE(r.ok()) << r.error().message().substr(0, 200);
      const RegexNode* root = (*r)->Root;
      // The bounds here and below are loose on purpose of no exact value being at stake: each call
      // must get through the deep tree and return.
      EXPECT_GE(root->ComputeMinLength(), 0);
      (void)root->computeMaxLength();
      // The root is itself a capture, so this also holds for the third pattern, whose own groups
      // do not capture.
      EXPECT_TRUE(root->containsCapture());
      EXPECT_FALSE(root->isZeroWidthWithoutCaptures());
      EXPECT_GT(root->dump().size(), 1000u);
    }).join();
  }
  // Opens exactly kMaxNestingDepth brackets and closes them all. With a limit of 3 the text would
  // be "[a-[a-[b]]]". The guard in scanCharSet rejects depths above the limit, so this one is
  // still accepted.
  std::string cls = "[";
  for (int i = 1; i < kMaxNestingDepth; i++) cls += "a-[";
  cls += "b";
  cls += std::string(kMaxNestingDepth, ']');
  std::thread([&cls] {
    ScopedTreeOptimizations raw(false);
    auto r = Parse(cls, 0, false, false);
    ASSERT_TRUE(r.ok()) << r.error().message().substr(0, 200);
    const RegexNode* set = (*r)->Root->Children[0]->Children[0]->Children[0];
    ASSERT_TRUE(set->Set);
    // The bitmap is prepared on a copy, so the comparison sets a prepared class against the
    // untouched one in the tree. The later lookup of 0x100 lies past ASCII, where the bitmap has
    // no entry.
    CharSet copy = *set->Set;
    copy.prepareASCIIBitmap();
    EXPECT_TRUE(copy.equals(set->Set.get(), false));
    (void)copy.Contains(0x100);
    EXPECT_GT(copy.String().size(), 1000u);
  }).join();
}

}  // namespace
}  // namespace zuv::matchwork::syntax

namespace zuv::matchwork::syntax {
namespace {

// Rules that change under the ECMAScript (256) and RE2-compatibility (512) bits.
TEST(Parse, DialectVariants) {
  // Needed here because the rows call Parse directly instead of going through MustParse.
  ScopedTreeOptimizations raw(false);
  struct Case {
    const char* pattern;
    RegexOptions opts;
    // An empty body means that the pattern must be rejected, as with "a++", because ECMAScript has
    // no possessive quantifiers.
    std::string body;
  } cases[] = {
      {"$", ECMAScript, "   End-E\n"},
      {"$", RE2, "   End\n"},
      {"\\b\\B", ECMAScript, "   ECMABoundary-E\n   NonECMABoundary-E\n"},
      {"\\X\\R", RE2, "   One(Ch = X)\n   One(Ch = R)\n"},
      {"\\Q", ECMAScript, "   One-E(Ch = Q)\n"},
      {"\\q", RE2, "   One(Ch = q)\n"},
      {"\\cz", ECMAScript, "   One-E(Ch = \\x1a)\n"},
      {"\\c1", ECMAScript, "   One-E(Ch = c)\n   One-E(Ch = 1)\n"},
      {"\\x4g", ECMAScript, "   One-E(Ch = x)\n   Multi-E(String = \"4g\")\n"},
      {"\\x{65}", ECMAScript, "   Oneloop-E(Ch = x)(Min = 65, Max = 65)\n"},  // the letter x, repeated
      {"\\u{41}", ECMAScript | Unicode, "   One-E(Ch = A)\n"},
      {"\\p", ECMAScript, "   One-E(Ch = p)\n"},
      {"\\k", ECMAScript, "   One-E(Ch = k)\n"},
      {"\\477", ECMAScript, "   One-E(Ch = ')\n   One-E(Ch = 7)\n"},  // octal stops at 32
      {"\\8", ECMAScript, "   One-E(Ch = 8)\n"},
      {"a++", ECMAScript, ""},
      {"(?P<n>a)(?P=n)", RE2,
       "   Capture(index = 1, unindex = -1)\n    Alternate\n     Concatenate\n      One(Ch = a)\n   Ref(index = 1)\n"},
  };
  for (const auto& c : cases) {
    auto r = Parse(c.pattern, c.opts, false, false);
    if (c.body.empty()) {
      EXPECT_FALSE(r.ok()) << c.pattern;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.pattern << ": " << r.error().message();
    // RE2 and Unicode leave no letter in the dump, so ECMAScript alone decides the flag.
    std::string flags = (c.opts & ECMAScript) ? "-E" : "";
    EXPECT_EQ((*r)->Root->dump(), Wrap(c.body, flags)) << c.pattern;
  }
  // ECMAScript rules keep capture order and give unnamed groups no name entry.
  auto t = Parse("(a)(?<x>b)(z)", ECMAScript, false, false);
  ASSERT_TRUE(t.ok());
  // The list is indexed by group number: x opens second and sits at index 2, with empty strings
  // for group 0 and the unnamed groups 1 and 3.
  EXPECT_EQ((*t)->Caplist, (std::vector<std::string>{"", "", "x", ""}));
  EXPECT_EQ((*t)->Capnames, (std::map<std::string, int>{{"x", 2}}));
}

}  // namespace
}  // namespace zuv::matchwork::syntax

/*
 * Checks character sets and rune predicates, mostly through tables of cases whose sets come from
 * two small helpers, one fed with ranges and one with property names. A set is built first and
 * then read back through its text, its membership answers or its sharing key, with a few direct
 * looks at its flags. Widening for case and preparing the bitmap change a set in place, so those
 * tests work on a set of their own or on a copy.
 */
#include "matchwork/syntax/charset.h"

#include <gtest/gtest.h>

namespace zuv::matchwork::syntax {
namespace {

constexpr int32_t kMax = 0x10FFFF;

// The flag is set before the first range goes in, so each addRange already works on a set that
// knows whether it is negated. Ranges are added one at a time, in the order given and without
// beginBuild, which lets the cases pass overlapping or touching ranges and see them merged.
CharSet Ranges(std::vector<SingleRange> rs, bool negate = false) {
  CharSet s;
  s.negate = negate;
  for (auto r : rs) s.addRange(r.First, r.Last);
  return s;
}

// Each pair is a property name and whether it is negated. A base::Error that tests true means
// failure, hence EXPECT_FALSE. It can't be ASSERT_FALSE, because the fatal gtest macros return
// without a value and this helper returns a set.
CharSet Props(std::vector<std::pair<const char*, bool>> props) {
  CharSet s;
  for (auto [name, neg] : props) EXPECT_FALSE(s.addCategory(name, neg, false));
  return s;
}

// Two ranges that leave out one single rune are rewritten as a negated set: 0..0x40 with
// 0x42..0x10FFFF reads back as [^A]. A set that holds every rune keeps the full range and raises
// the anything flag instead, unless it is negated or has a subtraction.
TEST(CharSet, CanonicalForm) {
  struct Case {
    const char* what;
    CharSet set;
    std::string text;
    bool anything;
  };
  // Every rune but 0x41, so a property joined to it matters only by whether it holds 'A'. Lu does,
  // and the union becomes the full range; Ll does not, and the result is plain [^A] with the
  // property gone from the text.
  const SingleRange sansA[] = {{0, 0x40}, {0x42, kMax}};
  CharSet lowerSansAll = Props({{"Ll", false}});
  lowerSansAll.addRanges(sansA);
  CharSet upperSansAll = Props({{"Lu", false}});
  upperSansAll.addRanges(sansA);
  // The subtraction is in place before the full range arrives, so addRange has to notice it: the
  // text keeps its -[a] part and anything stays false.
  CharSet withSub;
  withSub.sub = std::make_unique<CharSet>(Ranges({{'a', 'a'}}));
  withSub.addRange(0, kMax);
  Case cases[] = {
      {"full range", Ranges({{0, kMax}}), "[\\x00-\\u10ffff]", true},
      {"negated full range", Ranges({{0, kMax}}, true), "[^\\x00-\\u10ffff]", false},
      {"all but A", Ranges({{0, 0x40}, {0x42, kMax}}), "[^A]", false},
      {"all but the last rune", Ranges({{0, kMax - 1}}), "[^\\u10ffff]", false},
      {"all but NUL", Ranges({{1, kMax}}), "[^\\x00]", false},
      {"a property and its negation", Props({{"Lu", false}, {"Lu", true}}), "[\\x00-\\u10ffff]", true},
      {"overlapping ranges", Ranges({{'a', 'c'}, {'b', 'e'}, {'x', 'x'}}), "[a-ex]", false},
      {"adjacent ranges", Ranges({{'a', 'b'}, {'c', 'c'}}), "[a-c]", false},
      {"all but A, A admitted by Lu", std::move(upperSansAll), "[\\x00-\\u10ffff]", true},
      {"all but A, A not in Ll", std::move(lowerSansAll), "[^A]", false},
      {"full range minus a", std::move(withSub), "[\\x00-\\u10ffff-[a]]", false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.set.String(), c.text) << c.what;
    EXPECT_EQ(c.set.anything, c.anything) << c.what;
  }
}

TEST(CharSet, Membership) {
  CharSet vowels = Ranges({{'a', 'a'}, {'e', 'e'}, {'i', 'i'}, {'o', 'o'}, {'u', 'u'}});
  CharSet consonants = Ranges({{'a', 'z'}});
  consonants.sub = std::make_unique<CharSet>(vowels);
  // The same two items in both orders, since a union must not depend on order. 'A' gets in through
  // Lu, '1' through not-L, and 'a' fails both.
  CharSet notLetterOrUpper = Props({{"L", true}, {"Lu", false}});
  CharSet upperOrNotLetter = Props({{"Lu", false}, {"L", true}});
  struct Case {
    const CharSet* set;
    int32_t rune;
    bool in;
  } cases[] = {
      {&consonants, 'b', true},      {&consonants, 'a', false},      {&consonants, 'A', false},
      {&notLetterOrUpper, 'A', true},  {&notLetterOrUpper, '1', true},  {&notLetterOrUpper, 'a', false}, {&upperOrNotLetter, 'A', true},
      {&upperOrNotLetter, 'a', false}, {&upperOrNotLetter, '1', true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.set->Contains(c.rune), c.in) << c.set->String() << " " << c.rune;
  // Many ranges go through the binary search.
  CharSet many;
  // Makes 64 ranges of two runes with gaps of two (0x100-0x101, 0x104-0x105, up to 0x1FC-0x1FD),
  // so none touch and none can be merged away.
  for (int32_t r = 0x100; r < 0x200; r += 4) many.addRange(r, r + 1);
  // Starts below the first range and ends above the last to cover both outer edges. Inside, r % 4
  // < 2 repeats the pattern: 0x101 is in, 0x102 is out.
  for (int32_t r = 0xF0; r < 0x210; r++) EXPECT_EQ(many.Contains(r), r >= 0x100 && r < 0x200 && r % 4 < 2) << r;
  // Values that are no runes must simply be absent. Contains casts to unsigned before its bitmap
  // check, so -5 becomes a huge number and can't index the bitmap.
  EXPECT_FALSE(many.Contains(-5));
  EXPECT_FALSE(many.Contains(0x7FFFFFFF));
}

TEST(CharSet, BitmapAgreesWithRangesBelow128) {
  std::vector<CharSet> sets;
  sets.push_back(Ranges({{'a', 'z'}, {'0', '5'}}));
  sets.push_back(Ranges({{'A', 'F'}}, true));
  sets.push_back(Props({{"Lu", false}, {"Nd", true}}));
  sets.push_back(WordClass());
  sets.push_back(NotSpaceClass());
  sets.push_back(NotDigitClass());
  sets.push_back(ECMASpaceClass());
  sets.push_back(NotRE2SpaceClass());
  // Two levels of subtraction: 0x20-0x7E without (a-z without m). So 'm' is in again, while 'n' is
  // out and 'A' was never affected.
  CharSet sub = Ranges({{0x20, 0x7E}});
  sub.sub = std::make_unique<CharSet>(Ranges({{'a', 'z'}}));
  sub.sub->sub = std::make_unique<CharSet>(Ranges({{'m', 'm'}}));
  sets.push_back(std::move(sub));
  CharSet named;
  ASSERT_TRUE(named.addNamedASCII("punct", true));
  sets.push_back(std::move(named));
  for (auto& s : sets) {
    CharSet withBitmap = s.Copy();
    withBitmap.prepareASCIIBitmap();
    // Without a bitmap both sides would take the same slow path and the loop below would prove
    // nothing.
    ASSERT_TRUE(withBitmap.ascii);
    for (int32_t r = 0; r < 128; r++) EXPECT_EQ(withBitmap.Contains(r), s.Contains(r)) << s.String() << " " << r;
  }
}

TEST(CharSet, CaseEquivalences) {
  struct Case {
    CharSet set;
    std::string text;
  } cases[] = {
      {Ranges({{'k', 'k'}}), "[Kk\u212a]"},
      {Ranges({{'1', '1'}}), "[1]"},
      {Ranges({{'a', 'c'}}), "[A-Ca-c]"},
      {Ranges({{0x3C3, 0x3C3}}), "[\u03a3\u03c2\u03c3]"},
  };
  for (auto& c : cases) {
    c.set.addCaseEquivalences();
    EXPECT_EQ(c.set.String(), c.text);
  }
  // The order counts here: the orbit is followed upwards from 'k' (0x6B) to 0x212A and then wraps
  // round to 'K' (0x4B).
  EXPECT_EQ(tryFindCaseEquivalences('k'), (std::vector<int32_t>{0x212A, 'K'}));
  EXPECT_TRUE(tryFindCaseEquivalences('1').empty());
}

// A range keeps its runes and gains their lower-case partners, but a lone rune is replaced, so 'A'
// gives [a]. The partner may lie at a fixed distance (0x189 + 205 = 0x256, 0x1F08 - 8 = 0x1F00),
// or be the rune with its low bit set (0x102 to 0x103), or the rune plus its low bit (0x139 to
// 0x13A).
TEST(CharSet, LowercaseWidening) {
  struct Case {
    SingleRange range;
    std::string text;
  } cases[] = {
      {{'A', 'Z'}, "[A-Za-z]"},                       // Add
      {{'A', 'A'}, "[a]"},                            // single rune: simple lower case only
      {{0x130, 0x131}, "[i\u0130\u0131]"},            // Set
      {{0x102, 0x104}, "[\u0102-\u0105]"},            // Bor
      {{0x139, 0x13B}, "[\u0139-\u013c]"},            // Bad
      {{0x189, 0x18A}, "[\u0189\u018a\u0256\u0257]"}, // Add 205
      {{0x1F08, 0x1F0F}, "[\u1f00-\u1f0f]"},          // Add -8
      {{0x391, 0x3A9}, "[\u0391-\u03a9\u03b1-\u03c9]"}, // a row inside a larger range
      {{0xFF21, 0xFF22}, "[\uff21\uff22\uff41\uff42]"},  // the last row
      {{0x1C4, 0x1CC}, "[\u01c4-\u01cc]"},            // several Set rows
      {{'0', '9'}, "[0-9]"},                          // no row
  };
  for (auto& c : cases) {
    CharSet s = Ranges({c.range});
    s.addLowercase();
    EXPECT_EQ(s.String(), c.text) << std::hex << c.range.First;
  }
}

// Ignoring case widens the short name Ll to upper and title case as well, but the long name
// Lowercase_Letter keeps its exact meaning even though the same flag is passed.
TEST(CharSet, CategoriesUnderIgnoreCase) {
  CharSet ll;
  ASSERT_FALSE(ll.addCategory("Ll", false, true));
  EXPECT_TRUE(ll.Contains('A'));
  EXPECT_TRUE(ll.Contains(0x1C5));  // title case
  CharSet longName;
  ASSERT_FALSE(longName.addCategory("Lowercase_Letter", false, true));
  EXPECT_FALSE(longName.Contains('A'));
  EXPECT_TRUE(longName.Contains('a'));
}

// A class is the union of its items, however many of them are negated categories.
TEST(CharSet, SeveralNegatedCategories) {
  // The first argument of these calls selects the ECMA form and the last one negates; addSpace has
  // the RE2 flag in between. '1' is both a word rune and a digit, so \W and \D both refuse it,
  // while 'a' gets in through \D.
  CharSet notWordOrNotDigit;  // [\W\D]
  notWordOrNotDigit.addWord(false, true);
  notWordOrNotDigit.addDigit(false, true);
  CharSet notDigitOrNotWord;  // [\D\W]
  notDigitOrNotWord.addDigit(false, true);
  notDigitOrNotWord.addWord(false, true);
  // No rune is both white space and a digit, so this union accepts everything: ' ' through \D and
  // '1' through \S.
  CharSet notSpaceOrNotDigit;  // [\S\D]
  notSpaceOrNotDigit.addSpace(false, false, true);
  notSpaceOrNotDigit.addDigit(false, true);
  CharSet notLetterOrNotNumber = Props({{"L", true}, {"N", true}});
  struct Case {
    const CharSet* set;
    int32_t rune;
    bool in;
  } cases[] = {
      {&notWordOrNotDigit, 'a', true},   {&notWordOrNotDigit, '1', false},  {&notWordOrNotDigit, '-', true},
      {&notDigitOrNotWord, 'a', true},   {&notDigitOrNotWord, '1', false},
      {&notSpaceOrNotDigit, ' ', true},  {&notSpaceOrNotDigit, '1', true},  {&notSpaceOrNotDigit, 'a', true},
      {&notLetterOrNotNumber, 'a', true}, {&notLetterOrNotNumber, '1', true}, {&notLetterOrNotNumber, '-', true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.set->Contains(c.rune), c.in) << c.set->String() << " " << c.rune;
}

// Ignoring case, a negated cased-letter category leaves out every cased letter.
TEST(CharSet, NegatedCaseCategoriesUnderIgnoreCase) {
  for (const char* name : {"Lu", "Ll", "Lt"}) {
    CharSet s;
    ASSERT_FALSE(s.addCategory(name, true, true));
    // 0x1C4, 0x1C5 and 0x1C6 are one letter in upper, title and lower case. The int32_t{} wrappers
    // give the braced list a single element type, which the range-for needs.
    for (int32_t r : {int32_t{'A'}, int32_t{'a'}, int32_t{'B'}, int32_t{'c'}, 0x1C4, 0x1C5, 0x1C6}) EXPECT_FALSE(s.Contains(r)) << name << " " << r;
    EXPECT_TRUE(s.Contains('1')) << name;
    EXPECT_TRUE(s.Contains(' ')) << name;
  }
}

// Despite the method's name, "digit" reaches beyond ASCII, whereas "word" stops there and leaves
// out 0xE9.
TEST(CharSet, NamedASCII) {
  CharSet digit;
  ASSERT_TRUE(digit.addNamedASCII("digit", false));
  EXPECT_TRUE(digit.Contains(0x661));  // ARABIC-INDIC DIGIT ONE
  CharSet word;
  ASSERT_TRUE(word.addNamedASCII("word", false));
  EXPECT_TRUE(word.Contains('_'));
  EXPECT_FALSE(word.Contains(0xE9));
  // The complement is taken over all runes and not just the ASCII ones, so 0xE9 belongs to it.
  CharSet notAlpha;
  ASSERT_TRUE(notAlpha.addNamedASCII("alpha", true));
  EXPECT_FALSE(notAlpha.Contains('q'));
  EXPECT_TRUE(notAlpha.Contains('1'));
  EXPECT_TRUE(notAlpha.Contains(0xE9));
  // Starts with a member so that the check shows both halves of the rule: an unknown name returns
  // false and leaves the set as it was.
  CharSet foo = Ranges({{'x', 'x'}});
  EXPECT_FALSE(foo.addNamedASCII("foo", false));
  EXPECT_EQ(foo.String(), "[x]");
}

// With a limit of 3, a four-rune range yields nothing, and neither does a category. For a negated
// set the listed runes are returned, not the complement, so a caller has to look at negate itself.
// Subtracted runes are left out.
TEST(CharSet, GetSetChars) {
  auto chars = [](const CharSet& s) { return s.GetSetChars(3); };
  EXPECT_EQ(chars(Ranges({{'a', 'b'}}, true)), (std::vector<int32_t>{'a', 'b'}));
  EXPECT_FALSE(chars(Ranges({{'a', 'd'}})));
  EXPECT_FALSE(chars(DigitClass()));
  CharSet withSub = Ranges({{'a', 'c'}});
  withSub.sub = std::make_unique<CharSet>(Ranges({{'b', 'b'}}));
  EXPECT_EQ(chars(withSub), (std::vector<int32_t>{'a', 'c'}));

  int32_t a = 0, b = 0;
  EXPECT_TRUE(Ranges({{'A', 'A'}, {'a', 'a'}}).containsAsciiIgnoreCaseCharacter(&a, &b));
  EXPECT_EQ(a, 'A');
  EXPECT_EQ(b, 'a');
  // 0x31 and 0x11 differ only in bit 0x20, just as 'A' and 'a' do, so comparing that bit is not
  // enough; the runes must be letters too.
  EXPECT_FALSE(Ranges({{'1', '1'}, {0x11, 0x11}}).containsAsciiIgnoreCaseCharacter());
  EXPECT_FALSE(Ranges({{'A', 'A'}, {'a', 'a'}}, true).containsAsciiIgnoreCaseCharacter());
  EXPECT_FALSE(Ranges({{'a', 'a'}}).containsAsciiIgnoreCaseCharacter());
}

// Two neighbouring runes print without a dash, three or more as a range. Not-space is a negated
// set, [^\s], while not-digit is a plain set with a negated category, [\P{Nd}].
TEST(CharSet, Descriptions) {
  struct Case {
    CharSet set;
    std::string text;
  } cases[] = {
      {Ranges({{'a', 'c'}}), "[a-c]"},
      {Ranges({{'a', 'a'}, {'b', 'b'}, {'c', 'c'}}), "[a-c]"},
      {Ranges({{'a', 'b'}}), "[ab]"},
      {NotSpaceClass(), "[^\\s]"},
      {NotWordClass(), "[^\\w]"},
      {NotDigitClass(), "[\\P{Nd}]"},
      {Ranges({{'.', '.'}, {'\n', '\n'}, {0x2028, 0x2028}}), "[\\n\\.\\u2028]"},
  };
  for (auto& c : cases) EXPECT_EQ(c.set.String(), c.text);
  // A category with an unknown name and no table must still yield a text.
  EXPECT_EQ((Category{false, "Bogus", nullptr}).String(), "Unknown category: Bogus");
}

TEST(CharSet, MayOverlap) {
  struct Case {
    CharSet a, b;
    bool overlap;
  } cases[] = {
      {Ranges({{'a', 'c'}}), Ranges({{'c', 'd'}}), true},
      {Ranges({{'a', 'c'}}), Ranges({{'d', 'e'}}), false},
      {Ranges({{'a', 'a'}}), Ranges({{'a', 'a'}}, true), false},
      {Ranges({{'a', 'a'}}), Ranges({{'b', 'b'}}, true), true},
      {Ranges({{'a', 'a'}}, true), Ranges({{'b', 'b'}}, true), true},
      {SpaceClass(), DigitClass(), false},
      {WordClass(), ECMASpaceClass(), false},
      {WordClass(), Ranges({{'!', '!'}}), false},
      {WordClass(), Ranges({{'!', '!'}, {'q', 'q'}}), true},
      {WordClass(), DigitClass(), true},
      {AnyClass(), Ranges({{'x', 'x'}}), true},
  };
  for (const auto& c : cases) {
    // Each pair is asked both ways round, because the answer must not depend on which set is the
    // receiver.
    EXPECT_EQ(c.a.MayOverlap(c.b), c.overlap) << c.a.String() << " " << c.b.String();
    EXPECT_EQ(c.b.MayOverlap(c.a), c.overlap) << c.b.String() << " " << c.a.String();
  }
}

// Sets with equal keys are shared in a program, so a collision would replace one set by another.
// The key therefore has to reflect negation and subtraction, but not how the ranges were added.
TEST(CharSet, SharingKey) {
  auto key = [](const CharSet& s) {
    std::string k;
    s.mapHashFill(k);
    return k;
  };
  EXPECT_EQ(key(Ranges({{'a', 'c'}})), key(Ranges({{'a', 'b'}, {'c', 'c'}})));
  EXPECT_NE(key(Ranges({{'a', 'c'}})), key(Ranges({{'a', 'c'}}, true)));
  // Surrogates have no valid UTF-8 form; a key that turned both into the replacement character
  // would make these sets equal.
  EXPECT_NE(key(Ranges({{0xD800, 0xD800}})), key(Ranges({{0xD801, 0xD801}})));
  EXPECT_NE(key(WordClass()), key(NotWordClass()));
  CharSet withSub = Ranges({{'a', 'z'}});
  withSub.sub = std::make_unique<CharSet>(Ranges({{'q', 'q'}}));
  EXPECT_NE(key(withSub), key(Ranges({{'a', 'z'}})));
}

TEST(CharSet, PredefinedClassesAreCopies) {
  CharSet d = ECMADigitClass();
  d.addRange('x', 'x');
  EXPECT_FALSE(ECMADigitClass().Contains('x'));
  // The complement is stored as two positive ranges around '0'..'9'. The gap is ten runes wide, so
  // it isn't rewritten as a negated set the way a one-rune gap is.
  EXPECT_EQ(NotECMADigitClass().String(), "[\\x00-/:-\\u10ffff]");
  EXPECT_FALSE(NotECMADigitClass().negate);
  EXPECT_TRUE(ECMAAnyClass().Contains('a'));
  EXPECT_FALSE(ECMAAnyClass().Contains('\r'));
  EXPECT_TRUE(RE2SpaceClass().Contains('\f'));
  EXPECT_FALSE(RE2SpaceClass().Contains('\v'));
  EXPECT_TRUE(SpaceClass().Contains(0x3000));
  EXPECT_TRUE(SpaceClass().Contains(0x85));
  EXPECT_FALSE(NotDigitClass().Contains('5'));
}

TEST(CharSet, WordPredicates) {
  EXPECT_TRUE(IsWordChar('_'));
  // U+200D, the zero width joiner, counts as a word character in the general predicate only.
  EXPECT_TRUE(IsWordChar(0x200D));
  EXPECT_FALSE(IsECMAWordChar(0x200D));
  EXPECT_TRUE(IsWordChar(0xE9));
  EXPECT_FALSE(IsWordChar('-'));
  EXPECT_TRUE(IsECMAIdentifierStartChar('$'));
  EXPECT_FALSE(IsECMAIdentifierStartChar('1'));
  EXPECT_TRUE(IsECMAIdentifierChar('1'));
  EXPECT_FALSE(participatesInCaseConversion('1'));
  EXPECT_FALSE(participatesInCaseConversion(' '));
  EXPECT_TRUE(participatesInCaseConversion('a'));
}

// Each set owns the next one through sub, so plain member destruction would nest 200,000 calls
// deep and could exhaust the stack. The test passes if reset() returns.
TEST(CharSet, LongSubtractionChainIsDestroyedSafely) {
  auto s = std::make_unique<CharSet>(Ranges({{'a', 'z'}}));
  // Only a borrowed pointer to the end of the chain; each node is owned by the one before it and
  // stays put on the heap while the chain grows.
  CharSet* tail = s.get();
  for (int i = 0; i < 200000; i++) {
    tail->sub = std::make_unique<CharSet>();
    tail = tail->sub.get();
  }
  s.reset();
}

}  // namespace
}  // namespace zuv::matchwork::syntax

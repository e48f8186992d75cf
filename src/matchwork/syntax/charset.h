// Character sets: every single-rune test that is not one fixed rune (classes, \d \w \s,
// \p{..}, "." in its set forms). Ranges are kept canonical after every building step:
// sorted, non-overlapping, non-adjacent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "matchwork/syntax/unicode.h"

namespace zuv::matchwork::syntax {

inline constexpr int32_t kMaxRune = 0x10FFFF;

// A property test: Cat is a canonical property name, " " (white space) or "W" (word
// character).
struct Category {
  bool Negate = false;
  std::string Cat;
  const RuneTable* table = nullptr;  // resolved from Cat; null for " " and "W"

  bool Has(int32_t r) const;
  std::string String() const;
  friend bool operator==(const Category& a, const Category& b) {
    return a.Negate == b.Negate && a.Cat == b.Cat;
  }
};

class CharSet {
 public:
  std::vector<SingleRange> ranges;
  std::vector<Category> categories;
  std::unique_ptr<CharSet> sub;  // subtracted from this set
  bool negate = false;
  bool anything = false;  // ranges ∪ categories hold every rune
  std::optional<std::array<uint64_t, 2>> ascii;

  CharSet() = default;
  CharSet(const CharSet& o);
  CharSet& operator=(const CharSet& o);
  CharSet(CharSet&&) noexcept = default;
  CharSet& operator=(CharSet&&) noexcept = default;
  ~CharSet();

  CharSet Copy() const { return *this; }

  // Building.
  void addChar(int32_t r) { addRange(r, r); }
  void addRange(int32_t first, int32_t last);
  void addRanges(std::span<const SingleRange> rs);
  void addSet(const CharSet& other);
  void addNegativeRanges(std::span<const SingleRange> rs);
  void addDigit(bool ecma, bool negate);
  void addWord(bool ecma, bool negate);
  void addSpace(bool ecma, bool re2, bool negate);
  // An unknown name is an engine fault: the parser resolves names before it gets here.
  base::Error addCategory(std::string_view name, bool negate, bool caseInsensitive);
  bool addNamedASCII(std::string_view name, bool negate);
  void addLowercase();
  void addLowercaseRange(int32_t lo, int32_t hi);
  void addCaseEquivalences();
  void canonicalize();
  void prepareASCIIBitmap();
  // While a class is read, additions are collected as they come and the canonical form
  // is restored once at the end: quick for large classes, and a partly built class is
  // never turned into its negated form before all its members are in.
  void beginBuild() { deferCanonical_ = true; }
  void endBuild() {
    deferCanonical_ = false;
    canonicalize();
  }

  // Testing and reading.
  // Inline for the bitmap: the scan loops ask it once per rune.
  bool Contains(int32_t ch) const {
    if (uint32_t(ch) < 128 && ascii) return ((*ascii)[ch >> 6] >> (ch & 63)) & 1;
    return containsNoBitmap(ch);
  }
  std::optional<std::vector<int32_t>> GetSetChars(int max) const;
  // True with the two runes when the set is exactly one ASCII letter in both cases.
  bool containsAsciiIgnoreCaseCharacter(int32_t* a = nullptr, int32_t* b = nullptr) const;
  bool MayOverlap(const CharSet& other) const;
  bool equals(const CharSet* other, bool ignoreNegate) const;
  bool IsEmpty() const { return ranges.empty() && categories.empty() && !sub; }
  std::string String() const;
  // The key under which the program writer shares equal sets.
  void mapHashFill(std::string& buf) const;

 private:
  bool containsNoBitmap(int32_t ch) const;
  bool categoryTest(int32_t ch) const;
  void addCategories(const std::vector<Category>& cats);
  void makeAnything();
  bool deferCanonical_ = false;
};

// Predefined classes; each call returns a fresh copy.
CharSet AnyClass();
CharSet ECMAAnyClass();
CharSet EmptyClass();
CharSet ECMAWordClass();
CharSet NotECMAWordClass();
CharSet ECMASpaceClass();
CharSet NotECMASpaceClass();
CharSet ECMADigitClass();
CharSet NotECMADigitClass();
CharSet WordClass();
CharSet NotWordClass();
CharSet SpaceClass();
CharSet NotSpaceClass();
CharSet DigitClass();
CharSet NotDigitClass();
CharSet RE2SpaceClass();
CharSet NotRE2SpaceClass();

// Builds a class from a boundary list b0, b1, b2, ... (ranges b0..b1-1, b2..b3-1, a last
// unpaired boundary running to U+10FFFF), or its complement.
CharSet getCharSetFromOldString(std::span<const int32_t> boundaries, bool complement);
// Builds a class of one category; refuses (engine fault) to negate both the set and the
// category.
base::Error getCharSetFromCategoryString(CharSet& out, bool negateSet, bool negateCat, std::string_view cat);

// Rune predicates.
bool IsWordChar(int32_t r);
bool IsECMAWordChar(int32_t r);
bool IsECMAIdentifierStartChar(int32_t r);
bool IsECMAIdentifierChar(int32_t r);
bool participatesInCaseConversion(int32_t r);
// Unicode white space as the " " category sees it.
bool IsSpaceChar(int32_t r);

// Runes in r's simple case-folding orbit other than r.
std::vector<int32_t> tryFindCaseEquivalences(int32_t r);

}  // namespace zuv::matchwork::syntax

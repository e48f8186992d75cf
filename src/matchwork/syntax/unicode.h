// Unicode 17 property tables and the resolution of property names written in \p{..}.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::matchwork::syntax {

// An inclusive range of runes.
struct SingleRange {
  int32_t First = 0;
  int32_t Last = 0;
  friend bool operator==(const SingleRange&, const SingleRange&) = default;
};

// A sorted, non-overlapping list of rune ranges.
class RuneTable {
 public:
  RuneTable() = default;
  explicit RuneTable(std::vector<SingleRange> ranges) : ranges_(std::move(ranges)) {}
  bool Contains(int32_t r) const;
  std::span<const SingleRange> Ranges() const { return ranges_; }
  int64_t RuneCount() const;

 private:
  std::vector<SingleRange> ranges_;
};

// The property table entry of a canonical name ("Lu", "Greek", "Word_Break=ALetter"),
// or nullptr. Tables live for the whole process.
const RuneTable* PropertyTable(std::string_view canonicalName);
// Extended_Pictographic as the grapheme cluster rules read it: every code point that
// emoji-data.txt gives the property (the property table's entry of that name is the
// smaller set of the Unicode data package).
const RuneTable& GraphemePictographic();
// Every canonical name of the property table.
std::vector<std::string> PropertyNames();
// Script names of the table (the first source of the merge).
std::vector<std::string> ScriptNames();

// The loose form of a name: no " ", "-" or "_", every rune simply lower-cased.
std::string normalizeUnicodeCategoryAlias(std::string_view name);
// The canonical property name that a \p{..} name stands for, or nothing.
std::optional<std::string> canonicalUnicodeCatName(std::string_view name);

// Simple case mappings of Unicode 17.
int32_t SimpleLower(int32_t r);
// The next member of r's simple case-folding orbit; r itself when it folds to nothing.
int32_t SimpleFold(int32_t r);
// Calls fn(r) for every rune of lo..hi that has case-folding equivalents, in order.
template <class Fn>
void ForEachFoldingRune(int32_t lo, int32_t hi, Fn&& fn);
// The runes that have case-folding equivalents, sorted.
std::span<const int32_t> FoldingRunes();

// Frequently tested general categories.
bool IsLetter(int32_t r);         // L
bool IsUpperOrLower(int32_t r);   // Lu or Ll
bool IsWhiteSpaceProp(int32_t r); // White_Space

template <class Fn>
void ForEachFoldingRune(int32_t lo, int32_t hi, Fn&& fn) {
  auto runes = FoldingRunes();
  auto it = std::lower_bound(runes.begin(), runes.end(), lo);
  for (; it != runes.end() && *it <= hi; ++it) fn(*it);
}

}  // namespace zuv::matchwork::syntax

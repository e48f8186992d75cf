/*
 * Answers questions about runes (membership in a named property, lower case, folding) and resolves
 * loosely written property names. The first query that needs the generated data decodes its
 * compact integer arrays into one shared set of tables, which is never changed or freed
 * afterwards, so pointers and spans handed out stay valid until the process ends. Lookups are
 * binary searches and depend on the decoded entries being in ascending order. Names pass through a
 * loose normal form and the alias maps before they are looked up by exact spelling.
 */
#include "matchwork/syntax/unicode.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "matchwork/syntax/unicode_data.h"

namespace zuv::matchwork::syntax {
namespace {

struct RunePair {
  int32_t from;
  int32_t to;
};

// byOffset owns the named tables, and byName and the four pointers at the end refer into it. A
// std::map keeps its elements in place as it grows; a container that moves them would leave those
// pointers dangling.
struct Tables {
  std::map<std::size_t, RuneTable> byOffset;
  // The keys are views of the names in the generated data, not copies.
  std::unordered_map<std::string_view, const RuneTable*> byName;
  std::vector<std::string> names;
  std::vector<std::string> scripts;
  std::vector<RunePair> fold;
  std::vector<RunePair> lower;
  // The source runes of fold in the same order, kept apart so that FoldingRunes can return a span.
  std::vector<int32_t> foldingRunes;
  RuneTable graphemePict;
  const RuneTable* letter = nullptr;
  const RuneTable* upper = nullptr;
  const RuneTable* lowerLetter = nullptr;
  const RuneTable* whiteSpace = nullptr;
};

// Undoes a delta encoding of two integers per pair: the gap from the previous source rune, then
// the offset from source to target. The data 65, 32, 1, 32 gives 65 to 97 and 66 to 98. Gaps must
// be positive, because MapRune needs ascending sources.
std::vector<RunePair> DecodePairs(const int32_t* data, std::size_t count) {
  std::vector<RunePair> out;
  out.reserve(count);
  int32_t prev = 0;
  for (std::size_t i = 0; i < count; i++) {
    int32_t r = prev + data[2 * i];
    out.push_back({r, r + data[2 * i + 1]});
    prev = r;
  }
  return out;
}

// Reads a range count, then for each range the number of runes skipped since the last one and its
// length minus one. The data 2, 65, 25, 6, 25 gives 65 to 90 and 97 to 122: the second range
// starts at 90 + 1 + 6. Non-negative numbers keep the ranges sorted and disjoint, as Contains
// requires.
RuneTable DecodeSet(std::size_t offset) {
  const int32_t* p = unicode_data::kSetData + offset;
  int32_t n = *p++;
  std::vector<SingleRange> ranges;
  ranges.reserve(n);
  // Starting at -1 makes the first gap count from rune 0.
  int32_t prevEnd = -1;
  for (int32_t i = 0; i < n; i++) {
    int32_t lo = prevEnd + 1 + *p++;
    int32_t hi = lo + *p++;
    ranges.push_back({lo, hi});
    prevEnd = hi;
  }
  return RuneTable(std::move(ranges));
}

// The tables are built on the first call, and the language guarantees that concurrent first calls
// build them once. They are deliberately left allocated, so they remain usable while other static
// objects are destroyed.
const Tables& Get() {
  static const Tables* tables = [] {
    auto* t = new Tables;
    bool inScripts = true;
    for (std::size_t i = 0; i < unicode_data::kNamedSetCount; i++) {
      const auto& ns = unicode_data::kNamedSets[i];
      auto it = t->byOffset.find(ns.offset);
      // Names with the same offset share one decoded table.
      if (it == t->byOffset.end()) it = t->byOffset.emplace(ns.offset, DecodeSet(ns.offset)).first;
      t->byName.emplace(ns.name, &it->second);
      t->names.emplace_back(ns.name);
      // The generator writes the scripts first, then the general categories from "C".
      if (std::string_view(ns.name) == "C") inScripts = false;
      // The flag is cleared before this test, so "C" itself already stays out of the scripts.
      if (inScripts) t->scripts.emplace_back(ns.name);
    }
    t->graphemePict = DecodeSet(unicode_data::kGraphemePictographicOffset);
    t->fold = DecodePairs(unicode_data::kFoldOrbit, unicode_data::kFoldOrbitCount);
    for (const auto& p : t->fold) t->foldingRunes.push_back(p.from);
    t->lower = DecodePairs(unicode_data::kLower, unicode_data::kLowerCount);
    // at() throws if the generated data lacks one of these four names, so a broken table shows on
    // first use.
    t->letter = t->byName.at("L");
    t->upper = t->byName.at("Lu");
    t->lowerLetter = t->byName.at("Ll");
    t->whiteSpace = t->byName.at("White_Space");
    return t;
  }();
  return *tables;
}

// Finds the first pair whose source is not below r. Without an exact hit the rune maps to itself,
// so callers need no separate test for unmapped runes.
int32_t MapRune(const std::vector<RunePair>& pairs, int32_t r) {
  auto it = std::lower_bound(pairs.begin(), pairs.end(), r,
                             [](const RunePair& p, int32_t v) { return p.from < v; });
  return it != pairs.end() && it->from == r ? it->to : r;
}

// Keys must be in the form normalizeUnicodeCategoryAlias produces, lower case without spaces,
// hyphens or underscores; a key written otherwise would never be found.
const std::unordered_map<std::string_view, std::string_view>& PropertyAliases() {
  static const std::unordered_map<std::string_view, std::string_view> m = {
      {"ebase", "Emoji_Modifier_Base"},
      {"emojimodifierbase", "Emoji_Modifier_Base"},
      {"ecomp", "Emoji_Component"},
      {"emojicomponent", "Emoji_Component"},
      {"emod", "Emoji_Modifier"},
      {"emojimodifier", "Emoji_Modifier"},
      {"emoji", "Emoji"},
      {"emojipresentation", "Emoji_Presentation"},
      {"epres", "Emoji_Presentation"},
      {"extendedpictographic", "Extended_Pictographic"},
      {"extpict", "Extended_Pictographic"},
      {"gcb", "Grapheme_Cluster_Break"},
      {"graphemeclusterbreak", "Grapheme_Cluster_Break"},
      {"incb", "Indic_Conjunct_Break"},
      {"indicconjunctbreak", "Indic_Conjunct_Break"},
      {"math", "Math"},
      {"sb", "Sentence_Break"},
      {"sentencebreak", "Sentence_Break"},
      {"wb", "Word_Break"},
      {"wordbreak", "Word_Break"},
  };
  return m;
}

using ValueAliases = std::unordered_map<std::string_view, std::string_view>;

// Takes the canonical property name, not an alias, and returns null for a property without named
// values, such as Math. The maps are separate because short names differ in meaning: "le" is
// OLetter for sentence breaks but ALetter for word breaks.
const ValueAliases* ValueAliasesFor(std::string_view property) {
  static const ValueAliases gcb = {
      {"cn", "Control"}, {"control", "Control"}, {"cr", "CR"}, {"ex", "Extend"}, {"extend", "Extend"},
      {"l", "L"}, {"lf", "LF"}, {"lv", "LV"}, {"lvt", "LVT"}, {"pp", "Prepend"}, {"prepend", "Prepend"},
      {"regionalindicator", "Regional_Indicator"}, {"ri", "Regional_Indicator"}, {"sm", "SpacingMark"},
      {"spacingmark", "SpacingMark"}, {"t", "T"}, {"v", "V"}, {"zwj", "ZWJ"},
  };
  static const ValueAliases incb = {
      {"consonant", "Consonant"}, {"extend", "Extend"}, {"linker", "Linker"}};
  static const ValueAliases sb = {
      {"at", "ATerm"},   {"aterm", "ATerm"},       {"cl", "Close"},   {"close", "Close"},
      {"cr", "CR"},      {"ex", "Extend"},         {"extend", "Extend"}, {"fo", "Format"},
      {"format", "Format"}, {"le", "OLetter"},     {"oletter", "OLetter"}, {"lf", "LF"},
      {"lo", "Lower"},   {"lower", "Lower"},       {"nu", "Numeric"}, {"numeric", "Numeric"},
      {"sc", "SContinue"}, {"scontinue", "SContinue"}, {"se", "Sep"}, {"sep", "Sep"},
      {"sp", "Sp"},      {"st", "STerm"},          {"sterm", "STerm"}, {"up", "Upper"},
      {"upper", "Upper"},
  };
  static const ValueAliases wb = {
      {"aletter", "ALetter"},
      {"le", "ALetter"},
      {"cr", "CR"},
      {"doublequote", "Double_Quote"},
      {"dq", "Double_Quote"},
      {"ex", "ExtendNumLet"},
      {"extendnumlet", "ExtendNumLet"},
      {"extend", "Extend"},
      {"fo", "Format"},
      {"format", "Format"},
      {"hebrewletter", "Hebrew_Letter"},
      {"hl", "Hebrew_Letter"},
      {"ka", "Katakana"},
      {"katakana", "Katakana"},
      {"lf", "LF"},
      {"mb", "MidNumLet"},
      {"midnumlet", "MidNumLet"},
      {"midletter", "MidLetter"},
      {"ml", "MidLetter"},
      {"midnum", "MidNum"},
      {"mn", "MidNum"},
      {"newline", "Newline"},
      {"nl", "Newline"},
      {"nu", "Numeric"},
      {"numeric", "Numeric"},
      {"regionalindicator", "Regional_Indicator"},
      {"ri", "Regional_Indicator"},
      {"singlequote", "Single_Quote"},
      {"sq", "Single_Quote"},
      {"wsegspace", "WSegSpace"},
      {"zwj", "ZWJ"},
  };
  if (property == "Grapheme_Cluster_Break") return &gcb;
  if (property == "Indic_Conjunct_Break") return &incb;
  if (property == "Sentence_Break") return &sb;
  if (property == "Word_Break") return &wb;
  return nullptr;
}

// Values that may be written without their property. Regional_Indicator exists under two
// properties in the maps above; the bare name selects the grapheme one.
const std::unordered_map<std::string_view, std::string_view>& ValueShortcuts() {
  static const std::unordered_map<std::string_view, std::string_view> m = {
      {"extendnumlet", "Word_Break=ExtendNumLet"},
      {"hebrewletter", "Word_Break=Hebrew_Letter"},
      {"regionalindicator", "Grapheme_Cluster_Break=Regional_Indicator"},
      {"ri", "Grapheme_Cluster_Break=Regional_Indicator"},
      {"wsegspace", "Word_Break=WSegSpace"},
  };
  return m;
}

}  // namespace

// Finds the first range that starts after r; only the one before it can hold r. With 65 to 90 and
// 97 to 122, rune 95 leads back to the first range, which ends too early. An empty table holds
// nothing.
bool RuneTable::Contains(int32_t r) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), r,
                             [](int32_t v, const SingleRange& s) { return v < s.First; });
  return it != ranges_.begin() && r <= std::prev(it)->Last;
}

int64_t RuneTable::RuneCount() const {
  int64_t n = 0;
  // Both ends are inclusive, so 65 to 90 counts 26.
  for (const auto& r : ranges_) n += int64_t(r.Last) - r.First + 1;
  return n;
}

// The spelling must be exact; canonicalUnicodeCatName turns looser forms into it. Returns null for
// an unknown name.
const RuneTable* PropertyTable(std::string_view canonicalName) {
  const auto& m = Get().byName;
  auto it = m.find(canonicalName);
  return it == m.end() ? nullptr : it->second;
}

const RuneTable& GraphemePictographic() { return Get().graphemePict; }

std::vector<std::string> PropertyNames() { return Get().names; }
std::vector<std::string> ScriptNames() { return Get().scripts; }

// ASCII is answered without touching the tables. Negative values take the same branch and come
// back unchanged.
int32_t SimpleLower(int32_t r) {
  if (r < 128) return r >= 'A' && r <= 'Z' ? r + 32 : r;
  return MapRune(Get().lower, r);
}

int32_t SimpleFold(int32_t r) { return MapRune(Get().fold, r); }

std::span<const int32_t> FoldingRunes() { return Get().foldingRunes; }

bool IsLetter(int32_t r) {
  // Setting bit 0x20 lowers an ASCII capital, so one range test covers both cases. The neighbours
  // stay outside: '@' becomes 96, below 'a', and '[' becomes 123, above 'z'.
  if (r < 128) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  return Get().letter->Contains(r);
}

// In ASCII each letter has a case, so the test equals that of IsLetter. Beyond it, letters that
// belong to neither table give false.
bool IsUpperOrLower(int32_t r) {
  if (r < 128) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  const auto& t = Get();
  return t.upper->Contains(r) || t.lowerLetter->Contains(r);
}

bool IsWhiteSpaceProp(int32_t r) { return Get().whiteSpace->Contains(r); }

// Turns "Word_Break" and "word-break" alike into "wordbreak". Other characters are kept, including
// '=', so a property and its value can be normalized separately.
std::string normalizeUnicodeCategoryAlias(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    int len = 1;
    int32_t r = base::DecodeRune(name, i, &len);
    i += len;
    // A negative decoding result becomes the replacement character, so malformed input yields a
    // name that can be looked up and not found.
    if (r < 0) r = 0xFFFD;
    if (r == ' ' || r == '-' || r == '_') continue;
    base::AppendRune(out, SimpleLower(r));
  }
  return out;
}

// Tries the exact name, then a property alias, then a bare value, and last the property=value
// form. For "wb=sq" the first three fail, the halves resolve to Word_Break and Single_Quote, and
// the joined name is returned if the data has it.
std::optional<std::string> canonicalUnicodeCatName(std::string_view name) {
  if (PropertyTable(name)) return std::string(name);
  std::string loose = normalizeUnicodeCategoryAlias(name);
  const auto& aliases = PropertyAliases();
  if (auto it = aliases.find(loose); it != aliases.end() && PropertyTable(it->second))
    return std::string(it->second);
  // Returned without a table lookup, so the targets in ValueShortcuts must name sets that exist in
  // the data.
  if (auto it = ValueShortcuts().find(loose); it != ValueShortcuts().end()) return std::string(it->second);
  auto eq = name.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  // Each side is normalized by itself, so spaces around the equals sign do not matter.
  auto prop = aliases.find(normalizeUnicodeCategoryAlias(name.substr(0, eq)));
  if (prop == aliases.end()) return std::nullopt;
  const ValueAliases* values = ValueAliasesFor(prop->second);
  if (!values) return std::nullopt;
  auto value = values->find(normalizeUnicodeCategoryAlias(name.substr(eq + 1)));
  if (value == values->end()) return std::nullopt;
  std::string full = std::string(prop->second) + "=" + std::string(value->second);
  // A known property and value may still have no set in the data; the name is then treated as
  // unknown.
  if (!PropertyTable(full)) return std::nullopt;
  return full;
}

}  // namespace zuv::matchwork::syntax

/*
 * Represents sets of runes as sorted ranges plus Unicode categories, with an optional negation and
 * an optional set to subtract. Building methods add items and then bring the ranges into canonical
 * form, which the membership test relies on for its search. Tests apply ranges and categories
 * first, then negation, then subtraction. Comparison, overlap and hash keys work on the stored
 * form, so two spellings of the same runes can count as different. The predefined classes and the
 * Unicode tables behind the rune predicates are built once, on first use, and shared from then on.
 */
#include "matchwork/syntax/charset.h"

#include <algorithm>
#include <cstring>

#include "matchwork/syntax/escape.h"
#include "matchwork/syntax/fault.h"

namespace zuv::matchwork::syntax {
namespace {

// The union of several property tables (and extra ranges) as one table.
RuneTable UnionTable(std::initializer_list<const char*> names, std::vector<SingleRange> extra = {}) {
  // Tables may overlap and arrive in any order, so everything is collected, sorted by start and
  // merged. Ranges that merely touch are joined too: 1..3 and 4..6 become 1..6.
  std::vector<SingleRange> all = std::move(extra);
  for (const char* n : names)
    for (const auto& r : PropertyTable(n)->Ranges()) all.push_back(r);
  std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.First < b.First; });
  std::vector<SingleRange> merged;
  for (const auto& r : all) {
    // The sum is done in 64 bits so that a range ending at the largest int32_t cannot overflow.
    if (!merged.empty() && int64_t(r.First) <= int64_t(merged.back().Last) + 1) {
      merged.back().Last = std::max(merged.back().Last, r.Last);
    } else {
      merged.push_back(r);
    }
  }
  return RuneTable(std::move(merged));
}

// word differs from ecmaWord only by U+200C and U+200D, the zero-width non-joiner and joiner.
// noCase lists the categories whose runes are taken to have no case, such as digits, punctuation
// and separators.
struct Predicates {
  RuneTable word = UnionTable({"L", "Mn", "Nd", "Pc"}, {{0x200C, 0x200D}});
  RuneTable ecmaWord = UnionTable({"L", "Mn", "Nd", "Pc"});
  RuneTable idStart = UnionTable({"L", "Nl", "Other_ID_Start"}, {{'$', '$'}, {'_', '_'}});
  RuneTable idPart = UnionTable({"L", "Nl", "Other_ID_Start", "Mn", "Mc", "Nd", "Pc", "Other_ID_Continue"},
                                {{'$', '$'}, {'_', '_'}, {0x200C, 0x200D}});
  RuneTable noCase = UnionTable({"Pe", "Pc", "Cc", "Pd", "Nd", "Pf", "Pi", "Zl", "Ps", "No", "Po", "Zp", "Zs"});
};

const Predicates& Preds() {
  // Allocated and not freed, so the tables remain usable while other static objects are destroyed
  // at exit. The language makes the first initialisation safe across threads.
  static const Predicates* p = new Predicates;
  return *p;
}

bool AsciiWord(int32_t r) {
  return (r >= '0' && r <= '9') || (r >= 'A' && r <= 'Z') || (r >= 'a' && r <= 'z') || r == '_';
}

// Boundary lists of the range classes.
constexpr int32_t kAnyBounds[] = {0};
// A boundary list alternates between the first rune of a range and the rune just past its end; a
// list of odd length runs on to kMaxRune. This one gives 0..9, 0x0B..0x0C and 0x0E upward, which
// is everything but '\n' and '\r'.
constexpr int32_t kECMAAnyBounds[] = {0, 0x0A, 0x0B, 0x0D, 0x0E};
constexpr int32_t kECMAWordBounds[] = {'0', '9' + 1, 'A', 'Z' + 1, '_', '_' + 1, 'a', 'z' + 1};
constexpr int32_t kECMASpaceBounds[] = {0x09,   0x0E,   0x20,   0x21,   0xA0,   0xA1,   0x1680, 0x1681,
                                        0x2000, 0x200B, 0x2028, 0x202A, 0x202F, 0x2030, 0x205F, 0x2060,
                                        0x3000, 0x3001, 0xFEFF, 0xFF00};
constexpr int32_t kECMADigitBounds[] = {'0', '9' + 1};
// Gives tab, newline, form feed, carriage return and space. The vertical tab 0x0B falls in the gap
// between the first two ranges.
constexpr int32_t kRE2SpaceBounds[] = {0x09, 0x0B, 0x0C, 0x0E, 0x20, 0x21};

std::vector<SingleRange> BoundsToRanges(std::span<const int32_t> b, bool complement) {
  std::vector<int32_t> list(b.begin(), b.end());
  // Adding or removing a leading 0 swaps inside and outside for the whole list. The digits '0',
  // '9'+1 become 0, '0', '9'+1, which reads as 0..'/' and ':'..kMaxRune.
  if (complement) {
    if (!list.empty() && list[0] == 0) {
      list.erase(list.begin());
    } else {
      list.insert(list.begin(), 0);
    }
  }
  std::vector<SingleRange> out;
  for (std::size_t i = 0; i < list.size(); i += 2) {
    int32_t last = i + 1 < list.size() ? list[i + 1] - 1 : kMaxRune;
    out.push_back({list[i], last});
  }
  return out;
}

CharSet CategoryClass(bool negateSet, bool negateCat, std::string_view cat) {
  CharSet s;
  // The fixed arguments below never ask for both negations.
  (void)getCharSetFromCategoryString(s, negateSet, negateCat, cat);
  return s;
}

// The ECMA and RE2 classes are held as plain ranges and the Unicode ones as a single category. The
// negated forms differ: notWord and notSpace negate the set, notDigit negates the category inside
// it.
struct Classes {
  CharSet any = getCharSetFromOldString(kAnyBounds, false);
  CharSet ecmaAny = getCharSetFromOldString(kECMAAnyBounds, false);
  CharSet empty;
  CharSet ecmaWord = getCharSetFromOldString(kECMAWordBounds, false);
  CharSet notEcmaWord = getCharSetFromOldString(kECMAWordBounds, true);
  CharSet ecmaSpace = getCharSetFromOldString(kECMASpaceBounds, false);
  CharSet notEcmaSpace = getCharSetFromOldString(kECMASpaceBounds, true);
  CharSet ecmaDigit = getCharSetFromOldString(kECMADigitBounds, false);
  CharSet notEcmaDigit = getCharSetFromOldString(kECMADigitBounds, true);
  CharSet word = CategoryClass(false, false, "W");
  CharSet notWord = CategoryClass(true, false, "W");
  CharSet space = CategoryClass(false, false, " ");
  CharSet notSpace = CategoryClass(true, false, " ");
  CharSet digit = CategoryClass(false, false, "Nd");
  CharSet notDigit = CategoryClass(false, true, "Nd");
  CharSet re2Space = getCharSetFromOldString(kRE2SpaceBounds, false);
  CharSet notRe2Space = getCharSetFromOldString(kRE2SpaceBounds, true);
};

const Classes& Cls() {
  // Kept for the life of the process, like the tables in Preds.
  static const Classes* c = new Classes;
  return *c;
}

// The lower-case range table: {first, last, operation, value}.
enum class LowerOp : uint8_t { Set, Add, Bor, Bad };
struct LowerRow {
  int32_t first, last;
  LowerOp op;
  int32_t value;
};
using enum LowerOp;
// Rows must stay sorted and must not overlap, because addLowercaseRange finds its first row by
// binary search on last.
constexpr LowerRow kLowerRows[] = {
    {0x0041, 0x005A, Add, 32},    {0x00C0, 0x00DE, Add, 32},    {0x0100, 0x012E, Bor, 0},
    {0x0130, 0x0130, Set, 0x0069}, {0x0132, 0x0136, Bor, 0},     {0x0139, 0x0147, Bad, 0},
    {0x014A, 0x0176, Bor, 0},     {0x0178, 0x0178, Set, 0x00FF}, {0x0179, 0x017D, Bad, 0},
    {0x0181, 0x0181, Set, 0x0253}, {0x0182, 0x0184, Bor, 0},     {0x0186, 0x0186, Set, 0x0254},
    {0x0187, 0x0187, Set, 0x0188}, {0x0189, 0x018A, Add, 205},   {0x018B, 0x018B, Set, 0x018C},
    {0x018E, 0x018E, Set, 0x01DD}, {0x018F, 0x018F, Set, 0x0259}, {0x0190, 0x0190, Set, 0x025B},
    {0x0191, 0x0191, Set, 0x0192}, {0x0193, 0x0193, Set, 0x0260}, {0x0194, 0x0194, Set, 0x0263},
    {0x0196, 0x0196, Set, 0x0269}, {0x0197, 0x0197, Set, 0x0268}, {0x0198, 0x0198, Set, 0x0199},
    {0x019C, 0x019C, Set, 0x026F}, {0x019D, 0x019D, Set, 0x0272}, {0x019F, 0x019F, Set, 0x0275},
    {0x01A0, 0x01A4, Bor, 0},     {0x01A7, 0x01A7, Set, 0x01A8}, {0x01A9, 0x01A9, Set, 0x0283},
    {0x01AC, 0x01AC, Set, 0x01AD}, {0x01AE, 0x01AE, Set, 0x0288}, {0x01AF, 0x01AF, Set, 0x01B0},
    {0x01B1, 0x01B2, Add, 217},   {0x01B3, 0x01B5, Bad, 0},     {0x01B7, 0x01B7, Set, 0x0292},
    {0x01B8, 0x01B8, Set, 0x01B9}, {0x01BC, 0x01BC, Set, 0x01BD}, {0x01C4, 0x01C5, Set, 0x01C6},
    {0x01C7, 0x01C8, Set, 0x01C9}, {0x01CA, 0x01CB, Set, 0x01CC}, {0x01CD, 0x01DB, Bad, 0},
    {0x01DE, 0x01EE, Bor, 0},     {0x01F1, 0x01F2, Set, 0x01F3}, {0x01F4, 0x01F4, Set, 0x01F5},
    {0x01FA, 0x0216, Bor, 0},     {0x0386, 0x0386, Set, 0x03AC}, {0x0388, 0x038A, Add, 37},
    {0x038C, 0x038C, Set, 0x03CC}, {0x038E, 0x038F, Add, 63},    {0x0391, 0x03AB, Add, 32},
    {0x03E2, 0x03EE, Bor, 0},     {0x0401, 0x040F, Add, 80},    {0x0410, 0x042F, Add, 32},
    {0x0460, 0x0480, Bor, 0},     {0x0490, 0x04BE, Bor, 0},     {0x04C1, 0x04C3, Bad, 0},
    {0x04C7, 0x04C7, Set, 0x04C8}, {0x04CB, 0x04CB, Set, 0x04CC}, {0x04D0, 0x04EA, Bor, 0},
    {0x04EE, 0x04F4, Bor, 0},     {0x04F8, 0x04F8, Set, 0x04F9}, {0x0531, 0x0556, Add, 48},
    {0x10A0, 0x10C5, Add, 48},    {0x1E00, 0x1EF8, Bor, 0},     {0x1F08, 0x1F0F, Add, -8},
    {0x1F18, 0x1F1F, Add, -8},    {0x1F28, 0x1F2F, Add, -8},    {0x1F38, 0x1F3F, Add, -8},
    {0x1F48, 0x1F4D, Add, -8},    {0x1F59, 0x1F59, Set, 0x1F51}, {0x1F5B, 0x1F5B, Set, 0x1F53},
    {0x1F5D, 0x1F5D, Set, 0x1F55}, {0x1F5F, 0x1F5F, Set, 0x1F57}, {0x1F68, 0x1F6F, Add, -8},
    {0x1F88, 0x1F8F, Add, -8},    {0x1F98, 0x1F9F, Add, -8},    {0x1FA8, 0x1FAF, Add, -8},
    {0x1FB8, 0x1FB9, Add, -8},    {0x1FBA, 0x1FBB, Add, -74},   {0x1FBC, 0x1FBC, Set, 0x1FB3},
    {0x1FC8, 0x1FCB, Add, -86},   {0x1FCC, 0x1FCC, Set, 0x1FC3}, {0x1FD8, 0x1FD9, Add, -8},
    {0x1FDA, 0x1FDB, Add, -100},  {0x1FE8, 0x1FE9, Add, -8},    {0x1FEA, 0x1FEB, Add, -112},
    {0x1FEC, 0x1FEC, Set, 0x1FE5}, {0x1FF8, 0x1FF9, Add, -128},  {0x1FFA, 0x1FFB, Add, -126},
    {0x1FFC, 0x1FFC, Set, 0x1FF3}, {0x2160, 0x216F, Add, 16},    {0x24B6, 0x24D0, Add, 26},
    {0xFF21, 0xFF3A, Add, 32},
};
static_assert(std::size(kLowerRows) == 94);

// Bor maps 0x0100 to 0x0101 and leaves 0x0101 alone; Bad maps 0x0139 to 0x013A and leaves 0x013A
// alone.
int32_t ApplyLower(const LowerRow& row, int32_t v) {
  switch (row.op) {
    case LowerOp::Set: return row.value;
    case LowerOp::Add: return v + row.value;
    case LowerOp::Bor: return v | 1;
    case LowerOp::Bad: return v + (v & 1);
  }
  return v;
}

void AppendLE32(std::string& buf, int32_t v) {
  // Shifting is done on the unsigned value, so a negative input gives the same bytes everywhere,
  // lowest byte first.
  uint32_t u = uint32_t(v);
  for (int i = 0; i < 4; i++) buf += char((u >> (8 * i)) & 0xFF);
}

}  // namespace

// ---- Category ----

bool IsSpaceChar(int32_t r) {
  // Latin-1 is answered without a table; besides ASCII white space it includes 0x85 and the
  // no-break space 0xA0.
  if (r <= 0xFF) return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0xA0;
  return IsWhiteSpaceProp(r);
}

// Ignores Negate; categoryTest applies it to the answer. The names " " and "W" stand for white
// space and word runes and are computed rather than looked up, and a name that is neither of these
// and has no table admits nothing.
bool Category::Has(int32_t r) const {
  if (table) return table->Contains(r);
  if (Cat == " ") return IsSpaceChar(r);
  if (Cat == "W") return IsWordChar(r);
  return false;
}

std::string Category::String() const {
  if (Cat == " ") return Negate ? "\\S" : "\\s";
  if (Cat == "W") return Negate ? "\\W" : "\\w";
  if (PropertyTable(Cat)) return (Negate ? "\\P{" : "\\p{") + Cat + "}";
  return "Unknown category: " + Cat;
}

// ---- CharSet: copying ----

CharSet::CharSet(const CharSet& o)
    : ranges(o.ranges),
      categories(o.categories),
      sub(o.sub ? std::make_unique<CharSet>(*o.sub) : nullptr),
      negate(o.negate),
      anything(o.anything),
      ascii(o.ascii),
      deferCanonical_(o.deferCanonical_) {}

// The copy is complete before anything in this set is replaced, so assigning a set from its own
// subtraction chain works and a failed allocation leaves the target as it was. The inner
// assignment needs a separate move operator, or it would call this one again without end.
CharSet& CharSet::operator=(const CharSet& o) {
  if (this != &o) {
    CharSet copy(o);
    *this = std::move(copy);
  }
  return *this;
}

CharSet::~CharSet() {
  // Unlink the subtraction chain iteratively so a long chain cannot exhaust the stack.
  std::unique_ptr<CharSet> next = std::move(sub);
  while (next) next = std::move(next->sub);
}

// ---- CharSet: building ----

void CharSet::makeAnything() {
  // Categories are dropped because the full range already covers them, and addCategories and
  // addSet return early once the flag is set.
  anything = true;
  categories.clear();
  ranges.assign(1, SingleRange{0, kMaxRune});
}

void CharSet::addRange(int32_t first, int32_t last) {
  ranges.push_back({first, last});
  canonicalize();
}

void CharSet::addRanges(std::span<const SingleRange> rs) {
  if (anything) return;
  ranges.insert(ranges.end(), rs.begin(), rs.end());
  canonicalize();
}

// Restores the form the tests need: ranges sorted by start, without overlaps or touching
// neighbours. It also rewrites nearly full sets as the negation of the little they leave out.
// After such a rewrite ranges holds the excluded runes. While deferCanonical_ is set nothing
// happens and the ranges stay as they were added.
void CharSet::canonicalize() {
  if (ranges.empty() || deferCanonical_) return;
  if (ranges.size() >= 2) {
    auto byFirst = [](const SingleRange& a, const SingleRange& b) { return a.First < b.First; };
    // Classes are mostly built in order; skip the sort then.
    if (!std::is_sorted(ranges.begin(), ranges.end(), byFirst)) std::sort(ranges.begin(), ranges.end(), byFirst);
    std::size_t out = 0;
    for (std::size_t i = 1; i < ranges.size(); i++) {
      // This range already reaches the last rune, so later ones, which start no earlier, add
      // nothing.
      if (ranges[out].Last >= kMaxRune) break;
      if (int64_t(ranges[i].First) <= int64_t(ranges[out].Last) + 1) {
        ranges[out].Last = std::max(ranges[out].Last, ranges[i].Last);
      } else {
        // Merged ranges are packed towards the front; out never passes i, so no unread range is
        // overwritten.
        ranges[++out] = ranges[i];
      }
    }
    ranges.resize(out + 1);
  }
  // For a set that is already negated, ranges holds the runes left out, and the rewrites below
  // read them as the runes let in.
  if (negate || sub) return;
  if (categories.empty()) {
    // Two ranges touching both ends leave one gap, and negating the gap is shorter: 0..'/' with
    // ':'..kMaxRune becomes not '0'..'9'. The gap is not empty, since touching ranges were merged
    // above.
    if (ranges.size() == 2 && ranges[0].First == 0 && ranges[1].Last == kMaxRune) {
      negate = true;
      ranges = {{ranges[0].Last + 1, ranges[1].First - 1}};
    } else if (ranges.size() == 1 && ranges[0].First == 0 && ranges[0].Last == kMaxRune - 1) {
      // Here the one missing rune lies at an end of the rune space, so there is a single range
      // instead of two around a gap.
      negate = true;
      ranges = {{kMaxRune, kMaxRune}};
    } else if (ranges.size() == 1 && ranges[0].First == 1 && ranges[0].Last == kMaxRune) {
      negate = true;
      ranges = {{0, 0}};
    }
  }
  if (ranges.size() == 1 && ranges[0].First == 0 && ranges[0].Last == kMaxRune) {
    anything = true;
    categories.clear();
  } else if (!categories.empty() && ranges.size() == 2 && ranges[0].First == 0 &&
             ranges[1].Last == kMaxRune && int64_t(ranges[1].First) == int64_t(ranges[0].Last) + 2) {
    // The ranges cover all but the rune g, so the categories matter only for g. If they admit it
    // the set is everything; if not, it is everything but g, and they can go either way.
    int32_t g = ranges[0].Last + 1;
    if (categoryTest(g)) {
      makeAnything();
    } else {
      negate = true;
      ranges = {{g, g}};
      categories.clear();
    }
  }
}

// A repeated category is skipped, and a category together with its negation, such as \d with \D,
// covers every rune. The ranges are not canonicalized here; callers do that afterwards.
void CharSet::addCategories(const std::vector<Category>& cats) {
  if (anything) return;
  for (const auto& c : cats) {
    auto it = std::find_if(categories.begin(), categories.end(), [&](auto& e) { return e.Cat == c.Cat; });
    if (it == categories.end()) {
      categories.push_back(c);
    } else if (it->Negate != c.Negate) {
      makeAnything();
      return;
    }
  }
}

void CharSet::addSet(const CharSet& other) {
  if (anything) return;
  if (other.anything) {
    makeAnything();
    return;
  }
  ranges.insert(ranges.end(), other.ranges.begin(), other.ranges.end());
  addCategories(other.categories);
  canonicalize();
}

// Adds the gaps between rs, which must be sorted and free of overlaps. For 'A'..'Z' that is 0..'@'
// and '['..kMaxRune.
void CharSet::addNegativeRanges(std::span<const SingleRange> rs) {
  if (anything) return;
  int64_t prev = 0;
  for (const auto& r : rs) {
    if (prev < r.First) ranges.push_back({int32_t(prev), r.First - 1});
    // Kept in 64 bits, so that stepping past the last rune cannot overflow; the check after the
    // loop then sees that no tail is left.
    prev = int64_t(r.Last) + 1;
  }
  if (prev <= kMaxRune) ranges.push_back({int32_t(prev), kMaxRune});
  canonicalize();
}

void CharSet::addDigit(bool ecma, bool neg) {
  if (ecma) {
    addRanges(BoundsToRanges(kECMADigitBounds, neg));
  } else {
    // The negation is stored on the category, not on the set, so [\Da] can hold both items side by
    // side.
    addCategories({Category{neg, "Nd", PropertyTable("Nd")}});
    canonicalize();
  }
}

void CharSet::addWord(bool ecma, bool neg) {
  if (ecma) {
    addRanges(BoundsToRanges(kECMAWordBounds, neg));
  } else {
    addCategories({Category{neg, "W", nullptr}});
    canonicalize();
  }
}

void CharSet::addSpace(bool ecma, bool re2, bool neg) {
  if (ecma) {
    addRanges(BoundsToRanges(kECMASpaceBounds, neg));
  } else if (re2) {
    addRanges(BoundsToRanges(kRE2SpaceBounds, neg));
  } else {
    addCategories({Category{neg, " ", nullptr}});
    canonicalize();
  }
}

// An unknown name gives an error and leaves the set as it was. The table is looked up under the
// canonical name, which is also the one that later additions and comparisons see.
base::Error CharSet::addCategory(std::string_view name, bool neg, bool caseInsensitive) {
  auto canonical = canonicalUnicodeCatName(name);
  if (!canonical) {
    return EngineFault("unknown unicode category, script, or property '" + std::string(name) + "'");
  }
  // Ignoring case, each of the three cased-letter categories stands for all of them:
  // their union, LC, which negated leaves out every cased letter.
  if (caseInsensitive && (*canonical == "Ll" || *canonical == "Lu" || *canonical == "Lt")) canonical = "LC";
  addCategories({Category{neg, *canonical, PropertyTable(*canonical)}});
  canonicalize();
  return {};
}

// Returns false for an unknown name and leaves the set unchanged, so the caller can decide what to
// do with the text.
bool CharSet::addNamedASCII(std::string_view name, bool neg) {
  std::vector<SingleRange> rs;
  if (name == "alnum") {
    rs = {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}};
  } else if (name == "alpha") {
    rs = {{'A', 'Z'}, {'a', 'z'}};
  } else if (name == "ascii") {
    rs = {{0, 0x7F}};
  } else if (name == "blank") {
    rs = {{0x09, 0x09}, {0x20, 0x20}};
  } else if (name == "cntrl") {
    rs = {{0, 0x1F}, {0x7F, 0x7F}};
  } else if (name == "digit") {
    // This branch, like those for space and word, returns at once because the method it calls has
    // already dealt with neg.
    addDigit(false, neg);
    return true;
  } else if (name == "graph") {
    rs = {{0x21, 0x7E}};
  } else if (name == "lower") {
    rs = {{'a', 'z'}};
  } else if (name == "print") {
    rs = {{0x20, 0x7E}};
  } else if (name == "punct") {
    rs = {{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7E}};
  } else if (name == "space") {
    addSpace(true, false, neg);
    return true;
  } else if (name == "upper") {
    rs = {{'A', 'Z'}};
  } else if (name == "word") {
    addWord(true, neg);
    return true;
  } else if (name == "xdigit") {
    rs = {{'0', '9'}, {'A', 'F'}, {'a', 'f'}};
  } else {
    return false;
  }
  if (neg) {
    addNegativeRanges(rs);
  } else {
    addRanges(rs);
  }
  return true;
}

void CharSet::addLowercase() {
  if (anything) return;
  // The count is taken first because addLowercaseRange appends to ranges; the new entries are
  // lower case already and need no visit. For the same reason r is a copy: appending may move the
  // storage.
  std::size_t n = ranges.size();
  for (std::size_t i = 0; i < n; i++) {
    SingleRange r = ranges[i];
    // A single rune is replaced by its lower case, while a longer range is kept and its lower-case
    // images are added: 'A' alone becomes 'a', but 'A'..'Z' becomes 'A'..'Z' with 'a'..'z'.
    if (r.First == r.Last) {
      int32_t lower = SimpleLower(r.First);
      ranges[i] = {lower, lower};
    } else {
      addLowercaseRange(r.First, r.Last);
    }
  }
  canonicalize();
}

// Appends the lower-case images of lo..hi; the caller canonicalizes.
void CharSet::addLowercaseRange(int32_t lo, int32_t hi) {
  const LowerRow* begin = std::begin(kLowerRows);
  const LowerRow* end = std::end(kLowerRows);
  // Finds the first row that ends at or after lo; earlier rows lie wholly below the range.
  const LowerRow* row = std::lower_bound(begin, end, lo, [](const LowerRow& r, int32_t v) { return r.last < v; });
  for (; row != end && row->first <= hi; ++row) {
    // Only the part of the row inside lo..hi is mapped. For 'B'..'D' the row 'A'..'Z' gives
    // 'b'..'d'.
    int32_t a = ApplyLower(*row, std::max(lo, row->first));
    int32_t b = ApplyLower(*row, std::min(hi, row->last));
    // An image that lies inside lo..hi is already covered by the original range, as 'a'..'z' is by
    // 'A'..'z'.
    if (a < lo || b > hi) ranges.push_back({a, b});
  }
}

void CharSet::addCaseEquivalences() {
  if (anything) return;
  // Only the original ranges are visited, since the callback appends to the same vector.
  std::size_t n = ranges.size();
  for (std::size_t i = 0; i < n; i++) {
    SingleRange r = ranges[i];
    ForEachFoldingRune(r.First, r.Last, [&](int32_t ch) {
      // Relies on repeated SimpleFold calls leading back to ch; that is what ends the loop.
      for (int32_t m = SimpleFold(ch); m != ch; m = SimpleFold(m)) ranges.push_back({m, m});
    });
  }
  canonicalize();
}

// Call it when building is done: an existing bitmap is not rebuilt, and the add methods do not
// clear it.
void CharSet::prepareASCIIBitmap() {
  if (ascii) return;
  if (sub) sub->prepareASCIIBitmap();
  std::array<uint64_t, 2> bits{0, 0};
  // Each bit holds the final answer, with negation and subtraction applied. Rune 'A', 65, goes to
  // word 1, bit 1.
  for (int32_t n = 0; n < 128; n++)
    if (containsNoBitmap(n)) bits[n >> 6] |= uint64_t(1) << (n & 63);
  ascii = bits;
}

// ---- CharSet: testing ----

// A class is the union of its items: a rune is in when any category, negated or not,
// admits it.
bool CharSet::categoryTest(int32_t ch) const {
  for (const auto& c : categories) {
    if (c.Has(ch) != c.Negate) return true;
  }
  return false;
}

bool CharSet::containsNoBitmap(int32_t ch) const {
  bool in = false;
  // Short lists are scanned, stopping at the first range that starts beyond ch; longer ones are
  // searched by halves. Both need the sorted, separate ranges that canonicalize leaves.
  if (ranges.size() <= 4) {
    for (const auto& r : ranges) {
      if (r.First > ch) break;
      if (ch <= r.Last) {
        in = true;
        break;
      }
    }
  } else {
    // Finds the first range that starts after ch, so only the one before it can contain ch.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), ch,
                               [](int32_t v, const SingleRange& s) { return v < s.First; });
    in = it != ranges.begin() && ch <= std::prev(it)->Last;
  }
  if (!in && !categories.empty()) in = categoryTest(ch);
  if (negate) in = !in;
  // Subtraction comes after negation: in [^a-[b]] the rune b passes the negated part and is then
  // taken out.
  if (in && sub) in = !sub->Contains(ch);
  return in;
}

// Lists the runes in ranges, less any subtracted ones, or nothing when they cannot be listed
// within max. For a negated set these are the excluded runes, so callers have to look at negate
// themselves.
std::optional<std::vector<int32_t>> CharSet::GetSetChars(int max) const {
  if (!categories.empty() || int64_t(ranges.size()) > max || (negate && sub)) return std::nullopt;
  std::vector<int32_t> out;
  int count = 0;
  for (const auto& r : ranges) {
    // The counter is 64 bits wide so that it can step past a Last equal to the largest int32_t and
    // end the loop.
    for (int64_t ch = r.First; ch <= r.Last; ch++) {
      // Runes are counted before subtraction, so the limit bounds the work done and not just the
      // size of the result.
      if (++count > max) return std::nullopt;
      if (!sub || Contains(int32_t(ch))) out.push_back(int32_t(ch));
    }
  }
  return out;
}

bool CharSet::containsAsciiIgnoreCaseCharacter(int32_t* a, int32_t* b) const {
  if (negate) return false;
  auto chars = GetSetChars(3);
  if (!chars || chars->size() != 2) return false;
  int32_t x = (*chars)[0], y = (*chars)[1];
  // Setting bit 0x20 makes the two cases of an ASCII letter equal: 'A' 0x41 and 'a' 0x61 both give
  // 0x61. The letter test is needed because pairs such as '[' 0x5B and '{' 0x7B also differ in
  // that bit alone.
  if (x >= 0x7F || y >= 0x7F || (x | 0x20) != (y | 0x20) || !IsLetter(x) || !IsLetter(y)) return false;
  if (a) *a = x;
  if (b) *b = y;
  return true;
}

// Compares structure, not members: categories in another order, or the same runes written as
// ranges, make the sets unequal. ignoreNegate applies to the outer set only; the subtracted sets
// must agree in full.
bool CharSet::equals(const CharSet* other, bool ignoreNegate) const {
  if (!other) return false;
  if (!ignoreNegate && negate != other->negate) return false;
  if (anything != other->anything || ranges != other->ranges || categories != other->categories) return false;
  if (!sub || !other->sub) return !sub && !other->sub;
  return sub->equals(other->sub.get(), false);
}

// False is a promise that the sets share no rune; true may only mean that this was not worked out.
// Callers may therefore build on false alone.
bool CharSet::MayOverlap(const CharSet& other) const {
  if (equals(&other, false)) return true;
  if (anything || other.anything) return true;
  // Sets that differ only in negation are complements and share nothing. For other mixed pairs the
  // answer is a cautious true, even for a and [^ab].
  if (negate != other.negate) return !equals(&other, true);
  if (negate) return true;
  const Classes& c = Cls();
  // White space against words or digits is a common pair, and when both are categories there are
  // no ranges to walk, so it is settled by name.
  auto disjoint = [&](const CharSet& s, const CharSet& d) {
    bool isSpace = s.equals(&c.space, false) || s.equals(&c.ecmaSpace, false);
    bool isWordOrDigit = d.equals(&c.digit, false) || d.equals(&c.word, false) ||
                         d.equals(&c.ecmaDigit, false) || d.equals(&c.ecmaWord, false);
    return isSpace && isWordOrDigit;
  };
  if (disjoint(*this, other) || disjoint(other, *this)) return false;
  // Tries each rune of plain against test. That is exact only if plain is just its ranges, hence
  // the checks for sub and categories below. For [a-c] and \d it makes three tests and finds no
  // overlap.
  auto walk = [](const CharSet& plain, const CharSet& test) {
    for (const auto& r : plain.ranges)
      for (int64_t ch = r.First; ch <= r.Last; ch++)
        if (test.Contains(int32_t(ch))) return true;
    return false;
  };
  if (!other.sub && other.categories.empty()) return walk(other, *this);
  if (!sub && categories.empty()) return walk(*this, other);
  return true;
}

std::string CharSet::String() const {
  std::string out = "[";
  if (negate) out += "^";
  for (const auto& r : ranges) {
    out += CharDescription(r.First);
    if (r.Last > r.First) {
      // Two neighbouring runes are written side by side without a dash, as in [ab].
      if (int64_t(r.Last) != int64_t(r.First) + 1) out += "-";
      out += CharDescription(r.Last);
    }
  }
  for (const auto& c : categories) out += c.String();
  if (sub) out += "-" + sub->String();
  out += "]";
  return out;
}

// Appends a key for this set and its chain of subtracted sets. The counts come before the items,
// so the bytes of a range cannot be read as a category. Items are written in stored order, which
// means equal keys need equal order.
void CharSet::mapHashFill(std::string& buf) const {
  // Runes are written as fixed 4-byte values: every rune value, surrogates included, then
  // has its own key, so sets that differ never share a table entry.
  for (const CharSet* s = this; s; s = s->sub.get()) {
    buf += char((s->negate ? 1 : 0) + (s->anything ? 2 : 0));
    AppendLE32(buf, int32_t(s->ranges.size()));
    AppendLE32(buf, int32_t(s->categories.size()));
    for (const auto& r : s->ranges) {
      AppendLE32(buf, r.First);
      AppendLE32(buf, r.Last);
    }
    for (const auto& c : s->categories) {
      int8_t len = int8_t(c.Cat.size());
      // The sign of the length byte carries the negation, so a category name has to be shorter
      // than 128 bytes.
      buf += char(c.Negate ? -len : len);
      buf += c.Cat;
    }
  }
}

// ---- predefined classes ----

CharSet getCharSetFromOldString(std::span<const int32_t> boundaries, bool complement) {
  CharSet s;
  // Kept as written: a complemented class stays an ordinary set of ranges.
  s.ranges = BoundsToRanges(boundaries, complement);
  return s;
}

// Negating both would cancel out and give the plain class again, so it is refused, before out is
// touched.
base::Error getCharSetFromCategoryString(CharSet& out, bool negateSet, bool negateCat, std::string_view cat) {
  if (negateSet && negateCat) {
    return EngineFault("BUG!  You should only negate the set OR the category in a constant setup, but not both");
  }
  out = CharSet{};
  out.negate = negateSet;
  out.categories.push_back({negateCat, std::string(cat), PropertyTable(cat)});
  return {};
}

// These functions return copies, so a caller can change the result without affecting the shared
// classes.
CharSet AnyClass() { return Cls().any; }
CharSet ECMAAnyClass() { return Cls().ecmaAny; }
CharSet EmptyClass() { return Cls().empty; }
CharSet ECMAWordClass() { return Cls().ecmaWord; }
CharSet NotECMAWordClass() { return Cls().notEcmaWord; }
CharSet ECMASpaceClass() { return Cls().ecmaSpace; }
CharSet NotECMASpaceClass() { return Cls().notEcmaSpace; }
CharSet ECMADigitClass() { return Cls().ecmaDigit; }
CharSet NotECMADigitClass() { return Cls().notEcmaDigit; }
CharSet WordClass() { return Cls().word; }
CharSet NotWordClass() { return Cls().notWord; }
CharSet SpaceClass() { return Cls().space; }
CharSet NotSpaceClass() { return Cls().notSpace; }
CharSet DigitClass() { return Cls().digit; }
CharSet NotDigitClass() { return Cls().notDigit; }
CharSet RE2SpaceClass() { return Cls().re2Space; }
CharSet NotRE2SpaceClass() { return Cls().notRe2Space; }

// ---- rune predicates ----

bool IsWordChar(int32_t r) {
  // ASCII is decided by comparisons alone, so common text does not touch the tables.
  if (r <= 0x7F) return AsciiWord(r);
  return Preds().word.Contains(r);
}

bool IsECMAWordChar(int32_t r) {
  if (r <= 0x7F) return AsciiWord(r);
  return Preds().ecmaWord.Contains(r);
}

bool IsECMAIdentifierStartChar(int32_t r) { return Preds().idStart.Contains(r); }
bool IsECMAIdentifierChar(int32_t r) { return Preds().idPart.Contains(r); }
// Works by exclusion: a rune outside the listed categories counts as taking part, even if it has
// no other case.
bool participatesInCaseConversion(int32_t r) { return !Preds().noCase.Contains(r); }

// Returns the other runes of the folding cycle, without r itself; the result is empty when r folds
// only to itself.
std::vector<int32_t> tryFindCaseEquivalences(int32_t r) {
  std::vector<int32_t> out;
  for (int32_t m = SimpleFold(r); m != r; m = SimpleFold(m)) out.push_back(m);
  return out;
}

}  // namespace zuv::matchwork::syntax

// Runes every match must contain. When a text holds none of them after some position, no
// search from there can succeed, and when it holds them only up to some position, no
// match can start after it: the search bounds its last useful start with these records.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zuv::matchwork::syntax {

class RegexNode;
struct RegexTree;

// Where each ASCII rune first and last occurs in a text, and where its first and last
// rune of 128 or above are: made once per text, it answers the required-rune questions of every pattern
// searched over that text without a scan of the text each.
struct RuneSummary {
  std::array<int32_t, 128> lastAscii;  // -1 when absent
  std::array<int32_t, 128> firstAscii;  // -1 when absent
  std::array<uint64_t, 2> asciiPresent{};  // bit r when r occurs
  // Adjacent pairs of ASCII runes, hashed: a literal with a pair missing here does not
  // occur, which rules out most keyword literals without a scan of the text.
  std::array<uint64_t, 64> asciiPairs{};
  int32_t lastWide = -1;
  int32_t firstWide = -1;

  explicit RuneSummary(std::span<const int32_t> text);
  // The summary of text's first n runes, given whole, text's own summary. A capture's
  // nested scan searches a prefix of its line: when most of the line lies in the prefix,
  // this reads only the runes after it (and, for those that also occur before it, back
  // to their last occurrence there, unless whole's PrevSame is made). Its pairs are
  // whole's (a pair answers "maybe"), and its PrevSame is whole's, of which a prefix is
  // the prefix's own; text and whole must outlive it. Of a prefix's summary, this is
  // made from the summary that one was made from.
  RuneSummary(const RuneSummary& whole, std::span<const int32_t> text, int n);
  RuneSummary(const RuneSummary&) = default;
  RuneSummary& operator=(const RuneSummary&) = default;
  RuneSummary(RuneSummary&&) = default;
  RuneSummary& operator=(RuneSummary&&) = default;
  ~RuneSummary();
  // The start limit of a program's requirements over the whole text, kept per program
  // (by its requirements' id): a line is searched by the same patterns once per token
  // and anchor variant, and the limit for any start follows from this one. A text and
  // its summary belong to one thread.
  bool CachedLimit(uint64_t id, int32_t& limit) const {
    const size_t k = id & (kLimitSlots - 1);
    if (!(limitsFilled[k >> 6] >> (k & 63) & 1) || limits[k].id != id) return false;
    limit = limits[k].limit;
    return true;
  }
  void StoreLimit(uint64_t id, int32_t limit) const {
    const size_t k = id & (kLimitSlots - 1);
    limits[k] = {id, limit};
    limitsFilled[k >> 6] |= uint64_t(1) << (k & 63);
  }
  // Whether the requirement with this id is known to be unmet in the text this is a
  // prefix summary of: then it is unmet in the prefix too.
  bool UnmetInWhole(uint64_t id) const {
    int32_t limit;
    return whole_ && whole_->CachedLimit(id, limit) && limit < 0;
  }
  int32_t Last(int32_t r) const { return r >= 0 && r < 128 ? lastAscii[static_cast<size_t>(r)] : lastWide; }
  // False only when a is never directly followed by b.
  bool MayHavePair(int32_t a, int32_t b) const {
    if (a < 0 || a >= 128 || b < 0 || b >= 128) return true;
    const size_t bit = pairBit(a, b);
    return (asciiPairs[bit >> 6] >> (bit & 63)) & 1;
  }
  static size_t pairBit(int32_t a, int32_t b) { return static_cast<size_t>((a * 37 + b) & 4095); }
  // Per index of text (the text this summary was made from), the previous index that
  // holds the same ASCII rune, -1 when none or not ASCII. Made on first use: a literal
  // whose runes and pairs all occur is then found by walking the occurrences of its
  // first rune instead of every position. The table's storage is left to the next summary
  // made on the thread when this one ends.
  const std::vector<int32_t>& PrevSame(std::span<const int32_t> text) const;

 private:
  static constexpr size_t kLimitSlots = 128;
  struct limitSlot {
    uint64_t id;
    int32_t limit;
  };
  // Slots are read only once their bit is set, so the table itself needs no clearing.
  mutable std::array<limitSlot, kLimitSlots> limits;
  mutable std::array<uint64_t, kLimitSlots / 64> limitsFilled{};
  mutable std::vector<int32_t> prevSame;
  mutable bool prevSameMade = false;
  // Set for a prefix's summary: the whole text's summary, and that text.
  const RuneSummary* whole_ = nullptr;
  std::span<const int32_t> wholeText_;

  void fill(std::span<const int32_t> text);
};

// Either a literal of 2 to 8 runes every match contains, or a set of runes of which every
// match contains at least one.
struct RequiredRunes {
  std::array<uint64_t, 2> ascii{};  // bit r for each required rune r below 128
  std::vector<int32_t> other;       // required runes of 128 and above
  std::vector<int32_t> literal;     // when non-empty, the requirement is this literal

  // The last index i >= from where the requirement occurs, or -1. The summary, when
  // given, must be that of text.
  int LastIndex(std::span<const int32_t> text, int from, const RuneSummary* summary = nullptr) const;
};

// A small tree of requirements: a leaf, or all (a sequence) or any (an alternation) of at
// least two children.
struct RequiredBranches {
  std::shared_ptr<RequiredRunes> content;
  std::vector<std::shared_ptr<RequiredBranches>> children;
  bool any = false;

  // The last start index the requirement allows from `from`: a leaf's last occurrence,
  // the largest child result for any, the smallest for all; -1 when unmet.
  int LastIndex(std::span<const int32_t> text, int from, const RuneSummary* summary = nullptr) const;
};

// A program's requirements (its required runes, then its branch tree) written out as one
// run of numbers: a caller that bounds many programs over each text keeps theirs side by
// side and reads one stretch of memory per text, where the records above take a walk
// over nodes scattered on the heap (per node: kind, length in numbers, then its data).
void AppendFlatRequirements(const RequiredRunes* runes, const RequiredBranches* branches, std::vector<int32_t>& out);
// What LastIndex from 0 gives for the requirements written at node: the required runes'
// last occurrence, capped by the branch tree's, -1 when either is unmet.
int FlatLastIndex(const int32_t* node, std::span<const int32_t> text, const RuneSummary* summary);
// Whether any rune set or literal written at node, wherever it stands in the tree,
// occurs in text at a start before `before`. A text that ends as one where the
// requirements are unmet from `before` on, and holds none of them starting before it,
// leaves them unmet: the occurrences it has, the other has too.
bool FlatOccursBefore(const int32_t* node, std::span<const int32_t> text, int before);
// The runes an occurrence of something written at node can begin with: ASCII ones as
// bits, and whether any other can.
void FlatFirstRunes(const int32_t* node, std::array<uint64_t, 2>& ascii, bool& other);

}  // namespace zuv::matchwork::syntax

namespace zuv::matchwork::syntax {

// The analyses over a finished pattern tree; none when nothing is known. Ignore-case and
// right-to-left nodes yield nothing.
std::shared_ptr<RequiredRunes> AnalyzeRequiredRunes(const RegexTree* tree);
// Built where requirements combine (several in sequence, or alternations in lookaheads).
std::shared_ptr<RequiredBranches> AnalyzeRequiredBranches(const RegexTree* tree);

// Per node: the required rune set (at most 24 runes), the required literal and the exact
// literal (empty = none).
std::vector<int32_t> requiredRunes(const RegexNode* node);
std::vector<int32_t> requiredLiteral(const RegexNode* node);
std::vector<int32_t> exactLiteral(const RegexNode* node);
bool hasBranchingLookahead(const RegexNode* node, bool inside);
std::shared_ptr<RequiredBranches> requiredBranches(const RegexNode* node, int& budget);

}  // namespace zuv::matchwork::syntax

// Fixed-distance sets (which runes may stand at each distance from a match start) and
// the literal that follows a leading loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "matchwork/syntax/charset.h"
#include "matchwork/syntax/node.h"

namespace zuv::matchwork::syntax {

struct FixedDistanceSet {
  std::shared_ptr<const CharSet> Set;
  std::vector<int32_t> Chars;  // up to 128 runes of Set (the excluded ones when negated)
  bool Negated = false;
  std::optional<SingleRange> Range;  // Set is this one range of 3 runes or more
  int Distance = 0;
};

// The sets found from node on, in order of distance; empty when nothing useful is known.
std::vector<FixedDistanceSet> findFixedDistanceSets(const RegexNode* node);
// The raw walk: records the sets of node's runes at their distances; false when what
// follows node no longer stands at a fixed distance.
bool tryFindRawFixedSets(const RegexNode* node, std::vector<FixedDistanceSet>& sets, int64_t& distance);
// -1 when a is the better set to search for, 1 when b is, 0 when they rank alike.
int compareFixedDistanceSetsByQuality(const FixedDistanceSet& a, const FixedDistanceSet& b);

// A literal that must follow an unbounded leading set loop and that the loop's set
// cannot match. String when not empty, else Chars when not empty, else Char.
struct LiteralAfterLoop {
  std::string String;  // UTF-8
  bool StringIgnoreCase = false;
  int32_t Char = 0;
  std::vector<int32_t> Chars;
  // The loop; valid as long as the tree. Searches walk back over LoopSet, a copy of its
  // set that lives as long as this record.
  const RegexNode* LoopNode = nullptr;
  std::shared_ptr<const CharSet> LoopSet;
};

std::unique_ptr<LiteralAfterLoop> findLiteralFollowingLeadingLoop(const RegexNode* node);

}  // namespace zuv::matchwork::syntax

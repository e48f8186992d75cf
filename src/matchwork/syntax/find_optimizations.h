// Start-position analysis of a parsed pattern: how the matcher may skip ahead to the
// next position where a match can start. Decided once per pattern; read-only after.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "matchwork/syntax/fixed_distance.h"
#include "matchwork/syntax/landmark.h"
#include "matchwork/syntax/node.h"

namespace zuv::matchwork::syntax {

enum class FindNextStartingPositionMode : int32_t {
  NoSearch = 0,
  LeadingAnchor_LeftToRight_Beginning = 1,
  LeadingAnchor_LeftToRight_Start = 2,
  LeadingAnchor_LeftToRight_EndZ = 3,
  LeadingAnchor_LeftToRight_End = 4,
  LeadingAnchor_RightToLeft_Beginning = 5,
  LeadingAnchor_RightToLeft_Start = 6,
  LeadingAnchor_RightToLeft_EndZ = 7,
  LeadingAnchor_RightToLeft_End = 8,
  TrailingAnchor_FixedLength_LeftToRight_End = 9,
  TrailingAnchor_FixedLength_LeftToRight_EndZ = 10,
  LeadingString_LeftToRight = 11,
  LeadingString_RightToLeft = 12,
  LeadingString_OrdinalIgnoreCase_LeftToRight = 13,
  LeadingStrings_LeftToRight = 14,
  LeadingStrings_OrdinalIgnoreCase_LeftToRight = 15,  // never chosen; searches accept it
  LeadingSet_LeftToRight = 16,
  LeadingSet_RightToLeft = 17,
  LeadingChar_RightToLeft = 18,
  FixedDistanceChar_LeftToRight = 19,
  FixedDistanceString_LeftToRight = 20,
  FixedDistanceSets_LeftToRight = 21,
  LiteralAfterLoop_LeftToRight = 22,
  RequiredLandmarkChain_LeftToRight = 23,
};

// The mode's name, or "FindNextStartingPositionMode(<n>)".
std::string String(FindNextStartingPositionMode m);

// A rune (C) or a text (S, UTF-8) at a fixed distance from the match start.
struct FixedDistanceLiteral {
  std::string S;
  int32_t C = 0;
  int Distance = 0;
};

struct FindOptimizations {
  bool rightToLeft = false;
  // One (never filled) entry per set the mode searches.
  std::vector<std::vector<uint64_t>> asciiLookups;
  FindNextStartingPositionMode FindMode = FindNextStartingPositionMode::NoSearch;
  int32_t LeadingAnchor = -1;  // node kind of the leading anchor, -1 when none
  int32_t TrailingAnchor = 0;  // node kind of the trailing anchor, -1 when none
  int64_t MinRequiredLength = 0;
  int64_t MaxPossibleLength = -1;
  std::string LeadingPrefix;                                   // modes 11, 12, 13 (UTF-8)
  std::vector<std::string> LeadingPrefixes;                    // mode 14
  std::vector<std::vector<int32_t>> LeadingPrefixesRunes;      // the same, as runes
  syntax::FixedDistanceLiteral FixedDistanceLiteral;           // modes 18, 19, 20
  std::vector<FixedDistanceSet> FixedDistanceSets;             // modes 16, 17, 21, best first
  std::unique_ptr<syntax::LiteralAfterLoop> LiteralAfterLoop;  // mode 22
  std::unique_ptr<RequiredLandmarkChain> LandmarkChain;        // mode 23
  std::vector<int32_t> LeadingPrefixFirstRunes;                // distinct first runes of the prefixes

  std::string Dump() const;
};

struct RegexTree;

// The analysis of a finished tree.
std::unique_ptr<FindOptimizations> newFindOptimizations(const RegexTree& tree, RegexOptions options,
                                                        bool keepCaptureOrder, bool codeGen);
// The decision for one subtree; leadingPartial when it is the body of a leading
// positive lookahead (so what follows the lookahead is not part of it).
std::unique_ptr<FindOptimizations> newFindOptimizationsForNode(const RegexNode* node, RegexOptions options,
                                                               bool codeGen, bool leadingPartial);
// Kind of the anchor the node begins (or ends) with, -1 when none.
int32_t findLeadingOrTrailingAnchor(const RegexNode* node, bool leading);
// The positive lookahead a match begins with, past anchors and other lookarounds; the
// flag tells whether the node can be passed over when looking further.
std::pair<const RegexNode*, bool> findLeadingPositiveLookahead(const RegexNode* node);
// The longest run (2 runes or more) of single-rune sets at consecutive distances. Sorts
// sets by distance.
std::optional<FixedDistanceLiteral> findFixedDistanceString(std::vector<FixedDistanceSet>& sets);

}  // namespace zuv::matchwork::syntax

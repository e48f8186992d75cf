// Start-position analysis of a parsed pattern: how the matcher may skip ahead to the
// next position where a match can start.
#pragma once

#include <cstdint>

#include "matchwork/syntax/node.h"

namespace zuv::matchwork::syntax {

enum class FindNextStartingPositionMode : int32_t {
  NoSearch = 0,
};

struct FindOptimizations {
  bool rightToLeft = false;
  FindNextStartingPositionMode FindMode = FindNextStartingPositionMode::NoSearch;
  int32_t LeadingAnchor = -1;
  int32_t TrailingAnchor = 0;
  int64_t MinRequiredLength = 0;
  int64_t MaxPossibleLength = -1;
};

struct RegexTree;

// The analysis of a finished tree. Only the basic facts are filled in yet: the search
// mode is always NoSearch, which tries every start position.
std::unique_ptr<FindOptimizations> newFindOptimizations(const RegexTree& tree, RegexOptions options,
                                                        bool keepCaptureOrder, bool codeGen);

}  // namespace zuv::matchwork::syntax

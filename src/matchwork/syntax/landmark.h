// Landmark chains: a pattern that starts with an unbounded set loop followed by two or
// more required pieces (a literal or a short bounded run of a small set, possibly
// with white space around it). The search finds the pieces and walks back over the loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "matchwork/syntax/charset.h"
#include "matchwork/syntax/node.h"

namespace zuv::matchwork::syntax {

struct RequiredLandmarkAlternative {
  std::vector<int32_t> Literal;                          // the core, when a literal
  std::shared_ptr<const CharSet> Set;                    // the core, when a run of a set
  std::shared_ptr<const CharSet> LeadingWhitespaceSet;   // white-space loop before, or null
  std::shared_ptr<const CharSet> TrailingWhitespaceSet;  // white-space loop after, or null
  int64_t MinRepeat = 0;
  int64_t MaxRepeat = 0;
  bool RequireWhitespaceBefore = false;
  bool RequireWhitespaceAfter = false;
};

// Present where any alternative matches.
struct RequiredLandmark {
  std::vector<RequiredLandmarkAlternative> Alternatives;
};

struct RequiredLandmarkChain {
  std::shared_ptr<const CharSet> LeadingLoopSet;
  std::vector<RequiredLandmark> Landmarks;  // at least 2, in pattern order
};

std::unique_ptr<RequiredLandmarkChain> findRequiredLandmarkChain(const RegexNode* node);
std::optional<RequiredLandmark> extractRequiredLandmark(const RegexNode* node);
std::optional<RequiredLandmarkAlternative> extractRequiredLandmarkAlternative(const RegexNode* node);

struct WhitespaceLoop {
  const CharSet* Set = nullptr;
  int64_t Min = 0;
};
// An unbounded loop over one of the white-space classes.
std::optional<WhitespaceLoop> whitespaceLoop(const RegexNode* node);

}  // namespace zuv::matchwork::syntax

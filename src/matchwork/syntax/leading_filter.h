// The runes that can be the first rune of any match, computed from the pattern tree. The
// scan loop steps over positions whose rune the filter does not allow.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "matchwork/syntax/charset.h"

namespace zuv::matchwork::syntax {

class RegexNode;
struct RegexTree;

struct LeadingFilter {
  std::array<uint64_t, 2> ascii{};  // bit n when rune n (0..127) may start a match
  std::vector<int32_t> runes;       // distinct runes of 128 and above
  std::vector<CharSet> sets;        // a rune of any of them may start a match

  bool Allows(int32_t ch) const;
};

// What one node says about the first rune of its matches.
struct LeadingSummary {
  bool unrestricted = false;  // any rune might start a match
  bool nullable = false;      // the node can match without consuming a rune
  std::vector<int32_t> runes;
  std::vector<const CharSet*> sets;
};

LeadingSummary leading(const RegexNode* node);
// None for a right-to-left pattern and for one whose first rune is unrestricted or that
// can match the empty string.
std::unique_ptr<LeadingFilter> AnalyzeLeadingFilter(const RegexTree* tree);

}  // namespace zuv::matchwork::syntax

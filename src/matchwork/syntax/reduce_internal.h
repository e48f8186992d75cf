// Shared between the reduction files only.
#pragma once

#include <cstdint>

namespace zuv::matchwork::syntax {

class RegexNode;

// Whether a node attached or replaced now would be reduced (the rewrites are on and the
// nesting of reductions has not reached its cap).
bool reductionRuns();

// The rune a One or a non-empty Multi starts with; false for any other node.
bool literalFirstRune(const RegexNode* lead, int32_t& r);

}  // namespace zuv::matchwork::syntax

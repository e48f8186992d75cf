// Shared between the reduction files only.
#pragma once

namespace zuv::matchwork::syntax {

// Whether a node attached or replaced now would be reduced (the rewrites are on and the
// nesting of reductions has not reached its cap).
bool reductionRuns();

}  // namespace zuv::matchwork::syntax

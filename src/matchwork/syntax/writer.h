// The program writer: a pattern tree in, the flat program the interpreter runs out.
#pragma once

#include "base/error.h"
#include "matchwork/syntax/code.h"
#include "matchwork/syntax/tree.h"

namespace zuv::matchwork::syntax {

// Writes the program of a finished tree, with a quick program when some capture slot
// is never read inside it. The tree's group map is rewritten to group number -> slot.
base::Result<Code> Write(RegexTree& tree);

// How many runes before the position an attempt starts at it may inspect (read or test
// for an anchor or boundary); -1 without bound or when it depends on the search start.
int AnalyzeLeftContext(const RegexNode* node);

}  // namespace zuv::matchwork::syntax

// How far before a search's start a match of a tree may read the text.
#pragma once

#include <cstdint>

namespace zuv::matchwork::syntax {

struct RegexTree;

// Runes before the search's start that any match attempt may read (look-behinds, and
// the rune before a position that \A, ^ and the word boundaries test); -1 when no bound
// holds (an unbounded look-behind, a back-reference or \X in one, a right-to-left tree).
int64_t LookBackReach(const RegexTree& tree);

}  // namespace zuv::matchwork::syntax

// Which loops may remember that their end failed at a text position. That is only sound
// where the outcome from a position depends on nothing but the position: no capture is
// read and the search origin plays no part.
#pragma once

namespace zuv::matchwork::syntax {

class RegexNode;
struct RegexTree;

// Whether the pattern may use branch-failure memo slots at all.
bool treeAllowsBranchmarkMemo(const RegexTree* tree);
// Whether the subtree reads a capture (back-reference, reference condition, balancing
// group) or the search origin (\G).
bool readsCapturesOrOrigin(const RegexNode* node);
// Whether the writer may give the Branchmark of this loop a memo slot: a greedy * or +
// loop, not right to left, with no enclosing loop before the nearest lookaround, atomic
// group or the root.
bool loopAllowsBranchmarkMemo(const RegexNode* loop);

}  // namespace zuv::matchwork::syntax

// Small helpers shared by the start-position analyses.
#pragma once

#include "matchwork/syntax/node.h"

namespace zuv::matchwork::syntax {

// Deepest recursion of an analysis walk. The parser bounds the nesting of patterns well
// below this; a deeper tree only loses its start-position aids.
inline constexpr int kMaxWalkDepth = 4096;

inline bool isRightToLeft(const RegexNode* n) { return (n->Options & RightToLeft) != 0; }

// The anchors the start-position walks report or step over; the negated boundaries are
// not among them.
inline bool isPositiveAnchor(NodeType t) { return isAnchor(t) && t != Nonboundary && t != NonECMABoundary; }

// Looks through Atomic, Capture and Group nodes of exactly one child.
inline const RegexNode* unwrapSingle(const RegexNode* n) {
  while (n && (n->T == Atomic || n->T == Capture || n->T == Group) && n->Children.size() == 1)
    n = n->Children[0];
  return n;
}

// Whether a set holds every rune, however it was built.
inline bool holdsEveryRune(const CharSet& s) {
  if (s.anything) return true;
  if (s.sub) return false;
  if (s.negate) return s.ranges.empty() && s.categories.empty();
  return s.ranges.size() == 1 && s.ranges[0].First == 0 && s.ranges[0].Last == kMaxRune;
}

inline bool isSetLoop(NodeType t) { return t == Setloop || t == Setlazy || t == SetloopAtomic; }

}  // namespace zuv::matchwork::syntax

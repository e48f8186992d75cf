// Runs a failed start lets the scan step over: a pattern that begins with a lookahead
// whose body first reads a maximal run of one class, like a call pattern's
// "(?=[A-Z_a-z]\w*+\s*\()", fails at every later rune of that run exactly as it failed
// at the run rune where it was tried. Without this, a long word costs one failed
// attempt per rune.
#pragma once

#include <memory>

#include "matchwork/syntax/charset.h"

namespace zuv::matchwork::syntax {

class RegexNode;
struct RegexTree;

struct RunSkip {
  // When the lookahead failed at p and text[p] is in Engage, no match starts before the
  // end of the maximal run of Run runes from p.
  CharSet Engage;
  CharSet Run;
  // Program position of the lookahead's Setjump; backtracking into it means the
  // lookahead failed (set by the writer).
  int Look = -1;
  const RegexNode* LookNode = nullptr;  // the tree's lookahead; only while writing
};

// The skip of a tree whose first element is such a lookahead; null otherwise, for
// right-to-left patterns and with the tree optimisations off.
std::unique_ptr<RunSkip> AnalyzeRunSkip(const RegexTree* tree);

}  // namespace zuv::matchwork::syntax

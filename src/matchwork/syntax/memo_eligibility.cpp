/*
 * Decides from the tree alone whether failures may be remembered per text position. One walk goes
 * down the tree and refuses patterns that read a capture or the search origin; another goes up
 * from a single loop and refuses it when another loop encloses it too closely.
 */
#include "matchwork/syntax/memo_eligibility.h"

#include <vector>

#include "matchwork/syntax/node.h"
#include "matchwork/syntax/tree.h"

namespace zuv::matchwork::syntax {

bool readsCapturesOrOrigin(const RegexNode* node) {
  // An explicit stack: trees may nest as deep as the parser allows.
  std::vector<const RegexNode*> stack;
  if (node != nullptr) stack.push_back(node);
  while (!stack.empty()) {
    const RegexNode* n = stack.back();
    stack.pop_back();
    if (n->T == Ref || n->T == Start || n->T == BackRefCond || (n->T == Capture && n->N != -1)) return true;
    for (const auto* c : n->Children) stack.push_back(c);
  }
  return false;
}

bool treeAllowsBranchmarkMemo(const RegexTree* tree) {
  if (tree == nullptr || tree->Root == nullptr || (tree->Options & RightToLeft)) return false;
  return !readsCapturesOrOrigin(tree->Root);
}

bool loopAllowsBranchmarkMemo(const RegexNode* loop) {
  if (loop == nullptr || loop->T != Loop || loop->N != kInfinite || loop->M > 1 ||
      (loop->Options & RightToLeft)) {
    return false;
  }
  for (const RegexNode* p = loop->Parent; p != nullptr; p = p->Parent) {
    if (p->Options & RightToLeft) return false;
    if (p->T == Loop || p->T == Lazyloop) return false;
    // The climb ends here, so a loop or a right-to-left node further out is not looked at and does
    // not disqualify this one.
    if (p->T == PosLook || p->T == NegLook || p->T == Atomic) return true;
  }
  return true;
}

}  // namespace zuv::matchwork::syntax

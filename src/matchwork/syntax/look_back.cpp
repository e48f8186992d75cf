#include "matchwork/syntax/look_back.h"

#include <vector>

#include "matchwork/syntax/node.h"
#include "matchwork/syntax/tree.h"

namespace zuv::matchwork::syntax {

int64_t LookBackReach(const RegexTree& tree) {
  if (!tree.Root || (tree.Options & RightToLeft)) return -1;
  // Nested look-behinds add up: the inner one reads back from where the outer one
  // reached. A sum over all of them bounds every such chain.
  int64_t behind = 0;
  bool readsBefore = false;
  std::vector<const RegexNode*> todo{tree.Root};
  while (!todo.empty()) {
    const RegexNode* n = todo.back();
    todo.pop_back();
    switch (n->T) {
      case Grapheme:  // a cluster's boundary may depend on runes far before it
        return -1;
      case Beginning:  // holds only where nothing comes before
      case Bol:
      case Boundary:
      case Nonboundary:
      case ECMABoundary:
      case NonECMABoundary:
        readsBefore = true;
        break;
      case PosLook:
      case NegLook:
        if (n->Options & RightToLeft) {
          const int64_t most = n->Children.empty() ? 0 : n->Children[0]->computeMaxLength();
          if (most < 0 || most >= kInfinite || behind + most > kMaxLength) return -1;
          behind += most;
          readsBefore = true;
        }
        break;
      default:
        break;
    }
    for (const RegexNode* c : n->Children)
      if (c) todo.push_back(c);
  }
  return readsBefore ? behind + 1 : 0;
}

}  // namespace zuv::matchwork::syntax

#include "matchwork/syntax/node.h"

namespace zuv::matchwork::syntax {

// Tree reduction. For now every node stands as the parser built it; the rules that
// simplify concatenations, loops, groups and alternations come here.
RegexNode* RegexNode::reduce() { return this; }

// Whole-tree optimisation after parsing (automatic atomicity, leading-loop bumpalong):
// not applied yet.
void RegexNode::finalOptimize() {}

}  // namespace zuv::matchwork::syntax

#include "matchwork/syntax/find_optimizations.h"

#include "matchwork/syntax/tree.h"

namespace zuv::matchwork::syntax {

std::unique_ptr<FindOptimizations> newFindOptimizations(const RegexTree& tree, RegexOptions options,
                                                        bool /*keepCaptureOrder*/, bool /*codeGen*/) {
  auto f = std::make_unique<FindOptimizations>();
  f->rightToLeft = (options & RightToLeft) != 0;
  f->MinRequiredLength = tree.Root ? tree.Root->ComputeMinLength() : 0;
  return f;
}

}  // namespace zuv::matchwork::syntax

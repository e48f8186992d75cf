// A parsed pattern: the root node, the group maps and the start-position analysis.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "matchwork/syntax/find_optimizations.h"
#include "matchwork/syntax/node.h"

namespace zuv::matchwork::syntax {

struct RegexTree {
  RegexNode* Root = nullptr;
  std::map<int, int> Caps;                          // group number → position (later: slot)
  std::optional<std::vector<int>> Capnumlist;       // sorted group numbers when they have gaps
  int Captop = 0;                                   // highest group number + 1
  std::optional<std::map<std::string, int>> Capnames;  // group name → number
  std::optional<std::vector<std::string>> Caplist;  // group names by slot
  RegexOptions Options = 0;
  std::unique_ptr<syntax::FindOptimizations> FindOptimizations;
  std::unique_ptr<NodeArena> arena;  // owns every node
};

}  // namespace zuv::matchwork::syntax

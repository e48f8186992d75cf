// Test helper: parses a pattern and applies the structural simplifications the tree
// reduction guarantees (groups and one-branch alternations dissolved, concatenations
// flattened, adjacent literal runes joined), so the analyses see the shapes they are
// written for. On a tree that is already reduced it changes nothing.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "matchwork/syntax/parser.h"
#include "matchwork/syntax/tree.h"

namespace zuv::matchwork::syntax::testing {

inline RegexNode* Simplify(RegexNode* n) {
  for (auto& c : n->Children) {
    c = Simplify(c);
    c->Parent = n;
  }
  if ((n->T == Group || n->T == Alternate) && n->Children.size() == 1) return n->Children[0];
  if (n->T != Concatenate) return n;
  std::vector<RegexNode*> out;
  for (RegexNode* c : n->Children) {
    std::vector<RegexNode*> parts;
    if (c->T == Concatenate && c->Options == n->Options) {
      parts = c->Children;
    } else {
      parts = {c};
    }
    for (RegexNode* p : parts) {
      if (p->T == Empty) continue;
      bool literal = p->T == One || p->T == Multi;
      RegexNode* prev = out.empty() ? nullptr : out.back();
      if (literal && prev && (prev->T == One || prev->T == Multi) && prev->Options == p->Options &&
          !(p->Options & RightToLeft)) {
        if (prev->T == One) {
          prev->T = Multi;
          prev->Str = {prev->Ch};
          prev->Ch = 0;
        }
        if (p->T == One) {
          prev->Str.push_back(p->Ch);
        } else {
          prev->Str.insert(prev->Str.end(), p->Str.begin(), p->Str.end());
        }
        continue;
      }
      p->Parent = n;
      out.push_back(p);
    }
  }
  n->Children = out;
  if (n->Children.size() == 1) return n->Children[0];
  return n;
}

inline std::unique_ptr<RegexTree> ParseReduced(std::string_view pattern, RegexOptions options = 0) {
  // The simplifications below stand in for the reduction: the analyses' tables read
  // these shapes, so the parser's own rewrites stay off here.
  ScopedTreeOptimizations raw(false);
  auto t = Parse(pattern, options, false, false);
  EXPECT_TRUE(t.ok()) << pattern;
  if (!t.ok()) return nullptr;
  std::unique_ptr<RegexTree> tree = std::move(t.value());
  tree->Root = Simplify(tree->Root);
  tree->Root->Parent = nullptr;
  return tree;
}

}  // namespace zuv::matchwork::syntax::testing

// A one-line picture of a pattern tree for table tests: 'a' a rune, "ab" a literal,
// [..] a set, a{1,inf}+ an atomic loop (? lazy), Cat(..) Alt(..) Loop{m,n}(..) and the
// other interior kinds by name.
#pragma once

#include <string>

#include "base/text.h"
#include "matchwork/syntax/node.h"
#include "matchwork/syntax/parser.h"

namespace zuv::matchwork::syntax {

inline std::string Shape(const RegexNode* n) {
  auto count = [](int64_t v) { return v == kInfinite ? std::string("inf") : std::to_string(v); };
  auto rune = [](int32_t r) {
    std::string s;
    base::AppendRune(s, r);
    return s;
  };
  auto loop = [&](std::string item) {
    std::string s = item + "{" + count(n->M) + "," + count(n->N) + "}";
    if (n->T == OneloopAtomic || n->T == NotoneloopAtomic || n->T == SetloopAtomic) s += "+";
    if (n->T == Onelazy || n->T == Notonelazy || n->T == Setlazy) s += "?";
    return s;
  };
  auto kids = [&](const std::string& name) {
    std::string s = name + "(";
    for (std::size_t i = 0; i < n->Children.size(); i++) s += (i ? " " : "") + Shape(n->Children[i]);
    return s + ")";
  };
  switch (n->T) {
    case One:
      return "'" + rune(n->Ch) + "'";
    case Notone:
      return "[^" + rune(n->Ch) + "]";
    case NodeType::Set:
      return n->Set ? n->Set->String() : "[?]";
    case Multi: {
      std::string s = "\"";
      for (int32_t r : n->Str) s += rune(r);
      return s + "\"";
    }
    case Oneloop:
    case Onelazy:
    case OneloopAtomic:
      return loop("'" + rune(n->Ch) + "'");
    case Notoneloop:
    case Notonelazy:
    case NotoneloopAtomic:
      return loop("[^" + rune(n->Ch) + "]");
    case Setloop:
    case Setlazy:
    case SetloopAtomic:
      return loop(n->Set ? n->Set->String() : "[?]");
    case Concatenate:
      return kids("Cat");
    case Alternate:
      return kids("Alt");
    case Loop:
    case Lazyloop:
      return kids(std::string(n->T == Loop ? "Loop" : "Lazy") + "{" + count(n->M) + "," + count(n->N) + "}");
    case Capture:
      return kids("Cap" + std::to_string(n->M));
    case UpdateBumpalong:
      return "Bump";
    default:
      return n->Children.empty() ? NodeTypeName(n->T) : kids(NodeTypeName(n->T));
  }
}

// The reduced and optimised body of a pattern (below the root capture).
inline std::string ReducedShape(std::string_view pattern, RegexOptions opts = 0) {
  auto r = Parse(pattern, opts, false, false);
  if (!r.ok()) return "error: " + r.error().message();
  const RegexNode* root = (*r)->Root;
  return root->Children.size() == 1 ? Shape(root->Children[0]) : Shape(root);
}

}  // namespace zuv::matchwork::syntax

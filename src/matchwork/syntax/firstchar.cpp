/*
 * Computes which runes a match can begin with, by two separate walks over the pattern tree. The
 * first recurses and adds every leading node's runes to one shared class, with a three-way answer
 * telling the parent whether to stop, go on or give up. The second keeps its own stack of records,
 * one per finished subtree, and merges them on the way up. Both give up when a negated or
 * subtracting class would have to be merged, since a class that misses a possible first rune would
 * make a search skip real matches.
 */
#include "matchwork/syntax/firstchar.h"

#include "matchwork/syntax/startpos_util.h"

namespace zuv::matchwork::syntax {

namespace {

// Adding runes to a negated class would shrink what it matches, and a subtracted set would also
// cut into the added runes, so neither kind can take part in a union.
bool mergeable(const CharSet& s) { return !s.negate && !s.sub; }

// Siblings share cls: for "a?b" the optional a adds its rune and answers -1, then b adds its own
// and answers 1, leaving [ab]. After a 0 the class may hold leftovers and must not be used.
int firstClass(const RegexNode* node, std::optional<CharSet>& cls, int depth) {
  if (depth > kMaxWalkDepth) return 0;
  if (isZeroWidthAssertion(node->T) || node->T == Nothing) return -1;
  switch (node->T) {
    case One:
    case Oneloop:
    case Onelazy:
    case OneloopAtomic:
      if (!cls) cls.emplace();
      if (!mergeable(*cls)) return 0;
      cls->addChar(node->Ch);
      // With a minimum of zero the loop can be skipped, so what follows it may also supply the
      // first rune.
      return node->T == One || node->M >= 1 ? 1 : -1;
    case Notone:
    case Notoneloop:
    case Notonelazy:
    case NotoneloopAtomic:
      // "Anything but this rune" is stored as a negated class, which works just when nothing has
      // been collected before it.
      if (cls) return 0;
      cls.emplace();
      cls->addChar(node->Ch);
      cls->negate = true;
      return node->T == Notone || node->M >= 1 ? 1 : -1;
    case NodeType::Set:
    case Setloop:
    case Setlazy:
    case SetloopAtomic:
      if (!node->Set) return 0;
      if (!cls) {
        // The first set is copied whole, even if negated or subtracting; the mergeable checks then
        // refuse any later addition to it.
        cls.emplace(*node->Set);
      } else if (mergeable(*cls) && mergeable(*node->Set)) {
        cls->addSet(*node->Set);
      } else {
        return 0;
      }
      return node->T == NodeType::Set || node->M >= 1 ? 1 : -1;
    case Multi:
      if (node->Str.empty()) return -1;
      if (!cls) cls.emplace();
      if (!mergeable(*cls)) return 0;
      // Right to left, the last rune of the text is the first one met.
      cls->addChar(isRightToLeft(node) ? node->Str.back() : node->Str.front());
      return 1;
    case Alternate: {
      bool partial = false;
      for (const RegexNode* c : node->Children) {
        int r = firstClass(c, cls, depth + 1);
        if (r == 0) return 0;
        // One branch that can match empty makes the whole alternation partial, but the remaining
        // branches still have to add their runes.
        partial |= r == -1;
      }
      // An alternation without branches matches nothing; it says nothing either.
      return partial || node->Children.empty() ? -1 : 1;
    }
    case Concatenate:
      for (const RegexNode* c : node->Children) {
        int r = firstClass(c, cls, depth + 1);
        if (r != -1) return r;
      }
      return -1;
    case Loop:
    case Lazyloop: {
      if (node->Children.empty()) return -1;
      int r = firstClass(node->Children[0], cls, depth + 1);
      // Only a complete answer is downgraded; a 0 stays a 0. In "(?:ab)*c" the body yields a, the
      // loop answers -1, and c completes [ac].
      return r == 1 && node->M == 0 ? -1 : r;
    }
    case Capture:
    case Atomic:
      return node->Children.empty() ? -1 : firstClass(node->Children[0], cls, depth + 1);
    case BackRefCond:
    case ExprCond: {
      // An expression condition keeps its test as child 0, so its branches start at 1; a
      // back-reference condition has no test child.
      std::size_t yes = node->T == BackRefCond ? 0 : 1;
      int answers[2] = {-1, -1};  // a missing branch matches the empty text
      for (std::size_t i = 0; i < 2; i++) {
        if (yes + i < node->Children.size()) answers[i] = firstClass(node->Children[yes + i], cls, depth + 1);
        if (answers[i] == 0) return 0;
      }
      return answers[0] == -1 || answers[1] == -1 ? -1 : 1;
    }
    default:
      return 0;
  }
}

// One record of the program-level walk: the class met so far for a subtree.
struct Fc {
  CharSet cc;
  bool nullable = false;
  bool caseInsensitive = false;
};

// Absorbs c into t as a concatenation or an alternation; false when the classes cannot
// be combined.
bool addFc(Fc& t, const Fc& c, bool concatenate) {
  if (!mergeable(t.cc) || !mergeable(c.cc)) return false;
  if (concatenate) {
    // Once the left side must consume a rune, nothing to its right can be first, so c is dropped.
    if (!t.nullable) return true;
    if (!c.nullable) t.nullable = false;
  } else if (c.nullable) {
    t.nullable = true;
  }
  // The flag covers the whole merged class, so one case-insensitive part makes the final class
  // gain lower-case forms for all its runes.
  t.caseInsensitive |= c.caseInsensitive;
  t.cc.addSet(c.cc);
  return true;
}

// Spelled out as ranges instead of a negated class so that it can still be merged: excluding b
// (98) gives 0-97 and 99-kMaxRune. Excluding either end of the rune range leaves a single range.
Fc everyRuneBut(int32_t ch) {
  Fc f;
  if (ch > 0) f.cc.ranges.push_back({0, ch - 1});
  if (ch < kMaxRune) f.cc.ranges.push_back({ch + 1, kMaxRune});
  f.cc.canonicalize();
  return f;
}

Fc oneRune(int32_t ch) {
  Fc f;
  f.cc.addChar(ch);
  return f;
}

Fc anyRune() {
  Fc f;
  f.cc = AnyClass();
  return f;
}

// The record of a node without children.
Fc leafFc(const RegexNode* n) {
  Fc f;
  switch (n->T) {
    case One:
      f = oneRune(n->Ch);
      break;
    case Notone:
      f = everyRuneBut(n->Ch);
      break;
    case Oneloop:
    case Onelazy:
    case OneloopAtomic:
      f = oneRune(n->Ch);
      f.nullable = n->M == 0;
      break;
    case Notoneloop:
    case Notonelazy:
    case NotoneloopAtomic:
      f = everyRuneBut(n->Ch);
      f.nullable = n->M == 0;
      break;
    case NodeType::Set:
    case Setloop:
    case Setlazy:
    case SetloopAtomic:
      if (n->Set) f.cc = *n->Set;
      f.nullable = n->T != NodeType::Set && n->M == 0;
      break;
    case Multi:
      if (n->Str.empty()) {
        f.nullable = true;
      } else {
        f = oneRune(isRightToLeft(n) ? n->Str.back() : n->Str.front());
      }
      break;
    case Ref:
      // The group's text is unknown here: it may begin with any rune or be empty.
      f = anyRune();
      f.nullable = true;
      return f;  // never case-insensitive
    case Grapheme:
      f = anyRune();
      return f;
    default:
      // Anchors, Nothing, Empty, and interior nodes left without children (which match
      // the empty text or nothing): no rune is consumed.
      f.nullable = true;
      return f;
  }
  f.caseInsensitive = (n->Options & IgnoreCase) != 0;
  return f;
}

}  // namespace

int tryFindFirstCharClass(const RegexNode* node, std::optional<CharSet>& cls) {
  return node ? firstClass(node, cls, 0) : 0;
}

// Walks in post-order without recursion. Path holds the open nodes with the index of their next
// child; each finished child leaves one record on the stack, which is merged into its elder
// sibling's, so a node ends with a single record.
std::unique_ptr<Prefix> getFirstCharsPrefix(const RegexNode* root) {
  if (!root) return nullptr;
  struct Frame {
    const RegexNode* node;
    std::size_t child;
  };
  std::vector<Fc> stack;
  std::vector<Frame> path = {{root, 0}};
  // Set when a concatenation's record can no longer be empty; the next round then closes that node
  // without visiting its other children.
  bool skipAll = false;
  while (!path.empty()) {
    Frame& f = path.back();
    const RegexNode* n = f.node;
    if (n->Children.empty()) {
      stack.push_back(leafFc(n));
    } else if (f.child < n->Children.size() && !skipAll) {
      // Before a child: lookarounds consume nothing; a condition's test is not part of
      // what the match starts with.
      if (n->T == PosLook || n->T == NegLook) {
        Fc e;
        e.nullable = true;
        stack.push_back(std::move(e));
        f.child++;
        continue;
      }
      // The test leaves no record, so the yes branch is child 1 and merging starts at child 2.
      if (n->T == ExprCond && f.child == 0) {
        f.child++;
        continue;
      }
      if (path.size() > std::size_t(kMaxWalkDepth)) return nullptr;
      // This may move the frames and leave f dangling, so the round ends right after it.
      path.push_back({n->Children[f.child], 0});
      continue;
    }
    skipAll = false;
    path.pop_back();
    if (path.empty()) break;
    Frame& parent = path.back();
    std::size_t i = parent.child;
    switch (parent.node->T) {
      case Concatenate:
        if (i > 0) {
          Fc c = std::move(stack.back());
          stack.pop_back();
          if (!addFc(stack.back(), c, true)) return nullptr;
        }
        if (!stack.back().nullable) skipAll = true;
        break;
      case Alternate:
      case BackRefCond:
        if (i > 0) {
          Fc c = std::move(stack.back());
          stack.pop_back();
          if (!addFc(stack.back(), c, false)) return nullptr;
        } else if (parent.node->T == BackRefCond && parent.node->Children.size() == 1) {
          stack.back().nullable = true;  // no "no" branch: it matches the empty text
        }
        break;
      case ExprCond:
        if (i > 1) {
          Fc c = std::move(stack.back());
          stack.pop_back();
          if (!addFc(stack.back(), c, false)) return nullptr;
        } else if (i == 1 && parent.node->Children.size() == 2) {
          stack.back().nullable = true;  // no "no" branch: it matches the empty text
        }
        break;
      case Loop:
      case Lazyloop:
        if (parent.node->M == 0) stack.back().nullable = true;
        break;
      default:
        break;
    }
    parent.child++;
  }
  if (stack.empty()) return nullptr;
  Fc& top = stack.back();
  // A nullable root can match empty text, and an empty class names no rune; neither gives a usable
  // first character.
  if (top.nullable || top.cc.IsEmpty()) return nullptr;
  if (top.caseInsensitive) top.cc.addLowercase();
  auto p = std::make_unique<Prefix>();
  p->PrefixSet = std::move(top.cc);
  p->CaseInsensitive = top.caseInsensitive;
  return p;
}

}  // namespace zuv::matchwork::syntax

// Tree reduction: every node the parser attaches is simplified to one that matches the
// same texts with the same captures. Children are attached before their parents, so a
// node's children are already reduced when the node itself is. Recursion here follows
// the tree, whose depth the parser caps.
#include <algorithm>
#include <atomic>

#include "matchwork/syntax/node.h"
#include "matchwork/syntax/optimizations.h"
#include "matchwork/syntax/reduce_internal.h"

namespace zuv::matchwork::syntax {

namespace {

std::atomic<bool> g_treeOptimizations{true};

// Rewrites may reduce the nodes they build, and a prefix factored out of an alternation
// reduces the remaining alternation again, one level deeper for every prefix. Beyond this
// depth nodes stay as they are: an unreduced node matches the same texts, and the tree
// and the call stack stay shallow on patterns built to nest that way.
constexpr int kMaxReduceDepth = 64;
thread_local int t_reduceDepth = 0;

struct DepthGuard {
  DepthGuard() { t_reduceDepth++; }
  ~DepthGuard() { t_reduceDepth--; }
};

bool IsOneLoop(NodeType t) { return t == Oneloop || t == Onelazy || t == OneloopAtomic; }
bool IsNotoneLoop(NodeType t) { return t == Notoneloop || t == Notonelazy || t == NotoneloopAtomic; }
bool IsSetLoop(NodeType t) { return t == Setloop || t == Setlazy || t == SetloopAtomic; }
bool IsAtomicLoop(NodeType t) { return t == OneloopAtomic || t == NotoneloopAtomic || t == SetloopAtomic; }

bool SetsEqual(const RegexNode* a, const RegexNode* b) {
  if (!a->Set || !b->Set) return !a->Set && !b->Set;
  return a->Set->equals(b->Set.get(), false);
}

// Adds the next node's counts to the current loop's.
void AddCounts(RegexNode* cur, int64_t nextMin, int64_t nextMax) {
  cur->M += nextMin;
  if (cur->N != kInfinite) cur->N = nextMax == kInfinite ? kInfinite : cur->N + nextMax;
}

// One step of adjacent-loop coalescing; true when next was absorbed into cur.
bool MergeAdjacent(RegexNode* cur, RegexNode* next) {
  const NodeType ct = cur->T, nt = next->T;
  // Same-kind loops.
  const bool sameKind = ct == nt && (((IsOneLoop(ct) || IsNotoneLoop(ct)) && cur->Ch == next->Ch) ||
                                     (IsSetLoop(ct) && SetsEqual(cur, next)));
  if (sameKind) {
    // An atomic loop leaves nothing for a following loop that needs a rune.
    if (IsAtomicLoop(ct) && next->M > 0) return false;
    if (!canCombineCounts(cur->M, cur->N, next->M, next->N)) return false;
    AddCounts(cur, next->M, next->N);
    return true;
  }
  // A loop followed by one more of its item.
  if (((ct == Oneloop || ct == Onelazy) && nt == One && cur->Ch == next->Ch) ||
      ((ct == Notoneloop || ct == Notonelazy) && nt == Notone && cur->Ch == next->Ch) ||
      ((ct == Setloop || ct == Setlazy) && nt == NodeType::Set && SetsEqual(cur, next))) {
    if (!canCombineCounts(cur->M, cur->N, 1, 1)) return false;
    AddCounts(cur, 1, 1);
    return true;
  }
  // A one-rune loop followed by a literal that starts with its rune.
  if ((ct == Oneloop || ct == Onelazy) && nt == Multi && !next->Str.empty() && next->Str[0] == cur->Ch) {
    std::size_t k = 0;
    while (k < next->Str.size() && next->Str[k] == cur->Ch) k++;
    if (!canCombineCounts(cur->M, cur->N, int64_t(k), int64_t(k))) return false;
    AddCounts(cur, int64_t(k), int64_t(k));
    if (k == next->Str.size()) return true;
    next->Str.erase(next->Str.begin(), next->Str.begin() + std::ptrdiff_t(k));
    if (next->Str.size() == 1) {
      next->T = One;
      next->Ch = next->Str[0];
      next->Str.clear();
    }
    return false;
  }
  // A single item followed by its loop.
  if ((ct == One && IsOneLoop(nt) && cur->Ch == next->Ch) ||
      (ct == Notone && IsNotoneLoop(nt) && cur->Ch == next->Ch) ||
      (ct == NodeType::Set && IsSetLoop(nt) && SetsEqual(cur, next))) {
    if (!canCombineCounts(1, 1, next->M, next->N)) return false;
    cur->T = nt;
    cur->M = next->M + 1;
    cur->N = next->N == kInfinite ? kInfinite : next->N + 1;
    return true;
  }
  // Two equal single items (two Ones are left for string coalescing).
  if ((ct == Notone && nt == Notone && cur->Ch == next->Ch) ||
      (ct == NodeType::Set && nt == NodeType::Set && SetsEqual(cur, next))) {
    cur->T = ct == Notone ? Notoneloop : Setloop;
    cur->M = 2;
    cur->N = 2;
    return true;
  }
  return false;
}

}  // namespace

void SetTreeOptimizationsForTesting(bool on) { g_treeOptimizations.store(on, std::memory_order_relaxed); }
bool TreeOptimizationsSwitchForTesting() { return g_treeOptimizations.load(std::memory_order_relaxed); }
bool TreeOptimizationsEnabled() {
  return g_treeOptimizations.load(std::memory_order_relaxed) && !OptimizationsOff();
}

bool reductionRuns() { return TreeOptimizationsEnabled() && t_reduceDepth < kMaxReduceDepth; }

bool literalFirstRune(const RegexNode* lead, int32_t& r) {
  if (lead->T == One) {
    r = lead->Ch;
    return true;
  }
  if (lead->T == Multi && !lead->Str.empty()) {
    r = lead->Str[0];
    return true;
  }
  return false;
}

bool canCombineCounts(int64_t nodeMin, int64_t nodeMax, int64_t nextMin, int64_t nextMax) {
  if (nodeMin == kInfinite || nextMin == kInfinite) return false;
  if (nodeMin < 0 || nextMin < 0 || nodeMin + nextMin > kMaxLength) return false;
  if (nodeMax == kInfinite || nextMax == kInfinite) return true;
  if (nodeMax < 0 || nextMax < 0 || nodeMax + nextMax > kMaxLength) return false;
  return true;
}

RegexNode* RegexNode::collapse() {
  if (Children.empty()) return arena().New(T == Alternate ? Nothing : Empty, Options);
  if (Children.size() == 1) return Children[0];
  return this;
}

RegexNode* RegexNode::reduce() {
  if (!reductionRuns()) return this;
  DepthGuard depth;
  // Case-insensitivity is already folded into the sets; only a backreference compares
  // ignoring case while matching.
  if (T != Ref) Options &= ~IgnoreCase;
  switch (T) {
    case Alternate:
      return reduceAlternation();
    case Concatenate:
      return reduceConcatenation();
    case Loop:
    case Lazyloop:
      return reduceRep();
    case Group: {
      RegexNode* n = this;
      while (n->T == Group && !n->Children.empty()) n = n->Children[0];
      return n->T == Group ? arena().New(Empty, Options) : n;
    }
    case PosLook:
    case NegLook:
      return reduceLookaround();
    case Atomic:
      return reduceAtomic();
    case BackRefCond:
      if (Children.size() == 1) addChild(arena().New(Empty, Options));
      return this;
    case ExprCond:
      return reduceExpressionConditional();
    case NodeType::Set:
    case Setloop:
    case Setlazy:
    case SetloopAtomic:
      return reduceSet();
    default:
      return this;
  }
}

RegexNode* RegexNode::reduceConcatenation() {
  if (Children.empty()) return arena().New(Empty, Options);
  if (Children.size() == 1) return Children[0];
  for (RegexNode* c : Children)
    if (c->T == Nothing) return c;
  reduceConcatenationWithAdjacentLoops();
  reduceConcatenationWithAdjacentStrings();
  reduceConcatenationLookaroundOrder();
  return collapse();
}

// Adjacent lookarounds test one position, so without captures they commute: positive
// ones, which mostly fail, go first. A grammar's "(?!keyword)(?=name\s*\()" then
// costs a keyword check only where a call follows, not at every letter of a word.
void RegexNode::reduceConcatenationLookaroundOrder() {
  if (Options & RightToLeft) return;
  auto look = [](const RegexNode* c) { return c->T == PosLook || c->T == NegLook; };
  for (std::size_t i = 0; i < Children.size();) {
    std::size_t j = i;
    bool negBeforePos = false;
    while (j < Children.size() && look(Children[j])) {
      if (Children[j]->T == PosLook && j > i && Children[j - 1]->T == NegLook) negBeforePos = true;
      j++;
    }
    if (negBeforePos &&
        std::none_of(Children.begin() + std::ptrdiff_t(i), Children.begin() + std::ptrdiff_t(j),
                     [](const RegexNode* c) { return c->containsCapture(); }))
      std::stable_partition(Children.begin() + std::ptrdiff_t(i), Children.begin() + std::ptrdiff_t(j),
                            [](const RegexNode* c) { return c->T == PosLook; });
    i = std::max(j, i + 1);
  }
}

void RegexNode::reduceConcatenationWithAdjacentLoops() {
  std::size_t current = 0, next = 1, write = 1;
  while (next < Children.size()) {
    RegexNode* cur = Children[current];
    RegexNode* nx = Children[next];
    if (cur->Options == nx->Options && MergeAdjacent(cur, nx)) {
      next++;
      continue;
    }
    Children[write] = nx;
    current = write;
    write++;
    next++;
  }
  if (write < Children.size()) Children.resize(write);
}

void RegexNode::reduceConcatenationWithAdjacentStrings() {
  constexpr RegexOptions kStringBits = RightToLeft | IgnoreCase;
  bool lastIsString = false;
  RegexOptions lastBits = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < Children.size(); i++) {
    RegexNode* at = Children[i];
    if (j < i) Children[j] = at;
    if (at->T == Concatenate && (at->Options & RightToLeft) == (Options & RightToLeft)) {
      for (RegexNode* c : at->Children) c->Parent = this;
      Children.insert(Children.begin() + std::ptrdiff_t(i) + 1, at->Children.begin(), at->Children.end());
      continue;  // dropped: j stays
    }
    if (at->T == One || at->T == Multi) {
      const RegexOptions bits = at->Options & kStringBits;
      if (!lastIsString || bits != lastBits) {
        lastIsString = true;
        lastBits = bits;
        j++;
        continue;
      }
      RegexNode* prev = Children[j - 1];
      if (prev->T == One) {
        prev->T = Multi;
        prev->Str = {prev->Ch};
        prev->Ch = 0;
      }
      std::vector<int32_t> add = at->T == One ? std::vector<int32_t>{at->Ch} : at->Str;
      if (at->Options & RightToLeft) {
        prev->Str.insert(prev->Str.begin(), add.begin(), add.end());
      } else {
        prev->Str.insert(prev->Str.end(), add.begin(), add.end());
      }
      continue;
    }
    if (at->T == Empty) continue;
    lastIsString = false;
    j++;
  }
  Children.resize(j);
}

RegexNode* RegexNode::reduceRep() {
  if (Children.size() == 1 && Children[0]->T == Empty) return Children[0];
  const NodeType kind = T;
  const int64_t min = M, max = N;
  RegexNode* u = this;
  while (!u->Children.empty()) {
    RegexNode* c = u->Children[0];
    if (c->T != kind) {
      // An atomic loop never folds: each pass of the outer loop keeps what it took, so
      // (?>a+){2} can never match while a{2,} held atomically can.
      const bool fits = kind == Loop ? (c->T == Oneloop || c->T == Notoneloop || c->T == Setloop)
                                     : (c->T == Onelazy || c->T == Notonelazy || c->T == Setlazy);
      if (!fits) break;
    }
    // A loop of loops only folds when the inner counts leave no gaps between repetitions.
    if (u->M == 0 && c->M > 1) break;
    if (c->M >= 1073741824 ? c->N != kInfinite : c->N < 2 * c->M) break;
    u = c;
    if (u->M > 0) u->M = kMaxLength / u->M < min ? kInfinite : u->M * min;
    if (u->N > 0) u->N = kMaxLength / u->N < max ? kInfinite : u->N * max;
  }
  if (min == kInfinite) return arena().New(Nothing, Options);
  if (u->Children.size() == 1) {
    RegexNode* c = u->Children[0];
    const bool lazy = u->T == Lazyloop;
    NodeType t = c->T;
    if (t == One) {
      t = lazy ? Onelazy : Oneloop;
    } else if (t == Notone) {
      t = lazy ? Notonelazy : Notoneloop;
    } else if (t == NodeType::Set) {
      t = lazy ? Setlazy : Setloop;
    }
    if (t != c->T) {
      c->T = t;
      c->M = u->M;
      c->N = u->N;
      return c;
    }
  }
  return u;
}

RegexNode* RegexNode::reduceSet() {
  if (!Set) {
    T = Nothing;
    return this;
  }
  const CharSet& s = *Set;
  if (s.categories.empty() && !s.sub && !s.anything && s.ranges.size() == 1 && s.ranges[0].First == s.ranges[0].Last) {
    Ch = s.ranges[0].First;
    const bool neg = s.negate;
    Set.reset();
    switch (T) {
      case NodeType::Set:
        T = neg ? Notone : One;
        break;
      case Setloop:
        T = neg ? Notoneloop : Oneloop;
        break;
      case Setlazy:
        T = neg ? Notonelazy : Onelazy;
        break;
      default:
        T = neg ? NotoneloopAtomic : OneloopAtomic;
        break;
    }
  }
  return this;
}

RegexNode* RegexNode::reduceLookaround() {
  eliminateEndingBacktracking();
  if (!Children.empty() && Children[0]->T == Empty) {
    T = T == PosLook ? Empty : Nothing;
    Children.clear();
  }
  return this;
}

RegexNode* RegexNode::reduceExpressionConditional() {
  if (Children.size() == 2) addChild(arena().New(Empty, Options));
  if (Children.empty()) return this;
  RegexNode* cond = Children[0];
  if (cond->T == PosLook && !(cond->Options & RightToLeft) && !cond->Children.empty()) replaceChild(0, cond->Children[0]);
  Children[0]->eliminateEndingBacktracking();
  return this;
}

namespace {

// The first rune of a branch that starts with a literal, for regrouping atomic
// alternations.
bool LiteralLead(const RegexNode* b, int32_t& r) {
  return literalFirstRune(b->T == Concatenate && !b->Children.empty() ? b->Children[0] : b, r);
}

// Moves later branches of a run that share a first rune next to the first group with
// that rune; in an atomic alternation only one branch can match at a position per first
// rune group, so the order between groups does not matter. True when anything moved.
bool RegroupAtomicRun(std::vector<RegexNode*>& branches, std::size_t start, std::size_t end) {
  bool moved = false;
  std::size_t i = start;
  while (i < end) {
    int32_t r = 0;
    LiteralLead(branches[i], r);
    std::size_t groupEnd = i + 1;
    auto sameRune = [&](std::size_t k) {
      int32_t x = 0;
      return LiteralLead(branches[k], x) && x == r;
    };
    while (groupEnd < end && sameRune(groupEnd)) groupEnd++;
    for (std::size_t k = groupEnd + 1; k < end; k++) {
      if (!sameRune(k)) continue;
      std::rotate(branches.begin() + std::ptrdiff_t(groupEnd), branches.begin() + std::ptrdiff_t(k),
                  branches.begin() + std::ptrdiff_t(k) + 1);
      groupEnd++;
      moved = true;
    }
    i = groupEnd;
  }
  return moved;
}

}  // namespace

RegexNode* RegexNode::reduceAtomic() {
  if (Children.empty()) return this;
  RegexNode* atomic = this;
  RegexNode* child = Children[0];
  while (child->T == Atomic && !child->Children.empty()) {
    atomic = child;
    child = atomic->Children[0];
  }
  if (isBacktrackingRuneLoop(child->T)) {
    child->makeLoopAtomic();
    return child;
  }
  switch (child->T) {
    case Nothing:
    case Empty:
    case OneloopAtomic:
    case NotoneloopAtomic:
    case SetloopAtomic:
      return child;
    case Alternate: {
      if (Options & RightToLeft) break;
      auto& br = child->Children;
      if (br.empty()) break;
      if (br[0]->T == Empty) return arena().New(Empty, child->Options);
      // Branches after an empty one can never be reached: the empty branch always matches.
      for (std::size_t i = 1; i + 1 < br.size(); i++) {
        if (br[i]->T == Empty) {
          br.resize(i + 1);
          break;
        }
      }
      bool moved = false;
      for (std::size_t i = 0; i < br.size();) {
        int32_t r = 0;
        if (!LiteralLead(br[i], r)) {
          i++;
          continue;
        }
        std::size_t e = i;
        while (e < br.size() && LiteralLead(br[e], r)) e++;
        if (e - i >= 3) moved |= RegroupAtomicRun(br, i, e);
        i = e;
      }
      if (moved) {
        child->Parent = atomic;
        child = child->reduce();
        child->Parent = atomic;
        atomic->Children[0] = child;
      }
      break;
    }
    default:
      break;
  }
  child->eliminateEndingBacktracking();
  // eliminateEndingBacktracking may have put a new node in atomic's place of child.
  child = atomic->Children[0];
  if (child->T == Alternate && child->disjointStartingSets() &&
      std::all_of(child->Children.begin(), child->Children.end(),
                  [](const RegexNode* b) { return b->isIntrinsicallyAtomic(); })) {
    return child;
  }
  return atomic;
}

}  // namespace zuv::matchwork::syntax

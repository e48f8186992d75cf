// Automatic atomicity: a loop never gives back runes that what follows it cannot use,
// nothing backtracks into the end of the pattern, and a leading unbounded loop lets the
// next search attempt start where it stopped. The same tests tell the writer which
// alternations can jump straight to their one possible branch.
#include <algorithm>

#include "matchwork/syntax/firstchar.h"
#include "matchwork/syntax/node.h"
#include "matchwork/syntax/reduce_internal.h"

namespace zuv::matchwork::syntax {

namespace {

// The lazy and atomic forms count along with the greedy one, because for a loop that follows
// another only its rune and its minimum matter here.
bool IsOneLoopKind(NodeType t) { return t == Oneloop || t == Onelazy || t == OneloopAtomic; }
bool IsNotoneLoopKind(NodeType t) { return t == Notoneloop || t == Notonelazy || t == NotoneloopAtomic; }
bool IsSetLoopKind(NodeType t) { return t == Setloop || t == Setlazy || t == SetloopAtomic; }

// The stored form is compared, so a class spelled with other ranges is not recognised even when it
// admits the same runes.
bool SetIs(const CharSet& s, const CharSet& predefined) { return s.equals(&predefined, false); }

// Yes means what follows cannot start on any rune the loop took, so giving one back is useless.
// Further means the same holds for s, but s may consume nothing, so the node after it has a say
// too. No means nothing was proved and the loop keeps backtracking.
enum class Verdict { No, Yes, Further };

// Whether a loop of rune c can keep every rune it took, given what s matches next.
Verdict OneLoopVerdict(const RegexNode* node, const RegexNode* s) {
  const int32_t c = node->Ch;
  const NodeType t = s->T;
  if (t == One) return s->Ch != c ? Verdict::Yes : Verdict::No;
  if (t == Notone) return s->Ch == c ? Verdict::Yes : Verdict::No;
  if (t == NodeType::Set) return s->Set && !s->Set->Contains(c) ? Verdict::Yes : Verdict::No;
  // In a*b+ the b must be there, which settles it. In a*b*a the b's may be missing, and the last a
  // then has to come out of the loop, so a minimum of zero only gives Further.
  if (IsOneLoopKind(t) && s->Ch != c) return s->M > 0 ? Verdict::Yes : Verdict::Further;
  if (IsNotoneLoopKind(t) && s->Ch == c) return s->M > 0 ? Verdict::Yes : Verdict::Further;
  if (IsSetLoopKind(t) && s->Set && !s->Set->Contains(c)) return s->M > 0 ? Verdict::Yes : Verdict::Further;
  if (t == Multi) return !s->Str.empty() && s->Str[0] != c ? Verdict::Yes : Verdict::No;
  if (t == End) return Verdict::Yes;
  // These anchors can also hold just before a newline, so a loop that takes '\n' may have to give
  // one back to reach such a place.
  if ((t == EndZ || t == Eol) && c != '\n') return Verdict::Yes;
  // After at least one word rune the loop stops only before a non-word rune or the end,
  // where \b holds; every rune given back would put the position between two word runes.
  if (t == Boundary && node->M > 0 && IsWordChar(c)) return Verdict::Further;
  if (t == ECMABoundary && node->M > 0 && IsECMAWordChar(c)) return Verdict::Further;
  // No such rule for \B after non-word runes: the loop may stop before a word rune,
  // where \B fails, while a rune given back makes \B hold (!+\B in "!!a" matches "!").
  return Verdict::No;
}

// The loop takes every rune but c, so only something that must start with c is out of its reach:
// in [^,]*, the loop stops at the comma and no rune it gives back can be one. Sets, and anchors
// other than End, get No.
Verdict NotoneLoopVerdict(const RegexNode* node, const RegexNode* s) {
  const int32_t c = node->Ch;
  const NodeType t = s->T;
  if (t == One) return s->Ch == c ? Verdict::Yes : Verdict::No;
  if (IsOneLoopKind(t) && s->Ch == c) return s->M > 0 ? Verdict::Yes : Verdict::Further;
  if (t == Multi) return !s->Str.empty() && s->Str[0] == c ? Verdict::Yes : Verdict::No;
  if (t == End) return Verdict::Yes;
  return Verdict::No;
}

// MayOverlap can answer true for sets that share nothing. That costs an optimisation but not a
// match, since a loop left alone still backtracks.
Verdict SetLoopVerdict(const RegexNode* node, const RegexNode* s) {
  if (!node->Set) return Verdict::No;
  const CharSet& set = *node->Set;
  const NodeType t = s->T;
  if (t == One) return !set.Contains(s->Ch) ? Verdict::Yes : Verdict::No;
  if (t == NodeType::Set) return s->Set && !set.MayOverlap(*s->Set) ? Verdict::Yes : Verdict::No;
  if (IsOneLoopKind(t) && !set.Contains(s->Ch)) return s->M > 0 ? Verdict::Yes : Verdict::Further;
  if (IsSetLoopKind(t) && s->Set && !set.MayOverlap(*s->Set)) return s->M > 0 ? Verdict::Yes : Verdict::Further;
  if (t == Multi) return !s->Str.empty() && !set.Contains(s->Str[0]) ? Verdict::Yes : Verdict::No;
  if (t == End) return Verdict::Yes;
  if ((t == EndZ || t == Eol) && !set.Contains('\n')) return Verdict::Yes;
  // Decimal digits are word runes, so for both classes each rune given back leaves the position
  // between two word runes. Another set, such as [a-z], gets No here although its runes are word
  // runes as well.
  if (t == Boundary && node->M > 0 && (SetIs(set, WordClass()) || SetIs(set, DigitClass()))) return Verdict::Further;
  if (t == ECMABoundary && node->M > 0 && (SetIs(set, ECMAWordClass()) || SetIs(set, ECMADigitClass())))
    return Verdict::Further;
  return Verdict::No;
}

}  // namespace

// Call it on the root: the second pass treats the end of this node as a place nothing backtracks
// into, which is not true of an arbitrary subtree.
void RegexNode::finalOptimize() {
  if (!TreeOptimizationsEnabled() || (Options & RightToLeft)) return;
  findAndMakeLoopsAtomic();
  eliminateEndingBacktracking();

  if (Children.empty()) return;
  RegexNode* node = Children[0];
  bool atomicByPosition = true;
  // Only through Atomic and Concatenate is the first child sure to be the first thing that runs; a
  // loop inside an alternation may not be reached at all.
  while (!node->Children.empty() && (node->T == Atomic || node->T == Concatenate)) {
    if (node->T == Concatenate) atomicByPosition = false;
    node = node->Children[0];
  }
  // The marker needs a parent with an ordered list to stand in, and a loop with an upper limit
  // might succeed from a later start: a{0,2}b fails at the start of "aaab" but matches one rune
  // on.
  if (node->N != kInfinite || !node->Parent || node->Parent->T != Concatenate) return;
  const NodeType t = node->T;
  const bool greedy = t == Oneloop || t == OneloopAtomic || t == Notoneloop || t == NotoneloopAtomic ||
                      t == Setloop || t == SetloopAtomic;
  const bool lazy = t == Onelazy || t == Notonelazy || t == Setlazy;
  if (!greedy && !(lazy && !atomicByPosition)) return;
  RegexNode* bump = arena().New(UpdateBumpalong, node->Options);
  // The node goes straight into the child list, so its Parent is set by hand; canBeMadeAtomic
  // climbs through Parent. The loop is child 0 of that list, so index 1 puts the marker right
  // behind it.
  bump->Parent = node->Parent;
  auto& siblings = node->Parent->Children;
  siblings.insert(siblings.begin() + 1, bump);
}

// Works from the leaves up and then pairs each child of a concatenation with its right neighbour.
// The last child gets no partner here; processNode reaches it from an enclosing concatenation, if
// there is one.
void RegexNode::findAndMakeLoopsAtomic() {
  if (Options & RightToLeft) return;
  for (RegexNode* c : Children) c->findAndMakeLoopsAtomic();
  if (T != Concatenate) return;
  for (std::size_t i = 0; i + 1 < Children.size(); i++) processNode(Children[i], Children[i + 1]);
}

// Goes down to whatever runs last inside node, since that is what stands directly before
// subsequent. For (xa*)b it passes through the capture and the concatenation to a*, which is then
// tested against b.
void RegexNode::processNode(RegexNode* node, RegexNode* subsequent) {
  while (true) {
    if ((node->T == Capture || node->T == Concatenate) && !node->Children.empty()) {
      node = node->Children.back();
    } else if (node->T == Loop) {
      // The last part of a loop body is followed either by the next iteration or by subsequent.
      // This call clears the first case, the switch below the second.
      RegexNode* last = FindLastExpressionInLoopForAutoAtomic(node);
      if (!last) break;
      node = last;
    } else {
      break;
    }
  }
  switch (node->T) {
    case Oneloop:
    case Notoneloop:
    case Setloop:
      if (canBeMadeAtomic(node, subsequent, true, false)) node->makeLoopAtomic();
      break;
    case Onelazy:
    case Notonelazy:
    case Setlazy:
      // A lazy loop grows until what follows matches. In a*?b the b cannot match an a, so the loop
      // has to take all the a's anyway and can become greedy and atomic. With a follower that may
      // be empty, as in a*?b*, it would stop at once, so nullable followers are not looked past.
      if (canBeMadeAtomic(node, subsequent, false, true)) {
        // The switch to the greedy kind must come before makeLoopAtomic, which cuts a loop that is
        // still lazy down to its minimum.
        node->T = node->T == Onelazy ? Oneloop : node->T == Notonelazy ? Notoneloop : Setloop;
        node->makeLoopAtomic();
      }
      break;
    case Alternate:
    case BackRefCond:
      for (RegexNode* c : node->Children) processNode(c, subsequent);
      break;
    case ExprCond:
      // Child 0 is the condition, which is not what stands before subsequent; only the branches
      // are.
      for (std::size_t i = 1; i < node->Children.size(); i++) processNode(node->Children[i], subsequent);
      break;
    default:
      break;
  }
}

// Decides whether node, a loop over single runes, can keep all it took given that subsequent runs
// next. With iterateNullableSubsequent it walks on past followers that may be empty until one
// settles the matter. Without allowLazy a lazy loop is refused.
bool RegexNode::canBeMadeAtomic(const RegexNode* node, const RegexNode* subsequent, bool iterateNullableSubsequent,
                                bool allowLazy) {
  const RegexNode* s = subsequent;
  while (true) {
    // Looks for the node that matches first. A loop is entered only when its minimum is above
    // zero, because a body that can be skipped says nothing about the next rune.
    while (!s->Children.empty() &&
           (s->T == Concatenate || s->T == Capture || s->T == Atomic ||
            (s->T == PosLook && !(s->Options & RightToLeft)) || ((s->T == Loop || s->T == Lazyloop) && s->M > 0))) {
      s = s->Children[0];
    }
    // Options can change what a node matches, so nodes with different ones are not compared.
    if (node->Options != s->Options) return false;
    // Any branch may be the one that runs, so each has to pass: a* before (?:b|c) can be atomic,
    // before (?:b|ab) it cannot.
    if (s->T == Alternate || (s->T == ExprCond && s->Children.size() == 3)) {
      for (const RegexNode* c : s->Children)
        if (!canBeMadeAtomic(node, c, iterateNullableSubsequent, false)) return false;
      return true;
    }

    Verdict v = Verdict::No;
    switch (node->T) {
      case Onelazy:
        if (!allowLazy) return false;
        [[fallthrough]];
      case Oneloop:
        v = OneLoopVerdict(node, s);
        break;
      case Notonelazy:
        if (!allowLazy) return false;
        [[fallthrough]];
      case Notoneloop:
        v = NotoneLoopVerdict(node, s);
        break;
      case Setlazy:
        if (!allowLazy) return false;
        [[fallthrough]];
      case Setloop:
        v = SetLoopVerdict(node, s);
        break;
      default:
        return false;
    }
    if (v == Verdict::Yes) return true;
    if (v == Verdict::No || !iterateNullableSubsequent) return false;

    // s may match nothing: look at what comes after it.
    bool next = false;
    // Climbs until a right-hand neighbour turns up, which the outer loop then tests. For a* in
    // a*b*c, b* gives Further and c gives Yes; in a*b*a the final a gives No.
    while (!next) {
      const RegexNode* parent = s->Parent;
      // The climb reached the root, so nothing but the end of the pattern follows and no rune
      // given back could help.
      if (!parent) return true;
      switch (parent->T) {
        case Atomic:
        case Alternate:
        case Capture:
          s = parent;
          break;
        case Concatenate: {
          const auto& ch = parent->Children;
          auto it = std::find(ch.begin(), ch.end(), s);
          if (it == ch.end()) return false;
          if (it + 1 == ch.end()) {
            s = parent;
          } else {
            s = *(it + 1);
            next = true;
          }
          break;
        }
        // Other parents, such as loops, may run their body again or have rules of their own, so
        // what comes next is not known.
        default:
          return false;
      }
    }
  }
}

// Returns the last node of the loop body if it can be atomic before the body's own first node, as
// c* in (?:abc*)*, where the next round starts with a. Otherwise, or when the body is no
// concatenation, returns null. The caller still has to deal with what follows the whole loop.
RegexNode* RegexNode::FindLastExpressionInLoopForAutoAtomic(RegexNode* loop) {
  if (loop->Children.empty()) return nullptr;
  RegexNode* node = loop->Children[0];
  while (node->T == Capture && !node->Children.empty()) node = node->Children[0];
  if (node->T == Concatenate && !node->Children.empty()) {
    RegexNode* last = node->Children.back();
    if (canBeMadeAtomic(last, node->Children[0], false, false)) return last;
  }
  return nullptr;
}

void RegexNode::makeLoopAtomic() {
  switch (T) {
    case Oneloop:
      T = OneloopAtomic;
      break;
    case Notoneloop:
      T = NotoneloopAtomic;
      break;
    case Setloop:
      T = SetloopAtomic;
      break;
    case Onelazy:
    case Notonelazy:
    case Setlazy: {
      // An atomic lazy loop keeps its first success: the minimum.
      const NodeType was = T;
      T = was == Onelazy ? OneloopAtomic : was == Notonelazy ? NotoneloopAtomic : SetloopAtomic;
      // With the maximum set to the minimum, x{2,5}? becomes exactly two runes. A minimum of zero
      // leaves nothing to match, hence Empty, and a fixed run such as a{3}? turns into the string
      // "aaa".
      N = M;
      if (M == 0) {
        T = Empty;
        Str.clear();
        Ch = 0;
        Set.reset();
      } else if (was == Onelazy && M >= 2 && M <= 64) {
        T = Multi;
        Str.assign(std::size_t(M), Ch);
        Ch = 0;
        M = 0;
        N = 0;
      }
      break;
    }
    default:
      break;
  }
}

// Follows the path to what runs last in this node and makes it atomic. It relies on nothing later
// asking for another way to match, as holds at the end of a pattern, a lookaround or an atomic
// group.
void RegexNode::eliminateEndingBacktracking() {
  RegexNode* node = this;
  while (true) {
    if (isBacktrackingRuneLoop(node->T)) {
      node->makeLoopAtomic();
      return;
    }
    switch (node->T) {
      case Atomic:
      case PosLook:
      case NegLook:
        if (node->Children.empty()) return;
        node = node->Children[0];
        break;
      case Capture:
      case Concatenate: {
        if (node->Children.empty()) return;
        RegexNode* last = node->Children.back();
        const NodeType lt = last->T;
        // These kinds have choices of their own that a changed rune loop would not remove, so they
        // are wrapped in an atomic group, unless the parent already is one.
        if ((lt == Alternate || lt == BackRefCond || lt == ExprCond || lt == Loop || lt == Lazyloop) &&
            !(node->Parent && node->Parent->T == Atomic)) {
          RegexNode* atomic = arena().New(Atomic, last->Options);
          const bool reduces = reductionRuns();
          atomic->addChild(last);
          node->replaceChild(node->Children.size() - 1, atomic);
          // The atomic-group reduction has just walked the same path; walking it again
          // would repeat that work at every nested level, doubling it each time.
          if (reduces) return;
        }
        node = node->Children.back();
        break;
      }
      case Alternate:
      case BackRefCond:
      case ExprCond:
        // Each branch ends where the node ends, so each is treated; child 0 is handled by
        // continuing the loop. For ExprCond child 0 is the condition, so it is left out.
        for (std::size_t i = 1; i < node->Children.size(); i++) node->Children[i]->eliminateEndingBacktracking();
        if (node->T == ExprCond || node->Children.empty()) return;
        node = node->Children[0];
        break;
      case Lazyloop:
        // Nothing after the loop can ask for more rounds, so a lazy loop stops at its minimum.
        node->N = node->M;
        [[fallthrough]];
      case Loop: {
        if (node->Children.empty()) return;
        // With at most one round there is no next iteration to allow for, and the end of the body
        // is the end of the loop.
        if (node->N == 1) {
          node = node->Children[0];
          break;
        }
        RegexNode* last = FindLastExpressionInLoopForAutoAtomic(node);
        if (!last) return;
        node = last;
        break;
      }
      default:
        return;
    }
  }
}

// True when the node has at most one way to match from a given position, so that an atomic group
// around it would change nothing. A rune loop qualifies when its minimum equals its maximum, as in
// a{3}. False only means that this was not shown.
bool RegexNode::isIntrinsicallyAtomic() const {
  if (isZeroWidthAssertion(T) || T == Nothing) return true;
  if (isBacktrackingRuneLoop(T)) return M == N;
  switch (T) {
    case One:
    case Notone:
    case NodeType::Set:
    case Multi:
    case Ref:
    case Atomic:
    case OneloopAtomic:
    case NotoneloopAtomic:
    case SetloopAtomic:
    case Grapheme:
      return true;
    case Concatenate:
      return std::all_of(Children.begin(), Children.end(), [](const RegexNode* c) { return c->isIntrinsicallyAtomic(); });
    case Capture:
    case Group:
      return Children.size() == 1 && Children[0]->isIntrinsicallyAtomic();
    default:
      return false;
  }
}

// Returns the set of possible first runes for each branch, in branch order, or nothing if some
// branch has no such set or two of them may overlap. For abc|x|[0-9] the sets are a, x and the
// digits.
std::optional<std::vector<CharSet>> RegexNode::disjointStartingSets() const {
  if (T != Alternate) return std::nullopt;
  std::vector<CharSet> sets;
  sets.reserve(Children.size());
  for (const RegexNode* b : Children) {
    std::optional<CharSet> cls;
    if (tryFindFirstCharClass(b, cls) != 1 || !cls) return std::nullopt;
    for (const CharSet& earlier : sets)
      if (cls->MayOverlap(earlier)) return std::nullopt;
    sets.push_back(std::move(*cls));
  }
  return sets;
}

RegexNode::DispatchCandidates RegexNode::dispatchCandidates() const {
  DispatchCandidates d;
  // Early returns hand back a result without ok set; only the end of the method sets it.
  if (!TreeOptimizationsEnabled() || Children.size() >= 65536) return d;
  // The branches need not be atomic: where one branch's first rune stands, no other
  // branch can start, so backtracking into the alternation could only try branches
  // that fail on their first rune.
  auto sets = disjointStartingSets();
  if (!sets) return d;
  for (const RegexNode* b : Children) {
    const RegexNode* leader = b->T == Concatenate && !b->Children.empty() ? b->Children[0] : b;
    // Each branch has to begin with a node that consumes a definite first rune. Returning a fresh
    // result drops the leaders gathered so far.
    if (leader->T != One && leader->T != Notone && leader->T != NodeType::Set && leader->T != Multi) return {};
    if (leader->T == Multi && leader->Str.empty()) return {};
    d.leaders.push_back(leader);
    // Complete means the first rune is the whole branch, so nothing is left to match after the
    // jump. In abc|x|[0-9] that is false, true, true.
    d.complete.push_back(leader == b && !(leader->T == Multi && leader->Str.size() > 1));
  }
  d.sets = std::move(*sets);
  d.ok = true;
  return d;
}

}  // namespace zuv::matchwork::syntax

// Alternation reduction: single runes merge into sets, nested alternations flatten,
// literal branches are regrouped and their common prefixes factored out. Every rewrite
// keeps the relative order of branches that could match at the same position, so the
// first match and its captures stay the same.
#include <algorithm>
#include <map>

#include "matchwork/syntax/leading_filter.h"
#include "matchwork/syntax/node.h"
#include "matchwork/syntax/reduce_internal.h"

namespace zuv::matchwork::syntax {

namespace {

// Child 0 of a Concatenate branch, else the branch itself.
RegexNode* Lead(RegexNode* b) { return b->T == Concatenate && !b->Children.empty() ? b->Children[0] : b; }

// Two items are the same only when every compared field agrees. Sets are compared by content, and
// an item with a set never equals one without.
bool SameItem(const RegexNode* a, const RegexNode* b) {
  if (a->T != b->T || a->Options != b->Options || a->M != b->M || a->N != b->N || a->Ch != b->Ch || a->Str != b->Str)
    return false;
  if (!a->Set || !b->Set) return !a->Set && !b->Set;
  return a->Set->equals(b->Set.get(), false);
}

// The node types extractCommonPrefixOneNotoneSet may pull out: a single rune or set test, or a
// loop over one. The caller also asks for M == N, so only loops with a fixed count get through.
bool IsSingleItem(NodeType t) {
  switch (t) {
    case One:
    case Notone:
    case NodeType::Set:
    case Oneloop:
    case Onelazy:
    case OneloopAtomic:
    case Notoneloop:
    case Notonelazy:
    case NotoneloopAtomic:
    case Setloop:
    case Setlazy:
    case SetloopAtomic:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Flattening and merging come first, so that later steps see the branches of nested alternations
// too. Grouping comes before prefix extraction because extraction only compares neighbouring
// branches: in ab|cd|ae it finds the shared a only after ae has moved next to ab.
RegexNode* RegexNode::reduceAlternation() {
  if (Children.empty()) return arena().New(Nothing, Options);
  if (Children.size() == 1) return Children[0];
  reduceSingleLetterAndNestedAlternations();
  RegexNode* node = collapse();
  if (node->T != Alternate) return node;
  node->groupLiteralBranchesByFirstChar();
  using Step = RegexNode* (RegexNode::*)();
  for (Step step : {&RegexNode::extractCommonPrefixText, &RegexNode::extractCommonPrefixOneNotoneSet,
                    &RegexNode::removeRedundantEmptiesAndNothings, &RegexNode::groupZeroWidthBranches}) {
    node = (node->*step)();
    // The remaining steps work on an alternation only. Once a step returns another node type, as
    // when ab|ac has become a concatenation of a and b|c, that node is the result.
    if (node->T != Alternate) return node;
  }
  return node;
}

// Compacts Children in place: i reads, j is the next slot to write, and a branch that is merged or
// dropped leaves j where it is. For a|b|(?:c|xy)|d, b and then c merge into the slot of a, xy and
// d take slots 1 and 2, and the result is [abc]|xy|d.
void RegexNode::reduceSingleLetterAndNestedAlternations() {
  constexpr RegexOptions kBits = RightToLeft | IgnoreCase;
  bool lastIsSet = false, lastCannotMerge = false;
  RegexOptions lastBits = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < Children.size(); i++) {
    RegexNode* at = Children[i];
    if (j < i) Children[j] = at;
    if (at->T == Alternate) {
      for (RegexNode* c : at->Children) c->Parent = this;
      // The nested branches go in right behind i, so the loop visits them next. Deeper nesting
      // flattens the same way, and a run of mergeable runes continues across the old boundary.
      Children.insert(Children.begin() + std::ptrdiff_t(i) + 1, at->Children.begin(), at->Children.end());
      continue;
    }
    if (at->T == One || (at->T == NodeType::Set && at->Set)) {
      const RegexOptions bits = at->Options & kBits;
      const bool isSet = at->T == NodeType::Set;
      // A negated set or one with a subtraction can't take in more runes by simple addition, so it
      // gets its own slot and the branch after it starts a new run.
      const bool cannotMerge = isSet && (at->Set->negate || at->Set->sub);
      if (!lastIsSet || bits != lastBits || lastCannotMerge || cannotMerge) {
        lastIsSet = true;
        lastCannotMerge = cannotMerge;
        lastBits = bits;
        j++;
        continue;
      }
      // Since lastIsSet holds, the last slot written is a One or a Set. A One first becomes a set
      // of its own rune.
      RegexNode* prev = Children[j - 1];
      if (prev->T == One) {
        prev->Set = std::make_unique<CharSet>();
        prev->Set->addChar(prev->Ch);
        prev->Set->canonicalize();
        prev->Ch = 0;
      }
      if (isSet) {
        prev->Set->addSet(*at->Set);
      } else {
        prev->Set->addChar(at->Ch);
        prev->Set->canonicalize();
      }
      prev->T = NodeType::Set;
      // lastBits still holds the bits from before this change, so a third rune with IgnoreCase
      // still compares equal and joins the run.
      prev->Options &= ~IgnoreCase;
      continue;
    }
    // A branch that can't match doesn't end the run: the runes on either side of it still merge.
    if (at->T == Nothing) continue;
    lastIsSet = false;
    lastCannotMerge = false;
    j++;
  }
  Children.resize(j);
}

void RegexNode::groupLiteralBranchesByFirstChar() {
  if (Options & RightToLeft) return;
  auto firstRune = [](const RegexNode* b, int32_t& r) {
    const RegexNode* lead = Lead(const_cast<RegexNode*>(b));
    return !(lead->Options & IgnoreCase) && literalFirstRune(lead, r);
  };
  // A literal branch joins the group of the last literal with the same first rune when
  // no branch between them could start with that rune: at any position at most one of
  // the branches it passes can match, so their order does not matter. Every other
  // branch keeps its place as a group of its own.
  struct Other {
    // Group number of a non-literal branch. Numbers rise in branch order, so the backward walk
    // below can stop at the first one that isn't above the literal's group.
    int group;
    LeadingSummary lead;
    bool known;
  };
  // A null set entry counts as able to start with any rune, which keeps the literal from moving
  // past that branch.
  auto mayStartWith = [](const LeadingSummary& s, int32_t r) {
    return std::find(s.runes.begin(), s.runes.end(), r) != s.runes.end() ||
           std::any_of(s.sets.begin(), s.sets.end(), [r](const CharSet* c) { return c == nullptr || c->Contains(r); });
  };
  std::map<int32_t, int> groupOf;
  std::vector<Other> others;
  std::vector<std::pair<int, RegexNode*>> keyed;
  int groups = 0;
  bool moved = false;
  for (RegexNode* b : Children) {
    int32_t r = 0;
    if (!firstRune(b, r)) {
      LeadingSummary s = leading(b);
      // The summary rules out a first rune only if the branch must consume one. A branch that is
      // nullable, zero-width, position-bound or unrestricted blocks every literal from passing it.
      const bool known = !s.unrestricted && !s.nullable && !s.zeroWidth && !s.hasPositions();
      others.push_back({groups, std::move(s), known});
      keyed.emplace_back(groups++, b);
      continue;
    }
    auto it = groupOf.find(r);
    bool join = it != groupOf.end();
    for (auto o = others.rbegin(); join && o != others.rend() && o->group > it->second; ++o)
      if (!o->known || mayStartWith(o->lead, r)) join = false;
    if (join) {
      if (keyed.back().first != it->second) moved = true;
      keyed.emplace_back(it->second, b);
    } else {
      // The new group replaces the old one in the map, so later literals join the nearest group.
      // In ab|[a-c]x|ae|af, ae can't pass the set and opens group 2, which af then joins.
      groupOf[r] = groups;
      keyed.emplace_back(groups++, b);
    }
  }
  if (!moved) return;
  // The sort must be stable: branches of one group can match at the same position, so their order
  // decides which match wins.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t k = 0; k < Children.size(); k++) Children[k] = keyed[k].second;
}

// Takes each run of neighbours whose leads share at least one rune and shortens the prefix as the
// run grows. With abc|abd|ax the prefix goes from abc to ab to a, giving a(?:bc|bd|x): a longer
// run wins over a longer prefix.
RegexNode* RegexNode::extractCommonPrefixText() {
  if (Options & RightToLeft) return this;
  for (std::size_t start = 0; start + 1 < Children.size(); start++) {
    RegexNode* lead = Lead(Children[start]);
    if (lead->T != One && lead->T != Multi) continue;
    std::vector<int32_t> prefix = lead->T == One ? std::vector<int32_t>{lead->Ch} : lead->Str;
    if (prefix.empty()) continue;
    const RegexOptions opts = lead->Options;
    std::size_t end = start + 1;
    for (; end < Children.size(); end++) {
      RegexNode* l = Lead(Children[end]);
      if ((l->T != One && l->T != Multi) || l->Options != opts) break;
      if (l->T == One) {
        if (l->Ch != prefix[0]) break;
        prefix.resize(1);
      } else {
        std::size_t k = 0;
        while (k < prefix.size() && k < l->Str.size() && prefix[k] == l->Str[k]) k++;
        if (k == 0) break;
        prefix.resize(k);
      }
    }
    if (end - start < 2) continue;

    RegexNode* prefixNode =
        prefix.size() == 1 ? arena().NewCh(One, opts, prefix[0]) : arena().NewStr(Multi, opts, prefix);
    RegexNode* alt = arena().New(Alternate, opts);
    for (std::size_t i = start; i < end; i++) {
      RegexNode* b = Children[i];
      RegexNode* l = Lead(b);
      // A lead used up by the prefix becomes Empty and keeps its place, so ab|abc turns into
      // ab(?:|c) and still tries the shorter text first.
      if (l->T == One || l->Str.size() == prefix.size()) {
        l->T = Empty;
        l->Ch = 0;
        l->Str.clear();
      } else if (l->Str.size() == prefix.size() + 1) {
        l->T = One;
        l->Ch = l->Str.back();
        l->Str.clear();
      } else {
        l->Str.erase(l->Str.begin(), l->Str.begin() + std::ptrdiff_t(prefix.size()));
      }
      alt->addChild(b);
    }
    RegexNode* rest = alt;
    // The new concatenation now stands between the Atomic parent and these branches, so the inner
    // alternation gets an Atomic of its own. Nothing follows it inside the outer one, so no match
    // is lost.
    if (Parent && Parent->T == Atomic) {
      rest = arena().New(Atomic, opts);
      rest->addChild(alt);
    }
    RegexNode* concat = arena().New(Concatenate, opts);
    concat->addChild(prefixNode);
    concat->addChild(rest);
    replaceChild(start, concat);
    Children.erase(Children.begin() + std::ptrdiff_t(start) + 1, Children.begin() + std::ptrdiff_t(end));
  }
  return Children.size() == 1 ? Children[0] : this;
}

RegexNode* RegexNode::extractCommonPrefixOneNotoneSet() {
  if (Options & RightToLeft) return this;
  // Each branch loses its first child below, so each must have another one left to match.
  for (const RegexNode* b : Children)
    if (b->T != Concatenate || b->Children.size() < 2) return this;
  for (std::size_t start = 0; start + 1 < Children.size(); start++) {
    RegexNode* required = Children[start]->Children[0];
    // A loop with a variable count must stay in its branch. On aab, a*ab|a*c? matches aab, but
    // a*(?:ab|c?) would let a* take both runes, fail on ab and settle for aa.
    if (!IsSingleItem(required->T) || required->M != required->N) continue;
    std::size_t end = start + 1;
    while (end < Children.size() && SameItem(required, Children[end]->Children[0])) end++;
    if (end - start < 2) continue;

    RegexNode* alt = arena().New(Alternate, Options);
    for (std::size_t i = start; i < end; i++) {
      RegexNode* b = Children[i];
      // The item of the first branch serves for the whole run; the equal ones in the other
      // branches are dropped.
      b->Children.erase(b->Children.begin());
      alt->addChild(b);
    }
    RegexNode* rest = alt;
    if (Parent && Parent->T == Atomic) {
      rest = arena().New(Atomic, Options);
      rest->addChild(alt);
    }
    RegexNode* concat = arena().New(Concatenate, Options);
    concat->addChild(required);
    concat->addChild(rest);
    replaceChild(start, concat);
    Children.erase(Children.begin() + std::ptrdiff_t(start) + 1, Children.begin() + std::ptrdiff_t(end));
  }
  return collapse();
}

// A second Empty could only repeat the outcome of the first, so a||b| becomes a||b. Branches after
// an Empty stay, because backtracking can still reach them.
RegexNode* RegexNode::removeRedundantEmptiesAndNothings() {
  bool seenEmpty = false;
  std::size_t j = 0;
  for (RegexNode* b : Children) {
    if (b->T == Nothing) continue;
    if (b->T == Empty) {
      if (seenEmpty) continue;
      seenEmpty = true;
    }
    Children[j++] = b;
  }
  Children.resize(j);
  return collapse();
}

// Zero-width branches without captures all leave the same state behind, so once one has matched,
// trying its neighbours can't change the outcome. The Atomic stops those retries.
RegexNode* RegexNode::groupZeroWidthBranches() {
  auto zeroWidth = [](const RegexNode* b) { return b->isZeroWidthWithoutCaptures(); };
  if (std::all_of(Children.begin(), Children.end(), zeroWidth)) {
    if (Parent && Parent->T == Atomic) return this;
    RegexNode* atomic = arena().New(Atomic, Options);
    atomic->Children.push_back(this);
    // Links are set by hand here, and the order matters: the new node must take over the old
    // Parent before this node's Parent is overwritten.
    atomic->Parent = Parent;
    Parent = atomic;
    return atomic;
  }
  std::vector<RegexNode*> out;
  std::size_t i = 0;
  while (i < Children.size()) {
    std::size_t e = i;
    while (e < Children.size() && zeroWidth(Children[e])) e++;
    // Only runs of two or more gain from grouping: ^|\b|a becomes (?>^|\b)|a, while a lone
    // zero-width branch is copied as it is. Runs are never joined across a consuming branch, which
    // keeps the branch order.
    if (e - i >= 2) {
      RegexNode* atomic = arena().New(Atomic, Options);
      RegexNode* alt = arena().New(Alternate, Options);
      atomic->Parent = this;
      atomic->Children.push_back(alt);
      alt->Parent = atomic;
      for (std::size_t k = i; k < e; k++) {
        Children[k]->Parent = alt;
        alt->Children.push_back(Children[k]);
      }
      out.push_back(atomic);
      i = e;
    } else {
      out.push_back(Children[i]);
      i++;
    }
  }
  Children = std::move(out);
  return this;
}

}  // namespace zuv::matchwork::syntax

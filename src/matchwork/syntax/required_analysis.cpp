/*
 * Works out, from a parsed pattern's tree, what the text from a match's start on must contain.
 * AnalyzeRequiredRunes keeps the single strongest demand, a literal if one of two or more runes
 * exists and a small rune set otherwise, while AnalyzeRequiredBranches keeps a tree of demands
 * joined by all or any. Both walk the tree recursively and lean on the same literal and rune
 * helpers. An empty vector or a null pointer means that nothing can be claimed, so giving up is
 * correct at every step and only loses filtering.
 */
#include <algorithm>

#include "matchwork/syntax/node.h"
#include "matchwork/syntax/required.h"
#include "matchwork/syntax/startpos_util.h"
#include "matchwork/syntax/tree.h"

namespace zuv::matchwork::syntax {
namespace {

constexpr std::size_t kMaxRequiredRunes = 24;
constexpr std::size_t kMaxLiteral = 8;
constexpr int kBranchBudget = 256;
// An alternation asking for more single-class leaves than this costs every line more
// than it rules out (case-blind name lists: one class per letter).
constexpr int kMaxClassLeaves = 24;

// Ignore case and right to left make a node say nothing here.
bool opaque(const RegexNode* n) { return (n->Options & (IgnoreCase | RightToLeft)) != 0; }

bool oneChild(const RegexNode* n) { return n->Children.size() == 1; }

// The runes of a plain set, none past the cap.
std::vector<int32_t> plainSetRunes(const CharSet* set) {
  // An empty result makes no claim about the set, so a negated set or one with categories is given
  // up, not approximated.
  if (set == nullptr || set->negate || set->anything || set->sub || !set->categories.empty()) return {};
  std::vector<int32_t> out;
  for (const auto& r : set->ranges) {
    // Bounds are inclusive and widened to 64 bits before subtracting. With a cap of 24, a-x just
    // fits an empty list, while a-z (26) gives up the whole set, since a partial list would rule
    // out real matches.
    if (static_cast<int64_t>(r.Last) - r.First + 1 > static_cast<int64_t>(kMaxRequiredRunes - out.size())) {
      return {};
    }
    for (int32_t c = r.First; c <= r.Last; ++c) out.push_back(c);
  }
  return out;
}

std::shared_ptr<RequiredRunes> runesRecord(const std::vector<int32_t>& s, bool keepDuplicates) {
  auto rec = std::make_shared<RequiredRunes>();
  for (int32_t r : s) {
    if (r >= 0 && r < 128) {
      // Two 64-bit words cover ASCII: 'a' (97) lands in word 1, bit 33. The range check above also
      // keeps a negative rune from indexing the array.
      rec->ascii[r >> 6] |= uint64_t{1} << (r & 63);
    } else if (keepDuplicates || std::find(rec->other.begin(), rec->other.end(), r) == rec->other.end()) {
      rec->other.push_back(r);
    }
  }
  return rec;
}

std::shared_ptr<RequiredRunes> literalRecord(const std::vector<int32_t>& l) {
  auto rec = std::make_shared<RequiredRunes>();
  // Cutting to the first eight runes stays correct, because text that holds the whole literal also
  // holds its beginning.
  rec->literal.assign(l.begin(), l.begin() + std::min(l.size(), kMaxLiteral));
  return rec;
}

bool loopWithMin(const RegexNode* n) { return (n->T == Loop || n->T == Lazyloop) && n->M > 0 && oneChild(n); }

// Counts the leaves that are rune sets; a literal leaf counts zero, even one of a single rune.
int classLeaves(const RequiredBranches& b) {
  if (b.content) return b.content->literal.empty() ? 1 : 0;
  int count = 0;
  for (const auto& c : b.children) count += classLeaves(*c);
  return count;
}

bool passThrough(const RegexNode* n) {
  return (n->T == Capture || n->T == Group || n->T == PosLook || n->T == Atomic) && oneChild(n);
}

}  // namespace

// The runes n consumes when they are the same in every match, else empty. Lookaheads are left out
// because they consume nothing, and one inexact child voids a whole concatenation.
std::vector<int32_t> exactLiteral(const RegexNode* n) {
  if (n == nullptr || opaque(n)) return {};
  switch (n->T) {
    case One:
      return {n->Ch};
    case Multi:
      return n->Str;
    case Concatenate: {
      std::vector<int32_t> out;
      for (const auto* c : n->Children) {
        auto l = exactLiteral(c);
        if (l.empty()) return {};
        out.insert(out.end(), l.begin(), l.end());
      }
      return out;
    }
    case Capture:
    case Group:
    case Atomic:
      return oneChild(n) ? exactLiteral(n->Children[0]) : std::vector<int32_t>{};
    default:
      return {};
  }
}

std::vector<int32_t> requiredLiteral(const RegexNode* n) {
  if (n == nullptr || opaque(n)) return {};
  switch (n->T) {
    case One:
    case Multi:
      return exactLiteral(n);
    case Oneloop:
    case Onelazy:
    case OneloopAtomic:
      return n->M > 0 ? std::vector<int32_t>{n->Ch} : std::vector<int32_t>{};
    case Concatenate: {
      // run is the literal text still contiguous at this child, best the longest seen so far; a
      // tie keeps the earlier one.
      std::vector<int32_t> run, best;
      for (const auto* c : n->Children) {
        auto exact = exactLiteral(c);
        if (!exact.empty()) {
          run.insert(run.end(), exact.begin(), exact.end());
          if (run.size() > best.size()) best = run;
        } else if (isZeroWidthAssertion(c->T)) {
          if (c->T == PosLook) {
            auto l = requiredLiteral(c);
            if (l.size() > best.size()) best = std::move(l);
          }
        } else {
          auto l = requiredLiteral(c);
          if (l.size() > best.size()) best = std::move(l);
          run.clear();
        }
      }
      return best;
    }
    default:
      if (loopWithMin(n) || passThrough(n)) return requiredLiteral(n->Children[0]);
      return {};
  }
}

std::vector<int32_t> requiredRunes(const RegexNode* n) {
  if (n == nullptr || opaque(n)) return {};
  switch (n->T) {
    case One:
      return {n->Ch};
    case Multi:
      // One rune of the string is enough here, since the result means "at least one of these
      // occurs".
      return n->Str.empty() ? std::vector<int32_t>{} : std::vector<int32_t>{n->Str[0]};
    case Oneloop:
    case Onelazy:
    case OneloopAtomic:
      return n->M > 0 ? std::vector<int32_t>{n->Ch} : std::vector<int32_t>{};
    case Set:
      return plainSetRunes(n->Set.get());
    case Setloop:
    case Setlazy:
    case SetloopAtomic:
      return n->M > 0 ? plainSetRunes(n->Set.get()) : std::vector<int32_t>{};
    case Alternate: {
      std::vector<int32_t> out;
      for (const auto* c : n->Children) {
        auto s = requiredRunes(c);
        // A branch with no known runes could match without any of the others', so it voids the
        // union.
        if (s.empty()) return {};
        out.insert(out.end(), s.begin(), s.end());
        if (out.size() > kMaxRequiredRunes) return {};
      }
      return out;
    }
    case Concatenate: {
      std::vector<int32_t> best;
      for (const auto* c : n->Children) {
        auto s = requiredRunes(c);
        // Each child's set is required on its own, so the smallest, which rules out the most text,
        // wins: [abc]x gives just x.
        if (!s.empty() && (best.empty() || s.size() < best.size())) best = std::move(s);
      }
      return best;
    }
    default:
      if (loopWithMin(n) || passThrough(n)) return requiredRunes(n->Children[0]);
      return {};
  }
}

std::shared_ptr<RequiredRunes> AnalyzeRequiredRunes(const RegexTree* tree) {
  if (tree == nullptr || tree->Root == nullptr || (tree->Options & RightToLeft)) return nullptr;
  auto l = requiredLiteral(tree->Root);
  if (l.size() >= 2) return literalRecord(l);
  auto s = requiredRunes(tree->Root);
  if (s.empty()) return nullptr;
  return runesRecord(s, false);
}

// inside is passed by value, so it holds for everything below a positive lookahead but not for its
// siblings.
bool hasBranchingLookahead(const RegexNode* n, bool inside) {
  if (n == nullptr || (n->Options & RightToLeft) || n->T == NegLook) return false;
  if (n->T == PosLook) inside = true;
  if (inside && n->T == Alternate) return true;
  return std::any_of(n->Children.begin(), n->Children.end(),
                     [&](const RegexNode* c) { return hasBranchingLookahead(c, inside); });
}

// budget is shared by the whole walk. Once it runs out, further nodes count as unknown, which
// drops them from a concatenation and voids an alternation.
std::shared_ptr<RequiredBranches> requiredBranches(const RegexNode* n, int& budget) {
  if (n == nullptr || budget <= 0 || opaque(n)) return nullptr;
  --budget;
  if (n->T == Alternate || n->T == Concatenate) {
    std::vector<std::shared_ptr<RequiredBranches>> trees;
    for (const auto* c : n->Children) {
      auto t = requiredBranches(c, budget);
      if (!t) {
        if (n->T == Alternate) return nullptr;
        continue;
      }
      trees.push_back(std::move(t));
    }
    if (trees.empty()) return nullptr;
    // A lone child stands for its parent, so an inner node has at least two children.
    if (trees.size() == 1) return trees[0];
    auto out = std::make_shared<RequiredBranches>();
    out->children = std::move(trees);
    out->any = n->T == Alternate;
    // Null here voids an enclosing alternation too, while an enclosing concatenation just loses
    // this part.
    if (out->any && classLeaves(*out) > kMaxClassLeaves) return nullptr;
    return out;
  }
  if (n->T == Loop || n->T == Lazyloop || n->T == Capture || n->T == Group || n->T == PosLook ||
      n->T == Atomic) {
    if (loopWithMin(n) || passThrough(n)) return requiredBranches(n->Children[0], budget);
    return nullptr;
  }
  auto l = requiredLiteral(n);
  if (!l.empty()) {
    auto out = std::make_shared<RequiredBranches>();
    out->content = literalRecord(l);
    return out;
  }
  auto s = requiredRunes(n);
  if (s.empty()) return nullptr;
  auto out = std::make_shared<RequiredBranches>();
  out->content = runesRecord(s, true);
  return out;
}

std::shared_ptr<RequiredBranches> AnalyzeRequiredBranches(const RegexTree* tree) {
  if (tree == nullptr || tree->Root == nullptr || (tree->Options & RightToLeft)) return nullptr;
  int budget = kBranchBudget;
  auto b = requiredBranches(tree->Root, budget);
  // A single leaf says no more than the required runes do; several requirements
  // together bound a start where the strongest one alone does not.
  if (!b || (b->children.empty() && !hasBranchingLookahead(tree->Root, false))) return nullptr;
  return b;
}

}  // namespace zuv::matchwork::syntax

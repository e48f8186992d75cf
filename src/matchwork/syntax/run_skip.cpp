#include "matchwork/syntax/run_skip.h"

#include <optional>

#include "matchwork/syntax/node.h"
#include "matchwork/syntax/optimizations.h"
#include "matchwork/syntax/tree.h"

namespace zuv::matchwork::syntax {
namespace {

// Tree depth is capped by the parser; this bounds the walk further at no loss.
constexpr int kMaxDepth = 32;
// A leading class wider than this is not checked rune by rune.
constexpr int64_t kMaxSubsetRunes = 4096;

bool plain(const RegexNode* n) { return !(n->Options & (IgnoreCase | RightToLeft)); }

// Whether a match of n may begin with a rune of run (inRun) or consume nothing
// (empty); conservative: true when unsure.
struct Opening {
  bool inRun = true;
  bool empty = true;
};

bool overlaps(const RegexNode* n, const CharSet& run) {
  switch (n->T) {
    case One:
    case Onerep:
    case Oneloop:
    case Onelazy:
    case OneloopAtomic:
      return run.Contains(n->Ch);
    case Set:
    case Setrep:
    case Setloop:
    case Setlazy:
    case SetloopAtomic:
      return !n->Set || n->Set->MayOverlap(run);
    default:
      return true;
  }
}

Opening startOf(const RegexNode* n, const CharSet& run, int depth) {
  if (depth > kMaxDepth) return {};
  // Zero-width: the first rune a match consumes comes after them.
  if (isZeroWidthAssertion(n->T)) return {false, true};
  if (n->T == Nothing) return {false, false};
  if (!plain(n)) return {};
  switch (n->T) {
    case One:
    case Set:
      return {overlaps(n, run), false};
    case Multi:
      if (n->Str.empty()) return {false, true};
      return {run.Contains(n->Str[0]), false};
    case Onerep:
    case Setrep:
    case Oneloop:
    case Onelazy:
    case OneloopAtomic:
    case Setloop:
    case Setlazy:
    case SetloopAtomic:
      return {overlaps(n, run), n->M == 0};
    case Concatenate:
      for (const RegexNode* c : n->Children) {
        const Opening s = startOf(c, run, depth + 1);
        if (s.inRun) return {};
        if (!s.empty) return {false, false};
      }
      return {false, true};
    case Alternate: {
      Opening acc{false, false};
      for (const RegexNode* c : n->Children) {
        const Opening s = startOf(c, run, depth + 1);
        acc.inRun |= s.inRun;
        acc.empty |= s.empty;
      }
      return acc;
    }
    case Loop:
    case Lazyloop: {
      if (n->Children.size() != 1) return {};
      Opening s = startOf(n->Children[0], run, depth + 1);
      s.empty |= n->M == 0;
      return s;
    }
    case Capture:
    case Group:
    case Atomic:
      if (n->Children.size() != 1) return {};
      return startOf(n->Children[0], run, depth + 1);
    default:
      return {};
  }
}

// Fails at every rune of run without consuming nothing.
bool excluded(const RegexNode* n, const CharSet& run) {
  const Opening s = startOf(n, run, 0);
  return !s.inRun && !s.empty;
}

std::optional<CharSet> runeSet(const RegexNode* n) {
  if (n->T == One) {
    CharSet s;
    s.addChar(n->Ch);
    return s;
  }
  if (n->T == Set && n->Set) return *n->Set;
  return std::nullopt;
}

bool isRunLoop(const RegexNode* n) {
  return plain(n) && n->N == kInfinite && ((n->T == SetloopAtomic && n->Set) || n->T == OneloopAtomic);
}

CharSet loopSet(const RegexNode* loop) {
  if (loop->T == SetloopAtomic) return *loop->Set;
  CharSet s;
  s.addChar(loop->Ch);
  return s;
}

bool subsetOf(const CharSet& a, const CharSet& b) {
  if (a.negate || a.anything || a.sub || !a.categories.empty()) return false;
  int64_t total = 0;
  for (const auto& r : a.ranges) {
    total += int64_t(r.Last) - int64_t(r.First) + 1;
    if (total > kMaxSubsetRunes) return false;
    for (int64_t ch = r.First; ch <= r.Last; ch++)
      if (!b.Contains(int32_t(ch))) return false;
  }
  return true;
}

struct Lead {
  CharSet engage;
  CharSet run;
};

// A leading element that, started at p with text[p] in engage, and started at any later
// p' whose runes from p on are all in run, behaves the same from both (the same
// outcomes, each with the same position and state) or fails at p'. Then a failure at p
// is a failure at every such p'.
std::optional<Lead> syncLead(const RegexNode* n, int depth) {
  if (depth > kMaxDepth || !plain(n)) return std::nullopt;
  switch (n->T) {
    case SetloopAtomic:
    case OneloopAtomic: {
      // Reads to the run's end from anywhere in it (a later start reads fewer runes and
      // may fall short of the minimum: a failure).
      if (!isRunLoop(n)) return std::nullopt;
      CharSet s = loopSet(n);
      return Lead{s, s};
    }
    case Concatenate: {
      if (n->Children.empty()) return std::nullopt;
      const RegexNode* first = n->Children[0];
      // One rune of a subclass, then the run: "[A-Z_a-z]\w*+" reads to the end of the
      // \w run from any letter in it. What follows starts at the same place.
      if (n->Children.size() >= 2 && plain(first) && isRunLoop(n->Children[1])) {
        const RegexNode* loop = n->Children[1];
        if (auto head = runeSet(first)) {
          CharSet run = loopSet(loop);
          if (subsetOf(*head, run)) return Lead{std::move(*head), std::move(run)};
          return std::nullopt;
        }
      }
      return syncLead(first, depth + 1);
    }
    case Group:
    case Atomic:
      if (n->Children.size() != 1) return std::nullopt;
      return syncLead(n->Children[0], depth + 1);
    case Loop:
    case Lazyloop:
      // The first iteration is required, so both starts go on from the same place with
      // the same count; giving it back ends in failure for both.
      if (n->Children.size() != 1 || n->M < 1 || n->N < 1) return std::nullopt;
      return syncLead(n->Children[0], depth + 1);
    case Alternate: {
      // One branch leads; the others cannot start on a run rune, so they fail at both.
      std::optional<Lead> lead;
      size_t leader = 0;
      for (size_t i = 0; i < n->Children.size() && !lead; i++) {
        lead = syncLead(n->Children[i], depth + 1);
        leader = i;
      }
      if (!lead) return std::nullopt;
      for (size_t i = 0; i < n->Children.size(); i++)
        if (i != leader && !excluded(n->Children[i], lead->run)) return std::nullopt;
      return lead;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::unique_ptr<RunSkip> AnalyzeRunSkip(const RegexTree* tree) {
  if (OptimizationsOff() || tree == nullptr || tree->Root == nullptr || (tree->Options & RightToLeft))
    return nullptr;
  const RegexNode* n = tree->Root;
  if (n->T == Capture && n->Children.size() == 1) n = n->Children[0];
  // The lookahead must be the first thing an attempt does: its failure is the attempt's.
  if (n->T == Concatenate && !n->Children.empty()) n = n->Children[0];
  if (n->T != PosLook || (n->Options & RightToLeft) || n->Children.size() != 1) return nullptr;
  auto lead = syncLead(n->Children[0], 0);
  if (!lead) return nullptr;
  auto skip = std::make_unique<RunSkip>();
  skip->Engage = std::move(lead->engage);
  skip->Run = std::move(lead->run);
  skip->LookNode = n;
  return skip;
}

}  // namespace zuv::matchwork::syntax

/*
 * Finds what a match must contain at known places, so that a search can look for that first. One
 * walk moves through the leading nodes with a running distance and records a set for each position
 * it can pin down. Those sets are then filtered, backed up by the first-character class if none
 * remain, and given a list of runes or a range, which the quality comparison reads; sets must be
 * filled in this way before they are compared. A separate analysis handles patterns that open with
 * an unbounded set loop, where no later distance is fixed, and looks for a literal that ends the
 * loop.
 */
#include "matchwork/syntax/fixed_distance.h"

#include <algorithm>

#include "base/text.h"
#include "matchwork/syntax/firstchar.h"
#include "matchwork/syntax/prefix.h"
#include "matchwork/syntax/startpos_util.h"

namespace zuv::matchwork::syntax {

namespace {

// Bounds the sets of one walk; the limit below bounds what a single loop may add, so long repeats
// do not use up the whole allowance.
constexpr std::size_t kMaxSets = 50;
constexpr int64_t kMaxLoopSets = 20;

std::shared_ptr<const CharSet> runeSet(int32_t ch) {
  auto s = std::make_shared<CharSet>();
  s->addChar(ch);
  return s;
}

// Stores the set at the current distance and moves one rune on. The distance saturates at
// kMaxLength instead of growing without bound.
void record(std::vector<FixedDistanceSet>& sets, std::shared_ptr<const CharSet> set, int64_t& distance) {
  FixedDistanceSet f;
  f.Set = std::move(set);
  f.Distance = int(std::min<int64_t>(distance, kMaxLength));
  sets.push_back(std::move(f));
  distance = std::min<int64_t>(distance + 1, kMaxLength);
}

// True means the node was covered completely with a known width, so the next sibling's distance is
// right. False stops the walk, but the sets already recorded remain valid.
bool rawWalk(const RegexNode* node, std::vector<FixedDistanceSet>& sets, int64_t& distance, int depth) {
  if (depth > kMaxWalkDepth || isRightToLeft(node)) return false;
  if (isZeroWidthAssertion(node->T)) return true;
  switch (node->T) {
    case One:
      if (sets.size() >= kMaxSets) return false;
      record(sets, runeSet(node->Ch), distance);
      return true;
    case Notone:
      // No set is recorded for a rune that is merely excluded; the position is just counted, so
      // later distances stay correct.
      distance = std::min<int64_t>(distance + 1, kMaxLength);
      return true;
    case NodeType::Set:
      if (sets.size() >= kMaxSets || !node->Set) return false;
      record(sets, std::make_shared<CharSet>(*node->Set), distance);
      return true;
    case Multi: {
      std::size_t i = 0;
      for (; i < node->Str.size() && sets.size() < kMaxSets; i++)
        record(sets, runeSet(node->Str[i]), distance);
      return i == node->Str.size();
    }
    case Oneloop:
    case Onelazy:
    case OneloopAtomic:
    case Setloop:
    case Setlazy:
    case SetloopAtomic: {
      // An optional first iteration guarantees nothing at this distance.
      if (node->M == 0) return false;
      std::shared_ptr<const CharSet> set;
      if (node->IsOneFamily()) {
        set = runeSet(node->Ch);
      } else if (node->Set) {
        set = std::make_shared<CharSet>(*node->Set);
      } else {
        return false;
      }
      // Just the required iterations have fixed places. For a{3}b this records a at 0, 1 and 2 and
      // the walk goes on to b at 3; for a{2,5}b it records a at 0 and 1 and stops.
      int64_t want = std::min(node->M, kMaxLoopSets);
      int64_t done = 0;
      for (; done < want && sets.size() < kMaxSets; done++) record(sets, set, distance);
      // The walk may continue only if the count is exact and every iteration was recorded. For
      // a{30} only 20 are, so the distance is short of the real width and must not be used for
      // what follows.
      return node->M == node->N && node->N == done;
    }
    case Notoneloop:
    case Notonelazy:
    case NotoneloopAtomic:
      if (node->M != node->N) return false;
      distance = std::min<int64_t>(distance + node->M, kMaxLength);
      return true;
    case Concatenate:
      for (const RegexNode* c : node->Children)
        if (!rawWalk(c, sets, distance, depth + 1)) return false;
      return true;
    case Loop:
    case Lazyloop:
      // The first pass through the body is certain, so its sets count, but the number of passes is
      // not followed further: (?:ab)+c gives a at 0 and b at 1 and nothing for c.
      if (node->M > 0 && !node->Children.empty()) rawWalk(node->Children[0], sets, distance, depth + 1);
      return false;
    case Capture:
    case Group:
    case Atomic:
      return !node->Children.empty() && rawWalk(node->Children[0], sets, distance, depth + 1);
    default:
      return false;
  }
}

// Relative frequency of each ASCII rune in typical text.
constexpr float kFrequency[128] = {
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0.001, 0,     0,     0,     0,     0,
    0,     0,     0,     0,     0,     0.003, 0,     0,     0,     0,     0.004, 0,     0,     0.006, 0.006,
    0,     0,     8.952, 0.065, 0.420, 0.010, 0.011, 0.005, 0.070, 0.050, 3.911, 3.910, 0.356, 2.775, 1.411,
    0.173, 2.054, 0.677, 1.199, 0.870, 0.729, 0.491, 0.335, 0.269, 0.435, 0.240, 0.234, 0.196, 0.144, 0.983,
    0.357, 0.661, 0.371, 0.088, 0.007, 0.763, 0.229, 0.551, 0.306, 0.449, 0.337, 0.162, 0.131, 0.489, 0.031,
    0.035, 0.301, 0.205, 0.253, 0.228, 0.288, 0.034, 0.380, 0.730, 0.675, 0.265, 0.309, 0.137, 0.084, 0.023,
    0.023, 0.591, 0.085, 0.590, 0.013, 0.797, 0.001, 4.596, 1.296, 2.081, 2.005, 6.903, 1.494, 1.019, 1.024,
    3.750, 0.286, 0.439, 2.913, 1.459, 3.908, 3.230, 1.444, 0.231, 4.220, 3.924, 5.312, 2.112, 0.737, 0.573,
    0.992, 1.067, 0.181, 0.391, 0.056, 0.391, 0.002, 0,
};

// Runes from 127 up add nothing, so a set made up of them sums to 0 and ranks as rarer than common
// ASCII.
float frequencySum(const std::vector<int32_t>& chars) {
  float sum = 0;
  for (int32_t ch : chars)
    if (ch >= 0 && ch < 127) sum += kFrequency[ch];
  return sum;
}

bool hasRuneAbove127(const std::vector<int32_t>& chars) {
  return std::any_of(chars.begin(), chars.end(), [](int32_t ch) { return ch > 127; });
}

// Counts the runes matched: 0-9 has width 9 and gives 10, or 1114111 - 9 = 1114102 when negated.
int64_t rangeCount(const FixedDistanceSet& f) {
  if (!f.Range) return 0;
  int64_t width = int64_t(f.Range->Last) - f.Range->First;
  return f.Negated ? 1114111 - width : width + 1;
}

template <typename T>
int cmp(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

bool tryFindRawFixedSets(const RegexNode* node, std::vector<FixedDistanceSet>& sets, int64_t& distance) {
  return node && rawWalk(node, sets, distance, 0);
}

std::vector<FixedDistanceSet> findFixedDistanceSets(const RegexNode* node) {
  std::vector<FixedDistanceSet> sets;
  if (!node) return sets;
  int64_t distance = 0;
  // The result is ignored on purpose, because sets found before the walk stopped are still usable.
  tryFindRawFixedSets(node, sets, distance);
  // A set that accepts every rune cannot rule out a position.
  std::erase_if(sets, [](const FixedDistanceSet& f) { return holdsEveryRune(*f.Set); });
  if (sets.empty()) {
    std::optional<CharSet> cls;
    // Just the answer 1 promises that the class covers every possible first rune; a partial class
    // would lose matches.
    if (tryFindFirstCharClass(node, cls) != 1 || !cls || holdsEveryRune(*cls)) return sets;
    FixedDistanceSet f;
    f.Set = std::make_shared<CharSet>(std::move(*cls));
    sets.push_back(std::move(f));
  }
  for (auto& f : sets) {
    const CharSet& s = *f.Set;
    f.Negated = s.negate;
    // A single range of three or more runes is kept as a range. For a-b the difference is 1, so it
    // is tried as a list of runes instead. A set that fits neither form, such as one with
    // categories that cannot be listed, keeps both empty and ranks lower.
    if (s.categories.empty() && !s.sub && s.ranges.size() == 1 &&
        int64_t(s.ranges[0].Last) - s.ranges[0].First > 1) {
      f.Range = s.ranges[0];
    } else if (auto chars = s.GetSetChars(128)) {
      f.Chars = std::move(*chars);
    }
  }
  return sets;
}

// A negative result means a is the better set to search for. Plain sets come before negated ones,
// because a negated set usually accepts far more positions.
int compareFixedDistanceSetsByQuality(const FixedDistanceSet& a, const FixedDistanceSet& b) {
  if (a.Negated != b.Negated) return a.Negated ? 1 : -1;
  if (a.Negated) {
    if (a.Range.has_value() != b.Range.has_value()) return a.Range ? -1 : 1;
    if (a.Range) return cmp(rangeCount(a), rangeCount(b));
    return cmp(a.Distance, b.Distance);
  }
  bool ac = !a.Chars.empty(), bc = !b.Chars.empty();
  if (ac && bc) {
    // The rarer runes win: x at 0.992 comes before e at 6.903.
    int bySum = cmp(frequencySum(a.Chars), frequencySum(b.Chars));
    if (bySum != 0) return bySum;
    // Sums ignore non-ASCII runes, so on a tie the sizes decide if both sets hold such runes,
    // otherwise the smaller distance.
    if (hasRuneAbove127(a.Chars) && hasRuneAbove127(b.Chars)) return cmp(a.Chars.size(), b.Chars.size());
    return cmp(a.Distance, b.Distance);
  }
  if (ac && b.Range) {
    int c = cmp(int64_t(a.Chars.size()), rangeCount(b));
    // On equal counts the rune list beats the range; the mirrored case below returns the opposite
    // sign, so swapping the arguments flips the result.
    return c != 0 ? c : -1;
  }
  if (bc && a.Range) {
    int c = cmp(rangeCount(a), int64_t(b.Chars.size()));
    return c != 0 ? c : 1;
  }
  if (ac != bc) return ac ? -1 : 1;
  if (a.Range && b.Range) return cmp(rangeCount(a), rangeCount(b));
  if (a.Range.has_value() != b.Range.has_value()) return a.Range ? -1 : 1;
  return cmp(a.Distance, b.Distance);
}

namespace {

const RegexNode* throughAtomicAndCapture(const RegexNode* n) {
  while (n && (n->T == Atomic || n->T == Capture) && !n->Children.empty()) n = n->Children[0];
  return n;
}

}  // namespace

std::unique_ptr<LiteralAfterLoop> findLiteralFollowingLeadingLoop(const RegexNode* node) {
  if (!node || isRightToLeft(node)) return nullptr;
  node = throughAtomicAndCapture(node);
  if (!node || node->T != Concatenate || node->Children.size() < 2) return nullptr;
  const RegexNode* loop = throughAtomicAndCapture(node->Children[0]);
  if (!loop || !isSetLoop(loop->T) || loop->N != kInfinite || !loop->Set) return nullptr;
  const CharSet& loopSet = *loop->Set;

  const RegexNode* follower = node->Children[1];
  // This marker consumes no text, so the literal is looked for in the node after it.
  if (follower->T == UpdateBumpalong) {
    if (node->Children.size() < 3) return nullptr;
    follower = node->Children[2];
  }
  follower = unwrapSingle(follower);
  while (follower && follower->T == Concatenate) {
    if (follower->Children.empty()) return nullptr;
    follower = unwrapSingle(follower->Children[0]);
  }
  if (!follower) return nullptr;

  auto out = std::make_unique<LiteralAfterLoop>();
  // The node is borrowed from the tree, while the set below is a copy owned by the result.
  out->LoopNode = loop;
  out->LoopSet = std::make_shared<CharSet>(loopSet);

  std::string p = findPrefix(follower);
  if (!p.empty()) {
    int len = 0;
    int32_t first = base::DecodeRune(p, 0, &len);
    // The loop must not be able to consume the literal's first rune. In \w+= the sign is outside
    // \w, so the loop has to stop there; in [a-z]*a it could run past an a, and the search would
    // be ambiguous.
    if (loopSet.Contains(first)) return nullptr;
    // Size is in bytes, so a lone non-ASCII rune is stored as a string.
    if (p.size() == 1) {
      out->Char = first;
    } else {
      out->String = std::move(p);
    }
    return out;
  }

  std::string c = findPrefixOrdinalCaseInsensitive(follower);
  if (c.size() >= 2) {
    int32_t r = uint8_t(c[0]);
    if (participatesInCaseConversion(r)) {
      // Flipping bit 0x20 switches the case of an ASCII letter, such as a (0x61) and A (0x41); the
      // loop must exclude both.
      if (loopSet.Contains(r | 0x20) || loopSet.Contains(r & ~0x20)) return nullptr;
    } else if (loopSet.Contains(r)) {
      return nullptr;
    }
    out->String = std::move(c);
    out->StringIgnoreCase = true;
    return out;
  }

  // As a last resort a small set will do, provided it must match at least once and shares no rune
  // with the loop.
  if (follower->IsSetFamily() && follower->Set && !follower->Set->negate &&
      (follower->T == NodeType::Set || follower->M > 0)) {
    auto cs = follower->Set->GetSetChars(5);
    if (cs && !cs->empty() &&
        std::none_of(cs->begin(), cs->end(), [&](int32_t ch) { return loopSet.Contains(ch); })) {
      out->Chars = std::move(*cs);
      return out;
    }
  }
  return nullptr;
}

}  // namespace zuv::matchwork::syntax

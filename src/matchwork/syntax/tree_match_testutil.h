// A plain backtracking matcher that runs a pattern tree directly, for tests that compare
// trees: the same pattern with and without the tree rewrites must find the same first
// match with the same groups. Left-to-right patterns without lookbehind or \X only.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "matchwork/syntax/node.h"

namespace zuv::matchwork::syntax {

// Each matching method takes a continuation for the rest of the pattern and returns true only once
// that has succeeded. caps_ is shared by all of them under one rule: a call that returns false
// leaves it as it found it, and a call that returns true leaves the groups of the match in place.
class TreeMatcher {
 public:
  using Groups = std::vector<std::pair<int, int>>;  // start, end; -1 when not set

  // The first match at or after start: its groups (group 0 first), empty when none.
  static Groups Find(const RegexNode* root, std::u32string_view text, int groups, int start = 0) {
    // groups must exceed the highest group number in the tree, since the indexes are not checked.
    TreeMatcher tm{text, Groups(std::size_t(groups), {-1, -1}), start};
    // Runs up to and including the end of the text, where an empty match can still start.
    for (int s = start; s <= int(text.size()); s++) {
      std::fill(tm.caps_.begin(), tm.caps_.end(), std::make_pair(-1, -1));
      // Group 0 is filled by a Capture node numbered 0 in the tree; nothing here sets it
      // separately.
      if (tm.match(root, s, [](int) { return true; })) return tm.caps_;
    }
    return {};
  }

 private:
  using Cont = std::function<bool(int)>;

  TreeMatcher(std::u32string_view text, Groups caps, int start) : text_(text), caps_(std::move(caps)), start_(start) {}

  int n() const { return int(text_.size()); }
  bool word(int i) const { return i >= 0 && i < n() && IsWordChar(int32_t(text_[std::size_t(i)])); }
  bool ecmaWord(int i) const { return i >= 0 && i < n() && IsECMAWordChar(int32_t(text_[std::size_t(i)])); }

  // Whether the rune at pos is one the single-rune node accepts.
  bool fits(const RegexNode* node, int pos) const {
    // False at the end of the text, which is also what stops the counting in runeLoop.
    if (pos >= n()) return false;
    const int32_t c = int32_t(text_[std::size_t(pos)]);
    if (node->IsOneFamily()) return c == node->Ch;
    if (node->IsNotoneFamily()) return c != node->Ch;
    return node->Set && node->Set->Contains(c);
  }

  // Counts the longest run first, then offers ends in the order of the loop kind. For a{1,3} over
  // "aaaa" the greedy kind offers 3, 2, 1, the lazy kind 1, 2, 3 and the atomic kind only 3. The
  // order decides which match comes first, and with it the groups.
  bool runeLoop(const RegexNode* node, int pos, const Cont& k) {
    int max = 0;
    while ((node->N == kInfinite || max < node->N) && fits(node, pos + max)) max++;
    if (max < node->M) return false;
    const int min = int(node->M);
    switch (node->T) {
      case OneloopAtomic:
      case NotoneloopAtomic:
      case SetloopAtomic:
        return k(pos + max);
      case Onelazy:
      case Notonelazy:
      case Setlazy:
        for (int i = min; i <= max; i++)
          if (k(pos + i)) return true;
        return false;
      default:
        for (int i = max; i >= min; i--)
          if (k(pos + i)) return true;
        return false;
    }
  }

  bool seq(const RegexNode* node, std::size_t i, int pos, const Cont& k) {
    if (i == node->Children.size()) return k(pos);
    return match(node->Children[i], pos, [&](int p) { return seq(node, i + 1, p, k); });
  }

  // count is the number of finished passes. For an empty body under {3} the first two passes
  // recurse and the third, with count + 1 equal to 3, goes on to the rest.
  bool loop(const RegexNode* node, int64_t count, int pos, const Cont& k) {
    auto more = [&] {
      if (count >= node->N) return false;
      return match(node->Children[0], pos, [&](int p) {
        // An empty pass that completes the minimum ends the loop, as the engine's loop
        // opcodes do.
        if (p == pos && count + 1 >= node->M) return k(p);
        return loop(node, count + 1, p, k);
      });
    };
    // The two returns differ only in order: lazy tries to leave before another pass, greedy tries
    // another pass before leaving.
    if (node->T == Lazyloop) return (count >= node->M && k(pos)) || more();
    return more() || (count >= node->M && k(pos));
  }

  // Runs node once for its first success; keeps the groups it set.
  bool once(const RegexNode* node, int pos, int& end) {
    return match(node, pos, [&](int p) {
      end = p;
      return true;
    });
  }

  bool match(const RegexNode* node, int pos, const Cont& k) {
    switch (node->T) {
      case One:
      case Notone:
      case NodeType::Set:
        return fits(node, pos) && k(pos + 1);
      case Multi: {
        // The end of the text is tested for each rune, so a literal that runs past it fails
        // without reading outside.
        for (std::size_t i = 0; i < node->Str.size(); i++)
          if (pos + int(i) >= n() || int32_t(text_[std::size_t(pos) + i]) != node->Str[i]) return false;
        return k(pos + int(node->Str.size()));
      }
      case Oneloop:
      case Notoneloop:
      case Setloop:
      case Onelazy:
      case Notonelazy:
      case Setlazy:
      case OneloopAtomic:
      case NotoneloopAtomic:
      case SetloopAtomic:
        return runeLoop(node, pos, k);
      case Ref: {
        const auto [s, e] = caps_[std::size_t(node->M)];
        // A reference to a group that has not been set fails; one to a group that matched nothing
        // succeeds without moving.
        if (s < 0) return false;
        if (pos + (e - s) > n() || text_.substr(std::size_t(s), std::size_t(e - s)) != text_.substr(std::size_t(pos), std::size_t(e - s)))
          return false;
        return k(pos + (e - s));
      }
      case Bol:
        return (pos == 0 || text_[std::size_t(pos) - 1] == U'\n') && k(pos);
      case Eol:
        return (pos == n() || text_[std::size_t(pos)] == U'\n') && k(pos);
      case Boundary:
        return word(pos - 1) != word(pos) && k(pos);
      case Nonboundary:
        return word(pos - 1) == word(pos) && k(pos);
      case ECMABoundary:
        return ecmaWord(pos - 1) != ecmaWord(pos) && k(pos);
      case NonECMABoundary:
        return ecmaWord(pos - 1) == ecmaWord(pos) && k(pos);
      case Beginning:
        return pos == 0 && k(pos);
      case Start:
        // Compared with the start given to Find, not the current attempt: with start 3 it holds at
        // 3 alone while the attempts move on.
        return pos == start_ && k(pos);
      case EndZ:
        return (pos == n() || (pos == n() - 1 && text_[std::size_t(pos)] == U'\n')) && k(pos);
      case End:
        return pos == n() && k(pos);
      case Nothing:
        return false;
      case Empty:
      case UpdateBumpalong:
        return k(pos);
      case Alternate:
        for (const RegexNode* c : node->Children)
          if (match(c, pos, k)) return true;
        return false;
      case Concatenate:
        return seq(node, 0, pos, k);
      case Group:
        return match(node->Children[0], pos, k);
      case Loop:
      case Lazyloop:
        return loop(node, 0, pos, k);
      case Capture: {
        const std::size_t g = std::size_t(node->M);
        // The span is stored before the rest runs so that later references see it. If the rest
        // fails, the earlier span returns before the body tries another end; in a loop the last
        // pass therefore wins.
        return match(node->Children[0], pos, [&](int e) {
          const auto saved = caps_[g];
          caps_[g] = {pos, e};
          if (k(e)) return true;
          caps_[g] = saved;
          return false;
        });
      }
      case Atomic: {
        // The body has already returned success when k runs, so its captures can no longer undo
        // themselves. The snapshot does it if the rest fails.
        const Groups saved = caps_;
        int end = 0;
        if (once(node->Children[0], pos, end) && k(end)) return true;
        caps_ = saved;
        return false;
      }
      case PosLook: {
        const Groups saved = caps_;
        int end = 0;
        // Groups set inside the lookahead stay visible to the rest, which resumes at pos and not
        // at end.
        if (once(node->Children[0], pos, end) && k(pos)) return true;
        caps_ = saved;
        return false;
      }
      case NegLook: {
        const Groups saved = caps_;
        int end = 0;
        const bool found = once(node->Children[0], pos, end);
        // Restored before the rest runs, so groups set inside a negative lookahead never leak out.
        caps_ = saved;
        return !found && k(pos);
      }
      case BackRefCond: {
        const bool set = caps_[std::size_t(node->M)].first >= 0;
        if (set) return match(node->Children[0], pos, k);
        // With no second branch an unset group matches the empty text.
        return node->Children.size() < 2 ? k(pos) : match(node->Children[1], pos, k);
      }
      case ExprCond: {
        const Groups saved = caps_;
        int end = 0;
        const bool test = once(node->Children[0], pos, end);
        // The test only selects a branch; its groups are dropped before either one runs. Child 0
        // is the test, child 1 the yes branch and child 2 the optional no branch.
        caps_ = saved;
        if (test) return match(node->Children[1], pos, k);
        return node->Children.size() < 3 ? k(pos) : match(node->Children[2], pos, k);
      }
      default:
        return false;
    }
  }

  std::u32string_view text_;
  Groups caps_;
  // Stays fixed while Find advances its attempts.
  int start_;
};

}  // namespace zuv::matchwork::syntax

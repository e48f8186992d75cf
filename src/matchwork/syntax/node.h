// The pattern tree: nodes built by the parser, reduced as they are attached, read by the
// analyses and the program writer. Nodes live in the tree's arena and point at each other
// with plain pointers; the arena frees them all at once.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "matchwork/syntax/charset.h"
#include "matchwork/syntax/options.h"

namespace zuv::matchwork::syntax {

// Node kinds; kinds 0-22 and 41-47 share their number with the opcode of the same name.
enum NodeType : int32_t {
  Onerep = 0,
  Notonerep = 1,
  Setrep = 2,
  Oneloop = 3,
  Notoneloop = 4,
  Setloop = 5,
  Onelazy = 6,
  Notonelazy = 7,
  Setlazy = 8,
  One = 9,
  Notone = 10,
  Set = 11,
  Multi = 12,
  Ref = 13,
  Bol = 14,
  Eol = 15,
  Boundary = 16,
  Nonboundary = 17,
  Beginning = 18,
  Start = 19,
  EndZ = 20,
  End = 21,
  Nothing = 22,
  Empty = 23,
  Alternate = 24,
  Concatenate = 25,
  Loop = 26,
  Lazyloop = 27,
  Capture = 28,
  Group = 29,
  PosLook = 30,
  NegLook = 31,
  Atomic = 32,
  BackRefCond = 33,
  ExprCond = 34,
  ECMABoundary = 41,
  NonECMABoundary = 42,
  OneloopAtomic = 43,
  NotoneloopAtomic = 44,
  SetloopAtomic = 45,
  UpdateBumpalong = 46,
  Grapheme = 47,
};

// The name of a kind ("Unknown" for numbers without one).
const char* NodeTypeName(int32_t t);

// Kinds that test the position between two runes.
inline bool isAnchor(NodeType t) {
  switch (t) {
    case Bol:
    case Eol:
    case Boundary:
    case Nonboundary:
    case Beginning:
    case Start:
    case EndZ:
    case End:
    case ECMABoundary:
    case NonECMABoundary:
      return true;
    default:
      return false;
  }
}

// Loops of one rune or set that may still give back what they took.
inline bool isBacktrackingRuneLoop(NodeType t) {
  switch (t) {
    case Oneloop:
    case Notoneloop:
    case Setloop:
    case Onelazy:
    case Notonelazy:
    case Setlazy:
      return true;
    default:
      return false;
  }
}

// Nodes that consume no rune and leave the leading-text walks going.
inline bool isZeroWidthAssertion(NodeType t) {
  return isAnchor(t) || t == Empty || t == PosLook || t == NegLook || t == UpdateBumpalong;
}

inline constexpr int64_t kInfinite = 2147483647;   // an unbounded count
inline constexpr int64_t kMaxLength = 2147483646;  // where length arithmetic saturates

class NodeArena;

class RegexNode {
 public:
  NodeType T;
  std::vector<RegexNode*> Children;
  std::vector<int32_t> Str;
  std::unique_ptr<CharSet> Set;
  int32_t Ch = 0;
  int64_t M = 0;
  int64_t N = 0;
  RegexOptions Options = 0;
  RegexNode* Parent = nullptr;

  NodeArena& arena() const { return *arena_; }

  // Attaches child (reduced on the way) as the last child.
  void addChild(RegexNode* child);
  // Stores child (reduced on the way) at position i.
  void replaceChild(std::size_t i, RegexNode* child);
  void insertChild(std::size_t i, RegexNode* child);
  RegexNode* reduce();
  void finalOptimize();
  RegexNode* makeQuantifier(bool lazy, int64_t min, int64_t max);

  int64_t ComputeMinLength() const;
  int64_t computeMaxLength() const;
  struct CaseInsensitiveString {
    bool ok = false;
    int consumed = 0;
    std::u32string text;
  };
  CaseInsensitiveString TryGetOrdinalCaseInsensitiveString(int first, int bound, bool consumeZeroWidth) const;
  bool containsCapture() const;
  bool isZeroWidthWithoutCaptures() const;

  std::string Description() const;
  std::string dump() const;

  // Reduction of one node as it is attached (reduce.cpp, alternation.cpp).
  RegexNode* reduceConcatenation();
  void reduceConcatenationWithAdjacentLoops();
  void reduceConcatenationWithAdjacentStrings();
  void reduceConcatenationLookaroundOrder();
  RegexNode* reduceRep();
  RegexNode* reduceSet();
  RegexNode* reduceLookaround();
  RegexNode* reduceExpressionConditional();
  RegexNode* reduceAtomic();
  RegexNode* reduceAlternation();
  void reduceSingleLetterAndNestedAlternations();
  void groupLiteralBranchesByFirstChar();
  RegexNode* extractCommonPrefixText();
  RegexNode* extractCommonPrefixOneNotoneSet();
  RegexNode* removeRedundantEmptiesAndNothings();
  RegexNode* groupZeroWidthBranches();
  // An Alternate without branches becomes Nothing, a Concatenate without children
  // Empty; a single child takes the node's place.
  RegexNode* collapse();

  // Automatic atomicity (atomic.cpp).
  void findAndMakeLoopsAtomic();
  static void processNode(RegexNode* node, RegexNode* subsequent);
  static bool canBeMadeAtomic(const RegexNode* node, const RegexNode* subsequent, bool iterateNullableSubsequent,
                              bool allowLazy);
  static RegexNode* FindLastExpressionInLoopForAutoAtomic(RegexNode* loop);
  void makeLoopAtomic();
  void eliminateEndingBacktracking();
  bool isIntrinsicallyAtomic() const;
  // Per branch the class every match of the branch starts with; empty when an
  // alternation's branches may start with the same rune.
  std::optional<std::vector<CharSet>> disjointStartingSets() const;
  struct DispatchCandidates {
    bool ok = false;
    std::vector<CharSet> sets;               // per branch, its first rune's class
    std::vector<const RegexNode*> leaders;   // per branch, the node that reads that rune
    std::vector<bool> complete;              // the branch is nothing but its leader's rune
  };
  DispatchCandidates dispatchCandidates() const;

  bool IsOneFamily() const { return T == One || T == Oneloop || T == Onelazy || T == OneloopAtomic; }
  bool IsNotoneFamily() const {
    return T == Notone || T == Notoneloop || T == Notonelazy || T == NotoneloopAtomic;
  }
  bool IsSetFamily() const { return T == NodeType::Set || T == Setloop || T == Setlazy || T == SetloopAtomic; }

 private:
  friend class NodeArena;
  RegexNode(NodeArena* arena, NodeType t, RegexOptions opts) : T(t), Options(opts), arena_(arena) {}
  NodeArena* arena_;
};

// Owner of every node of one tree.
class NodeArena {
 public:
  RegexNode* New(NodeType t, RegexOptions opts);
  RegexNode* NewCh(NodeType t, RegexOptions opts, int32_t ch);
  RegexNode* NewSet(NodeType t, RegexOptions opts, CharSet set);
  RegexNode* NewStr(NodeType t, RegexOptions opts, std::vector<int32_t> str);
  RegexNode* NewM(NodeType t, RegexOptions opts, int64_t m);
  RegexNode* NewMN(NodeType t, RegexOptions opts, int64_t m, int64_t n);
  std::size_t size() const { return nodes_.size(); }

 private:
  std::deque<std::unique_ptr<RegexNode>> nodes_;
};

// Whether a saturating count sum of two loops stays representable.
bool canCombineCounts(int64_t nodeMin, int64_t nodeMax, int64_t nextMin, int64_t nextMax);

// Test-only: with tree optimisations off, nodes stay as the parser built them, the final
// optimisation does nothing and no alternation is dispatched; on by default.
void SetTreeOptimizationsForTesting(bool on);
// The test switch alone, without the optimisations-off guard.
bool TreeOptimizationsSwitchForTesting();
bool TreeOptimizationsEnabled();
// Test-only: holds the switch at the given state for its lifetime.
class ScopedTreeOptimizations {
 public:
  explicit ScopedTreeOptimizations(bool on) : saved_(TreeOptimizationsSwitchForTesting()) { SetTreeOptimizationsForTesting(on); }
  ~ScopedTreeOptimizations() { SetTreeOptimizationsForTesting(saved_); }
  ScopedTreeOptimizations(const ScopedTreeOptimizations&) = delete;
  ScopedTreeOptimizations& operator=(const ScopedTreeOptimizations&) = delete;

 private:
  bool saved_;
};

// Folds the ignore-case bit of a single-rune or set node into its character set.
RegexNode* nodeWithCaseConversion(RegexNode* node);

}  // namespace zuv::matchwork::syntax

/*
 * Creates and links the nodes of a pattern tree and answers questions about them without any text.
 * The arena allocates and owns the nodes, and the attaching methods pass each child through reduce
 * before storing it. Walks over the linked nodes then bound a match's length, look for captures
 * and zero-width parts, and gather leading text that ignores case. Description and dump print
 * nodes for reading and for tests.
 */
#include "matchwork/syntax/node.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "matchwork/syntax/escape.h"

namespace zuv::matchwork::syntax {

const char* NodeTypeName(int32_t t) {
  // Indexed by kind number. The numbers 35 to 40 belong to no kind and need filler entries, or
  // ECMABoundary would not land at 41.
  static const char* const kNames[48] = {
      "Onerep",       "Notonerep",       "Setrep",        "Oneloop",          "Notoneloop",    "Setloop",
      "Onelazy",      "Notonelazy",      "Setlazy",       "One",              "Notone",        "Set",
      "Multi",        "Ref",             "Bol",           "Eol",              "Boundary",      "Nonboundary",
      "Beginning",    "Start",           "EndZ",          "End",              "Nothing",       "Empty",
      "Alternate",    "Concatenate",     "Loop",          "Lazyloop",         "Capture",       "Group",
      "PosLook",      "NegLook",         "Atomic",        "BackRefCond",      "ExprCond",      "Unknown",
      "Unknown",      "Unknown",         "Unknown",       "Unknown",          "Unknown",       "ECMABoundary",
      "NonECMABoundary", "OneloopAtomic", "NotoneloopAtomic", "SetloopAtomic", "UpdateBumpalong", "Grapheme",
  };
  return t >= 0 && t < 48 ? kNames[t] : "Unknown";
}

// ---- arena ----

RegexNode* NodeArena::New(NodeType t, RegexOptions opts) {
  // The constructor is private, so make_unique cannot call it. Each node has its own heap block,
  // which keeps plain pointers to it valid while the deque grows.
  nodes_.push_back(std::unique_ptr<RegexNode>(new RegexNode(this, t, opts)));
  return nodes_.back().get();
}

RegexNode* NodeArena::NewCh(NodeType t, RegexOptions opts, int32_t ch) {
  RegexNode* n = New(t, opts);
  n->Ch = ch;
  return n;
}

RegexNode* NodeArena::NewSet(NodeType t, RegexOptions opts, CharSet set) {
  RegexNode* n = New(t, opts);
  n->Set = std::make_unique<CharSet>(std::move(set));
  return n;
}

RegexNode* NodeArena::NewStr(NodeType t, RegexOptions opts, std::vector<int32_t> str) {
  RegexNode* n = New(t, opts);
  n->Str = std::move(str);
  return n;
}

RegexNode* NodeArena::NewM(NodeType t, RegexOptions opts, int64_t m) {
  RegexNode* n = New(t, opts);
  n->M = m;
  return n;
}

RegexNode* NodeArena::NewMN(NodeType t, RegexOptions opts, int64_t m, int64_t n) {
  RegexNode* node = NewM(t, opts, m);
  node->N = n;
  return node;
}

// ---- building ----

void RegexNode::addChild(RegexNode* child) {
  // reduce may return a different node, so Parent is set again on the result, and callers must not
  // assume that child itself ends up in Children. The first assignment makes the parent known
  // during reduce.
  child->Parent = this;
  RegexNode* reduced = child->reduce();
  reduced->Parent = this;
  Children.push_back(reduced);
}

void RegexNode::replaceChild(std::size_t i, RegexNode* child) {
  child->Parent = this;
  RegexNode* reduced = child->reduce();
  reduced->Parent = this;
  Children[i] = reduced;
}

void RegexNode::insertChild(std::size_t i, RegexNode* child) {
  child->Parent = this;
  RegexNode* reduced = child->reduce();
  reduced->Parent = this;
  Children.insert(Children.begin() + std::ptrdiff_t(i), reduced);
}

// Callers must go on with the returned node: it may be a new one, or this one changed in place
// into another kind.
RegexNode* RegexNode::makeQuantifier(bool lazy, int64_t min, int64_t max) {
  if (min == 0 && max == 0) return arena().New(Empty, Options);
  if (min == 1 && max == 1) return this;
  // A short fixed repeat becomes literal text: a{3} turns into the Multi "aaa", while a{65} passes
  // the cap and stays a Oneloop with Min and Max 65. Laziness makes no difference to a fixed
  // count.
  if (min == max && max <= 64 && T == One) {
    T = Multi;
    Str.assign(std::size_t(max), Ch);
    Ch = 0;
    return this;
  }
  if (T == One || T == Notone || T == NodeType::Set) {
    if (T == One) {
      T = lazy ? Onelazy : Oneloop;
    } else if (T == Notone) {
      T = lazy ? Notonelazy : Notoneloop;
    } else {
      T = lazy ? Setlazy : Setloop;
    }
    M = min;
    N = max;
    return this;
  }
  RegexNode* loop = arena().NewMN(lazy ? Lazyloop : Loop, Options, min, max);
  loop->addChild(this);
  return loop;
}

// A rune that has case yields a new node without a Parent, while a set node is changed in place,
// so callers must use the returned pointer.
RegexNode* nodeWithCaseConversion(RegexNode* node) {
  if (!(node->Options & IgnoreCase)) return node;
  if (node->Ch > 0) {
    // A rune without case, such as '1', keeps its IgnoreCase bit, so the bit alone does not show
    // that a conversion is still due.
    if (!IsUpperOrLower(node->Ch)) return node;
    CharSet set;
    set.addChar(node->Ch);
    set.addCaseEquivalences();
    NodeType t = NodeType::Set;
    if (node->T == Oneloop || node->T == Notoneloop) {
      t = Setloop;
    } else if (node->T == Onelazy || node->T == Notonelazy) {
      t = Setlazy;
    }
    set.negate = node->IsNotoneFamily();
    return node->arena().NewSet(t, node->Options & ~IgnoreCase, std::move(set));
  }
  if (node->Set) {
    auto copy = std::make_unique<CharSet>(*node->Set);
    copy->addCaseEquivalences();
    node->Set = std::move(copy);
    node->Options &= ~IgnoreCase;
  }
  return node;
}

// ---- lengths ----

namespace {

bool IsSingleRuneLoop(NodeType t) {
  return isBacktrackingRuneLoop(t) || t == OneloopAtomic || t == NotoneloopAtomic || t == SetloopAtomic;
}

}  // namespace

int64_t RegexNode::ComputeMinLength() const {
  switch (T) {
    case One:
    case Notone:
    case NodeType::Set:
    case Grapheme:
      return 1;
    case Multi:
      return int64_t(Str.size());
    case Alternate: {
      if (Children.empty()) return 0;
      int64_t min = Children[0]->ComputeMinLength();
      for (std::size_t i = 1; i < Children.size() && min > 0; i++)
        min = std::min(min, Children[i]->ComputeMinLength());
      return min;
    }
    case Concatenate: {
      int64_t sum = 0;
      for (const RegexNode* c : Children) {
        int64_t m = c->ComputeMinLength();
        // Capping keeps the result a true lower bound. Three children of 1000000000 give
        // 2000000000 after two, and the third would pass 2147483646, so the sum saturates.
        if (sum >= kMaxLength || m >= kMaxLength || sum + m > kMaxLength) return kMaxLength;
        sum += m;
      }
      return sum;
    }
    case Loop:
    case Lazyloop: {
      int64_t child = Children.empty() ? 0 : Children[0]->ComputeMinLength();
      if (child == 0 || M == 0) return 0;
      // Dividing first avoids computing a product that is too large. For a child of 100000
      // repeated 100000 times, 2147483646 / 100000 is 21474, less than M, so the result saturates.
      // The check above rules out a zero divisor.
      if (child >= kMaxLength || M >= kMaxLength || kMaxLength / child < M) return kMaxLength;
      return child * M;
    }
    case Capture:
    case Group:
    case Atomic:
      return Children.empty() ? 0 : Children[0]->ComputeMinLength();
    // A conditional without a "no" branch matches the empty text when its test fails.
    case BackRefCond:
      if (Children.size() < 2) return 0;
      return std::min(Children[0]->ComputeMinLength(), Children[1]->ComputeMinLength());
    // Child 0 is the test here and is not counted, so the branches are children 1 and 2, not 0 and
    // 1.
    case ExprCond:
      if (Children.size() < 3) return 0;
      return std::min(Children[1]->ComputeMinLength(), Children[2]->ComputeMinLength());
    default:
      if (IsSingleRuneLoop(T)) return M;
      return 0;
  }
}

// Returns -1 when no bound is known. A sum or product past the limit also gives -1, because a
// capped maximum would be smaller than the real one. Callers must check for -1 before calculating
// with the result.
int64_t RegexNode::computeMaxLength() const {
  // Tested first so that the contents of a lookaround add nothing. LookBackReach therefore asks a
  // look-behind's child for its length, not the look-behind itself.
  if (isZeroWidthAssertion(T) || T == Nothing) return 0;
  switch (T) {
    case One:
    case Notone:
    case NodeType::Set:
      return 1;
    case Multi:
      return int64_t(Str.size());
    case Ref:
    case Grapheme:
      return -1;
    case Alternate: {
      int64_t max = 0;
      for (const RegexNode* c : Children) {
        int64_t m = c->computeMaxLength();
        if (m == -1) return -1;
        max = std::max(max, m);
      }
      return max;
    }
    case Concatenate: {
      int64_t sum = 0;
      for (const RegexNode* c : Children) {
        int64_t m = c->computeMaxLength();
        if (m == -1 || m >= kInfinite || sum >= kInfinite || sum + m > kMaxLength) return -1;
        sum += m;
      }
      return sum;
    }
    case Loop:
    case Lazyloop: {
      if (N == kInfinite || N < 0 || Children.empty()) return -1;
      int64_t child = Children[0]->computeMaxLength();
      if (child == -1) return -1;
      // Has to come before the division below, which would otherwise divide by a child length of
      // 0.
      if (N == 0 || child == 0) return 0;
      if (N >= kInfinite || child >= kInfinite || kMaxLength / child < N) return -1;
      return child * N;
    }
    case Capture:
    case Atomic:
      return Children.empty() ? 0 : Children[0]->computeMaxLength();
    case BackRefCond:
    case ExprCond: {
      // A missing no-branch matches the empty text.
      std::size_t first = T == BackRefCond ? 0 : 1;
      int64_t max = 0;
      for (std::size_t i = first; i < first + 2 && i < Children.size(); i++) {
        int64_t m = Children[i]->computeMaxLength();
        if (m == -1) return -1;
        max = std::max(max, m);
      }
      return max;
    }
    default:
      if (IsSingleRuneLoop(T)) return N == kInfinite ? -1 : N;
      return -1;
  }
}

// Joins ASCII text from the children until one does not fit; what was gathered before it still
// counts. A literal letter ends the walk because it matches one case, whereas a set holding both
// cases can supply its letter.
RegexNode::CaseInsensitiveString RegexNode::TryGetOrdinalCaseInsensitiveString(int first, int bound,
                                                                                bool consumeZeroWidth) const {
  // Longer literals are never useful to the prefix search; stop before building them.
  constexpr int64_t kMaxText = 1 << 16;
  CaseInsensitiveString r;
  std::u32string text;
  int i = first;
  int end = std::min(bound, int(Children.size()));
  for (; i < end; i++) {
    const RegexNode* c = Children[i];
    if (c->T == One) {
      if (c->Ch >= 127 || participatesInCaseConversion(c->Ch)) break;
      text += char32_t(c->Ch);
    } else if (c->T == Multi) {
      bool fits = std::all_of(c->Str.begin(), c->Str.end(),
                              [](int32_t ch) { return ch <= 127 && !participatesInCaseConversion(ch); });
      if (!fits) break;
      for (int32_t ch : c->Str) text += char32_t(ch);
    } else if (c->T == NodeType::Set || ((c->T == Setloop || c->T == Setlazy || c->T == SetloopAtomic) && c->M == c->N)) {
      int32_t a = 0;
      if (!c->Set || !c->Set->containsAsciiIgnoreCaseCharacter(&a)) break;
      // A loop gets here with equal bounds, so its repeat count is fixed and [Aa]{3} adds "aaa".
      // The bit 0x20 below turns 'A' (0x41) into 'a' (0x61).
      int64_t count = c->T == NodeType::Set ? 1 : c->M;
      if (count > kMaxText - int64_t(text.size())) break;
      text.append(std::size_t(count), char32_t(a | 0x20));
    } else if (c->T == Empty) {
      continue;
    } else if (consumeZeroWidth && (c->T == Beginning || c->T == Bol || c->T == Start || c->T == Boundary ||
                                    c->T == ECMABoundary || c->T == Nonboundary || c->T == NonECMABoundary ||
                                    c->T == PosLook || c->T == NegLook || c->T == UpdateBumpalong)) {
      continue;
    } else {
      break;
    }
  }
  if (text.size() >= 2) {
    r.ok = true;
    // Counts children, not runes: [Aa]{3} is one child giving three runes. Skipped zero-width
    // children are included, though the text does not show that they were there.
    r.consumed = i - first;
    r.text = std::move(text);
  }
  return r;
}

bool RegexNode::containsCapture() const {
  std::vector<const RegexNode*> stack = {this};
  while (!stack.empty()) {
    const RegexNode* n = stack.back();
    stack.pop_back();
    if (n->T == Capture) return true;
    stack.insert(stack.end(), n->Children.begin(), n->Children.end());
  }
  return false;
}

bool RegexNode::isZeroWidthWithoutCaptures() const {
  if (isAnchor(T) || T == Empty) return true;
  switch (T) {
    case Alternate:
    case Concatenate:
    case Group:
    case Atomic:
      return !Children.empty() &&
             std::all_of(Children.begin(), Children.end(), [](auto* c) { return c->isZeroWidthWithoutCaptures(); });
    case PosLook:
    case NegLook:
      // A lookaround may read runes, but the match position does not move, so captures decide:
      // (?=a) passes and (?=(a)) does not.
      return !containsCapture();
    default:
      return false;
  }
}

// ---- descriptions ----

std::string RegexNode::Description() const {
  // The tests compare this text exactly, so the order of name, option flags and details must stay
  // fixed.
  std::string out = NodeTypeName(T);
  const std::pair<RegexOptions, const char*> flags[] = {
      {ExplicitCapture, "-C"}, {IgnoreCase, "-I"},   {RightToLeft, "-L"}, {Multiline, "-M"},
      {Singleline, "-S"},      {IgnorePatternWhitespace, "-X"}, {ECMAScript, "-E"},
  };
  for (auto [bit, text] : flags)
    if (Options & bit) out += text;
  auto count = [](int64_t v) { return v == kInfinite ? std::string("inf") : std::to_string(v); };
  switch (T) {
    case Multi: {
      std::string s;
      for (int32_t r : Str) base::AppendRune(s, r);
      out += "(String = " + base::Quote(s) + ")";
      break;
    }
    case Capture:
      out += fmt::format("(index = {}, unindex = {})", M, N);
      break;
    case Ref:
    case BackRefCond:
      out += fmt::format("(index = {})", M);
      break;
    default:
      break;
  }
  if (IsOneFamily() || IsNotoneFamily()) out += "(Ch = " + CharDescription(Ch) + ")";
  if (IsSetFamily()) out += "(Set = " + (Set ? Set->String() : std::string("[]")) + ")";
  if (IsSingleRuneLoop(T) || T == Loop || T == Lazyloop) out += "(Min = " + count(M) + ", Max = " + count(N) + ")";
  return out;
}

std::string RegexNode::dump() const {
  std::string out;
  std::vector<std::pair<const RegexNode*, int>> stack = {{this, 0}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    // The cap keeps the output for a very deep tree from growing with the square of its depth;
    // past 32 levels the indent no longer shows the depth.
    out.append(std::size_t(std::min(depth, 32)), ' ');
    out += n->Description();
    out += '\n';
    // Pushed in reverse so that the first child is popped first and lines come out in pattern
    // order.
    for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it) stack.push_back({*it, depth + 1});
  }
  return out;
}

}  // namespace zuv::matchwork::syntax

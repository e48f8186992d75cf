/*
 * Turns a parsed regex tree into a flat array of integer instructions, plus the tables and search
 * aids that go with it. Write runs one Writer for the full program and, if some capture slot is
 * not in use, a second one for a shorter quick program that shares the first one's strings and
 * sets. A Writer walks the tree twice, first to count and then to emit, and both passes must
 * produce the same lengths so that jump targets agree. During a walk, emitFragment is called
 * before and after a child, and a stack of positions carries unfinished jumps between those calls.
 */
#include "matchwork/syntax/writer.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "matchwork/syntax/leading_filter.h"
#include "matchwork/syntax/memo_eligibility.h"
#include "matchwork/syntax/optimizations.h"
#include "matchwork/syntax/prefix.h"
#include "matchwork/syntax/required.h"
#include "matchwork/syntax/run_skip.h"

namespace zuv::matchwork::syntax {
namespace {

// The first ID is 1, so 0 is not handed out at the start. Relaxed order is enough, since callers
// need distinct numbers and no ordering of other memory.
uint64_t NextRequirementsID() {
  static std::atomic<uint64_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The program-level start-position aids, and the tree's start-position analysis, which
// moves into the program.
void addStartPositionAids(RegexTree& tree, Code& code) {
  code.Anchors = getAnchors(tree.Root);
  code.FcPrefix = getFirstCharsPrefix(tree.Root);
  if (auto p = getPrefix(tree.Root); p && !p->PrefixStr.empty())
    code.BmPrefix = newBmPrefix(std::move(p->PrefixStr), p->CaseInsensitive, code.RightToLeft);
  // Has to follow the reading of FindMode in codeFromTree, because the tree gives up its analysis
  // here.
  code.FindOptimizations = std::move(tree.FindOptimizations);
}

// Flags added to a node kind when the walk announces a child (separate from the opcode
// modifier bits).
constexpr int kBeforeChild = 64;
// Both flags are ORed into the node kind to form the case labels of emitFragment, so a node kind
// must not use bit 64 or 128 itself.
constexpr int kAfterChild = 128;

// The repeats left after m mandatory ones: {2,5} gives 3, while an infinite upper bound stays
// infinite.
int Count(int64_t n, int64_t m) {
  return n == kInfinite ? static_cast<int>(kInfinite) : static_cast<int>(n - m);
}

// Meant for a single tree: the string, set and dispatch caches are not reset between calls of
// codeFromTree.
class Writer {
 public:
  // Without a slot vector the full program is written. With one, captures whose slots are marked
  // unused are dropped, and the tables and analyses of the full program are skipped.
  explicit Writer(const std::vector<bool>* quickSlotsInUse = nullptr) : quickSlots_(quickSlotsInUse) {}

  base::Result<Code> codeFromTree(RegexTree& tree) {
    int capsize;
    // When Captop equals the number of listed captures, numbers serve directly as slots. Otherwise
    // the list position becomes the slot: with captures 0, 1, 5 and a Captop of 6, capture 5 gets
    // slot 2. This also fills tree.Caps.
    if (!tree.Capnumlist || tree.Captop == static_cast<int>(tree.Capnumlist->size())) {
      capsize = tree.Captop;
      caps_.clear();
    } else {
      capsize = static_cast<int>(tree.Capnumlist->size());
      for (int i = 0; i < capsize; ++i) tree.Caps[(*tree.Capnumlist)[i]] = i;
      caps_ = tree.Caps;
    }

    // Loops may remember failures only in the full program of a pattern whose loops
    // depend on nothing but the position.
    memo_ = !quickSlots_ && !OptimizationsOff() && treeAllowsBranchmarkMemo(&tree);
    if (!quickSlots_) runSkip_ = AnalyzeRunSkip(&tree);
    // The counting pass sizes emitted_ for the second pass. Per-pass state is cleared at the top,
    // or trackcount_ would double and leaders would carry over. For capture 0 around the single
    // rune a, the result is Lazybranch 8, Setmark, One a, Capturemark 0 -1, Stop: 9 integers, with
    // Stop at position 8.
    for (counting_ = true;; counting_ = false) {
      if (!counting_) emitted_.assign(count_, 0);
      memoPositions_.clear();
      leaders_.clear();
      dispatches_.clear();
      curpos_ = 0;
      count_ = counting_ ? 0 : count_;
      trackcount_ = 0;
      jumps_.clear();
      Emit(inst::Lazybranch, 0);
      if (auto err = walk(tree.Root)) return err;
      PatchJump(0, curpos_);
      Emit(inst::Stop);
      if (!counting_) break;
    }

    Code code;
    code.Codes = std::move(emitted_);
    code.TrackCount = trackcount_;
    code.Dispatches = std::move(dispatches_);
    // The quick program drops its own strings and sets. Its operands still fit the full program's
    // tables, because leaving out captures does not change the order in which strings and sets are
    // first met.
    if (quickSlots_) return code;
    code.Strings = std::move(strings_);
    code.Sets = std::move(sets_);
    code.Caps = caps_;
    code.Capsize = capsize;
    code.CaptureSlotInUse = CaptureSlotsInUse(code.Codes, capsize);
    code.RightToLeft = (tree.Options & RightToLeft) != 0;
    code.LeftContextRunes = AnalyzeLeftContext(tree.Root);
    // Look is filled in when the second pass reaches LookNode. The node pointer is cleared before
    // the result moves into the program, so the program keeps no pointer into the tree.
    if (runSkip_ && runSkip_->Look >= 0) {
      runSkip_->LookNode = nullptr;
      runSkip_->Engage.prepareASCIIBitmap();
      runSkip_->Run.prepareASCIIBitmap();
      code.RunSkip = std::move(runSkip_);
    }
    if (!memoPositions_.empty()) {
      // One entry per code position, with -1 where there is no memo slot. Loops at positions 7 and
      // 12 would get slots 0 and 1, and a count of 2.
      code.BranchmarkMemoSlots.assign(code.Codes.size(), -1);
      for (size_t k = 0; k < memoPositions_.size(); ++k) {
        code.BranchmarkMemoSlots[memoPositions_[k]] = static_cast<int32_t>(k);
      }
      code.BranchmarkMemoCount = static_cast<int>(memoPositions_.size());
    }
    if (!OptimizationsOff()) {
      code.RequiredRunes = AnalyzeRequiredRunes(&tree);
      code.RequiredBranches = AnalyzeRequiredBranches(&tree);
      // The ID is drawn after both analyses and left unset when neither found a requirement.
      if (code.RequiredRunes || code.RequiredBranches) code.RequirementsID = NextRequirementsID();
      std::shared_ptr<const LeadingFilter> filter = AnalyzeLeadingFilter(&tree);
      // A find mode beats a filter of runes, but not one of anchors: "(^|\G) *#" would
      // otherwise run the matcher at every space of a line.
      const auto mode = tree.FindOptimizations ? static_cast<int>(tree.FindOptimizations->FindMode) : 0;
      // A leading-anchor mode already tries one place, and checks a literal prefix there.
      const bool anchorMode = mode >= 1 && mode <= 8;
      if (mode == 0 || (filter && filter->anchorsOnly && !anchorMode)) code.LeadingFilter = filter;
      code.TryFilter = std::move(filter);
    }
    if (!OptimizationsOff()) addStartPositionAids(tree, code);
    return code;
  }

 private:
  // Depth-first over the tree with explicit stacks: no recursion on pattern input.
  base::Error walk(RegexNode* root) {
    // A null root has no node kind to report, so the message carries -1.
    if (!root) return base::Errorf("unexpected opcode in regular expression generation: {}", -1);
    std::vector<RegexNode*> path;
    std::vector<size_t> childIndex;
    RegexNode* cur = root;
    size_t child = 0;
    // Here child is the index of the next child of cur to visit. Going down saves the node and
    // index on the two stacks; coming back restores them, writes the after-child fragment and
    // moves on by one. A node whose children are all done falls through to the pop, and an empty
    // path then means the root is finished.
    for (;;) {
      if (cur->Children.empty()) {
        if (auto err = emitLeaf(cur)) return err;
      } else if (child < cur->Children.size()) {
        if (auto err = emitFragment(cur->T | kBeforeChild, cur, static_cast<int>(child))) return err;
        path.push_back(cur);
        childIndex.push_back(child);
        cur = cur->Children[child];
        child = 0;
        continue;
      }
      if (path.empty()) return {};
      child = childIndex.back();
      childIndex.pop_back();
      cur = path.back();
      path.pop_back();
      if (auto err = emitFragment(cur->T | kAfterChild, cur, static_cast<int>(child))) return err;
      ++child;
    }
  }

  // A node without children. Interior kinds arrive childless only from an unreduced
  // tree (an empty concatenation, say): they are written as around an empty body, and an
  // alternation of no branches never matches.
  base::Error emitLeaf(const RegexNode* node) {
    // An ExprCond is not among the childless kinds handled here, so it goes on to emitFragment
    // with its bare kind and ends in the error there.
    switch (node->T) {
      case Alternate:
        Emit(inst::Nothing);
        return {};
      case Concatenate:
      case Group:
      case Capture:
      case PosLook:
      case NegLook:
      case Atomic:
      case Loop:
      case Lazyloop:
      case BackRefCond:
        if (auto err = emitFragment(node->T | kBeforeChild, node, 0)) return err;
        return emitFragment(node->T | kAfterChild, node, 0);
      default:
        return emitFragment(node->T, node, 0);
    }
  }

  // An instruction takes one integer for the opcode and one per operand, so Capturemark takes 3.
  // The counting pass moves curpos_ just as the emitting pass does, which lets the jump
  // bookkeeping run unchanged in both.
  void Emit(int op, std::initializer_list<int> operands = {}) {
    if (counting_) {
      count_ += 1 + static_cast<int>(operands.size());
      curpos_ = count_;
      if (IsBacktrackingOp(op)) ++trackcount_;
      return;
    }
    if (IsBacktrackingOp(op)) ++trackcount_;
    emitted_[curpos_++] = op;
    for (int o : operands) emitted_[curpos_++] = o;
  }
  void Emit(int op, int a) { Emit(op, {a}); }
  void Emit(int op, int a, int b) { Emit(op, {a, b}); }

  // The target is the first operand, one past the opcode. Nothing is stored while counting, since
  // emitted_ has no room yet.
  void PatchJump(int at, int dest) {
    if (!counting_) emitted_[at + 1] = dest;
  }
  // Open jumps close in reverse order because tree nodes nest. Each fragment that pushes must be
  // matched by one that pops, in both passes.
  void PushJump(int pos) { jumps_.push_back(pos); }
  int PopJump() {
    const int p = jumps_.back();
    jumps_.pop_back();
    return p;
  }

  // A capnum of -1 stands for no capture and passes through unmapped. A number absent from the map
  // is returned as it is.
  int MapCapnum(int64_t capnum) const {
    if (capnum == -1) return -1;
    if (caps_.empty()) return static_cast<int>(capnum);
    auto it = caps_.find(static_cast<int>(capnum));
    return it == caps_.end() ? static_cast<int>(capnum) : it->second;
  }

  // Equal strings share one index. While counting, 0 will do, as an operand's value does not
  // affect the program's length; the table is therefore filled in the emitting pass alone.
  int StringCode(const std::vector<int32_t>& s) {
    if (counting_) return 0;
    auto [it, added] = stringTable_.emplace(s, static_cast<int>(strings_.size()));
    if (added) strings_.push_back(s);
    return it->second;
  }

  int SetCode(const CharSet& set) {
    if (counting_) return 0;
    std::string key;
    set.mapHashFill(key);
    auto [it, added] = setTable_.emplace(std::move(key), static_cast<int>(sets_.size()));
    if (added) sets_.push_back(std::make_shared<CharSet>(set));
    return it->second;
  }

  struct DispatchState {
    RegexNode::DispatchCandidates cands;
    int table = 0;
    std::vector<int> pending;  // Gotos to the alternation's end
  };

  // The alternation's dispatch state when it is written as a Dispatch, else null. The
  // analysis is made once and kept across both passes. The Dispatch compares runes as
  // they are, so a leader that folds case keeps the branch chain.
  DispatchState* dispatchFor(const RegexNode* node) {
    if (OptimizationsOff()) return nullptr;
    auto it = dispatch_.find(node);
    if (it == dispatch_.end()) {
      DispatchState d;
      d.cands = node->dispatchCandidates();
      for (const RegexNode* l : d.cands.leaders)
        if (l->Options & IgnoreCase) d.cands.ok = false;
      it = dispatch_.emplace(node, std::move(d)).first;
    }
    return it->second.cands.ok ? &it->second : nullptr;
  }

  // The ASCII members of a set; a set of plain ranges (a keyword's first letter) is
  // read by its ranges, not asked 128 times: long keyword lists have hundreds.
  template <class F>
  static void ForEachASCII(const CharSet& set, F fn) {
    // Ranges are clipped to 0..127, so a range from 0x60 to 0x100 yields 0x60 to 0x7F.
    if (set.categories.empty() && !set.negate && !set.sub) {
      for (const SingleRange& r : set.ranges)
        for (int32_t c = std::max(r.First, 0); c <= r.Last && c < 128; ++c) fn(c);
      return;
    }
    for (int32_t c = 0; c < 128; ++c)
      if (set.Contains(c)) fn(c);
  }

  int DispatchCode(const std::vector<CharSet>& sets) {
    if (counting_) return 0;
    const size_t n = sets.size();
    DispatchTable t;
    t.Sets.resize(n);
    t.Branches.assign(n, 0);
    // From four branches on, a 128-entry table gives the branch number plus one, with 0 for no
    // branch. Below that, each branch has two 64-bit masks: for branch 1 the rune a (97) sets bit
    // 33 of word 3. A table entry holds a single branch, so a rune shared by two sets would go to
    // the later one.
    if (n >= 4)
      t.ASCII = std::make_shared<std::array<uint16_t, 128>>();
    else
      t.ASCIIMasks.assign(2 * n, 0);
    for (size_t i = 0; i < n; ++i) {
      t.Sets[i] = SetCode(sets[i]);
      ForEachASCII(sets[i], [&](int32_t c) {
        if (t.ASCII)
          (*t.ASCII)[c] = static_cast<uint16_t>(i + 1);
        else
          t.ASCIIMasks[2 * i + c / 64] |= uint64_t{1} << (c % 64);
      });
    }
    dispatches_.push_back(std::move(t));
    return static_cast<int>(dispatches_.size()) - 1;
  }

  // In the quick program, captures nothing inside the program reads are left out.
  bool SkipCapture(const RegexNode* node) const {
    if (!quickSlots_) return false;
    if (MapCapnum(node->N) != -1) return false;
    const int slot = MapCapnum(node->M);
    if (slot < 0) return true;
    return slot < static_cast<int>(quickSlots_->size()) && !(*quickSlots_)[slot];
  }

  base::Error emitFragment(int nodeType, const RegexNode* node, int curIndex) {
    int bits = 0;
    if (node->Options & RightToLeft) bits |= inst::Rtl;
    if (node->Options & IgnoreCase) bits |= inst::Ci;
    const int last = static_cast<int>(node->Children.size()) - 1;

    switch (nodeType) {
      case Concatenate | kBeforeChild:
      case Concatenate | kAfterChild:
      case Group | kBeforeChild:
      case Group | kAfterChild:
      case Empty:
        return {};

      case Alternate | kBeforeChild:
        // The Dispatch is written once, before the first branch. A leader must be registered
        // before the walk reaches it, or its rune would be matched a second time. The branch
        // address is stored in the emitting pass alone, since dispatches_ is empty while counting.
        if (DispatchState* d = dispatchFor(node)) {
          if (curIndex == 0) {
            d->pending.clear();
            d->table = DispatchCode(d->cands.sets);
            Emit(inst::Dispatch | bits, d->table);
          }
          leaders_.insert(d->cands.leaders[curIndex]);
          if (!counting_) dispatches_[d->table].Branches[curIndex] = curpos_;
          return {};
        }
        if (curIndex < last) {
          PushJump(curpos_);
          Emit(inst::Lazybranch, 0);
        }
        return {};
      case Alternate | kAfterChild:
        // A complete branch gets no Goto, so its entry is redirected to the alternation's end once
        // that is known; otherwise it would run into the next branch. The last branch simply falls
        // through to the end.
        if (DispatchState* d = dispatchFor(node)) {
          if (curIndex < last) {
            if (!d->cands.complete[curIndex]) {
              d->pending.push_back(curpos_);
              Emit(inst::Goto, 0);
            }
            return {};
          }
          for (int p : d->pending) PatchJump(p, curpos_);
          if (!counting_) {
            for (size_t i = 0; i < d->cands.complete.size(); ++i)
              if (d->cands.complete[i]) dispatches_[d->table].Branches[i] = curpos_;
          }
          return {};
        }
        // In a chain, a Lazybranch leads to the next branch and a Goto leaves for the end. For
        // three One nodes starting at position 0, the Lazybranches at 0 and 6 lead to 6 and 12,
        // and the Gotos at 4 and 10 lead to 14. After the last branch exactly curIndex Gotos are
        // still open.
        if (curIndex < last) {
          const int lb = PopJump();
          PushJump(curpos_);
          Emit(inst::Goto, 0);
          PatchJump(lb, curpos_);
        } else {
          for (int i = 0; i < curIndex; ++i) PatchJump(PopJump(), curpos_);
        }
        return {};

      case BackRefCond | kBeforeChild:
        // Setjump is paired with one Forejump on either path: one after Testref for the yes
        // branch, another at the Lazybranch target for the no branch.
        if (curIndex == 0) {
          Emit(inst::Setjump);
          PushJump(curpos_);
          Emit(inst::Lazybranch, 0);
          Emit(inst::Testref, MapCapnum(node->M));
          Emit(inst::Forejump);
        }
        return {};
      case BackRefCond | kAfterChild:
        if (curIndex == 0) {
          const int branch = PopJump();
          PushJump(curpos_);
          Emit(inst::Goto, 0);
          PatchJump(branch, curpos_);
          Emit(inst::Forejump);
          // Without a no branch, the yes branch's Goto is closed here, as no later call would pop
          // it.
          if (node->Children.size() <= 1) PatchJump(PopJump(), curpos_);
        } else if (curIndex == 1) {
          PatchJump(PopJump(), curpos_);
        }
        return {};

      case ExprCond | kBeforeChild:
        // Child 0 is the condition, child 1 the yes branch and child 2 the optional no branch.
        // Both ways out of the condition pass one Getmark and one Forejump, matching the Setmark
        // and Setjump written here.
        if (curIndex == 0) {
          Emit(inst::Setjump);
          Emit(inst::Setmark);
          PushJump(curpos_);
          Emit(inst::Lazybranch, 0);
        }
        return {};
      case ExprCond | kAfterChild:
        if (curIndex == 0) {
          Emit(inst::Getmark);
          Emit(inst::Forejump);
        } else if (curIndex == 1) {
          const int branch = PopJump();
          PushJump(curpos_);
          Emit(inst::Goto, 0);
          PatchJump(branch, curpos_);
          Emit(inst::Getmark);
          Emit(inst::Forejump);
          if (node->Children.size() <= 2) PatchJump(PopJump(), curpos_);
        } else if (curIndex == 2) {
          PatchJump(PopJump(), curpos_);
        }
        return {};

      case Loop | kBeforeChild:
      case Lazyloop | kBeforeChild: {
        // A counter is needed for a finite maximum or a minimum above one; plain *, + and their
        // lazy forms get by with a mark.
        const bool counted = node->N < kInfinite || node->M > 1;
        // With a minimum of 0, a Goto skips the body and lands on the loop's closing instruction.
        // Otherwise the body runs first, and the counter starts at 1 - M: {3,5} starts at -2 and
        // gets a limit of 2.
        if (node->M == 0) {
          if (counted)
            Emit(inst::Nullcount, 0);
          else
            Emit(inst::Nullmark);
          PushJump(curpos_);
          Emit(inst::Goto, 0);
        } else if (counted) {
          Emit(inst::Setcount, static_cast<int>(1 - node->M));
        } else {
          Emit(inst::Setmark);
        }
        PushJump(curpos_);
        return {};
      }
      case Loop | kAfterChild:
      case Lazyloop | kAfterChild: {
        // Taken before the closing branch is written, because the opening Goto must land on that
        // instruction and not behind it. The memo position is recorded before the Emit for the
        // same reason.
        const int loopEnd = curpos_;
        const bool lazy = node->T == Lazyloop;
        const bool counted = node->N < kInfinite || node->M > 1;
        // The body's start was pushed last, so it is popped first; the Goto's position, if there
        // is one, lies beneath it.
        const int body = PopJump();
        if (counted)
          Emit(lazy ? inst::Lazybranchcount : inst::Branchcount, body, Count(node->N, node->M));
        else {
          if (!lazy && memo_ && !counting_ && loopAllowsBranchmarkMemo(node))
            memoPositions_.push_back(curpos_);
          Emit(lazy ? inst::Lazybranchmark : inst::Branchmark, body);
        }
        if (node->M == 0) PatchJump(PopJump(), loopEnd);
        return {};
      }

      case Capture | kBeforeChild:
        // Depends on the same test as the after-child case, so Setmark and Capturemark are written
        // or left out together.
        if (!SkipCapture(node)) Emit(inst::Setmark);
        return {};
      case Capture | kAfterChild:
        if (!SkipCapture(node)) Emit(inst::Capturemark, MapCapnum(node->M), MapCapnum(node->N));
        return {};

      case PosLook | kBeforeChild:
        // Records the address of the look-around's Setjump, and waits for the emitting pass to do
        // so.
        if (runSkip_ && node == runSkip_->LookNode && !counting_) runSkip_->Look = curpos_;
        Emit(inst::Setjump);
        Emit(inst::Setmark);
        return {};
      case PosLook | kAfterChild:
        Emit(inst::Getmark);
        Emit(inst::Forejump);
        return {};
      case NegLook | kBeforeChild:
        Emit(inst::Setjump);
        PushJump(curpos_);
        // If the body fails, control resumes at the Forejump behind it. If the body matches, it
        // runs into the Backjump, which makes the whole look-around fail.
        Emit(inst::Lazybranch, 0);
        return {};
      case NegLook | kAfterChild:
        Emit(inst::Backjump);
        PatchJump(PopJump(), curpos_);
        Emit(inst::Forejump);
        return {};
      case Atomic | kBeforeChild:
        Emit(inst::Setjump);
        return {};
      case Atomic | kAfterChild:
        Emit(inst::Forejump);
        return {};

      case One:
      case Notone:
        if (leaders_.count(node)) return {};  // the Dispatch read it
        // The node kind doubles as the opcode, here and in the cases below, so the two sets of
        // numbers must stay in step.
        Emit(node->T | bits, node->Ch);
        return {};
      case Notoneloop:
      case Notonelazy:
      case NotoneloopAtomic:
      case Oneloop:
      case Onelazy:
      case OneloopAtomic:
        // The mandatory part becomes a fixed repeat and the rest a loop: a{2,5} gives Onerep 2 and
        // Oneloop 3, a{3} just the repeat, a* just the loop.
        if (node->M > 0) {
          const int rep = node->IsOneFamily() ? inst::Onerep : inst::Notonerep;
          Emit(rep | bits, node->Ch, static_cast<int>(node->M));
        }
        if (node->N > node->M) Emit(node->T | bits, node->Ch, Count(node->N, node->M));
        return {};
      case Setloop:
      case Setlazy:
      case SetloopAtomic:
        if (!node->Set) break;
        if (node->M > 0) Emit(inst::Setrep | bits, SetCode(*node->Set), static_cast<int>(node->M));
        if (node->N > node->M) Emit(node->T | bits, SetCode(*node->Set), Count(node->N, node->M));
        return {};
      case Multi:
        if (leaders_.count(node)) {
          // The Dispatch read the first rune in the match's direction.
          if (node->Str.size() <= 1) return {};
          const bool rtl = (node->Options & RightToLeft) != 0;
          // Drops the rune already read: "abc" leaves "bc", or "ab" when matching right to left.
          std::vector<int32_t> rest(node->Str.begin() + (rtl ? 0 : 1), node->Str.end() - (rtl ? 1 : 0));
          Emit(node->T | bits, StringCode(rest));
          return {};
        }
        Emit(node->T | bits, StringCode(node->Str));
        return {};
      case NodeType::Set:
        if (!node->Set) break;
        if (leaders_.count(node)) return {};
        Emit(node->T | bits, SetCode(*node->Set));
        return {};
      case Ref:
        Emit(node->T | bits, MapCapnum(node->M));
        return {};
      case Nothing:
      case Bol:
      case Eol:
      case Boundary:
      case Nonboundary:
      case ECMABoundary:
      case NonECMABoundary:
      case Beginning:
      case Start:
      case EndZ:
      case End:
      case UpdateBumpalong:
        // Written without direction or case bits, unlike the kinds that consume text.
        Emit(node->T);
        return {};
      case Grapheme:
        Emit(node->T | bits);
        return {};
      default:
        break;
    }
    return base::Errorf("unexpected opcode in regular expression generation: {}", nodeType);
  }

  // Borrowed from the caller, so the vector must outlive the Writer.
  const std::vector<bool>* quickSlots_;
  bool counting_ = true;
  bool memo_ = false;
  std::unique_ptr<RunSkip> runSkip_;
  std::vector<int> memoPositions_;  // Branchmark positions that get memo slots, in order
  int curpos_ = 0;
  int count_ = 0;
  int trackcount_ = 0;
  std::vector<int> emitted_;
  std::vector<int> jumps_;
  std::map<std::vector<int32_t>, int> stringTable_;
  std::vector<std::vector<int32_t>> strings_;
  std::map<std::string, int> setTable_;
  std::vector<std::shared_ptr<CharSet>> sets_;
  std::map<int, int> caps_;
  std::map<const RegexNode*, DispatchState> dispatch_;
  std::set<const RegexNode*> leaders_;  // nodes whose first rune a Dispatch reads
  std::vector<DispatchTable> dispatches_;
};

}  // namespace

// The order matters: the quick run needs the slot usage found by the full run. That run has
// already taken FindOptimizations from the tree, but the quick one returns before it would need
// them. If all slots are in use, QuickCodes stays empty.
base::Result<Code> Write(RegexTree& tree) {
  auto full = Writer().codeFromTree(tree);
  if (!full.ok()) return full.error();
  Code code = std::move(full.value());
  bool allUsed = true;
  for (bool used : code.CaptureSlotInUse) allUsed = allUsed && used;
  if (allUsed) return code;

  auto quick = Writer(&code.CaptureSlotInUse).codeFromTree(tree);
  if (!quick.ok()) return quick.error();
  if (quick->Dispatches.size() != code.Dispatches.size())
    return base::Error::New("full and quick dispatch tables differ");
  for (size_t i = 0; i < code.Dispatches.size(); ++i) {
    if (!(quick->Dispatches[i] == code.Dispatches[i]))
      return base::Error::New("full and quick dispatch tables differ");
    // The lookup data is taken from the full program, while Branches stays the quick program's
    // own, since omitted captures shift its positions.
    quick->Dispatches[i].Sets = code.Dispatches[i].Sets;
    quick->Dispatches[i].ASCII = code.Dispatches[i].ASCII;
    quick->Dispatches[i].ASCIIMasks = code.Dispatches[i].ASCIIMasks;
  }
  code.QuickCodes = std::move(quick->Codes);
  code.QuickDispatches = std::move(quick->Dispatches);
  return code;
}

// Returns how many runes before a position can affect a match there, or -1 if that has no usable
// bound. A look-behind for "ab" followed by a word boundary gives 2 + 1 = 3.
int AnalyzeLeftContext(const RegexNode* node) {
  if (!node) return 0;
  // Look-behinds read back at most their longest match from wherever they stand, and
  // one may stand inside another: their lengths added up bound them all together.
  constexpr int64_t kMaxBehind = 1 << 16;
  int64_t behind = 0;
  int edge = 0;
  std::vector<std::pair<const RegexNode*, bool>> stack = {{node, false}};  // with: inside a look-behind
  while (!stack.empty()) {
    auto [n, inside] = stack.back();
    stack.pop_back();
    const bool lookbehind = (n->T == PosLook || n->T == NegLook) && (n->Options & RightToLeft);
    // Right to left outside a look-behind reads back without bound.
    if ((n->Options & RightToLeft) && !inside && !lookbehind) return -1;
    switch (n->T) {
      case Start:
        return -1;
      case PosLook:
      case NegLook:
        if (lookbehind) {
          // A look-behind without exactly one child, or with no finite longest match, counts as
          // unbounded.
          const int64_t m = n->Children.size() == 1 ? n->Children[0]->computeMaxLength() : -1;
          if (m < 0 || m >= kInfinite) return -1;
          behind += m;
          if (behind > kMaxBehind) return -1;
        }
        break;
      case Bol:
      case Boundary:
      case Nonboundary:
      case Beginning:
      case ECMABoundary:
      case NonECMABoundary:
        // Set rather than added up, because such tests read the same single rune however many
        // there are.
        edge = 1;  // the rune before the position
        break;
      default:
        break;
    }
    for (const RegexNode* c : n->Children)
      if (c) stack.emplace_back(c, inside || lookbehind);
  }
  // The cap on behind keeps the sum at 65537 or less, so the narrowing to int loses nothing.
  return int(behind) + edge;
}

}  // namespace zuv::matchwork::syntax

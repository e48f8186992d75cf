// The backtracking interpreter: the driving loop and every opcode, forward and on
// re-entry through a backtracking frame (Back) or a negative frame (Back2).
#include <fmt/format.h>

#include <algorithm>

#include "matchwork/memo.h"
#include "matchwork/regexp.h"
#include "matchwork/runner.h"
#include "matchwork/syntax/fault.h"
#include "matchwork/syntax/unicode.h"

namespace zuv::matchwork {
namespace {

namespace op = syntax::inst;

}  // namespace

namespace {

// The capture stack and record: not on every step, so kept in the runner, and reached
// through it rather than through the interpreter (whose address must not escape the loop).
void crawl(Runner& r, int slot) {
  // The stack fills from its high end down, so position 0 means full. Growth doubles the vector
  // and copies the old entries to its high end: 4 entries become a vector of 8 with the old ones
  // at 4 to 7 and the position at 4.
  if (r.runcrawlpos == 0) {
    const int n = static_cast<int>(r.runcrawl.size());
    std::vector<int> grown(2 * static_cast<size_t>(std::max(n, 1)));
    std::copy(r.runcrawl.begin(), r.runcrawl.end(), grown.begin() + (grown.size() - n));
    r.runcrawlpos += static_cast<int>(grown.size()) - n;
    r.runcrawl.swap(grown);
  }
  r.runcrawl[--r.runcrawlpos] = slot;
}

// Counted from the high end, so a depth saved by Setjump still names the same entry after crawl()
// has grown the vector.
int crawlDepth(const Runner& r) { return static_cast<int>(r.runcrawl.size()) - r.runcrawlpos; }

// False on a malformed frame (nothing to take back).
bool uncaptureOne(Runner& r) {
  if (r.runcrawlpos >= static_cast<int>(r.runcrawl.size())) [[unlikely]]
    return false;
  r.runmatch->removeMatch(r.runcrawl[r.runcrawlpos++]);
  return true;
}

// Takes captures back newest first until the saved depth is reached. If the stack is already that
// shallow, nothing is removed and the call still succeeds.
bool uncaptureDownTo(Runner& r, int depth) {
  if (depth < 0) [[unlikely]]
    return false;
  while (crawlDepth(r) > depth)
    if (!uncaptureOne(r)) return false;
  return true;
}

// A right-to-left body leaves its mark at the right end, so the bounds are swapped to keep the
// length from going negative. One crawl entry goes with one addMatch, which lets uncaptureOne()
// undo exactly that capture.
void capture(Runner& r, int slot, int start, int end) {
  if (end < start) std::swap(start, end);
  crawl(r, slot);
  r.runmatch->addMatch(slot, start, end - start);
}

void transferCapture(Runner& r, int slot, int bal, int start, int end) {
  if (end < start) std::swap(start, end);
  // The span of bal has to be read here, before balanceMatch() below cancels it.
  const int s2 = r.runmatch->matchIndex(bal);
  const int e2 = s2 + r.runmatch->matchLength(bal);
  int ns, ne;
  // When the new group starts at or after bal's end, slot gets the gap between them: bal at [0, 1)
  // and a group at [1, 2) give [1, 1), an empty capture at 1.
  if (start >= e2) {
    ns = e2, ne = start;
  } else if (end <= s2) {
    ns = s2, ne = end;
  } else {
    // The spans overlap here and slot gets their common part: [2, 6) and [4, 9) give [4, 6).
    ns = std::max(start, s2), ne = std::min(end, e2);
  }
  // Two entries are written when slot is used and one when it is -1. The re-entry of Capturemark
  // has to take back the same number.
  crawl(r, bal);
  r.runmatch->balanceMatch(bal);
  if (slot != -1) {
    crawl(r, slot);
    r.runmatch->addMatch(slot, ns, ne - ns);
  }
}

bool setContains(const syntax::Code& code, int set, int32_t ch) { return code.Sets[set]->Contains(ch); }

// Returns the index of the first branch whose set holds the rune, or -1 when there is none, so the
// order of the sets decides between overlapping ones.
int dispatchBranch(const syntax::Code& code, const syntax::DispatchTable& t, int32_t ch) {
  const int n = static_cast<int>(t.Sets.size());
  // A negative rune must not index the tables, so it goes to the sets below together with the
  // non-ASCII runes.
  if (ch >= 0 && ch < 128) {
    // An entry holds the branch index plus one, so a zero entry comes out as -1, no branch.
    if (t.ASCII) return (*t.ASCII)[ch] - 1;
    // Each set owns two 64-bit words. For 'x' (120) and set 1 the test reads word 3, since 120 /
    // 64 is 1, and bit 56.
    for (int i = 0; i < n; ++i)
      if ((t.ASCIIMasks[2 * i + ch / 64] >> (ch % 64)) & 1) return i;
    return -1;
  }
  for (int i = 0; i < n; ++i)
    if (setContains(code, t.Sets[i], ch)) return i;
  return -1;
}

}  // namespace

// One run of the program from the runner's position. The state a step reads and writes
// (program and text positions, the stacks' tops, the opcode and its flags, the fault
// flag) is the interpreter's own, a local object of execute() whose every method is
// inlined, so it lives in registers; it goes back to the runner where a runner function
// reads it and on leaving. Kept in the runner, it was reloaded and stored again on every
// step, as any store to a stack might have changed it.
struct Interpreter {
  Runner& r;
  const syntax::Code& code;
  const int* const codes;
  const int codesLen;
  const int32_t* const text;
  const int textend;
  // Free slots that both stacks must have at a backward jump before roomCheck() asks the runner
  // for more.
  const int storageLimit;
  const bool checkTime;
  const bool ecma;
  int textpos;
  int codepos;
  // Both stacks grow down from the end of their arrays, so a position is also the count of free
  // slots, and a position equal to the length means empty. The pointers go stale when the runner's
  // vectors grow; roomCheck() reloads them.
  int* track;
  int trackLen;
  int trackpos;
  int* stack;
  int stackLen;
  int stackpos;
  int word = 0;  // the opcode with its Back/Back2 bits, without Rtl/Ci
  // Direction and case folding of the current opcode, set together with word by setOperator().
  bool rtl = false, ci = false;
  // A frame or value that no program of the writer can produce: the run stops with an
  // engine fault instead of reading or writing outside the stacks or the text.
  bool fault = false;

  explicit Interpreter(Runner& run)
      : r(run),
        code(*run.code),
        codes(run.codes),
        codesLen(run.codesLen),
        text(run.Runtext.data()),
        textend(run.Runtextend),
        storageLimit(run.storageLimit),
        checkTime(!run.ignoreTimeout),
        ecma((run.re->options & ECMAScript) != 0),
        textpos(run.Runtextpos),
        codepos(run.codepos),
        track(run.runtrack.data()),
        trackLen(static_cast<int>(run.runtrack.size())),
        trackpos(run.Runtrackpos),
        stack(run.runstack.data()),
        stackLen(static_cast<int>(run.runstack.size())),
        stackpos(run.Runstackpos) {}

  [[gnu::always_inline]] void save() {
    r.Runtextpos = textpos;
    r.codepos = codepos;
    r.Runtrackpos = trackpos;
    r.Runstackpos = stackpos;
    r.fault_ = fault;
  }
  [[gnu::always_inline]] base::Error leave(base::Error err) {
    save();
    return err;
  }

  // --- stacks; every access is bounds-checked so a malformed frame faults instead of
  // touching memory outside the stacks.
  [[gnu::always_inline]] void tpush(int v) {
    if (trackpos <= 0) [[unlikely]] {
      fault = true;
      return;
    }
    track[--trackpos] = v;
  }
  [[gnu::always_inline]] int tpop() {
    // The 0 returned on underflow is a placeholder. The step still runs to its end, so popped
    // values go through checked helpers such as textto() before they index anything.
    if (trackpos >= trackLen) [[unlikely]] {
      fault = true;
      return 0;
    }
    return track[trackpos++];
  }
  [[gnu::always_inline]] void trackPush() { tpush(codepos); }
  // The code position is pushed last so that backtrack() finds it first. The other values come off
  // in reverse order, and the re-entry case must pop as many as were pushed here.
  [[gnu::always_inline]] void trackPush1(int a) { tpush(a), tpush(codepos); }
  [[gnu::always_inline]] void trackPush2(int a, int b) { tpush(a), tpush(b), tpush(codepos); }
  [[gnu::always_inline]] void trackPush3(int a, int b, int c) { tpush(a), tpush(b), tpush(c), tpush(codepos); }
  // The negated code position marks a frame for Back2. Position 0 has no negative form, so an
  // opcode there can be re-entered through Back alone.
  [[gnu::always_inline]] void trackPushNeg1(int a) { tpush(a), tpush(-codepos); }
  [[gnu::always_inline]] void trackPushNeg2(int a, int b) { tpush(a), tpush(b), tpush(-codepos); }
  [[gnu::always_inline]] int trackDepth() const { return trackLen - trackpos; }
  // Drops the frames above a depth without running them. What they would have undone, such as
  // captures, is left to the caller.
  [[gnu::always_inline]] void trackCut(int depth) {
    if (depth < 0 || depth > trackLen) [[unlikely]] {
      fault = true;
      return;
    }
    trackpos = trackLen - depth;
  }

  [[gnu::always_inline]] void stackPush(int v) {
    if (stackpos <= 0) [[unlikely]] {
      fault = true;
      return;
    }
    stack[--stackpos] = v;
  }
  [[gnu::always_inline]] void stackPush2(int a, int b) { stackPush(a), stackPush(b); }
  [[gnu::always_inline]] int stackPop() {
    if (stackpos >= stackLen) [[unlikely]] {
      fault = true;
      return 0;
    }
    return stack[stackpos++];
  }
  // Reads the top without popping; an empty stack gives -1 and no fault.
  [[gnu::always_inline]] int stackPeek() const { return stackpos < stackLen ? stack[stackpos] : -1; }

  [[gnu::always_inline]] void uncapture() {
    if (!uncaptureOne(r)) fault = true;
  }
  // Nothing is taken back once the run has faulted.
  [[gnu::always_inline]] void uncaptureTo(int depth) {
    if (!fault && !uncaptureDownTo(r, depth)) fault = true;
  }

  // --- control
  [[gnu::always_inline]] void setOperator(int w) {
    ci = w & op::Ci;
    rtl = w & op::Rtl;
    word = w & ~(op::Rtl | op::Ci);
  }
  [[gnu::always_inline]] int operand(int i) const { return codes[codepos + 1 + i]; }
  // Forward moves need no room check: between two backward jumps an opcode is passed at most once,
  // and the room kept at the last check covers that.
  [[gnu::always_inline]] void advance(int n) {
    codepos += 1 + n;
    setOperator(codes[codepos]);
  }
  // The stacks keep room for a frame of every kind before each backward jump; false
  // when the backtracking stack has reached its bound.
  [[gnu::always_inline]] bool roomCheck() {
    if (stackpos >= storageLimit && trackpos >= storageLimit) return true;
    // ensureStorage() works on the runner's positions and can replace the vectors, so the local
    // state is written out before it and reread after it, also when it reports failure.
    save();
    const bool ok = r.ensureStorage();
    track = r.runtrack.data();
    trackLen = static_cast<int>(r.runtrack.size());
    trackpos = r.Runtrackpos;
    stack = r.runstack.data();
    stackLen = static_cast<int>(r.runstack.size());
    stackpos = r.Runstackpos;
    return ok;
  }
  // Both false only when the stacks cannot grow (roomCheck).
  [[gnu::always_inline]] bool goTo(int p) {
    // A jump to the current position counts as backward, so starting at position 0 checks the room
    // before the first opcode runs.
    if (p <= codepos && !roomCheck()) return false;
    setOperator(codes[p]);
    codepos = p;
    return true;
  }
  // Pops the newest frame and re-enters its opcode. False means lack of stack room; a bad frame
  // returns true with fault set, which run() tests right afterwards.
  [[gnu::always_inline]] bool backtrack() {
    int p = tpop();
    if (p >= codesLen || -p >= codesLen || fault) [[unlikely]] {
      fault = true;
      return true;
    }
    if (p >= 0) {
      setOperator(codes[p] | op::Back);
    } else {
      p = -p;
      setOperator(codes[p] | op::Back2);
    }
    if (p < codepos && !roomCheck()) return false;
    codepos = p;
    return true;
  }

  // --- text
  [[gnu::always_inline]] int avail() const { return rtl ? textpos : textend - textpos; }
  [[gnu::always_inline]] int32_t take() { return rtl ? text[--textpos] : text[textpos++]; }
  [[gnu::always_inline]] int step() const { return rtl ? -1 : 1; }
  // Moves to a position read from a stack.
  [[gnu::always_inline]] void textto(int p) {
    if (p < 0 || p > textend) [[unlikely]] {
      fault = true;
      return;
    }
    textpos = p;
  }
  // Only the text is lowered under ci, so s must already be in lower case. It is stored left to
  // right for both directions; with rtl it is laid against the runes that end at textpos. The
  // position moves on success alone.
  [[gnu::always_inline]] bool runematch(const std::vector<int32_t>& s) {
    const int c = static_cast<int>(s.size());
    if (avail() < c) return false;
    const int begin = rtl ? textpos - c : textpos;
    for (int i = c - 1; i >= 0; --i) {
      int32_t t = text[begin + i];
      if (ci) t = syntax::SimpleLower(t);
      if (t != s[i]) return false;
    }
    textpos = rtl ? begin : begin + c;
    return true;
  }
  // Compares with an earlier part of the text, so under ci both sides are lowered. A span outside
  // the text is a failed match, not a fault.
  [[gnu::always_inline]] bool refmatch(int index, int c) {
    if (c < 0 || index < 0 || index + c > textend || avail() < c) return false;
    const int begin = rtl ? textpos - c : textpos;
    for (int i = c - 1; i >= 0; --i) {
      int32_t a = text[begin + i], b = text[index + i];
      if (ci) a = syntax::SimpleLower(a), b = syntax::SimpleLower(b);
      if (a != b) return false;
    }
    textpos = rtl ? begin : begin + c;
    return true;
  }
  [[gnu::always_inline]] bool setContains(int set, int32_t ch) const {
    return ::zuv::matchwork::setContains(code, set, ch);
  }

  // A loop's class: kind 0 the rune x, 1 any other rune, 2 the set x.
  [[gnu::always_inline]] bool inClass(int kind, int x, int32_t ch) const {
    return kind == 0 ? ch == static_cast<int32_t>(x) : kind == 1 ? ch != static_cast<int32_t>(x) : setContains(x, ch);
  }

  // The result depends on the code position alone. Branchmark relies on this: its push and its
  // re-entry both ask here whether the frame carries a text position.
  [[gnu::always_inline]] int memoSlot() const {
    if (r.memoSlots.empty() || codepos >= static_cast<int>(r.memoSlots.size())) return -1;
    return static_cast<int>(r.memoSlots[codepos]);
  }

  [[gnu::always_inline]] inline base::Error run();
};

// Each step ends by advancing, jumping, setting fail or setting fault. A fail resumes at the
// newest frame; a fault ends the run with an error. Stop is the normal way out.
inline base::Error Interpreter::run() {
  if (!goTo(0)) return leave(ErrMaxBacktrackingStack());
  // The clock is read every 128 steps.
  int untilClock = 128;
  for (;;) {
    if (--untilClock == 0) [[unlikely]] {
      untilClock = 128;
      if (checkTime && reached(r.deadline))
        if (auto err = r.CheckTimeout()) return leave(std::move(err));
    }
    bool fail = false;
    switch (word) {
      case op::Onerep:
      case op::Notonerep:
      case op::Setrep: {
        const int c = operand(1);
        if (avail() < c) {
          fail = true;
          break;
        }
        const int x = operand(0);
        // A mismatch leaves textpos partway through. Nothing restores it here, because the
        // re-entry cases that resume matching set it from their frame or the stack.
        for (int i = 0; i < c; ++i) {
          const int32_t ch = take();
          const bool ok = word == op::Onerep      ? ch == static_cast<int32_t>(x)
                          : word == op::Notonerep ? ch != static_cast<int32_t>(x)
                                                  : setContains(x, ch);
          if (!ok) {
            fail = true;
            break;
          }
        }
        if (!fail) advance(2);
        break;
      }
      case op::Oneloop:
      case op::Notoneloop:
      case op::Setloop:
      case op::Oneloopatomic:
      case op::Notoneloopatomic:
      case op::Setloopatomic: {
        // Clamping to the runes left keeps take() inside the text and turns an infinite maximum
        // into a plain count.
        const int k = std::min(operand(1), avail());
        const int x = operand(0);
        const int kind = (word == op::Oneloop || word == op::Oneloopatomic)         ? 0
                         : (word == op::Notoneloop || word == op::Notoneloopatomic) ? 1
                                                                                    : 2;
        int t = 0;
        if (!rtl && k == avail()) {
          // Bounded only by the text: the loop reads the maximal run of its class, and
          // any later start inside a run read before ends where that run ended.
          Runner::loopRun& c = r.loopRunAt(codepos);
          const int from = textpos;
          // An entry from another scan epoch is ignored, as its run may belong to a different
          // text.
          const bool known = c.epoch == r.scanEpoch;
          int end = from;
          // The end of the run is included: a start there is an empty run. With a known run [2,
          // 7), a start at 4 gives end 7 and 3 runes.
          if (known && c.from <= from && from <= c.to) {
            end = c.to;
          } else {
            int over = 0;  // runes of a known run jumped over
            while (end < textend) {
              // Starting left of a known run, the scan reads up to its beginning and jumps to its
              // end. For a known run [5, 9) and a start at 3 it reads 2 runes, jumps 4 and ends at
              // 9.
              if (known && end == c.from) {
                over = c.to - end;
                end = c.to;
                break;
              }
              if (!inClass(kind, x, text[end])) break;
              ++end;
            }
            // Counts runes really read, so the part jumped over is subtracted.
            r.loopReads += static_cast<uint64_t>(end - from - over);
            c = {r.scanEpoch, from, end};
            if (end - from >= SearchMemo::kLongRun && r.longRuns.size() < SearchMemo::kKeptRuns) r.longRuns.push_back(codepos);
          }
          t = end - from;
          textpos = end;
        } else {
          while (t < k) {
            if (!inClass(kind, x, take())) {
              // The rune that ended the loop was already taken, so one step back returns it.
              textpos -= step();
              break;
            }
            ++t;
          }
        }
        // The frame holds the next shorter end and how many more runes can be given back after it.
        // Atomic loops push none; the comparison relies on their opcodes being numbered above the
        // plain loops.
        if (t >= 1 && word < op::Oneloopatomic) trackPush2(t - 1, textpos - step());
        advance(2);
        break;
      }
      case op::Onelazy:
      case op::Notonelazy:
      case op::Setlazy: {
        const int k = std::min(operand(1), avail());
        // A lazy loop takes nothing at first. The frame keeps where to try one more rune and how
        // many could follow that one.
        if (k > 0) trackPush2(k - 1, textpos);
        advance(2);
        break;
      }
      case op::One:
      case op::Notone:
      case op::Set: {
        if (avail() == 0) {
          fail = true;
          break;
        }
        const int32_t ch = take();
        const int x = operand(0);
        const bool ok = word == op::One      ? ch == static_cast<int32_t>(x)
                        : word == op::Notone ? ch != static_cast<int32_t>(x)
                                             : setContains(x, ch);
        if (!ok) {
          fail = true;
          break;
        }
        advance(1);
        break;
      }
      case op::Multi:
        if (!runematch(code.Strings[operand(0)])) {
          fail = true;
          break;
        }
        advance(1);
        break;
      case op::Ref: {
        const int slot = operand(0);
        // A group without a capture fails the reference, except under ECMAScript, where it matches
        // the empty string.
        if (r.runmatch->isMatched(slot)) {
          if (!refmatch(r.runmatch->matchIndex(slot), r.runmatch->matchLength(slot))) {
            fail = true;
            break;
          }
        } else if (!ecma) {
          fail = true;
          break;
        }
        advance(1);
        break;
      }
      case op::Bol:
        if (textpos > 0 && text[textpos - 1] != U'\n') {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::Eol:
        if (textpos < textend && text[textpos] != U'\n') {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::Boundary:
      case op::Nonboundary:
        if (r.IsBoundary(textpos) != (word == op::Boundary)) {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::ECMABoundary:
      case op::NonECMABoundary:
        if (r.IsECMABoundary(textpos) != (word == op::ECMABoundary)) {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::Beginning:
        if (textpos > 0) {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::Start:
        if (textpos != r.Runtextstart) {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::EndZ: {
        const int rest = textend - textpos;
        // A final newline may remain, but under ECMAScript or RE2 nothing may. On "abc\n" position
        // 3 passes without those options and fails with them.
        if (rest > 1 || (rest > 0 && (r.re->options & (ECMAScript | RE2))) || (rest == 1 && text[textpos] != U'\n')) {
          fail = true;
          break;
        }
        advance(0);
        break;
      }
      case op::End:
        if (textpos < textend) {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::Nothing:
        fail = true;
        break;
      case op::Lazybranch:
        // The code that follows is tried first; the operand is the alternative, entered from this
        // same text position if that fails.
        trackPush1(textpos);
        advance(1);
        break;
      case op::Branchmark: {
        const int s = memoSlot();
        // A recorded failure means that both another iteration and leaving the loop failed from
        // this position. The test comes before the pop so that older frames find the stack as they
        // left it.
        if (s >= 0 && stackPeek() != textpos && r.memo && r.memo->failed(s, textpos)) {
          fail = true;
          break;
        }
        const int mark = stackPop();
        // Equal positions mean an empty iteration. Looping again would make no progress, so the
        // loop is left.
        if (textpos != mark) {
          trackPush2(mark, textpos);
          stackPush(textpos);
          if (!goTo(operand(0))) return leave(ErrMaxBacktrackingStack());
        } else {
          // The -1 fills the place of the text position, keeping the frame size the same, and
          // tells the re-entry to record no failure.
          if (s >= 0)
            trackPushNeg2(mark, -1);
          else
            trackPushNeg1(mark);
          advance(1);
        }
        break;
      }
      case op::Lazybranchmark: {
        const int mark = stackPop();
        if (textpos != mark) {
          if (mark == -1)
            trackPush2(textpos, textpos);
          else
            trackPush2(mark, textpos);
        } else {
          // Flag 0 tells the re-entry that no new mark lies on the stack; a frame with flag 1 has
          // one to drop.
          trackPushNeg2(mark, 0);
        }
        advance(1);
        break;
      }
      case op::Nullcount:
      case op::Setcount:
        // The count starts at or below zero, and while it is negative further iterations are
        // required.
        stackPush2(word == op::Nullcount ? -1 : textpos, operand(0));
        trackPush();
        advance(1);
        break;
      case op::Branchcount: {
        const int count = stackPop();
        const int mark = stackPop();
        // For (ab){2,3} the count starts at -1 and operand 1 is 1: the visits see -1, 0 and 1, and
        // the last one leaves after three iterations. An empty iteration ends the loop once the
        // minimum is met.
        if (count >= operand(1) || (textpos == mark && count >= 0)) {
          trackPushNeg2(mark, count);
          advance(2);
        } else {
          trackPush1(mark);
          stackPush2(textpos, count + 1);
          if (!goTo(operand(0))) return leave(ErrMaxBacktrackingStack());
        }
        break;
      }
      case op::Lazybranchcount: {
        const int count = stackPop();
        const int mark = stackPop();
        // Below the minimum there is no choice to keep, so the body runs again at once and the
        // frame serves just to restore the stack.
        if (count < 0) {
          trackPushNeg1(mark);
          stackPush2(textpos, count + 1);
          if (!goTo(operand(0))) return leave(ErrMaxBacktrackingStack());
        } else {
          trackPush3(mark, count, textpos);
          advance(2);
        }
        break;
      }
      case op::Nullmark:
      case op::Setmark:
        // No text position equals -1, so after Nullmark the first loop test cannot mistake itself
        // for an empty iteration.
        stackPush(word == op::Nullmark ? -1 : textpos);
        trackPush();
        advance(0);
        break;
      case op::Capturemark: {
        const int slot = operand(0), bal = operand(1);
        // Tested before the mark is popped, so a failure leaves the stack as the older frames
        // expect it.
        if (bal != -1 && !r.runmatch->isMatched(bal)) {
          fail = true;
          break;
        }
        const int mark = stackPop();
        if (mark < 0 || mark > textend) [[unlikely]] {
          fault = true;
          break;
        }
        if (bal != -1)
          transferCapture(r, slot, bal, mark, textpos);
        else
          capture(r, slot, mark, textpos);
        trackPush1(mark);
        advance(2);
        break;
      }
      case op::Getmark: {
        const int mark = stackPop();
        // The mark is kept in the frame because backtracking has to put it back for the frames
        // below.
        trackPush1(mark);
        textto(mark);
        advance(0);
        break;
      }
      case op::Setjump:
        // The depths are taken before the frame is pushed, so a later cut to them removes this
        // frame too.
        stackPush2(trackDepth(), crawlDepth(r));
        trackPush();
        advance(0);
        break;
      case op::Backjump: {
        const int k = stackPop();
        const int d = stackPop();
        // Cutting the frames also drops their undo steps, so the captures are taken back by depth
        // before failing to whatever came before Setjump.
        trackCut(d);
        uncaptureTo(k);
        fail = true;
        break;
      }
      case op::Forejump: {
        const int k = stackPop();
        const int d = stackPop();
        trackCut(d);
        // The frames inside are gone but the captures stay. This frame keeps the capture depth so
        // that they can still be undone when backtracking passes here.
        trackPush1(k);
        advance(0);
        break;
      }
      case op::Testref:
        if (!r.runmatch->isMatched(operand(0))) {
          fail = true;
          break;
        }
        advance(1);
        break;
      case op::Goto:
        if (!goTo(operand(0))) return leave(ErrMaxBacktrackingStack());
        break;
      case op::Stop:
        return leave({});
      case op::Bumpalong: {
        if (trackLen == 0) [[unlikely]] {
          fault = true;
          break;
        }
        // The bottom slot holds the start position pushed by the Lazybranch that opens the
        // program. Raising it makes a failed attempt end further right, so the starts in between
        // are skipped.
        int& bottom = track[trackLen - 1];
        if (bottom < textpos) bottom = textpos;
        advance(0);
        break;
      }
      case op::Grapheme: {
        // TryMatchGrapheme works on the runner's position, so it is handed over and read back
        // around the call.
        r.Runtextpos = textpos;
        const bool ok = r.TryMatchGrapheme(rtl);
        textpos = r.Runtextpos;
        if (!ok) {
          fail = true;
          break;
        }
        advance(0);
        break;
      }
      case op::Dispatch: {
        if (avail() == 0) {
          fail = true;
          break;
        }
        const int32_t ch = rtl ? text[textpos - 1] : text[textpos];
        const int b = dispatchBranch(code, code.Dispatches[operand(0)], ch);
        if (b < 0) {
          fail = true;
          break;
        }
        // The branch code begins after the first rune. No frame is pushed, so a failing branch
        // does not lead to the others.
        take();
        if (!goTo(code.Dispatches[operand(0)].Branches[b])) return leave(ErrMaxBacktrackingStack());
        break;
      }

      // --- re-entry through a backtracking frame
      case op::Oneloop | op::Back:
      case op::Notoneloop | op::Back:
      case op::Setloop | op::Back: {
        const int p = tpop();
        const int i = tpop();
        textto(p);
        if (i > 0) trackPush2(i - 1, p - step());
        advance(2);
        break;
      }
      case op::Onelazy | op::Back:
      case op::Notonelazy | op::Back:
      case op::Setlazy | op::Back: {
        const int p = tpop();
        const int i = tpop();
        textto(p);
        // Popping or textto() may have faulted, so take() must not run on that state.
        if (fault || avail() == 0) {
          fail = true;
          break;
        }
        const int32_t ch = take();
        const int x = operand(0);
        const int base = word & op::Mask;
        const bool ok = base == op::Onelazy      ? ch == static_cast<int32_t>(x)
                        : base == op::Notonelazy ? ch != static_cast<int32_t>(x)
                                                 : setContains(x, ch);
        if (!ok) {
          fail = true;
          break;
        }
        if (i > 0) trackPush2(i - 1, p + step());
        advance(2);
        break;
      }
      case op::Lazybranch | op::Back:
        textto(tpop());
        if (!goTo(operand(0))) return leave(ErrMaxBacktrackingStack());
        break;
      case op::Branchmark | op::Back: {
        const int p = tpop();
        const int mark = tpop();
        stackPop();
        textto(p);
        // The loop is now left at p. Should that fail as well, the negative frame has the position
        // to record in the memo.
        if (memoSlot() >= 0)
          trackPushNeg2(mark, p);
        else
          trackPushNeg1(mark);
        advance(1);
        break;
      }
      case op::Lazybranchmark | op::Back: {
        const int p = tpop();
        const int mark = tpop();
        trackPushNeg2(mark, 1);
        stackPush(p);
        textto(p);
        if (!goTo(operand(0))) return leave(ErrMaxBacktrackingStack());
        break;
      }
      case op::Nullcount | op::Back:
      case op::Setcount | op::Back:
        stackPop(), stackPop();
        fail = true;
        break;
      case op::Branchcount | op::Back: {
        const int mark = tpop();
        const int count = stackPop();
        const int s = stackPop();
        // The popped count includes the iteration being undone. Above zero, the minimum was met
        // without it, so the loop can be left at s; otherwise the old mark and count go back and
        // the failure continues.
        if (count > 0) {
          textto(s);
          trackPushNeg2(mark, count - 1);
          advance(2);
        } else {
          stackPush2(mark, count - 1);
          fail = true;
        }
        break;
      }
      case op::Lazybranchcount | op::Back: {
        const int p = tpop();
        const int count = tpop();
        const int mark = tpop();
        // One more iteration is tried only below the maximum and if the last one consumed
        // something.
        if (count < operand(1) && p != mark) {
          textto(p);
          stackPush2(p, count + 1);
          trackPushNeg1(mark);
          if (!goTo(operand(0))) return leave(ErrMaxBacktrackingStack());
        } else {
          stackPush2(mark, count);
          fail = true;
        }
        break;
      }
      case op::Nullmark | op::Back:
      case op::Setmark | op::Back:
        stackPop();
        fail = true;
        break;
      case op::Capturemark | op::Back: {
        stackPush(tpop());
        uncapture();
        // Moving a capture from one group to another wrote two crawl entries, so two are taken
        // back.
        if (operand(0) != -1 && operand(1) != -1) uncapture();
        fail = true;
        break;
      }
      case op::Getmark | op::Back:
        stackPush(tpop());
        fail = true;
        break;
      case op::Setjump | op::Back:
        // Forejump and Backjump both cut this frame away, so reaching it means the body ran out of
        // choices without getting to either.
        if (codepos == r.runSkipLook) r.lookFailed = true;
        stackPop(), stackPop();
        fail = true;
        break;
      case op::Forejump | op::Back:
        uncaptureTo(tpop());
        fail = true;
        break;

      // --- re-entry through a negative frame
      case op::Branchmark | op::Back2: {
        int mark;
        const int s = memoSlot();
        if (s >= 0) {
          const int p = tpop();
          mark = tpop();
          // Both ways on from p have failed by now. A p of -1 came from an empty iteration and is
          // not recorded.
          if (p >= 0 && r.memo) r.memo->markFailed(s, p);
        } else {
          mark = tpop();
        }
        stackPush(mark);
        fail = true;
        break;
      }
      case op::Lazybranchmark | op::Back2: {
        const int flag = tpop();
        const int mark = tpop();
        if (flag != 0) stackPop();
        stackPush(mark);
        fail = true;
        break;
      }
      case op::Branchcount | op::Back2: {
        const int count = tpop();
        const int mark = tpop();
        stackPush2(mark, count);
        fail = true;
        break;
      }
      case op::Lazybranchcount | op::Back2: {
        const int mark = tpop();
        const int count = stackPop();
        stackPop();
        // The count on the stack was raised on entering the body, so one is taken off to restore
        // it.
        stackPush2(mark, count - 1);
        fail = true;
        break;
      }

      default:
        return leave(base::Errorf("unknown state in regex runner: {}", word));
    }
    // A faulted step must not pop another frame. backtrack() can set fault itself, so the test for
    // it comes after.
    if (fail && !fault && !backtrack()) return leave(ErrMaxBacktrackingStack());
    if (fault) [[unlikely]] {
      return leave(syntax::EngineFault(
          fmt::format("matchwork: interpreter state out of bounds at code position {}", codepos)));
    }
  }
}

// The interpreter is built from the runner's positions, and leave() writes them back on success
// and error alike.
base::Error Runner::execute() {
  fault_ = false;
  Interpreter in(*this);
  return in.run();
}

}  // namespace zuv::matchwork

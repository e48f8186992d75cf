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

struct Interpreter {
  Runner& r;
  const syntax::Code& code;
  const bool ecma;

  // --- stacks; every access is bounds-checked so a malformed frame faults instead of
  // touching memory outside the stacks.
  void tpush(int v) {
    if (r.Runtrackpos <= 0) [[unlikely]] {
      r.fault_ = true;
      return;
    }
    r.runtrack[--r.Runtrackpos] = v;
  }
  int tpop() {
    if (r.Runtrackpos >= static_cast<int>(r.runtrack.size())) [[unlikely]] {
      r.fault_ = true;
      return 0;
    }
    return r.runtrack[r.Runtrackpos++];
  }
  void trackPush() { tpush(r.codepos); }
  void trackPush1(int a) { tpush(a), tpush(r.codepos); }
  void trackPush2(int a, int b) { tpush(a), tpush(b), tpush(r.codepos); }
  void trackPush3(int a, int b, int c) { tpush(a), tpush(b), tpush(c), tpush(r.codepos); }
  void trackPushNeg1(int a) { tpush(a), tpush(-r.codepos); }
  void trackPushNeg2(int a, int b) { tpush(a), tpush(b), tpush(-r.codepos); }
  int trackDepth() const { return static_cast<int>(r.runtrack.size()) - r.Runtrackpos; }
  void trackCut(int depth) {
    if (depth < 0 || depth > static_cast<int>(r.runtrack.size())) [[unlikely]] {
      r.fault_ = true;
      return;
    }
    r.Runtrackpos = static_cast<int>(r.runtrack.size()) - depth;
  }

  void stackPush(int v) {
    if (r.Runstackpos <= 0) [[unlikely]] {
      r.fault_ = true;
      return;
    }
    r.runstack[--r.Runstackpos] = v;
  }
  void stackPush2(int a, int b) { stackPush(a), stackPush(b); }
  int stackPop() {
    if (r.Runstackpos >= static_cast<int>(r.runstack.size())) [[unlikely]] {
      r.fault_ = true;
      return 0;
    }
    return r.runstack[r.Runstackpos++];
  }
  int stackPeek() const {
    return r.Runstackpos < static_cast<int>(r.runstack.size()) ? r.runstack[r.Runstackpos] : -1;
  }

  void crawl(int slot) {
    if (r.runcrawlpos == 0) {
      const int n = static_cast<int>(r.runcrawl.size());
      std::vector<int> grown(2 * static_cast<size_t>(std::max(n, 1)));
      std::copy(r.runcrawl.begin(), r.runcrawl.end(), grown.begin() + (grown.size() - n));
      r.runcrawlpos += static_cast<int>(grown.size()) - n;
      r.runcrawl.swap(grown);
    }
    r.runcrawl[--r.runcrawlpos] = slot;
  }
  int crawlDepth() const { return static_cast<int>(r.runcrawl.size()) - r.runcrawlpos; }
  void uncapture() {
    if (r.runcrawlpos >= static_cast<int>(r.runcrawl.size())) [[unlikely]] {
      r.fault_ = true;
      return;
    }
    r.runmatch->removeMatch(r.runcrawl[r.runcrawlpos++]);
  }
  void uncaptureTo(int depth) {
    if (depth < 0) [[unlikely]] {
      r.fault_ = true;
      return;
    }
    while (crawlDepth() > depth && !r.fault_) uncapture();
  }

  // --- control
  void setOperator(int word) {
    r.caseInsensitive = word & op::Ci;
    r.rightToLeft = word & op::Rtl;
    r.operator_ = word & ~(op::Rtl | op::Ci);
  }
  int operand(int i) const { return r.codes[r.codepos + 1 + i]; }
  void advance(int n) {
    r.codepos += 1 + n;
    setOperator(r.codes[r.codepos]);
  }
  base::Error goTo(int p) {
    if (p <= r.codepos)
      if (auto err = r.roomCheck()) return err;
    setOperator(r.codes[p]);
    r.codepos = p;
    return {};
  }
  base::Error backtrack() {
    int p = tpop();
    if (p >= r.codesLen || -p >= r.codesLen || r.fault_) [[unlikely]] {
      r.fault_ = true;
      return {};
    }
    if (p >= 0) {
      setOperator(r.codes[p] | op::Back);
    } else {
      p = -p;
      setOperator(r.codes[p] | op::Back2);
    }
    if (p < r.codepos)
      if (auto err = r.roomCheck()) return err;
    r.codepos = p;
    return {};
  }

  // --- text
  int avail() const { return r.rightToLeft ? r.Runtextpos : r.Runtextend - r.Runtextpos; }
  int32_t take() { return r.rightToLeft ? r.Runtext[--r.Runtextpos] : r.Runtext[r.Runtextpos++]; }
  int step() const { return r.rightToLeft ? -1 : 1; }
  // Moves to a position read from a stack.
  void textto(int p) {
    if (p < 0 || p > r.Runtextend) [[unlikely]] {
      r.fault_ = true;
      return;
    }
    r.Runtextpos = p;
  }

  bool runematch(const std::vector<int32_t>& s) {
    const int c = static_cast<int>(s.size());
    if (avail() < c) return false;
    const int begin = r.rightToLeft ? r.Runtextpos - c : r.Runtextpos;
    for (int i = c - 1; i >= 0; --i) {
      int32_t t = r.Runtext[begin + i];
      if (r.caseInsensitive) t = syntax::SimpleLower(t);
      if (t != s[i]) return false;
    }
    r.Runtextpos = r.rightToLeft ? begin : begin + c;
    return true;
  }
  bool refmatch(int index, int c) {
    if (c < 0 || index < 0 || index + c > r.Runtextend || avail() < c) return false;
    const int begin = r.rightToLeft ? r.Runtextpos - c : r.Runtextpos;
    for (int i = c - 1; i >= 0; --i) {
      int32_t a = r.Runtext[begin + i], b = r.Runtext[index + i];
      if (r.caseInsensitive) a = syntax::SimpleLower(a), b = syntax::SimpleLower(b);
      if (a != b) return false;
    }
    r.Runtextpos = r.rightToLeft ? begin : begin + c;
    return true;
  }

  // --- captures
  void capture(int slot, int start, int end) {
    if (end < start) std::swap(start, end);
    crawl(slot);
    r.runmatch->addMatch(slot, start, end - start);
  }
  void transferCapture(int slot, int bal, int start, int end) {
    if (end < start) std::swap(start, end);
    const int s2 = r.runmatch->matchIndex(bal);
    const int e2 = s2 + r.runmatch->matchLength(bal);
    int ns, ne;
    if (start >= e2) {
      ns = e2, ne = start;
    } else if (end <= s2) {
      ns = s2, ne = end;
    } else {
      ns = std::max(start, s2), ne = std::min(end, e2);
    }
    crawl(bal);
    r.runmatch->balanceMatch(bal);
    if (slot != -1) {
      crawl(slot);
      r.runmatch->addMatch(slot, ns, ne - ns);
    }
  }

  int memoSlot() const {
    if (r.memoSlots.empty() || r.codepos >= static_cast<int>(r.memoSlots.size())) return -1;
    return r.memoSlots[r.codepos];
  }

  bool setContains(int set, int32_t ch) const { return code.Sets[set]->Contains(ch); }

  int dispatchBranch(const syntax::DispatchTable& t, int32_t ch) const {
    const int n = static_cast<int>(t.Sets.size());
    if (ch >= 0 && ch < 128) {
      if (t.ASCII) return (*t.ASCII)[ch] - 1;
      for (int i = 0; i < n; ++i)
        if ((t.ASCIIMasks[2 * i + ch / 64] >> (ch % 64)) & 1) return i;
      return -1;
    }
    for (int i = 0; i < n; ++i)
      if (setContains(t.Sets[i], ch)) return i;
    return -1;
  }

  base::Error run();
};

base::Error Interpreter::run() {
  if (auto err = goTo(0)) return err;
  uint32_t steps = 0;
  for (;;) {
    if (!r.ignoreTimeout && (++steps % 128) == 0 && reached(r.deadline)) {
      if (auto err = r.CheckTimeout()) return err;
    }
    bool fail = false;
    base::Error err;
    const int word = r.operator_;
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
        const int k = std::min(operand(1), avail());
        const int x = operand(0);
        const int kind = (word == op::Oneloop || word == op::Oneloopatomic)         ? 0
                         : (word == op::Notoneloop || word == op::Notoneloopatomic) ? 1
                                                                                    : 2;
        auto inClass = [&](int32_t ch) {
          return kind == 0   ? ch == static_cast<int32_t>(x)
                 : kind == 1 ? ch != static_cast<int32_t>(x)
                             : setContains(x, ch);
        };
        int t = 0;
        if (!r.rightToLeft && k == avail()) {
          // Bounded only by the text: the loop reads the maximal run of its class, and
          // any later start inside a run read before ends where that run ended.
          Runner::loopRun& c = r.loopRunAt(r.codepos);
          const int from = r.Runtextpos;
          const bool known = c.epoch == r.scanEpoch;
          int end = from;
          if (known && c.from <= from && from <= c.to) {
            end = c.to;
          } else {
            while (end < r.Runtextend) {
              if (known && end == c.from) {
                end = c.to;
                break;
              }
              if (!inClass(r.Runtext[end])) break;
              ++end;
            }
            c = {r.scanEpoch, from, end};
          }
          t = end - from;
          r.Runtextpos = end;
        } else {
          while (t < k) {
            if (!inClass(take())) {
              r.Runtextpos -= step();
              break;
            }
            ++t;
          }
        }
        if (t >= 1 && word < op::Oneloopatomic) trackPush2(t - 1, r.Runtextpos - step());
        advance(2);
        break;
      }
      case op::Onelazy:
      case op::Notonelazy:
      case op::Setlazy: {
        const int k = std::min(operand(1), avail());
        if (k > 0) trackPush2(k - 1, r.Runtextpos);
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
        if (r.Runtextpos > 0 && r.Runtext[r.Runtextpos - 1] != U'\n') {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::Eol:
        if (r.Runtextpos < r.Runtextend && r.Runtext[r.Runtextpos] != U'\n') {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::Boundary:
      case op::Nonboundary:
        if (r.IsBoundary(r.Runtextpos) != (word == op::Boundary)) {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::ECMABoundary:
      case op::NonECMABoundary:
        if (r.IsECMABoundary(r.Runtextpos) != (word == op::ECMABoundary)) {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::Beginning:
        if (r.Runtextpos > 0) {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::Start:
        if (r.Runtextpos != r.Runtextstart) {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::EndZ: {
        const int rest = r.Runtextend - r.Runtextpos;
        if (rest > 1 || (rest > 0 && (r.re->options & (ECMAScript | RE2))) ||
            (rest == 1 && r.Runtext[r.Runtextpos] != U'\n')) {
          fail = true;
          break;
        }
        advance(0);
        break;
      }
      case op::End:
        if (r.Runtextpos < r.Runtextend) {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::Nothing:
        fail = true;
        break;
      case op::Lazybranch:
        trackPush1(r.Runtextpos);
        advance(1);
        break;
      case op::Branchmark: {
        const int s = memoSlot();
        if (s >= 0 && stackPeek() != r.Runtextpos && r.memo && r.memo->failed(s, r.Runtextpos)) {
          fail = true;
          break;
        }
        const int mark = stackPop();
        if (r.Runtextpos != mark) {
          trackPush2(mark, r.Runtextpos);
          stackPush(r.Runtextpos);
          err = goTo(operand(0));
        } else {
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
        if (r.Runtextpos != mark) {
          if (mark == -1)
            trackPush2(r.Runtextpos, r.Runtextpos);
          else
            trackPush2(mark, r.Runtextpos);
        } else {
          trackPushNeg2(mark, 0);
        }
        advance(1);
        break;
      }
      case op::Nullcount:
      case op::Setcount:
        stackPush2(word == op::Nullcount ? -1 : r.Runtextpos, operand(0));
        trackPush();
        advance(1);
        break;
      case op::Branchcount: {
        const int count = stackPop();
        const int mark = stackPop();
        if (count >= operand(1) || (r.Runtextpos == mark && count >= 0)) {
          trackPushNeg2(mark, count);
          advance(2);
        } else {
          trackPush1(mark);
          stackPush2(r.Runtextpos, count + 1);
          err = goTo(operand(0));
        }
        break;
      }
      case op::Lazybranchcount: {
        const int count = stackPop();
        const int mark = stackPop();
        if (count < 0) {
          trackPushNeg1(mark);
          stackPush2(r.Runtextpos, count + 1);
          err = goTo(operand(0));
        } else {
          trackPush3(mark, count, r.Runtextpos);
          advance(2);
        }
        break;
      }
      case op::Nullmark:
      case op::Setmark:
        stackPush(word == op::Nullmark ? -1 : r.Runtextpos);
        trackPush();
        advance(0);
        break;
      case op::Capturemark: {
        const int slot = operand(0), bal = operand(1);
        if (bal != -1 && !r.runmatch->isMatched(bal)) {
          fail = true;
          break;
        }
        const int mark = stackPop();
        if (mark < 0 || mark > r.Runtextend) [[unlikely]] {
          r.fault_ = true;
          break;
        }
        if (bal != -1)
          transferCapture(slot, bal, mark, r.Runtextpos);
        else
          capture(slot, mark, r.Runtextpos);
        trackPush1(mark);
        advance(2);
        break;
      }
      case op::Getmark: {
        const int mark = stackPop();
        trackPush1(mark);
        textto(mark);
        advance(0);
        break;
      }
      case op::Setjump:
        stackPush2(trackDepth(), crawlDepth());
        trackPush();
        advance(0);
        break;
      case op::Backjump: {
        const int k = stackPop();
        const int d = stackPop();
        trackCut(d);
        uncaptureTo(k);
        fail = true;
        break;
      }
      case op::Forejump: {
        const int k = stackPop();
        const int d = stackPop();
        trackCut(d);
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
        err = goTo(operand(0));
        break;
      case op::Stop:
        return {};
      case op::Bumpalong: {
        if (r.runtrack.empty()) [[unlikely]] {
          r.fault_ = true;
          break;
        }
        int& bottom = r.runtrack.back();
        bottom = std::max(bottom, r.Runtextpos);
        advance(0);
        break;
      }
      case op::Grapheme:
        if (!r.TryMatchGrapheme(r.rightToLeft)) {
          fail = true;
          break;
        }
        advance(0);
        break;
      case op::Dispatch: {
        if (avail() == 0) {
          fail = true;
          break;
        }
        const int32_t ch = r.rightToLeft ? r.Runtext[r.Runtextpos - 1] : r.Runtext[r.Runtextpos];
        const int b = dispatchBranch(code.Dispatches[operand(0)], ch);
        if (b < 0) {
          fail = true;
          break;
        }
        take();
        err = goTo(code.Dispatches[operand(0)].Branches[b]);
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
        if (r.fault_ || avail() == 0) {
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
        err = goTo(operand(0));
        break;
      case op::Branchmark | op::Back: {
        const int p = tpop();
        const int mark = tpop();
        stackPop();
        textto(p);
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
        err = goTo(operand(0));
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
        if (count < operand(1) && p != mark) {
          textto(p);
          stackPush2(p, count + 1);
          trackPushNeg1(mark);
          err = goTo(operand(0));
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
        if (operand(0) != -1 && operand(1) != -1) uncapture();
        fail = true;
        break;
      }
      case op::Getmark | op::Back:
        stackPush(tpop());
        fail = true;
        break;
      case op::Setjump | op::Back:
        if (r.codepos == r.runSkipLook) r.lookFailed = true;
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
        stackPush2(mark, count - 1);
        fail = true;
        break;
      }

      default:
        return base::Errorf("unknown state in regex runner: {}", word);
    }
    if (err) return err;
    if (fail && !r.fault_) err = backtrack();
    if (err) return err;
    if (r.fault_) [[unlikely]] {
      return syntax::EngineFault(
          fmt::format("matchwork: interpreter state out of bounds at code position {}", r.codepos));
    }
  }
}

base::Error Runner::execute() {
  fault_ = false;
  Interpreter in{*this, *code, (re->options & ECMAScript) != 0};
  return in.run();
}

}  // namespace zuv::matchwork

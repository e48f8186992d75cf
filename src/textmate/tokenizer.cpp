#include "textmate/tokenizer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

#include "core/buffer/column_index.h"
#include "core/buffer/utf8.h"
#include "textmate/compiler.h"
#include "textmate/grammar.h"

namespace zuv::textmate {

TokenCategory Token::Category() const {
  if (ScopeStack) return ScopeStack->Category();
  return Scopes ? ClassifyScopes(*Scopes) : CategoryNone;
}

const char* String(StopReason r) {
  switch (r) {
    case StopNone: return "none";
    case StopTimeLimit: return "time_limit";
    case StopLineLimit: return "line_limit";
    case StopCompiling: return "compiling";
  }
  return "unknown";
}

// Buffers a grammar's line tokenizing reuses from line to line (under the grammar's
// lock): per line they were allocated afresh, and with the results of many lines alive
// each allocation took fresh pages.
struct tokenizerScratch {
  struct localScope {
    AttrScopesPtr scopes;
    int64_t endPos = 0;
  };
  // One per depth of nested capture scans: a depth's buffers are in use while the
  // scans below it run.
  struct depth {
    Captures regular, best, candidate;
    std::vector<localScope> local;
  };
  std::string line;  // the line with its newline
  // The last line's scanner text: the next line follows it (oniguruma::String::Follow).
  uint64_t lastText = 0;
  std::vector<int32_t> lastRunes;
  std::vector<Token> tokens;
  std::vector<std::unique_ptr<depth>> depths;

  // A top-level step of a line's scan, as it stood before the step's search. A later
  // version of the line whose scan reaches an equal state at the same place of their
  // shared ending takes the rest of that scan's tokens instead of searching again.
  struct step {
    int64_t pos = 0;
    // pos where the stack's positions count from: a step taken over from an earlier
    // version keeps that version's stack.
    int64_t stackPos = 0;
    StatePtr stack;
    bool anchorHere = false;  // the \G anchor stood at pos
    bool isFirstLine = false;
    int64_t endAhead = 0;  // how far past pos the tokens made so far end
    size_t tokens = 0;     // tokens made before it
    // The first rune that the searches of this step, and once the scan is done those
    // of every later step too, may read.
    int64_t firstRead = 0;
  };
  struct run {
    uint64_t text = 0;  // the scanner text's id; 0: nothing to take from
    std::vector<step> steps;
    std::vector<Token> tokens;  // as made, before the line's result cut them
    StatePtr end;
    int64_t lastEnd = 0;
  };
  run last;  // the last line's scan, when it ran to the line's end
  run next;  // the scan being made
  uint64_t stepsTaken = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_clockMu;
TokenizerClock g_clock;
// Read on every match: the lock is taken only while a test's clock is installed.
std::atomic<bool> g_clockSet{false};

Clock::time_point Now() {
  if (!g_clockSet.load(std::memory_order_acquire)) return Clock::now();
  std::lock_guard lock(g_clockMu);
  return g_clock ? g_clock() : Clock::now();
}

// A line checks its budget several times per token, and a clock read costs about what
// a short search does: the real clock is read on the first check and then on every
// kCheckEvery-th (a test's clock on each). Once over, it stays over.
struct budget {
  static constexpr uint32_t kCheckEvery = 8;
  std::optional<Clock::time_point> deadline;
  mutable uint32_t checks = 0;
  mutable bool over = false;
  bool exceeded() const {
    if (!deadline || over) return over;
    if (checks++ % kCheckEvery != 0 && !g_clockSet.load(std::memory_order_relaxed)) return false;
    over = Now() >= *deadline;
    return over;
  }
};

// Collects the tokens of one line: contiguous from 0, never empty.
struct lineTokenHandler {
  std::vector<Token>& tokens;  // the grammar's, kept across lines; empty at the start
  int64_t lastEnd = 0;
  scopeStackInterner* scopeStacks = nullptr;

  void handle(const AttrScopesPtr& scopes, int64_t end) {
    if (lastEnd >= end) return;
    ScopeStackPtr s = scopeStacks->intern(scopes);
    tokens.push_back({lastEnd, end, s->compatibilityNames, s});
    lastEnd = end;
  }

  std::vector<Token> result(const StatePtr& state, int64_t lineLength) {
    AttrScopesPtr content = state ? state->contentNameScopesList : nullptr;
    if (lastEnd < lineLength) handle(content, lineLength);
    // The tokens gather in a list kept across lines and move into one list: a list
    // grown per line cost several allocations, each of fresh memory once many lines'
    // results are alive.
    size_t kept = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
      Token& t = tokens[i];
      if (t.Start >= lineLength) break;
      t.End = std::min(t.End, lineLength);
      if (t.End <= t.Start) continue;
      if (kept != i) tokens[kept] = std::move(t);
      ++kept;
    }
    std::vector<Token> out;
    if (kept == 0) {
      ScopeStackPtr s = scopeStacks->intern(content);
      out.push_back({0, lineLength, s->compatibilityNames, s});
    } else {
      // In the sizes a list grown by doubling takes: the allocator reuses a few size
      // classes far better than a size per token count.
      out.reserve(std::bit_ceil(kept));
      std::move(tokens.begin(), tokens.begin() + std::ptrdiff_t(kept), std::back_inserter(out));
    }
    tokens.clear();
    return out;
  }
};

struct scanResult {
  StatePtr stack;
  bool stopped = false;
  int64_t pos = 0;
};

struct matchResult {
  bool found = false;
  ruleID id = 0;
  const Captures* captures = nullptr;
};

// One line's scan, with its nested capture scans.
class lineTokenizer {
 public:
  lineTokenizer(Grammar& g, const budget& b, lineTokenHandler& h, tokenizerScratch& scratch)
      : g_(g), budget_(b), h_(h), scratch_(scratch) {}

  // The earlier version of the line (by the text's Earlier) whose steps may be taken.
  void takeFrom(const tokenizerScratch::run& earlier, const oniguruma::String::Earlier& shared) {
    if (earlier.text == 0 || shared.id != earlier.text || earlier.steps.empty()) return;
    from_ = &earlier;
    shift_ = shared.shift;
    sharedFrom_ = shared.from - shared.shift;
  }

  scanResult scan(const oniguruma::String& text, bool isFirstLine, int64_t linePos, StatePtr stack,
                  bool checkWhile) {
    const int64_t length = text.Len();
    int64_t anchorPos = -1;
    if (stopNow()) return {stack, true, linePos};
    if (checkWhile) {
      auto w = checkWhileConditions(text, isFirstLine, linePos, stack);
      stack = w.stack;
      linePos = w.pos;
      isFirstLine = w.isFirstLine;
      anchorPos = w.anchorPos;
      if (w.stopped) return {stack, true, linePos};
    }
    // Each depth of nested scans has its own match buffers, kept across lines.
    const size_t depth = nested_.size();
    while (scratch_.depths.size() <= depth) scratch_.depths.push_back(std::make_unique<tokenizerScratch::depth>());
    tokenizerScratch::depth& buffers = *scratch_.depths[depth];
    Captures& regular = buffers.regular;
    Captures& best = buffers.best;
    Captures& candidate = buffers.candidate;
    while (true) {
      if (stopNow()) return {stack, true, linePos};
      if (nested_.empty()) {
        if (from_ && takeRest(linePos, stack, anchorPos, isFirstLine)) return {from_->end, false, linePos};
        recordStep(linePos, stack, anchorPos, isFirstLine);
      }
      matchResult m = matchRuleOrInjections(text, isFirstLine, linePos, stack, anchorPos, regular, best, candidate);
      if (stopNow()) return {stack, true, linePos};
      if (!m.found) {
        h_.handle(stack->contentNameScopesList, length);
        return {stack, false, linePos};
      }
      const Captures& caps = *m.captures;
      const bool advanced = caps[0].End > linePos;

      if (m.id == endRuleID) {
        auto* be = dynamic_cast<beginEndRule*>(g_.getRule(stack->ruleID));
        if (!be) {
          h_.handle(stack->contentNameScopesList, length);
          return {stack, false, linePos};
        }
        h_.handle(stack->contentNameScopesList, caps[0].Start);
        stack = stack->withContentNameScopesList(stack->nameScopesList);
        handleCaptures(text, isFirstLine, stack, nullptr, be->endCaptures, caps);
        h_.handle(stack->contentNameScopesList, caps[0].End);
        if (!advanced && stack->enterPos == linePos) {
          // Ended where it began on this line: stays open for the next line.
          h_.handle(stack->contentNameScopesList, length);
          return {stack, false, linePos};
        }
        StatePtr popped = stack;
        stack = stack->pop();
        anchorPos = popped->anchorPos;
      } else {
        rule* r = g_.getRule(m.id);
        if (!r) {
          h_.handle(stack->contentNameScopesList, length);
          return {stack, false, linePos};
        }
        h_.handle(stack->contentNameScopesList, caps[0].Start);
        AttrScopesPtr nameList = pushName(stack->contentNameScopesList, *r, false, text, caps);
        if (r->kind() == RuleKind::kMatch) {
          // A match rule's frame would be popped right away: it is made only for a
          // capture that scans its text again.
          const matchFrame frame{m.id, linePos, anchorPos, caps[0].End == length, nameList};
          handleCaptures(text, isFirstLine, stack, &frame, static_cast<matchRule*>(r)->captures, caps);
          h_.handle(nameList, caps[0].End);
          if (!advanced) {
            stack = stack->safePop();
            h_.handle(stack->contentNameScopesList, length);
            return {stack, false, linePos};
          }
          linePos = caps[0].End;
          isFirstLine = false;
          continue;
        }
        StatePtr before = stack;
        stack = stack->push(m.id, linePos, anchorPos, caps[0].End == length, std::nullopt, nameList, nameList,
                            r->kind() == RuleKind::kBeginWhile);

        if (auto* be = dynamic_cast<beginEndRule*>(r)) {
          handleCaptures(text, isFirstLine, stack, nullptr, be->beginCaptures, caps);
          h_.handle(stack->contentNameScopesList, caps[0].End);
          anchorPos = caps[0].End;
          stack = stack->withContentNameScopesList(pushName(nameList, *be, true, text, caps));
          if (be->endHasBackReferences) stack = stack->withEndRule(be->end.resolveBackReferences(text.runes, caps));
          if (!advanced && before->hasSameRuleAs(*stack)) {
            stack = stack->pop();
            h_.handle(stack->contentNameScopesList, length);
            return {stack, false, linePos};
          }
        } else if (auto* bw = dynamic_cast<beginWhileRule*>(r)) {
          handleCaptures(text, isFirstLine, stack, nullptr, bw->beginCaptures, caps);
          h_.handle(stack->contentNameScopesList, caps[0].End);
          anchorPos = caps[0].End;
          stack = stack->withContentNameScopesList(pushName(nameList, *bw, true, text, caps));
          if (bw->whileHasBackReferences)
            stack = stack->withEndRule(bw->while_.resolveBackReferences(text.runes, caps));
          if (!advanced && before->hasSameRuleAs(*stack)) {
            stack = stack->pop();
            h_.handle(stack->contentNameScopesList, length);
            return {stack, false, linePos};
          }
        } else {
          stack = stack->pop();
          h_.handle(stack->contentNameScopesList, length);
          return {stack, false, linePos};
        }
      }
      if (advanced) {
        linePos = caps[0].End;
        isFirstLine = false;
      }
    }
  }

 private:
  bool stopNow() const { return blocked_ || budget_.exceeded(); }

  struct whileResult {
    StatePtr stack;
    int64_t pos = 0;
    int64_t anchorPos = -1;
    bool isFirstLine = false;
    bool stopped = false;
  };

  whileResult checkWhileConditions(const oniguruma::String& text, bool isFirstLine, int64_t linePos, StatePtr stack) {
    whileResult w{stack, linePos, stack->beginRuleCapturedEOL ? 0 : -1, isFirstLine, false};
    std::vector<std::pair<StatePtr, beginWhileRule*>> whiles;
    for (const StateStack* n = stack->nearestWhile; n; n = n->parent ? n->parent->nearestWhile : nullptr)
      if (auto* bw = dynamic_cast<beginWhileRule*>(g_.getRule(n->ruleID)))
        whiles.emplace_back(n->shared_from_this(), bw);
    Captures caps;
    for (size_t i = whiles.size(); i-- > 0;) {
      const auto& [entry, bw] = whiles[i];
      if (budget_.exceeded()) {
        w.stopped = true;
        return w;
      }
      auto compiled = bw->compileWhileAG(g_, entry->endRule, w.isFirstLine, w.anchorPos == w.pos);
      if (!compiled) {
        blocked_ = true;
        w.stopped = true;
        return w;
      }
      auto m = compiled->findNextMatch(&text, w.pos, 0, caps);
      if (budget_.exceeded()) {
        w.stopped = true;
        return w;
      }
      if (!m.found || m.rule != whileRuleID || caps.empty()) {
        w.stack = entry->pop();
        break;
      }
      h_.handle(entry->contentNameScopesList, caps[0].Start);
      handleCaptures(text, w.isFirstLine, entry, nullptr, bw->whileCaptures, caps);
      h_.handle(entry->contentNameScopesList, caps[0].End);
      w.anchorPos = caps[0].End;
      if (caps[0].End > w.pos) {
        w.pos = caps[0].End;
        w.isFirstLine = false;
      }
    }
    return w;
  }

  matchResult matchRuleOrInjections(const oniguruma::String& text, bool isFirstLine, int64_t linePos,
                                    const StatePtr& stack, int64_t anchorPos, Captures& regular, Captures& best,
                                    Captures& candidate) {
    matchResult ruleMatch;
    if (rule* r = g_.getRule(stack->ruleID)) {
      auto compiled = r->compileAG(g_, stack->endRule, isFirstLine, linePos == anchorPos);
      if (!compiled) {
        blocked_ = true;
        return {};
      }
      noteRead(linePos, compiled->lookBack());
      auto m = compiled->findNextMatch(&text, linePos, 0, regular);
      if (m.found && !regular.empty()) ruleMatch = {true, m.rule, &regular};
    }
    const auto& injections = g_.getInjections();
    if (injections.empty() || !stack->contentNameScopesList) return ruleMatch;

    const std::vector<std::string> names = scopeNames(stack->contentNameScopesList);
    matchResult injMatch;
    bool priority = false;
    for (const auto& inj : injections) {
      if (!inj.matcher || !inj.matcher(names)) continue;
      rule* r = g_.getRule(inj.ruleId);
      if (!r) continue;
      auto compiled = r->compileAG(g_, std::nullopt, isFirstLine, linePos == anchorPos);
      if (!compiled) {
        blocked_ = true;
        return {};
      }
      noteRead(linePos, compiled->lookBack());
      auto m = compiled->findNextMatch(&text, linePos, 0, candidate);
      if (!m.found || candidate.empty()) continue;
      if (!injMatch.found || candidate[0].Start < best[0].Start) {
        std::swap(candidate, best);
        injMatch = {true, m.rule, &best};
        priority = inj.priority == -1;
        if (best[0].Start == linePos) break;
      }
    }
    if (!injMatch.found) return ruleMatch;
    if (!ruleMatch.found) return injMatch;
    const int64_t i = best[0].Start, r = regular[0].Start;
    return (i < r || (i == r && priority)) ? injMatch : ruleMatch;
  }

  // The frame a match rule would push: its scopes, and what a nested scan's state
  // needs when a capture scans its text again.
  struct matchFrame {
    ruleID rule;
    int64_t enterPos, anchorPos;
    bool capturedEOL;
    AttrScopesPtr names;
  };

  // With a frame, the captures belong to that match rule's frame over stack.
  void handleCaptures(const oniguruma::String& text, bool isFirstLine, StatePtr stack, const matchFrame* frame,
                      const CaptureList& rules, const Captures& caps) {
    if (rules.empty() || caps.empty()) return;
    // The frame's names outlive the call; without a frame, stack is never replaced.
    const AttrScopesPtr& outer = frame ? frame->names : stack->contentNameScopesList;
    const size_t n = std::min(rules.size(), caps.size());
    const int64_t maxEnd = caps[0].End;
    std::vector<tokenizerScratch::localScope>& local = scratch_.depths[nested_.size()]->local;
    local.clear();
    for (size_t i = 0; i < n; i++) {
      const auto& cr = rules[i];
      if (!cr) continue;
      const oniguruma::Capture c = caps[i];
      if (c.End - c.Start == 0) continue;
      if (c.Start > maxEnd) break;
      while (!local.empty() && local.back().endPos <= c.Start) {
        h_.handle(local.back().scopes, local.back().endPos);
        local.pop_back();
      }
      h_.handle(local.empty() ? outer : local.back().scopes, c.Start);

      if (cr->retokenizeCapturedWithRuleID != 0) {
        if (frame) {
          stack = stack->push(frame->rule, frame->enterPos, frame->anchorPos, frame->capturedEOL, std::nullopt,
                              frame->names, frame->names);
          frame = nullptr;
        }
        AttrScopesPtr nameList = pushName(stack->contentNameScopesList, *cr, false, text, caps);
        AttrScopesPtr contentList = pushName(nameList, *cr, true, text, caps);
        const int64_t end = std::min(c.End, text.Len());
        const nestedScan key{cr->retokenizeCapturedWithRuleID, c.Start, end};
        // A capture whose patterns start the same rule over the same span again would
        // never end; deep nesting is cut too. The span keeps the capture's scopes.
        if (int(nested_.size()) >= kMaxCaptureScanDepth ||
            std::find(nested_.begin(), nested_.end(), key) != nested_.end()) {
          h_.handle(contentList, end);
          continue;
        }
        StatePtr inner = stack->push(cr->retokenizeCapturedWithRuleID, c.Start, -1, false, std::nullopt, nameList,
                                     contentList);
        oniguruma::String sub(text, end);
        nested_.push_back(key);
        scan(sub, isFirstLine && c.Start == 0, c.Start, inner, false);
        nested_.pop_back();
        continue;
      }
      const AttrScopesPtr& base = local.empty() ? outer : local.back().scopes;
      if (cr->nameIsCapturing) {
        std::string name = cr->getName(text.runes, &caps);
        if (!name.empty()) local.push_back({g_.scopeLists.push(base, name), c.End});
      } else if (!cr->name.empty()) {
        local.push_back({pushName(base, *cr, false, text, caps), c.End});
      }
    }
    while (!local.empty()) {
      h_.handle(local.back().scopes, local.back().endPos);
      local.pop_back();
    }
  }

  // A rule's name or content name pushed onto list; one without capture references is
  // looked up by the rule's id instead of by its text.
  AttrScopesPtr pushName(const AttrScopesPtr& list, const rule& r, bool content, const oniguruma::String& text,
                         const Captures& caps) {
    if (content ? r.contentNameIsCapturing : r.nameIsCapturing)
      return g_.scopeLists.push(list, content ? r.getContentName(text.runes, &caps) : r.getName(text.runes, &caps));
    return g_.scopeLists.pushFixed(list, uint64_t(r.id) * 2 + (content ? 1 : 0), content ? r.contentName : r.name);
  }

  // Steps of a line kept for its next version; a longer line's are not kept.
  static constexpr size_t kMaxSteps = 8192;
  // Stack comparisons one line may try before it stops looking for a step to take.
  static constexpr int kMaxTries = 16;
  static constexpr int64_t kReadsAll = INT64_MIN / 4;

  void recordStep(int64_t pos, const StatePtr& stack, int64_t anchorPos, bool isFirstLine) {
    tokenizerScratch::run& next = scratch_.next;
    if (next.text == 0) return;
    if (next.steps.size() >= kMaxSteps) {
      next.text = 0;
      return;
    }
    next.steps.push_back({pos, pos, stack, anchorPos == pos, isFirstLine, h_.lastEnd - pos, h_.tokens.size(), pos});
  }

  // A search from start by a scanner that reads back runes before it (-1: any). A read
  // before the text's start counts: whether anything is there decides \b, ^ and \A.
  void noteRead(int64_t start, int64_t back) {
    tokenizerScratch::run& next = scratch_.next;
    if (next.text == 0 || next.steps.empty()) return;  // while checks come before the first step
    const int64_t first = back < 0 ? kReadsAll : start - back;
    next.steps.back().firstRead = std::min(next.steps.back().firstRead, first);
  }

  // Whether the earlier version's scan stood at this step in an equal state, with every
  // later search reading only the shared ending: then it went on as this one would, and
  // its tokens, steps and end state are taken, moved by the shift.
  bool takeRest(int64_t pos, const StatePtr& stack, int64_t anchorPos, bool isFirstLine) {
    const int64_t at = pos - shift_;
    if (at < sharedFrom_) return false;
    const std::vector<tokenizerScratch::step>& steps = from_->steps;
    while (cursor_ < steps.size() && steps[cursor_].pos < at) cursor_++;
    for (size_t i = cursor_; i < steps.size() && steps[i].pos == at; i++) {
      const tokenizerScratch::step& s = steps[i];
      if (s.firstRead < sharedFrom_ || s.isFirstLine != isFirstLine || s.anchorHere != (anchorPos == pos) ||
          s.endAhead != h_.lastEnd - pos)
        continue;
      if (tries_++ >= kMaxTries) {
        from_ = nullptr;
        return false;
      }
      if (!sameState(*stack, pos, *s.stack, s.stackPos)) continue;
      take(i);
      return true;
    }
    if (cursor_ >= steps.size()) from_ = nullptr;
    return false;
  }

  // Equal rules, end patterns and scopes, and positions in the same relation to the
  // step's place: every later use of a position compares it with a place at or past
  // the step. Nodes made before either scan are shared and have no positions.
  static bool sameState(const StateStack& a, int64_t aPos, const StateStack& b, int64_t bPos) {
    if (a.equalityHash != b.equalityHash || a.depth != b.depth) return false;
    const StateStack* x = &a;
    const StateStack* y = &b;
    for (; x != y; x = x->parent.get(), y = y->parent.get()) {
      if (!x || !y) return false;
      if (x->ruleID != y->ruleID || x->beginRuleCapturedEOL != y->beginRuleCapturedEOL ||
          x->beginWhile != y->beginWhile || x->nameScopesList != y->nameScopesList ||
          x->contentNameScopesList != y->contentNameScopesList || x->endRule != y->endRule ||
          (x->enterPos == aPos) != (y->enterPos == bPos) || (x->anchorPos == aPos) != (y->anchorPos == bPos))
        return false;
    }
    return true;
  }

  void take(size_t first) {
    const tokenizerScratch::run& from = *from_;
    const tokenizerScratch::step& at = from.steps[first];
    const size_t made = h_.tokens.size();
    for (size_t i = at.tokens; i < from.tokens.size(); i++) {
      const Token& t = from.tokens[i];
      h_.tokens.push_back({t.Start + shift_, t.End + shift_, t.Scopes, t.ScopeStack});
    }
    h_.lastEnd = from.lastEnd + shift_;
    scratch_.stepsTaken += from.steps.size() - first;
    tokenizerScratch::run& next = scratch_.next;
    if (next.text == 0) return;
    if (next.steps.size() + (from.steps.size() - first) > kMaxSteps) {
      next.text = 0;
      return;
    }
    for (size_t i = first; i < from.steps.size(); i++) {
      tokenizerScratch::step s = from.steps[i];
      s.pos += shift_;
      s.firstRead += shift_;
      s.tokens = s.tokens - at.tokens + made;
      next.steps.push_back(std::move(s));
    }
  }

  struct nestedScan {
    ruleID rule;
    int64_t start, end;
    friend bool operator==(const nestedScan&, const nestedScan&) = default;
  };

  Grammar& g_;
  const budget& budget_;
  lineTokenHandler& h_;
  tokenizerScratch& scratch_;
  std::vector<nestedScan> nested_;
  // Set once a scanner's patterns are not compiled yet: the line stops there.
  bool blocked_ = false;
  // The earlier version's scan, while a step of it may still be taken: runes from
  // sharedFrom_ on in its text are this text's from sharedFrom_ + shift_ on.
  const tokenizerScratch::run* from_ = nullptr;
  int64_t shift_ = 0;
  int64_t sharedFrom_ = 0;
  size_t cursor_ = 0;  // its first step not before the current one
  int tries_ = 0;
};

// The scan just made becomes the one the line's next version takes steps from, when it
// ran to the line's end (end is its state there; absent: it stopped).
void keepRun(tokenizerScratch& scratch, const StatePtr* end, const lineTokenHandler& h) {
  tokenizerScratch::run& next = scratch.next;
  if (!end || next.text == 0) {
    next.text = 0;
    scratch.last.text = 0;
    return;
  }
  next.tokens.assign(h.tokens.begin(), h.tokens.end());
  next.end = *end;
  next.lastEnd = h.lastEnd;
  for (size_t i = next.steps.size(); i-- > 1;)
    next.steps[i - 1].firstRead = std::min(next.steps[i - 1].firstRead, next.steps[i].firstRead);
  std::swap(scratch.last, next);
}

}  // namespace

uint64_t Grammar::stepsTakenForTesting() {
  std::lock_guard lock(mu);
  return scratch_ ? scratch_->stepsTaken : 0;
}

void SetTokenizerClockForTesting(TokenizerClock clock) {
  std::lock_guard lock(g_clockMu);
  g_clockSet.store(bool(clock), std::memory_order_release);
  g_clock = std::move(clock);
}

int64_t PastLineLimit(const buffer::Line& line, const TokenizeOptions& o) {
  const auto bytes = int64_t(line.size());
  if (o.MaxLineBytes > 0 && bytes > o.MaxLineBytes) return buffer::RuneCount(line);
  if (o.MaxLineRunes <= 0 || bytes <= o.MaxLineRunes) return -1;
  const int64_t runes = buffer::RuneCount(line);
  return runes > o.MaxLineRunes ? runes : -1;
}

KeptLines::KeptLines(std::vector<buffer::Line> lines, const TokenizeOptions& o)
    : lines_(std::move(lines)), byLength_(lines_.size()) {
  if (o.MaxLineRunes <= 0) return;
  for (size_t i = 0; i < lines_.size(); ++i) {
    // Shorter lines cost little to copy and are kept whole.
    if (lines_[i].size() < buffer::kIndexedLineBytes) continue;
    const int64_t runes = buffer::RuneCount(lines_[i]);
    if (runes <= o.MaxLineRunes) continue;
    char count[sizeof runes];
    std::memcpy(count, &runes, sizeof runes);
    lines_[i] = buffer::Line(std::string_view(count, sizeof count));
    byLength_[i] = true;
  }
}

const buffer::Line& KeptLines::text(size_t i) const {
  static const buffer::Line kNone;
  return byLength_[i] ? kNone : lines_[i];
}

int64_t KeptLines::runes(size_t i) const {
  if (!byLength_[i]) return -1;
  int64_t n;
  std::memcpy(&n, lines_[i].data(), sizeof n);
  return n;
}

void KeptLines::splice(size_t pos, size_t remove, KeptLines with) {
  const size_t keep = std::min(remove, with.size());
  const auto at = static_cast<std::ptrdiff_t>(pos), kept = static_cast<std::ptrdiff_t>(keep);
  std::move(with.lines_.begin(), with.lines_.begin() + kept, lines_.begin() + at);
  std::copy(with.byLength_.begin(), with.byLength_.begin() + kept, byLength_.begin() + at);
  if (remove > keep) {
    const auto end = static_cast<std::ptrdiff_t>(pos + remove);
    lines_.erase(lines_.begin() + at + kept, lines_.begin() + end);
    byLength_.erase(byLength_.begin() + at + kept, byLength_.begin() + end);
  } else if (with.size() > keep) {
    lines_.insert(lines_.begin() + at + kept, std::make_move_iterator(with.lines_.begin() + kept),
                  std::make_move_iterator(with.lines_.end()));
    byLength_.insert(byLength_.begin() + at + kept, with.byLength_.begin() + kept, with.byLength_.end());
  }
}

bool PastLineLimit(std::string_view line, const TokenizeOptions& o) {
  const auto bytes = int64_t(line.size());
  if (o.MaxLineBytes > 0 && bytes > o.MaxLineBytes) return true;
  if (o.MaxLineRunes <= 0 || bytes <= o.MaxLineRunes) return false;
  // A code point is at most four bytes: only lines in between are counted.
  return bytes > 4 * o.MaxLineRunes || buffer::RuneCount(line) > o.MaxLineRunes;
}

LineResult Grammar::TokenizeLineWithOptions(std::string_view line, const StatePtr& prev,
                                            const TokenizeOptions& options) {
  std::optional<Clock::time_point> deadline;
  if (options.TimeLimit.count() > 0) deadline = Now() + options.TimeLimit;
  // Patterns are never compiled under the lock: a line that reaches some not compiled
  // yet stops, they are compiled (or asked for) and the line starts again.
  for (int round = 0;; round++) {
    LineResult r;
    std::vector<std::string> missing;
    std::chrono::nanoseconds timeout;
    {
      std::lock_guard lock(mu);
      gate_ = options.Compiler || round < kMaxCompileRounds;
      r = tokenizeLocked(line, prev, options, deadline);
      gate_ = false;
      missing.swap(missing_);
      timeout = matchTimeout_;
    }
    if (missing.empty()) return r;
    r.Stopped = true;
    r.StoppedReason = StopCompiling;
    if (options.Compiler) {
      options.Compiler->Request(patterns_, missing, timeout);
      return r;
    }
    for (const auto& text : missing) (void)patterns_->get(text, timeout);
  }
}

LineResult Grammar::tokenizeLocked(std::string_view line, const StatePtr& prev, const TokenizeOptions& options,
                                   std::optional<std::chrono::steady_clock::time_point> deadline) {
  budget b{deadline};
  ensureRootCompiled();
  if (rootID_ == 0) return {};

  bool isFirstLine = !prev || prev->ruleID == 0;
  StatePtr start;
  if (isFirstLine) {
    if (!rootScopes_) {
      rule* root = getRule(rootID_);
      std::string scope = root ? root->getName({}, nullptr) : std::string();
      if (scope.empty()) scope = "unknown";
      rootScopes_ = newAttributedScopeRoot(scope);
    }
    start = newStateStack(nullptr, rootID_, -1, -1, false, std::nullopt, rootScopes_, rootScopes_);
  } else {
    start = prev->reset();
  }

  // The line's runes are counted here only when the rune limit needs them (a line has
  // at most as many as bytes) or the line stops before it is decoded.
  int64_t runes = -1;
  auto limited = [&](StopReason why) {
    LineResult r;
    ScopeStackPtr s = scopeStacks.intern(start->contentNameScopesList);
    r.Tokens.push_back({0, runes >= 0 ? runes : buffer::RuneCount(line), s->compatibilityNames, s});
    r.RuleStack = stateStacks.intern(start);
    r.Stopped = true;
    r.StoppedReason = why;
    return r;
  };
  if (options.LineRunes >= 0)
    runes = options.LineRunes;
  else if (options.MaxLineRunes > 0 && int64_t(line.size()) > options.MaxLineRunes)
    runes = buffer::RuneCount(line);
  if ((options.MaxLineBytes > 0 && int64_t(line.size()) > options.MaxLineBytes) ||
      (options.MaxLineRunes > 0 && runes > options.MaxLineRunes))
    return limited(StopLineLimit);
  if (b.exceeded()) return limited(StopTimeLimit);

  if (!scratch_) scratch_ = std::make_shared<tokenizerScratch>();
  std::string& withNewline = scratch_->line;
  withNewline.assign(line);
  withNewline += '\n';
  oniguruma::String text(withNewline);
  runes = text.Len() - 1;  // the newline cannot complete a rune the line ends in
  text.Follow(scratch_->lastText, scratch_->lastRunes);
  scratch_->lastText = text.id;
  scratch_->lastRunes.assign(text.runes.begin(), text.runes.end());
  scratch_->tokens.clear();
  lineTokenHandler h{scratch_->tokens};
  h.scopeStacks = &scopeStacks;
  tokenizerScratch::run& next = scratch_->next;
  next.text = text.id;
  next.steps.clear();
  lineTokenizer t(*this, b, h, *scratch_);
  t.takeFrom(scratch_->last, text.earlier);
  scanResult s = t.scan(text, isFirstLine, 0, start, true);
  keepRun(*scratch_, s.stopped ? nullptr : &s.stack, h);

  LineResult r;
  r.Tokens = h.result(s.stack, runes);
  r.RuleStack = stateStacks.intern(s.stack);
  if (s.stopped) {
    r.Stopped = true;
    r.StoppedReason = StopTimeLimit;
    r.StoppedAt = std::min(s.pos, runes);
  }
  return r;
}

}  // namespace zuv::textmate

/*
 * Drives one search from setup to result. A scan stores the text and limits in the runner, has the
 * capture record and stacks made ready, then loops: a filter or start-position aid moves
 * Runtextpos to a candidate, execute tries it, and a failure moves the position on. All these
 * steps share Runtextpos, so a step that changes it decides where the next one works. The stacks
 * keep their size between searches, and release must drop the text before the runner is reused.
 */
#include "matchwork/runner.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "matchwork/memo.h"
#include "matchwork/regexp.h"
#include "matchwork/startsearch_default.h"
#include "matchwork/syntax/charset.h"
#include "matchwork/syntax/grapheme.h"

namespace zuv::matchwork {

const base::Error& ErrMaxBacktrackingStack() {
  static const base::Error err = base::Error::New(kStackExceeded);
  return err;
}

namespace {

}  // namespace

// Positions outside the text count as non-word, so in "ab" both 0 and 2 are boundaries while 1 is
// not.
bool Runner::IsBoundary(int index) const {
  const bool before = index > 0 && index - 1 < Runtextend && syntax::IsWordChar(Runtext[index - 1]);
  const bool after = index >= 0 && index < Runtextend && syntax::IsWordChar(Runtext[index]);
  return before != after;
}

bool Runner::IsECMABoundary(int index) const {
  const bool before = index > 0 && index - 1 < Runtextend && syntax::IsECMAWordChar(Runtext[index - 1]);
  const bool after = index >= 0 && index < Runtextend && syntax::IsECMAWordChar(Runtext[index]);
  return before != after;
}

// Moves Runtextpos only on success; a boundary that is negative or past Runtextend leaves it where
// it was.
bool Runner::TryMatchGrapheme(bool rtl) {
  const int64_t p = rtl ? syntax::PreviousGraphemeClusterBoundary(Runtext, Runtextpos)
                        : syntax::NextGraphemeClusterBoundary(Runtext, Runtextpos);
  if (p < 0 || p > Runtextend) return false;
  Runtextpos = static_cast<int>(p);
  return true;
}

// An empty error means there is time left. The text is converted to a string only once the
// deadline has passed, so the usual call stays cheap.
base::Error Runner::CheckTimeout() const {
  if (ignoreTimeout || currentTick() < deadline) return {};
  std::string text;
  text.reserve(Runtext.size());
  for (int32_t r : Runtext) base::AppendRune(text, r);
  return base::Errorf("match timeout after {} on input `{}`", base::FormatDuration(timeout), text);
}

void Runner::initMatch() {
  if (runmatch) {
    runmatch->reset(nullptr, Runtextstart);
  } else {
    runmatch = std::make_unique<Match>(re->capsize);
    runmatch->regex = re;
    runmatch->textstart = Runtextstart;
    runmatch->sparseCaps = re->caps;
    if (re->options & ECMAScript) runmatch->group.Name.clear();
  }
  // A non-empty crawl stack shows that an earlier search sized the stacks; they are kept as grown
  // and only their positions go back to the top.
  if (!runcrawl.empty()) {
    resetStacks();
    return;
  }
  runtrackcount = code->TrackCount;
  // With a TrackCount of 10 the limit is 40 and both stacks start with 80 entries, so neither has
  // to grow at once. A bound of 50 cuts the backtracking stack to 50.
  storageLimit = 4 * runtrackcount;
  int track = std::max(64, 8 * runtrackcount);
  const int bound = re->optimizations.MaxBacktrackingStackSize;
  if (bound >= 0 && bound < track) track = bound;
  runtrack.assign(track, 0);
  runstack.assign(std::max(32, 8 * runtrackcount), 0);
  runcrawl.assign(32, 0);
  resetStacks();
}

bool Runner::ensureStorage() {
  // Stacks fill downwards from their end, so the position is also the number of free entries. Old
  // contents go to the upper half and the position moves with them: 64 entries at position 10
  // become 128 at position 74.
  if (Runstackpos < storageLimit) {
    const int n = static_cast<int>(runstack.size());
    std::vector<int> grown(2 * static_cast<size_t>(n));
    std::copy(runstack.begin(), runstack.end(), grown.begin() + n);
    runstack.swap(grown);
    Runstackpos += n;
  }
  if (Runtrackpos < storageLimit) {
    const int n = static_cast<int>(runtrack.size());
    // Doubling stops at the bound: with 64 entries and a bound of 100 the stack grows to 100, and
    // the next request returns false. The size is 0 when the bound is 0, which also ends in false.
    int64_t want = n == 0 ? 1 : 2 * static_cast<int64_t>(n);
    const int bound = re->optimizations.MaxBacktrackingStackSize;
    if (bound >= 0 && bound < want) want = bound;
    if (want <= n) return false;
    std::vector<int> grown(static_cast<size_t>(want));
    const int growth = static_cast<int>(want) - n;
    std::copy(runtrack.begin(), runtrack.end(), grown.begin() + growth);
    runtrack.swap(grown);
    Runtrackpos += growth;
  }
  return true;
}

void Runner::tidyMatch() {
  if (!runmatch) return;
  runmatch->textpos = Runtextpos;
  if (runmatch->matchcount.size() > 0 && runmatch->matchcount[0] > 0) {
    const auto& l0 = runmatch->matches[0];
    runmatch->group.capture = Capture{runmatch->text.get(), l0[0], l0[1]};
  }
}

void Runner::release() {
  Runtext = {};
  code = re->code.get();
  if (runmatch) runmatch->text.reset();
  memo = nullptr;
  memoSlots = {};
  tryEveryStart = false;
}

// Stamps the runs with the current epoch and may size loopRuns from codesLen, so scan must set
// both before calling this.
void Runner::takeMemoRuns() {
  for (const SearchMemo::loopRun& m : memo->runs) loopRunAt(m.codepos) = {scanEpoch, m.from, m.to};
}

void Runner::keepLongRuns() {
  for (int pos : longRuns) {
    const loopRun& c = loopRuns[static_cast<size_t>(pos)];
    // A slot holds just the last run its loop read, so a position listed for a long run may by now
    // hold a shorter one; hence the second check of epoch and length.
    if (c.epoch == scanEpoch && c.to - c.from >= SearchMemo::kLongRun) memo->keepRun(pos, c.from, c.to);
  }
}

base::Error Runner::scan(std::span<const int32_t> text, int textstart, int start, int limit,
                         std::chrono::nanoseconds d, bool& matched) {
  matched = false;
  codes = code->Codes.data();
  codesLen = static_cast<int>(code->Codes.size());
  timeout = d;
  ignoreTimeout = d == kMaxTimeout;
  Runtextstart = textstart;
  Runtext = text;
  Runtextend = static_cast<int>(text.size());
  Runtextpos = start;
  ++scanEpoch;  // runs read by an earlier scan belong to another text
  longRuns.clear();
  if (memo && !memo->runs.empty()) takeMemoRuns();
  const bool rtl = re->options & RightToLeft;
  const int stoppos = rtl ? 0 : Runtextend;
  const int bump = rtl ? -1 : 1;

  initMatch();
  // Past every start, the end included; lowered when the limit is what stops the scan.
  noMatchBefore = Runtextend + 1;
  if (!ignoreTimeout) deadline = makeDeadline(timeout);

  // The runes that can begin a match (left to right only): other positions are skipped
  // before any attempt.
  const syntax::LeadingFilter* filter = rtl ? nullptr : (tryEveryStart ? code->TryFilter : code->LeadingFilter).get();
  // The start-position aids and the minimum length; none under the test switch.
  const StartSearchData* aids = re->noOptimizations || tryEveryStart ? nullptr : re->startSearch.get();
  const syntax::RunSkip* skip = (rtl || re->noOptimizations) ? nullptr : code->RunSkip.get();
  runSkipLook = skip ? skip->Look : -1;
  const int64_t minLength =
      (!re->noOptimizations && code->FindOptimizations) ? code->FindOptimizations->MinRequiredLength : 0;

  for (;;) {
    if (filter) {
      const int e = limit >= 0 && limit < Runtextend ? limit : Runtextend;
      int p = std::max(Runtextpos, 0);
      if (filter->anchorsOnly) {
        // The end itself counts unless the limit stops there.
        const int last = limit < 0 || limit > Runtextend ? Runtextend : e - 1;
        p = filter->NextAnchor(Runtext, p, last, Runtextstart);
        if (p < 0) {
          if (e < Runtextend) noMatchBefore = e;
          break;
        }
      } else if (filter->hasPositions) {
        p = filter->NextAllowed(Runtext, p, e, Runtextstart);
        // The end itself, where only a match that consumes nothing can start.
        const bool endAllowed = p == Runtextend && (limit < 0 || limit > Runtextend) &&
                                filter->AllowsAt(Runtext, p, Runtextstart);
        if (p >= e && !endAllowed) {
          if (e < Runtextend) noMatchBefore = e;
          break;
        }
      } else {
        p = filter->NextAllowed(Runtext, p, e, Runtextstart);
        if (p >= e) {
          if (e < Runtextend) noMatchBefore = e;
          break;
        }
      }
      Runtextpos = p;
    }
    if (limit >= 0 && limit <= Runtextpos) {
      noMatchBefore = Runtextpos;
      break;
    }
    // Going on only shortens what is left to read, so no later start can fit either. With a
    // minimum of 4 in a text of 10, a start at 7 leaves 3 and ends the scan.
    if (minLength > 0 && (rtl ? Runtextpos < minLength : Runtextend - Runtextpos < minLength)) break;
    // An anchors-only filter leaves a handful of places; the aids could only add more.
    if (aids && !(filter && filter->anchorsOnly)) {
      if (!findFirstCharDefault(*this, aids)) break;
      // The aid may have moved Runtextpos past the limit, so the limit is tested again.
      if (limit >= 0 && limit <= Runtextpos) {
        noMatchBefore = Runtextpos;
        break;
      }
    }
    if (!ignoreTimeout && reached(deadline)) {
      if (auto err = CheckTimeout()) return err;
    }
    const int attempt = Runtextpos;
    lookFailed = false;
    if (auto err = execute()) return err;
    if (runmatch->matchcount[0] > 0) {
      tidyMatch();
      if (memo && !longRuns.empty()) keepLongRuns();
      matched = true;
      return {};
    }
    resetStacks();
    // The skip needs the lookahead itself to have failed: where it held and a later part failed, a
    // start further into the run may still match.
    if (skip && lookFailed && attempt < Runtextend && skip->Engage.Contains(Runtext[attempt])) {
      // Every start inside the run fails as this one did: go on at its end. Under a
      // filter the scan ends at the limit whatever lies beyond it (noMatchBefore is the
      // limit either way), so a run is read only that far.
      const int runEnd = filter && limit >= 0 && limit < Runtextend ? limit : Runtextend;
      int end = attempt + 1;
      while (end < runEnd && skip->Run.Contains(Runtext[end])) ++end;
      runSkipReads += uint64_t(end - attempt - 1);
      // Stops one short because the bump below adds one. For (?=\w+\() on "abc (", the failure at
      // 0 gives end 3, position 2 and a next try at 3. A run reaching the end of the text still
      // leaves the end to be tried.
      Runtextpos = std::max(Runtextpos, end - 1);
    }
    // Tested before the bump, so the last position, the end or 0 for right to left, gets its own
    // attempt.
    if (Runtextpos == stoppos) break;
    Runtextpos += bump;
  }
  tidyMatch();
  if (memo && !longRuns.empty()) keepLongRuns();
  return {};
}

}  // namespace zuv::matchwork

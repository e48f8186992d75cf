/*
 * Turns patterns or ready-made programs into searchable expressions and runs capture-index
 * searches on them. Both compile routes end in finish, which validates the program, prepares
 * bitmaps and the quick program, and decides whether searches may bypass the matcher. A search
 * first narrows the range of starts by the runes a match requires, then borrows a runner, scans,
 * and copies the captures out before the runner goes back. Idle runners are shared between threads
 * through one atomic slot with a locked pool behind it. A memo, when given, carries what one
 * search ruled out to its caller, and start-bound records let a caller make the same rejection
 * without touching the expression.
 */
#include "matchwork/regexp.h"

#include "matchwork/helpers/scan.h"
#include "matchwork/runner.h"
#include "matchwork/startsearch_default.h"
#include "matchwork/syntax/fault.h"
#include "matchwork/syntax/firstchar.h"
#include "matchwork/syntax/look_back.h"
#include "matchwork/syntax/optimizations.h"
#include "matchwork/syntax/parser.h"
#include "matchwork/syntax/required.h"
#include "matchwork/syntax/writer.h"

namespace zuv::matchwork {

CompileOption OptionMaintainCaptureOrder() {
  return CompileOption([](compileConfig& c) { c.maintainCaptureOrder = true; });
}

CompileOption OptionMaxBacktrackingStackSize(int n) {
  return CompileOption([n](compileConfig& c) { c.optimizations.MaxBacktrackingStackSize = n; });
}

// The slot holds a bare pointer and has to be freed by hand, while the pool owns its runners.
Regexp::~Regexp() { delete lastRunner.exchange(nullptr); }

// The exchange empties the slot in one step, so two threads cannot take the same runner. The lock
// is needed only when the slot was empty, and a runner is created when the pool is empty too. The
// caller owns the result until putRunner.
Runner* Regexp::getRunner() const {
  if (Runner* r = lastRunner.exchange(nullptr)) return r;
  {
    std::lock_guard lock(poolMu);
    if (!pool.empty()) {
      Runner* r = pool.back().release();
      pool.pop_back();
      return r;
    }
  }
  return new Runner(this, code.get());
}

// The runner is released before it becomes visible to other threads. The exchange succeeds only on
// an empty slot; otherwise the runner joins the pool, so none is overwritten and lost.
void Regexp::putRunner(Runner* r) const {
  r->release();
  Runner* expected = nullptr;
  if (lastRunner.compare_exchange_strong(expected, r)) return;
  std::lock_guard lock(poolMu);
  pool.emplace_back(r);
}

namespace {

// A count summed over the runners of an expression, with no search running.
template <class F>
uint64_t SumOverRunners(const Runner* last, const std::vector<std::unique_ptr<Runner>>& pool, F count) {
  uint64_t n = last ? count(*last) : 0;
  for (const auto& r : pool) n += count(*r);
  return n;
}

}  // namespace

// The lock covers the pool but not the runner in the slot, which another thread could take at any
// moment. A runner out on a search is not counted either, hence the need for idle searches.
uint64_t Regexp::RunSkipReadsForTesting() const {
  std::lock_guard lock(poolMu);
  return SumOverRunners(lastRunner.load(), pool, [](const Runner& r) { return r.runSkipReads; });
}

uint64_t Regexp::LoopReadsForTesting() const {
  std::lock_guard lock(poolMu);
  return SumOverRunners(lastRunner.load(), pool, [](const Runner& r) { return r.loopReads; });
}

std::unique_ptr<SearchMemo> Regexp::NewSearchMemo() const {
  if (!code || code->RightToLeft) return nullptr;
  return std::make_unique<SearchMemo>(code.get());
}

// The bound is exclusive, so the last start is one less. Where no bound applies the answer is the
// length, since an empty match may start there.
int Regexp::LastPossibleStart(std::span<const int32_t> text, const syntax::RuneSummary* summary) const {
  if (!code || code->RightToLeft) return static_cast<int>(text.size());
  int bound = 0;
  if (!requiredStartBound(*code, text, 0, -1, bound, summary)) return -1;
  return bound - 1;
}

// A record: whether anything is required, then the requirements' id in two halves and
// the requirements written out.
namespace {

// Where a start-bound record's requirements begin (see AppendStartBound).
constexpr int kFlatAt = 8;

// The ASCII runes an occurrence of a record's requirements can begin with.
std::array<uint64_t, 2> RecordFirsts(const int32_t* record) {
  // The cast through uint32_t keeps a negative half from spreading its sign: a stored -1 must
  // become 0xFFFFFFFF, not fill the upper 32 bits and swamp the quarter beside it.
  const auto quarter = [&](int k) { return static_cast<uint64_t>(static_cast<uint32_t>(record[3 + k])); };
  return {quarter(0) | quarter(1) << 32, quarter(2) | quarter(3) << 32};
}

}  // namespace

// Appends one record, so several can sit in one buffer; offsets count from the record's own first
// entry, which the caller has to remember. A lone 0 stands for an expression that gives no bound.
void Regexp::AppendStartBound(std::vector<int32_t>& out) const {
  if (!code || code->RightToLeft || code->RequirementsID == 0 || (!code->RequiredRunes && !code->RequiredBranches)) {
    out.push_back(0);
    return;
  }
  // 1, the requirements' id in two halves, the runes an occurrence of any of them can
  // begin with (ASCII in four quarters, then 1 when another can), the requirements.
  out.push_back(1);
  out.push_back(static_cast<int32_t>(static_cast<uint32_t>(code->RequirementsID)));
  out.push_back(static_cast<int32_t>(static_cast<uint32_t>(code->RequirementsID >> 32)));
  const size_t firsts = out.size();
  // Five entries are reserved ahead of the requirements, because the first runes are computed from
  // the flat form, which has to be written first. That puts the requirements at offset 8, as
  // kFlatAt says. The data pointer is taken only after the append, which may move the buffer.
  out.resize(firsts + 5);
  syntax::AppendFlatRequirements(code->RequiredRunes.get(), code->RequiredBranches.get(), out);
  std::array<uint64_t, 2> ascii;
  bool other = false;
  syntax::FlatFirstRunes(out.data() + firsts + 5, ascii, other);
  // Each 64-bit half is split low part first. For 'a' (97) the fourth quarter counts from 96, so
  // its bit 1 is set; RecordFirsts puts it back as bit 33 of the second half.
  for (size_t k = 0; k < 4; ++k) out[firsts + k] = static_cast<int32_t>(static_cast<uint32_t>(ascii[k / 2] >> (k % 2 * 32)));
  out[firsts + 4] = other ? 1 : 0;
}

// Gives the same kind of answer as LastPossibleStart, from the record alone. The summary has to
// describe this very text, since a rune it misses would rule out a match that exists.
int Regexp::LastPossibleStartFrom(const int32_t* record, std::span<const int32_t> text,
                                  const syntax::RuneSummary& summary) {
  if (record[0] == 0) return static_cast<int>(text.size());
  // Without a rune any occurrence can begin with, nothing required occurs: most
  // keyword lists are ruled out here before their leaves are read.
  const std::array<uint64_t, 2> firsts = RecordFirsts(record);
  // A record is ruled out only if both ASCII halves miss the text's runes and the wide case fails
  // as well, which takes a first rune outside ASCII and a wide rune in the text.
  if (!(firsts[0] & summary.asciiPresent[0]) && !(firsts[1] & summary.asciiPresent[1]) &&
      !(record[7] != 0 && summary.lastWide >= 0))
    return -1;
  const uint64_t id = uint64_t(static_cast<uint32_t>(record[1])) | uint64_t(static_cast<uint32_t>(record[2])) << 32;
  const int whole = requiredWholeLimit(id, record + kFlatAt, text, summary);
  return whole < 0 ? -1 : whole - 1;
}

// Checks in two stages: a cheap pass over the runes before the bound, then the exact test. The
// first may say yes wrongly but not no, so it can only save work.
bool Regexp::RequiredStartsBefore(const int32_t* record, std::span<const int32_t> text, int before) {
  if (record[0] == 0) return true;
  // Most requirements cannot begin with any rune there: the leaves are read only when
  // one can.
  const std::array<uint64_t, 2> firsts = RecordFirsts(record);
  const bool otherFirst = record[7] != 0;
  // A negative bound becomes 0 and one past the end becomes the length, so the loop stays inside
  // the text.
  const size_t n = std::min(text.size(), static_cast<size_t>(std::max(before, 0)));
  bool may = false;
  for (size_t i = 0; i < n && !may; ++i) {
    const int32_t r = text[i];
    // The upper bits of the rune pick the half and the lower six the bit: 97 gives half 1, bit 33.
    // Negative runes count as outside ASCII, which also keeps them from indexing the array.
    may = r >= 0 && r < 128 ? (firsts[static_cast<size_t>(r >> 6)] >> (r & 63) & 1) : otherFirst;
  }
  return may && syntax::FlatOccursBefore(record + kFlatAt, text, before);
}

// Clears the result, settles start and limit, tries to rule the text out, and only then borrows a
// runner. A miss is an empty result without an error. Throughout, memo->noMatchBefore may only
// claim that no match starts from start up to that value, so each exit raises it no further than
// what was really excluded.
base::Error Regexp::FindRunesCaptureIndicesWithMemo(std::span<const int32_t> text, uint64_t generation, int start,
                                                    int limit, SearchMemo* memo, std::vector<CaptureIndex>& out,
                                                    const syntax::RuneSummary* summary, bool tryEveryStart) const {
  out.clear();
  const bool rtl = options & RightToLeft;
  if (limit >= 0 && rtl) return base::Error::New(kRightToLeftBounds);
  const int n = static_cast<int>(text.size());
  // One-rune programs leave here before any memo binding or runner. A start of -1 takes the longer
  // way, since this scan expects a real index.
  if (singleRuneOp >= 0 && !rtl && start >= 0) return findSingleRune(text, start, limit, memo, out);
  if (start < 0) start = rtl ? n : 0;
  if (memo && memo->code != code.get()) memo = nullptr;
  // This is the weakest true claim. It stands if the search ends in an error or finds a match only
  // at or past the limit.
  if (memo) memo->noMatchBefore = start;
  if (start > n) {
    // Past the end: nothing can start there.
    if (!rtl) {
      // The value is n + 1 rather than n because n itself is a valid start for an empty match.
      if (memo) memo->noMatchBefore = n + 1;
      return {};
    }
    start = n;
  }

  // The bound is exclusive, and n + 1 allows every start including the end. Right-to-left searches
  // keep it.
  int bound = n + 1;
  if (!rtl) {
    int l = n + 1;
    if (memo) memo->bind(text, generation);
    // A few starts tried as they come (tryEveryStart) skip the bound of the required
    // runes: it would cost more than it saves.
    if (!tryEveryStart && memo) {
      l = memo->requiredStartLimit(start, text, summary);
    } else if (!tryEveryStart) {
      l = requiredStartLimit(*code, text, start, summary);
      // A start at or past the bound leaves no candidate, which is folded into the same -1 as a
      // text that lacks a required rune.
      if (l >= 0 && start >= l) l = -1;
    }
    if (l < 0) {
      if (memo) memo->noMatchBefore = n + 1;
      return {};
    }
    bound = l;
    // The tighter of the two limits wins. With 10 runes, a bound of 7 and no caller limit, the
    // scan stops before 7; a caller limit of 4 stays 4.
    if (limit < 0 || limit > bound) limit = bound;
  }

  Runner* r = getRunner();
  struct Giveback {
    const Regexp* re;
    Runner* r;
    // The destructor hands the runner back on every return below, errors included. The match
    // belongs to the runner, so its captures have to be copied out before this scope ends.
    ~Giveback() { re->putRunner(r); }
  } giveback{this, r};
  r->code = code.get();
  r->tryEveryStart = tryEveryStart;
  if (memo) {
    r->memo = memo;
    r->memoSlots = code->BranchmarkMemoSlots;
  }

  bool matched = false;
  if (auto err = r->scan(text, start, start, limit, MatchTimeout, matched)) return err;
  if (!matched) {
    // Reaching the bound excludes all later starts too, because the required runes rule those out,
    // so the claim jumps to n + 1. If the caller's limit ended the scan sooner, only the starts
    // really covered are claimed.
    if (memo) memo->noMatchBefore = r->noMatchBefore >= bound ? n + 1 : r->noMatchBefore;
    return {};
  }
  Match& m = *r->runmatch;
  const int matchStart = m.matches[0][0];
  // A match that begins at or past the limit counts as none, and the memo keeps its cautious
  // value.
  if (limit >= 0 && matchStart >= limit) return {};
  if (memo) memo->noMatchBefore = matchStart;
  m.tidyCaptureData();

  out.resize(capsize);
  for (int i = 0; i < capsize; ++i) {
    CaptureIndex& e = out[i];
    // A slot starts out as its own group number with index -1, which is how a group that took no
    // part is reported.
    e = CaptureIndex{i, -1, 0};
    // Captures are stored as pairs, so with two captures the last value is at index 3. When that
    // value is -2 the slot keeps its empty entry. The size check comes first because matchcount
    // may be shorter than capsize.
    if (i < static_cast<int>(m.matchcount.size()) && m.matchcount[i] > 0 &&
        m.matches[i][m.matchcount[i] * 2 - 1] != -2) {
      e.RuneIndex = m.matchIndex(i);
      e.RuneLength = m.matchLength(i);
    }
  }
  // Sparse numbering maps groups to slots: with group 5 in slot 1, the second entry is relabelled
  // from 1 to 5. Without such a map the slot number already is the group number.
  for (const auto& [group, slot] : caps)
    if (slot >= 0 && slot < capsize) out[slot].GroupNumber = group;
  return {};
}

// Tokenizers search one-rune patterns (a quote, a bracket, a class) by the hundred
// thousand per file; a matcher's set-up costs more than the scan itself.
base::Error Regexp::findSingleRune(std::span<const int32_t> text, int start, int limit, SearchMemo* memo,
                                   std::vector<CaptureIndex>& out) const {
  namespace op = syntax::inst;
  const int n = static_cast<int>(text.size());
  // The caller branches off before its own check for a foreign memo, so the check is made here as
  // well.
  if (memo && memo->code != code.get()) memo = nullptr;
  int end = n;
  if (limit >= 0 && limit < end) end = limit;
  const int32_t x = singleRuneArg;
  int at = -1;
  if (singleRuneOp == op::One) {
    // Often the rune stands at the end of a long line, as a statement's ';' does.
    if (start < end) {
      // The helper answers relative to the subspan, so start is added back. The guard above keeps
      // the span's length from going negative when start lies at or past end.
      const int k = helpers::IndexOfAny1(text.subspan(size_t(start), size_t(end - start)), x);
      if (k >= 0) at = start + k;
    }
  } else if (singleRuneOp == op::Notone) {
    for (int i = start; i < end; ++i)
      if (text[size_t(i)] != x) {
        at = i;
        break;
      }
  } else {
    // For a set program the argument is an index into Sets, not a rune.
    const syntax::CharSet& set = *code->Sets[size_t(x)];
    for (int i = start; i < end; ++i)
      if (set.Contains(text[size_t(i)])) {
        at = i;
        break;
      }
  }
  if (at < 0) {
    // A scan that reached the text's end excludes every start. One cut short by the limit excludes
    // only those before it, and never less than start: start 5 with limit 3 records 5.
    if (memo) memo->noMatchBefore = end >= n ? n + 1 : std::max(start, end);
    return {};
  }
  if (memo) memo->noMatchBefore = at;
  out.assign(1, CaptureIndex{0, at, 1});
  return {};
}

namespace {

// The opcode and operand when the program is exactly: one rune test, captured as the
// whole match.
std::pair<int, int> singleRuneProgram(const syntax::Code& code) {
  namespace op = syntax::inst;
  const auto& c = code.Codes;
  // The nine words are Lazybranch and its target, Setmark, the test and its operand, Capturemark
  // with two operands, and Stop. A group map would need relabelling that the plain scan does not
  // do, so it disqualifies the program.
  if (code.Capsize != 1 || !code.Caps.empty() || code.RightToLeft || c.size() != 9) return {-1, 0};
  if (c[0] != op::Lazybranch || c[2] != op::Setmark || c[5] != op::Capturemark || c[6] != 0 || c[7] != -1 ||
      c[8] != op::Stop)
    return {-1, 0};
  // Whole opcode words are compared, so one carrying a flag, such as One | Rtl, does not qualify
  // and goes to the matcher.
  if (c[3] != op::One && c[3] != op::Notone && c[3] != op::Set) return {-1, 0};
  return {c[3], c[4]};
}

// Takes ownership of the program and builds the expression from it. The order matters: validation
// comes before anything relies on the program, and all that is read from the local copy is read
// before it moves into the expression.
base::Result<std::shared_ptr<Regexp>> finish(std::string pattern, const compileConfig& cfg, syntax::Code code) {
  if (code.Capsize < 1) return syntax::EngineFault("matchwork: program without capture slot 0");
  if (auto err = syntax::ValidateCode(code)) return err;
  if (!cfg.optimizations.DisableCharClassASCIIBitmap) {
    // The sets may be shared with another program; the bitmaps go on this one's copies.
    for (auto& s : code.Sets)
      if (s && !s->ascii) s = std::make_shared<syntax::CharSet>(*s);
    code.PrepareCharSetASCIIBitmaps();
    // The first-character class is asked at every candidate position.
    if (code.FcPrefix && !code.FcPrefix->PrefixSet.ascii) {
      // The prefix is copied before it gets a bitmap, for the same reason as the sets above.
      auto fc = std::make_shared<syntax::Prefix>(*code.FcPrefix);
      fc->PrefixSet.prepareASCIIBitmap();
      code.FcPrefix = std::move(fc);
    }
  }

  auto re = std::make_shared<Regexp>();
  if (!code.QuickCodes.empty()) {
    // The quick program is a copy that shares sets and strings but runs its own instructions and
    // dispatch tables. It is made after the bitmaps, so it has them too, and it keeps no memo
    // slots, run skip or nested quick program.
    auto quick = std::make_shared<syntax::Code>(code);
    quick->Codes = code.QuickCodes;
    quick->Dispatches = code.QuickDispatches;
    quick->QuickCodes.clear();
    quick->QuickDispatches.clear();
    quick->BranchmarkMemoSlots.clear();
    quick->BranchmarkMemoCount = 0;
    quick->RunSkip = nullptr;
    // The earlier check covered the other instruction stream, so this one is checked separately.
    if (auto err = syntax::ValidateCode(*quick)) return err;
    re->quickCode = std::move(quick);
  }
  re->pattern = std::move(pattern);
  re->options = cfg.regexOptions;
  re->debug = cfg.debug;
  re->caps = code.Caps;
  re->capsize = code.Capsize;
  re->optimizations = cfg.optimizations;
  // The test switch is sampled once here, so the expression remembers how it was compiled.
  re->noOptimizations = syntax::OptimizationsOff();
  re->code = std::make_shared<const syntax::Code>(std::move(code));
  // The program has moved by now, hence the read through re->code. With optimisations off the
  // opcode stays -1, which sends even a one-rune pattern through the matcher.
  if (!re->noOptimizations) std::tie(re->singleRuneOp, re->singleRuneArg) = singleRuneProgram(*re->code);
  if (re->code->FindOptimizations && !re->noOptimizations) {
    re->startSearch = std::make_shared<const StartSearchData>(newStartSearchData(*re->code->FindOptimizations));
  }
  return re;
}

compileConfig MakeConfig(const std::vector<CompileOption>& opts) {
  compileConfig cfg;
  // Options run in the order given: option bits add up, while for a plain setting such as the
  // stack size the last one wins.
  for (const auto& o : opts) o.applyCompileOption(cfg);
  if (syntax::OptimizationsOff()) cfg.optimizations.DisableCharClassASCIIBitmap = true;
  return cfg;
}

}  // namespace

base::Result<std::shared_ptr<Regexp>> CompileProgram(std::string pattern, syntax::Code code,
                                                     const std::vector<CompileOption>& opts) {
  return finish(std::move(pattern), MakeConfig(opts), std::move(code));
}

// The tree has to outlive finish, because names and look-back reach come from it and not from the
// written program.
base::Result<std::shared_ptr<Regexp>> compile(std::string_view pattern, const std::vector<CompileOption>& opts) {
  const compileConfig cfg = MakeConfig(opts);
  auto tree = syntax::Parse(pattern, cfg.regexOptions, cfg.maintainCaptureOrder, cfg.codeGen);
  if (!tree.ok()) return tree.error();
  auto code = syntax::Write(**tree);
  if (!code.ok()) return code.error();
  auto re = finish(std::string(pattern), cfg, std::move(*code));
  if (!re.ok()) return re;
  if ((*tree)->Capnames) (*re)->capnames = *(*tree)->Capnames;
  if ((*tree)->Caplist) (*re)->capslist = *(*tree)->Caplist;
  (*re)->lookBack = syntax::LookBackReach(**tree);
  return re;
}

base::Error Regexp::UnmarshalText(std::string_view text) {
  // Compiling into a separate object first means a rejected text returns before anything here has
  // changed.
  auto fresh = compile(text, {});
  if (!fresh.ok()) return fresh.error();
  Regexp& o = **fresh;
  // Idle matchers were made for the old program.
  delete lastRunner.exchange(nullptr);
  {
    std::lock_guard lock(poolMu);
    pool.clear();
  }
  // The time-out is replaced along with the rest, so one set earlier by the caller goes back to
  // the default.
  MatchTimeout = o.MatchTimeout;
  pattern = std::move(o.pattern);
  options = o.options;
  debug = o.debug;
  caps = std::move(o.caps);
  capnames = std::move(o.capnames);
  capslist = std::move(o.capslist);
  capsize = o.capsize;
  code = std::move(o.code);
  quickCode = std::move(o.quickCode);
  singleRuneOp = o.singleRuneOp;
  singleRuneArg = o.singleRuneArg;
  lookBack = o.lookBack;
  optimizations = o.optimizations;
  noOptimizations = o.noOptimizations;
  startSearch = std::move(o.startSearch);
  return {};
}

}  // namespace zuv::matchwork

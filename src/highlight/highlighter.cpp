#include "highlight/highlighter.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

#include "base/timer.h"
#include "core/buffer/buffer.h"
#include "core/buffer/utf8.h"
#include "highlight/catalog.h"
#include "highlight/classify.h"
#include "textmate/compiler.h"

namespace zuv::highlight {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kDefaultTimeLimit = 100ms;
constexpr int64_t kMaxLineRunes = 20000;

std::mutex g_optionsMu;
// The step scheduler as the compiler's worker reads it.
std::mutex g_noticeMu;
std::function<void()> g_notice;
textmate::TokenizeOptions g_options{kDefaultTimeLimit, 0, kMaxLineRunes, nullptr};

// UI loop only.
std::vector<Highlighter*>& Waiting() {
  static std::vector<Highlighter*> w;
  return w;
}
std::function<void()>& Scheduler() {
  static std::function<void()> s;
  return s;
}
// Highlighters waiting for patterns, resumed by the next Step.
std::vector<Highlighter*>& Parked() {
  static std::vector<Highlighter*> p;
  return p;
}
std::shared_ptr<textmate::PatternCompiler>& Compiler() {
  static std::shared_ptr<textmate::PatternCompiler> c;
  return c;
}
std::function<Clock::time_point()>& StepClock() {
  static std::function<Clock::time_point()> c;
  return c;
}
Clock::time_point Now() { return StepClock() ? StepClock()() : Clock::now(); }

// The exact pass's wait, UI loop only.
struct exactPassWait {
  std::chrono::nanoseconds delay{0};
  Clock::time_point lastInput{};
  std::optional<Clock::time_point> wake;  // when the armed timer fires
  std::function<void(std::chrono::nanoseconds, std::function<void()>)> timer;
};
exactPassWait& PassWait() {
  static exactPassWait w;
  return w;
}

void NoteInput() { PassWait().lastInput = Now(); }

// True when the exact pass must still wait; then a timer asks for a step when the wait
// ends (one armed at a time: a step it brings too early arms the next).
bool ExactPassWaits(Clock::time_point now) {
  auto& w = PassWait();
  if (w.delay <= std::chrono::nanoseconds::zero()) return false;
  const auto due = w.lastInput + w.delay;
  if (now >= due) return false;
  if (w.wake && *w.wake > now && *w.wake <= due) return true;
  w.wake = due;
  auto schedule = Scheduler();
  if (!schedule) return true;
  auto fire = [schedule] { schedule(); };
  if (w.timer)
    w.timer(due - now, std::move(fire));
  else
    (void)base::DefaultTimers().AfterFunc(due - now, std::move(fire));
  return true;
}

std::string_view BaseName(std::string_view p) {
  size_t slash = p.find_last_of('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

std::shared_ptr<Highlighter> FromRef(const grammarCatalog& cat, const std::optional<grammarRef>& ref) {
  if (!ref || !cat.registry) return nullptr;
  auto g = cat.registry->LoadGrammar(ref->scopeName);
  if (!g.ok() || !g.value()) return nullptr;
  // The same ids language detection gives, which language servers expect.
  std::string id = ref->languageID;
  if (id == "tsx") id = "typescriptreact";
  if (id == "jsx") id = "javascriptreact";
  return std::make_shared<Highlighter>(g.value(), ref->language, std::move(id));
}

}  // namespace

textmate::TokenizeOptions tokenizeOptions() {
  std::lock_guard lock(g_optionsMu);
  return g_options;
}

void SetTimeLimit(std::chrono::nanoseconds limit) {
  std::lock_guard lock(g_optionsMu);
  g_options.TimeLimit = limit.count() <= 0 ? std::chrono::nanoseconds(kDefaultTimeLimit) : limit;
}

void SetStepScheduler(std::function<void()> schedule) {
  Scheduler() = schedule;
  std::lock_guard lock(g_noticeMu);
  g_notice = std::move(schedule);
}

void StartPatternCompiler() {
  if (Compiler()) return;
  // The worker only asks for a step, through its own copy of the scheduler.
  Compiler() = std::make_shared<textmate::PatternCompiler>([] {
    std::function<void()> schedule;
    {
      std::lock_guard lock(g_noticeMu);
      schedule = g_notice;
    }
    if (schedule) schedule();
  });
}

void StopPatternCompiler() {
  if (auto c = std::move(Compiler())) c->Stop();
}

const std::shared_ptr<textmate::PatternCompiler>& patternCompilerForTesting() { return Compiler(); }
void SetExactPassDelay(std::chrono::nanoseconds delay) { PassWait().delay = delay; }
void SetStepTimerForTesting(std::function<void(std::chrono::nanoseconds, std::function<void()>)> timer) {
  PassWait().timer = std::move(timer);
  PassWait().wake.reset();
}
void SetStepClockForTesting(std::function<Clock::time_point()> clock) { StepClock() = std::move(clock); }
size_t waitingForTesting() { return Waiting().size(); }
size_t parkedForTesting() { return Parked().size(); }

std::shared_ptr<Highlighter> New(std::string_view path) {
  auto cat = currentCatalog();
  return FromRef(*cat, cat->forFilename(BaseName(path)));
}

namespace {

// The scopes a Warm is making now, each with the number of warms under way.
std::mutex g_warmingMu;
std::map<std::string, int, std::less<>> g_warming;

void markWarming(const std::string& scope) {
  std::lock_guard lock(g_warmingMu);
  ++g_warming[scope];
}

void unmarkWarming(const std::string& scope) {
  std::lock_guard lock(g_warmingMu);
  if (auto it = g_warming.find(scope); it != g_warming.end() && --it->second <= 0) g_warming.erase(it);
}

struct warmingScope {
  std::string scope;
  explicit warmingScope(std::string s) : scope(std::move(s)) { markWarming(scope); }
  ~warmingScope() { unmarkWarming(scope); }
};

}  // namespace

WarmingHold::WarmingHold(std::string_view path) {
  auto cat = currentCatalog();
  if (auto ref = cat->forFilename(BaseName(path)); ref && cat->registry) scope_ = ref->scopeName;
  if (!scope_.empty()) markWarming(scope_);
}

WarmingHold::~WarmingHold() {
  if (!scope_.empty()) unmarkWarming(scope_);
}

bool Warming(std::string_view path) {
  {
    std::lock_guard lock(g_warmingMu);
    if (g_warming.empty()) return false;
  }
  auto cat = currentCatalog();
  auto ref = cat->forFilename(BaseName(path));
  if (!ref) return false;
  std::lock_guard lock(g_warmingMu);
  return g_warming.count(ref->scopeName) > 0;
}

void Warm(std::string_view path, const std::vector<std::string_view>& lines) {
  auto cat = currentCatalog();
  auto ref = cat->forFilename(BaseName(path));
  if (!ref || !cat->registry) return;
  const warmingScope marked(ref->scopeName);
  auto g = cat->registry->LoadGrammar(ref->scopeName);
  if (!g.ok() || !g.value()) return;
  {
    // Its rules, made as a tokenizer makes them: under the grammar's lock.
    std::lock_guard lock(g.value()->mu);
    g.value()->ensureRootCompiled();
  }
  // No compiler: the patterns compile here, into the cache the grammar shares.
  const textmate::TokenizeOptions o = tokenizeOptions();
  textmate::StatePtr state;
  for (std::string_view line : lines) state = g.value()->TokenizeLineWithOptions(line, state, o).RuleStack;
}

std::shared_ptr<Highlighter> NewForLanguage(std::string_view language) {
  auto cat = currentCatalog();
  return FromRef(*cat, cat->forLanguage(language));
}

std::shared_ptr<Highlighter> NewForLines(std::string_view path, base::LinesRef lines) {
  auto cat = currentCatalog();
  std::vector<std::string> first;  // only a "#!" first line is read
  if (!lines.empty()) first.emplace_back(lines[0]);
  return FromRef(*cat, cat->forLines(path, first));
}

Highlighter::Highlighter(std::shared_ptr<textmate::Grammar> grammar, std::string language, std::string languageID)
    : grammar_(std::move(grammar)),
      language_(std::move(language)),
      languageID_(std::move(languageID)),
      doc_(std::make_unique<textmateDoc>(grammar_, tokenizeOptions())),
      prov_(grammar_, tokenizeOptions()),
      isolated_(std::make_shared<singleLineCache>()) {}

Highlighter::~Highlighter() { Close(); }

void Highlighter::Close() {
  if (stepping_) {
    auto& w = parked_ ? Parked() : Waiting();
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
  }
  stepping_ = false;
  parked_ = false;
  wantLine_ = 0;
  prov_.Clear();
}

textmate::TokenizeOptions Highlighter::options() const {
  textmate::TokenizeOptions o = tokenizeOptions();
  o.Compiler = compiler_;
  return o;
}

void Highlighter::remakeDoc() {
  std::shared_ptr<tokenCache> cache;
  if (auto* d = dynamic_cast<const sharedDoc*>(doc_.get())) cache = d->cache();
  if (cache)
    doc_ = std::make_unique<sharedDoc>(grammar_, options(), std::move(cache));
  else
    doc_ = std::make_unique<textmateDoc>(grammar_, options());
  prov_.SetOptions(options());
  dirty_ = true;
}

// A highlighter may be made before the loop starts the compiler: it joins on first use.
void Highlighter::useCompiler() {
  if (sync_ || compiler_ || !Compiler() || !Scheduler()) return;
  compiler_ = Compiler();
  remakeDoc();
}

void Highlighter::Synchronous() {
  sync_ = true;
  if (!compiler_) return;
  compiler_.reset();
  remakeDoc();
}

void Highlighter::ShareSingleLines(const Highlighter* peer) {
  if (peer && peer != this && peer->grammar_ == grammar_) isolated_ = peer->isolated_;
}

void Highlighter::ShareTokens(const Highlighter* peer) {
  std::shared_ptr<tokenCache> cache;
  if (peer && peer->grammar_ == grammar_)
    if (auto* d = dynamic_cast<const sharedDoc*>(peer->doc_.get())) cache = d->cache();
  if (!cache) cache = std::make_shared<tokenCache>();
  doc_ = std::make_unique<sharedDoc>(grammar_, options(), std::move(cache));
  dirty_ = true;
}

void Highlighter::themeCheck() {
  auto current = CurrentTokenTheme();
  if (current == tokenTheme_) return;
  tokenTheme_ = std::move(current);
  styles_.clear();
  isolated_->m.clear();
  isolated_->bytes = 0;
  lineSpans_.clear();
  lastSpans_.clear();
  lastBytes_ = 0;
}

term::Style Highlighter::styleFor(const textmate::Token& t) {
  auto resolve = [&](const std::vector<std::string>& names) {
    return tokenTheme_ ? tokenTheme_->resolve(names) : classifyScopes(names);
  };
  if (!t.ScopeStack) return t.Scopes ? resolve(*t.Scopes) : 0;
  if (auto it = styles_.find(t.ScopeStack); it != styles_.end()) return it->second;
  term::Style st = resolve(t.ScopeStack->names);
  if (styles_.size() >= kSpanCacheEntries) styles_.clear();
  styles_.emplace(t.ScopeStack, st);
  return st;
}

SpanList Highlighter::toSpans(const textmate::LineResult& r) {
  // Built in kept storage, then copied at its size: one block for the list, where
  // growing it run by run took several.
  std::vector<Span>& out = runs_;
  out.clear();
  for (const auto& tok : r.Tokens) {
    if (tok.Start >= tok.End) continue;
    term::Style st = styleFor(tok);
    if (st == 0) continue;
    if (!out.empty() && out.back().End == tok.Start && out.back().Style == st)
      out.back().End = tok.End;
    else
      out.push_back({tok.Start, tok.End, st});
  }
  return std::make_shared<std::vector<Span>>(out.begin(), out.end());
}

SpanList Highlighter::HighlightLine(std::string_view text) {
  themeCheck();
  useCompiler();
  auto& cache = *isolated_;
  // A line past the length limit is never keyed: that would hash and copy all of it.
  const bool whole = textmate::PastLineLimit(text, options());
  if (!whole)
    if (auto it = cache.m.find(text); it != cache.m.end()) return it->second;
  if (!grammar_) return nullptr;
  textmate::LineResult r = grammar_->TokenizeLineWithOptions(text, nullptr, options());
  SpanList spans = toSpans(r);
  if (r.Stopped || whole) return spans;  // a cut result is never kept
  if (cache.m.size() >= kSpanCacheEntries || cache.bytes + text.size() > cache.byteLimit) {
    cache.m.clear();
    cache.bytes = 0;
  }
  if (text.size() <= cache.byteLimit) {
    cache.m.emplace(std::string(text), spans);
    cache.bytes += text.size();
  }
  return spans;
}

void Highlighter::remember(int64_t i, std::string_view text, const SpanList& spans) {
  auto it = lastSpans_.find(i);
  // Such a line's runs cost nothing to make again; keeping its text would copy all of
  // it on every key.
  if (textmate::PastLineLimit(text, options())) {
    if (it != lastSpans_.end()) {
      lastBytes_ -= it->second.text.size();
      lastSpans_.erase(it);
    }
    return;
  }
  if (it != lastSpans_.end()) {
    lastLine& kept = it->second;
    if (kept.spans == spans && kept.text == text) return;
    lastBytes_ -= kept.text.size();
    // A line typed into replaces its entry in place, its text reusing the kept storage,
    // where the cache would not be emptied for it anyway.
    if (lastBytes_ + text.size() <= lastByteLimit_) {
      kept.text.assign(text);
      kept.spans = spans;
      lastBytes_ += text.size();
      return;
    }
    lastSpans_.erase(it);
  }
  if (lastSpans_.size() >= kSpanCacheEntries || lastBytes_ + text.size() > lastByteLimit_) {
    lastSpans_.clear();
    lastBytes_ = 0;
  }
  if (text.size() > lastByteLimit_) return;
  lastSpans_.emplace(i, lastLine{std::string(text), spans});
  lastBytes_ += text.size();
}

SpanList Highlighter::deferred(int64_t i, base::LinesRef lines, bool guess) {
  std::string_view text = lines[size_t(i)];
  // The line's last exact colours, while its text is unchanged, beat a guess.
  if (auto it = lastSpans_.find(i); it != lastSpans_.end() && it->second.text == text) return it->second.spans;
  if (guess && grammar_)
    if (auto r = prov_.Line(lines, i); r && r->StoppedReason != textmate::StopCompiling) return spansOf(r);
  return HighlightLine(text);
}

SpanList Highlighter::spansOf(const textmate::LineResultPtr& r) {
  if (r->Tokens.empty()) return nullptr;
  if (const SpanList* kept = lineSpans_.find(r)) return *kept;
  SpanList spans = toSpans(*r);
  lineSpans_.insert(r, spans);
  return spans;
}

bool Highlighter::materialize(int64_t i, int64_t allowance) {
  for (int64_t k = 0; k < allowance; ++k) {
    const int64_t m = doc_->MaterializedLines();
    if (m > i) return true;
    if (doc_->Len() <= m) return true;
    doc_->StateAt(m);
    if (doc_->waitingForPatterns()) return false;
  }
  const int64_t m = doc_->MaterializedLines();
  return m > i || doc_->Len() <= m;
}

void Highlighter::deferTo(int64_t i) {
  wantLine_ = std::max(wantLine_, i);
  if (stepping_) return;
  stepping_ = true;
  NoteInput();
  Waiting().push_back(this);
  if (auto schedule = Scheduler()) schedule();
}

SpanList Highlighter::HighlightLineAt(base::LinesRef lines, int64_t i) {
  if (i < 0 || i >= int64_t(lines.size())) return nullptr;
  themeCheck();
  useCompiler();
  if (dirty_ || doc_->Len() != int64_t(lines.size())) {
    dirty_ = false;
    doc_->SetLines(lines.Strings());
    prov_.Clear();
    wantLine_ = 0;
  }
  // A synchronous highlighter never touches the queue (it may run off the UI loop).
  if (!sync_ && Scheduler()) {
    const int64_t allowance = stepping_ ? 0 : syncLines_;
    const int64_t known = doc_->MaterializedLines();
    // A line out of the allowance's reach starts no work here.
    if (i >= known && (i - known >= allowance || !materialize(i, allowance))) {
      deferTo(i);
      return deferred(i, lines, true);
    }
  }
  auto [r, ok] = doc_->Line(i);
  if (ok && r && r->StoppedReason == textmate::StopCompiling) return deferred(i, lines, false);
  if (!ok || !r) return nullptr;
  SpanList spans = spansOf(r);
  if (spans) remember(i, lines[size_t(i)], spans);
  return spans;
}

std::optional<std::tuple<int64_t, int64_t, int64_t>> mergedEdit(const buffer::Buffer& b, uint64_t v, int64_t n0) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t n = n0, start = kMax, tail = kMax;
  bool valid = true, any = false;
  bool covered = b.ChangesSince(v, [&](const buffer::Change& c) {
    any = true;
    if (c.Start < 0 || c.Removed < 0 || c.Added < 0 || n - c.Removed < c.Start) {
      valid = false;
      return;
    }
    n = n + c.Added - c.Removed;
    start = std::min(start, c.Start);
    tail = std::min(tail, n - c.Start - c.Added);
  });
  if (!covered || !valid || !any || n != b.LineCount()) return std::nullopt;
  tail = std::min({tail, n0 - start, n - start});
  return std::make_tuple(start, n0 - tail - start, n - tail - start);
}

void Highlighter::reload(const buffer::Buffer& b) {
  doc_->SetLines(b.Lines().vec());
  prov_.Clear();
  synced_ = true;
  buf_ = b.Id();
  version_ = b.Version();
  lines_ = b.Lines().Generation();
  dirty_ = false;
  wantLine_ = 0;
}

void Highlighter::SyncBuffer(const buffer::Buffer& b) {
  // Joining the compiler makes a new document: made here, it is loaded with the
  // buffer's handles below rather than with copies of every line at the first draw.
  useCompiler();
  const bool same = !dirty_ && synced_ && b.Id() == buf_;
  if (same && b.Version() == version_ && b.Lines().Generation() == lines_) return;
  if (same && b.Version() != version_) {
    if (!sync_) NoteInput();
    if (auto e = mergedEdit(b, version_, doc_->Len())) {
      auto [start, removed, added] = *e;
      const auto& all = b.Lines();
      std::vector<buffer::Line> fresh(all.begin() + start, all.begin() + start + added);
      prov_.Edit(start, removed, fresh);
      if (doc_->ReplaceLines(start, start + removed, std::move(fresh)).ok()) {
        version_ = b.Version();
        lines_ = all.Generation();
        wantLine_ = 0;
        return;
      }
    }
  }
  reload(b);
}

std::pair<bool, bool> Highlighter::StringAt(const buffer::Buffer& b, int64_t line, int64_t col) {
  if (line < 0 || line >= b.LineCount() || col < 0) return {false, false};
  const buffer::Line& text = b.Lines()[size_t(line)];
  if (col > buffer::RuneCount(text)) return {false, false};
  // The probe below would hold col + 1 code points: past the limit it is not tokenized.
  if (const int64_t most = options().MaxLineRunes; most > 0 && col + 1 > most) return {false, false};
  SyncBuffer(b);
  HighlightLineAt(b.Lines(), line);
  if (doc_->MaterializedLines() <= line) return {false, false};
  auto [state, ok] = doc_->StateAt(line);
  if (!ok || !grammar_) return {false, false};
  // A probe letter after the column, so a token covers it even at the line's end.
  std::string probe(text.view().substr(0, buffer::ByteOffset(text, col)));
  probe += 'x';
  textmate::LineResult r = grammar_->TokenizeLineWithOptions(probe, state, options());
  if (r.Stopped) return {false, false};
  for (const auto& tok : r.Tokens)
    if (tok.Start <= col && col < tok.End) return {tok.Category() == textmate::CategoryString, true};
  return {false, false};
}

bool Step(std::chrono::nanoseconds budget) {
  auto& w = Waiting();
  // Patterns may have been compiled meanwhile: those waiting for them try again.
  for (Highlighter* h : Parked()) {
    h->parked_ = false;
    w.push_back(h);
  }
  Parked().clear();
  if (w.empty()) return false;
  const auto now = Now();
  if (ExactPassWaits(now)) return false;
  const auto deadline = now + budget;
  while (!w.empty()) {
    Highlighter* h = w.front();
    bool parked = false;
    while (!h->materialize(h->wantLine_, 1)) {
      // Nothing to do until the compiler calls again: no spinning on the line.
      if (h->doc_->waitingForPatterns()) {
        parked = true;
        break;
      }
      if (Now() >= deadline) return true;
    }
    w.erase(w.begin());
    if (parked) {
      h->parked_ = true;
      Parked().push_back(h);
      continue;
    }
    h->stepping_ = false;
    h->wantLine_ = 0;
    h->prov_.Clear();
  }
  return false;
}

}  // namespace zuv::highlight

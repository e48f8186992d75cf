#include "textmate/oniguruma/scanner.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <exception>

#include "base/spares.h"
#include "base/text.h"
#include "core/buffer/utf8.h"
#include "matchwork/errors.h"
#include "textmate/oniguruma/atoms.h"
#include "textmate/oniguruma/translate.h"

namespace zuv::textmate::oniguruma {

namespace {

std::atomic<uint64_t> g_strings{0};
std::atomic<uint64_t> g_patterns{0};

// The identity of scanner-side engine faults ("matchwork panicked while …").
const base::Error& ErrRegexpPanic() {
  static const base::Error e = base::Error::New("matchwork panicked");
  return e;
}

base::Error PanicError(std::string_view operation, std::string_view value) {
  return base::Error::WithCause(fmt::format("matchwork panicked while {}: {}", operation, value), ErrRegexpPanic());
}

int ClampInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// Up to this many runes before a text's shared ending are read to tell that a pattern's
// requirements stay unmet; past it the check could cost more than the bound does.
constexpr int64_t kFewChangedRunes = 16;

// The runes a try of re reads before its start; -1 without bound.
int LeftReach(const matchwork::Regexp& re) {
  return re.code && !re.code->RightToLeft ? re.code->LeftContextRunes : -1;
}

// Moves a pattern's start limit over the text before (inputID) to the text that
// follows it, when the limit lies where a try reads only shared runes: a limit from
// the required runes is then their last occurrence there, and one lowered by a failed
// search bounds the same tries, moved. False: the limit is the requirements' own (a
// bound nearer the change would only be an upper one, and would drift from key to key).
bool FollowBound(int64_t& limit, uint64_t inputID, const matchwork::Regexp& re, const String& text) {
  const String::Earlier& ev = text.earlier;
  if (ev.id == 0 || inputID != ev.id) return false;
  const int reach = LeftReach(re);
  if (reach < 0 || limit < ev.from - ev.shift + reach) return false;
  limit += ev.shift;
  return true;
}

// The last start a pattern's requirements allow in a text that follows the text before
// (inputID), from their limit there (Regexp::LastPossibleStartFrom); -2 when it must be
// worked out. A limit in the shared ending is the last occurrence of what is required
// there, moved. An unmet requirement stays unmet when the text holds none of it
// starting before the shared ending, which only a few starts lie before (a key typed
// near the line's start): every occurrence it has, the text before has too.
int64_t FollowRequired(int64_t required, uint64_t inputID, const int32_t* record, const String& text) {
  const String::Earlier& ev = text.earlier;
  if (ev.id == 0 || inputID != ev.id) return -2;
  if (required >= ev.from - ev.shift) return required + ev.shift;
  if (required >= 0 || ev.from > kFewChangedRunes) return -2;
  return matchwork::Regexp::RequiredStartsBefore(record, text.runes, int(ev.from)) ? -2 : -1;
}

}  // namespace

namespace {

// A line's code points, its shared-result table and groups are kept for the next text on
// the thread (base::ThreadSpares). A table slot holds only for the generation of the
// text that filled it, so a kept table needs no clearing.
constexpr size_t kSpareTexts = 4;
constexpr size_t kSpareRunesMax = size_t(1) << 16, kSpareSlotsMax = 4096, kSpareGroupsMax = size_t(1) << 14;

struct spareRunes {
  using Item = std::vector<int32_t>;
  static constexpr size_t Count = kSpareTexts;
  static bool Keep(const Item& v) { return v.capacity() > 0 && v.capacity() <= kSpareRunesMax; }
};
using runeSpares = base::ThreadSpares<spareRunes>;

uint64_t NextSharedGeneration() {
  thread_local uint64_t gen = 0;
  return ++gen;
}

std::vector<int32_t> Decode(std::string_view text, std::vector<int32_t> runes) {
  runes.clear();
  base::ReserveGeometric(runes, text.size());  // a typed line grows by a letter per key
  runes.resize(text.size());                   // at most a rune per byte
  int32_t* out = runes.data();
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    // Plain ASCII eight bytes at a time, tested in one word: most of a line is.
    if (uint64_t word; i + 8 <= n && (std::memcpy(&word, text.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
      for (size_t k = 0; k < 8; k++) out[k] = static_cast<unsigned char>(text[i + k]);
      out += 8;
      i += 8;
      continue;
    }
    if (const auto c = static_cast<unsigned char>(text[i]); c < 0x80) {
      *out++ = c;  // as DecodeAt, without the call
      i++;
      continue;
    }
    int len = 1;
    *out++ = int32_t(buffer::DecodeAt(text, i, &len));
    i += size_t(std::max(len, 1));
  }
  runes.resize(size_t(out - runes.data()));
  return runes;
}

}  // namespace

struct String::spareShared {
  struct Item {
    std::vector<sharedSearch> table;
    std::vector<Capture> groups;
  };
  static constexpr size_t Count = kSpareTexts;
  static bool Keep(const Item& s) {
    return !s.table.empty() && s.table.size() <= kSpareSlotsMax && s.groups.capacity() <= kSpareGroupsMax;
  }
};

String::String(std::string_view text)
    : decoded_(Decode(text, runeSpares::Take())), runes(decoded_), id(g_strings.fetch_add(1) + 1), summary(runes) {
  takeSpareShared();
}

String::String(const String& line, int64_t n)
    : runes(line.runes.first(size_t(std::clamp<int64_t>(n, 0, line.Len())))),
      id(g_strings.fetch_add(1) + 1),
      summary(line.summary, line.runes, int(runes.size())) {
  takeSpareShared();
}

void String::Follow(uint64_t before, std::span<const int32_t> old) {
  const size_t n = runes.size(), m = old.size(), most = std::min(n, m);
  // Whole blocks first: a typed line shares most of its runes with its version before.
  constexpr size_t kBlock = 16;
  size_t k = 0;
  while (k + kBlock <= most &&
         std::memcmp(&runes[n - k - kBlock], &old[m - k - kBlock], kBlock * sizeof(int32_t)) == 0)
    k += kBlock;
  while (k < most && runes[n - 1 - k] == old[m - 1 - k]) k++;
  if (int64_t(k) < kMinSharedEnding) return;
  earlier = {before, int64_t(n - k), int64_t(n) - int64_t(m)};
}

void String::takeSpareShared() {
  sharedGen_ = NextSharedGeneration();
  auto spare = base::ThreadSpares<spareShared>::Take();
  shared_ = std::move(spare.table);
  sharedGroups_ = std::move(spare.groups);
}

String::~String() {
  runeSpares::Give(std::move(decoded_));
  sharedGroups_.clear();
  base::ThreadSpares<spareShared>::Give({std::move(shared_), std::move(sharedGroups_)});
}

// shared_ is open-addressed by key, a power of two in size and at most half full.
size_t String::sharedSlot(uint64_t key) const {
  const size_t mask = shared_.size() - 1;
  size_t k = size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (shared_[k].gen == sharedGen_ && shared_[k].key != key) k = (k + 1) & mask;
  return k;
}

bool String::sharedResult(uint64_t key, int64_t start, std::vector<Capture>& out) const {
  if (shared_.empty()) return false;
  const sharedSearch& e = shared_[sharedSlot(key)];
  if (e.gen != sharedGen_ || e.start > start || (e.count > 0 && sharedGroups_[e.at].Start < start)) return false;
  out.assign(sharedGroups_.begin() + e.at, sharedGroups_.begin() + e.at + e.count);
  sharedHits_++;
  return true;
}

String::sharedSearch& String::slotToFill(uint64_t key) const {
  if ((sharedCount_ + 1) * 2 > shared_.size()) {
    std::vector<sharedSearch> old(std::max<size_t>(16, shared_.size() * 2));
    old.swap(shared_);
    for (const sharedSearch& e : old)
      if (e.gen == sharedGen_) shared_[sharedSlot(e.key)] = e;
  }
  sharedSearch& e = shared_[sharedSlot(key)];
  if (e.gen != sharedGen_) sharedCount_++;
  return e;
}

void String::shareResult(uint64_t key, int64_t start, const std::vector<Capture>& captures) const {
  sharedSearch& e = slotToFill(key);
  e = {key, sharedGen_, start, uint32_t(sharedGroups_.size()), uint32_t(captures.size())};
  sharedGroups_.insert(sharedGroups_.end(), captures.begin(), captures.end());
}

bool String::sharedMiss(uint64_t key, int64_t start, int64_t& from, int64_t& end) const {
  if (shared_.empty()) return false;
  const sharedSearch& e = shared_[sharedSlot(key | kMissKey)];
  if (e.gen != sharedGen_ || e.start > start || start >= e.end) return false;
  from = e.start;
  end = e.end;
  sharedHits_++;
  return true;
}

void String::shareMiss(uint64_t key, int64_t start, int64_t end) const {
  sharedSearch& e = slotToFill(key | kMissKey);
  // A shorter miss, or one from later, would give up part of what is known.
  if (e.gen == sharedGen_ && e.start <= start && end <= e.end) return;
  e = {key | kMissKey, sharedGen_, start, 0, 0, end};
}

bool containsAnchor(std::u32string_view p, char32_t letter) {
  const size_t n = p.size();
  bool inClass = false;
  for (size_t i = 0; i + 1 < n;) {
    char32_t c = p[i];
    if (!inClass && c == U'(' && i + 2 < n && p[i + 1] == U'?' && p[i + 2] == U'#') {
      i = size_t(commentEnd(p, int64_t(i + 3)));
      continue;
    }
    if (c == U'[') {
      inClass = true;
    } else if (c == U']') {
      inClass = false;
    } else if (c == U'\\') {
      if (!inClass && p[i + 1] == letter) return true;
      i += 2;
      continue;
    }
    i++;
  }
  return false;
}

std::u32string neutralizeAnchors(std::u32string_view p, std::u32string_view letters) {
  std::u32string out;
  out.reserve(p.size());
  bool inClass = false;
  const size_t n = p.size();
  for (size_t i = 0; i < n;) {
    char32_t c = p[i];
    if (!inClass && c == U'(' && i + 2 < n && p[i + 1] == U'?' && p[i + 2] == U'#') {
      size_t end = std::min(n, size_t(commentEnd(p, int64_t(i + 3))));
      out.append(p.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == U'\\' && i + 1 < n) {
      if (!inClass && letters.find(p[i + 1]) != std::u32string_view::npos) {
        out += U"(?!)";
      } else {
        out += c;
        out += p[i + 1];
      }
      i += 2;
      continue;
    }
    if (c == U'[') inClass = true;
    if (c == U']') inClass = false;
    out += c;
    i++;
  }
  return out;
}

int compiledPattern::variantKey(int mask) const {
  return ((!hasA || (mask & 1)) ? 1 : 0) | ((!hasG || (mask & 2)) ? 2 : 0) | ((!hasZ || (mask & 4)) ? 4 : 0);
}

namespace {

base::Error CompileVariants(compiledPattern& p) {
  const std::u32string t = ToRunes(p.translated);
  for (int mask = 0; mask < 8; mask++) {
    if (p.variantKey(mask) != mask) continue;
    std::u32string text = t;
    if (p.hasA && !(mask & 1)) text = neutralizeAnchors(text, U"A");
    if (p.hasG && !(mask & 2)) text = neutralizeAnchors(text, U"G");
    if (p.hasZ && !(mask & 4)) text = neutralizeAnchors(text, U"zZ");
    auto r = matchwork::Compile(ToUtf8(text), matchwork::Multiline, matchwork::OptionMaintainCaptureOrder(),
                                matchwork::OptionMaxBacktrackingStackSize(2097152));
    if (!r.ok()) return r.error();
    (*r)->MatchTimeout = p.timeout;
    p.variants[size_t(mask)] = *r;
  }
  for (int mask = 0; mask < 8; mask++) p.variants[size_t(mask)] = p.variants[size_t(p.variantKey(mask))];
  return {};
}

}  // namespace

std::shared_ptr<const compiledPattern> newCompiledPattern(std::string_view source, std::chrono::nanoseconds timeout) {
  auto p = std::make_shared<compiledPattern>();
  p->id = g_patterns.fetch_add(1) + 1;
  p->source = std::string(source);
  p->timeout = timeout;
  Translation tr = Translate(source);
  base::Error err = tr.err;
  bool partial = err && IsPartialTranslation(err);
  if (std::string name = findDuplicateNamedGroup(stripSyntaxComments(source)); !name.empty()) {
    err = base::Errorf("duplicate named capture {} is not supported", base::Quote(name));
    partial = false;
  }
  p->translated = std::move(tr.text);
  auto diag = [&](const char* kind, std::string message) {
    p->compileDiagnostics.push_back({kind, 0, p->source, p->translated, std::move(message)});
  };
  if (err) {
    diag(DiagnosticKind::UnsupportedSyntax, err.message());
    if (!partial) {
      p->broken = true;
      return p;
    }
  }
  const std::u32string t = ToRunes(p->translated);
  p->hasA = containsAnchor(t, U'A');
  p->hasG = containsAnchor(t, U'G');
  p->hasZ = containsAnchor(t, U'z') || containsAnchor(t, U'Z');
  base::Error cerr;
  bool panic = false;
  try {
    cerr = CompileVariants(*p);
    panic = cerr && cerr.Is(matchwork::ErrEngineFault());
  } catch (const std::exception& e) {
    cerr = base::Error::New(e.what());
    panic = true;
  }
  if (cerr) {
    p->broken = true;
    p->variants = {};
    if (panic)
      diag(DiagnosticKind::RegexPanic, PanicError("compiling", cerr.message()).message());
    else
      diag(DiagnosticKind::CompileError, cerr.message());
  }
  return p;
}

std::shared_ptr<const compiledPattern> PatternCache::get(std::string_view source, std::chrono::nanoseconds timeout) {
  std::pair<std::string, int64_t> key{std::string(source), int64_t(timeout.count())};
  {
    std::lock_guard lock(mu_);
    if (auto it = patterns_.find(key); it != patterns_.end()) return it->second;
  }
  auto p = newCompiledPattern(source, timeout);
  std::lock_guard lock(mu_);
  compiles_++;
  if (int64_t(patterns_.size()) >= limit_) patterns_.clear();
  patterns_[std::move(key)] = p;
  return p;
}

std::vector<std::string> PatternCache::missing(const std::vector<std::string>& sources,
                                               std::chrono::nanoseconds timeout) const {
  std::vector<std::string> out;
  std::pair<std::string, int64_t> key{std::string(), int64_t(timeout.count())};
  std::lock_guard lock(mu_);
  for (const auto& s : sources) {
    key.first = s;
    if (!patterns_.count(key)) out.push_back(s);
  }
  return out;
}

size_t PatternCache::size() const {
  std::lock_guard lock(mu_);
  return patterns_.size();
}

uint64_t PatternCache::compilesForTesting() const {
  std::lock_guard lock(mu_);
  return compiles_;
}

std::shared_ptr<PatternCache> NewPatternCache() { return std::make_shared<PatternCache>(); }

ScannerOption WithDiagnosticHandler(std::function<void(const Diagnostic&)> fn) {
  return [fn = std::move(fn)](scannerConfig& c) { c.diagnosticHandler = fn; };
}

ScannerOption WithPatternCache(std::shared_ptr<PatternCache> cache) {
  return [cache = std::move(cache)](scannerConfig& c) { c.patternCache = cache; };
}

OnigScanner::OnigScanner(const std::vector<std::string>& patterns, const std::vector<ScannerOption>& options) {
  scannerConfig cfg;
  for (const auto& o : options)
    if (o) o(cfg);
  diagnosticFn_ = cfg.diagnosticHandler;
  patterns_.reserve(patterns.size());
  searches_.resize(patterns.size());
  otherSearches_.resize(patterns.size());
  limits_.resize(patterns.size());
  boundAt_.resize(patterns.size());
  for (auto& at : boundAt_) at.fill(kNoRecord);
  flags_.reserve(patterns.size());
  for (size_t i = 0; i < patterns.size(); i++) {
    auto p = cfg.patternCache ? cfg.patternCache->get(patterns[i], cfg.matchTimeout)
                              : newCompiledPattern(patterns[i], cfg.matchTimeout);
    patterns_.push_back(p);
    flags_.push_back(uint8_t((p->hasA ? kHasA : 0) | (p->hasG ? kHasG : 0) | (p->hasZ ? kHasZ : 0) |
                             (p->broken ? kSkip : 0)));
    for (Diagnostic d : p->compileDiagnostics) {
      d.PatternIndex = int64_t(i);
      addDiagnostic(d);
    }
    if (p->broken) continue;  // never matches
    for (const auto& v : p->variants)
      if (v && lookBack_ >= 0) lookBack_ = v->lookBack < 0 ? -1 : std::max(lookBack_, v->lookBack);
  }
}

OnigScanner::~OnigScanner() = default;

OnigScanner::cachedSearch& OnigScanner::searchFor(size_t i, int mask) {
  if (mask == 7) return searches_[i];
  auto& other = otherSearches_[i];
  if (!other) other = std::make_unique<std::array<cachedSearch, 7>>();
  return (*other)[size_t(mask)];
}

uint32_t OnigScanner::boundRecord(size_t i, int variant) {
  uint32_t& at = boundAt_[i][size_t(variant)];
  if (at == kNoRecord) {
    at = uint32_t(boundRecords_.size());
    patterns_[i]->variants[size_t(variant)]->AppendStartBound(boundRecords_);
  }
  return at;
}

base::Error OnigScanner::match(const matchwork::Regexp& re, const String& text, int64_t start, int64_t limit,
                               matchwork::SearchMemo* memo, std::vector<Capture>& out, bool tryEveryStart) {
  out.clear();
  scratch_.clear();
  // Runs the memo learnt over the text before carry over to their shared part.
  if (memo && text.earlier.id != 0)
    memo->Follows(text.id, text.earlier.id, ClampInt(text.earlier.from), ClampInt(text.earlier.shift));
  base::Error err;
  try {
    err = re.FindRunesCaptureIndicesWithMemo(text.runes, text.id, ClampInt(start), ClampInt(limit), memo, scratch_,
                                             &text.summary, tryEveryStart);
  } catch (const std::exception& e) {
    scratch_.clear();
    return PanicError("matching", e.what());
  }
  if (err) {
    if (err.Is(matchwork::ErrEngineFault())) return PanicError("matching", err.message());
    return err;
  }
  out.reserve(scratch_.size());
  for (const auto& g : scratch_) {
    if (g.RuneIndex < 0)
      out.push_back({-1, -1});
    else
      out.push_back({g.RuneIndex, g.RuneIndex + g.RuneLength});
  }
  return {};
}

OnigScanner::earlierAnswer OnigScanner::fromEarlier(const matchwork::Regexp& e, const cachedSearch& c,
                                                    const String& text, int64_t start) {
  const String::Earlier& ev = text.earlier;
  if (ev.id == 0 || (c.inputID != ev.id && c.missInputID != ev.id)) return {};
  const int reach = LeftReach(e);
  if (reach < 0) return {};
  // A try from here on reads only runes the two texts share: it goes as it went there.
  const int64_t from = std::max(start, ev.from + reach);
  const int64_t old = from - ev.shift;
  if (c.valid && c.inputID == ev.id && c.start <= old &&
      (c.failed || (!c.captures.empty() && c.captures[0].Start >= old))) {
    text.earlierAnswers_++;
    earlier_ = c.captures;
    for (Capture& g : earlier_)
      if (g.Start >= 0) g = {g.Start + ev.shift, g.End + ev.shift};
    return {from, -1};
  }
  if (c.missInputID == ev.id && c.missStart <= old && old < c.missEnd) {
    text.earlierAnswers_++;
    return {from, c.missEnd + ev.shift};
  }
  return {};
}

FindResult OnigScanner::FindNextMatchInto(const String* text, int64_t start, uint8_t flags, std::vector<Capture>& out) {
  out.clear();
  if (!text || start > text->Len()) return {};
  if (start < 0) start = 0;
  std::vector<Diagnostic> pending;
  FindResult res;
  {
    std::lock_guard lock(mu_);
    winner_.clear();
    // On a new text every pattern's limit is bounded anew, and what that reads has
    // usually left the caches since the last text: it is asked for a few patterns
    // ahead, so that the loads overlap instead of each waiting in turn.
    const bool fresh = text->id != prefetchedFor_;
    prefetchedFor_ = text->id;
    constexpr size_t kAhead = 4;
    // Read through locals: the loop passes over most patterns on these alone, and the
    // members would be loaded again after every call. None of them is resized in it.
    startLimit* const limits = limits_.data();
    const size_t patternCount = limits_.size();
    if (fresh)
      for (size_t k = 0; k < 2 * kAhead && k < patternCount; k++) __builtin_prefetch(&limits[k]);
    // The patterns not yet passed over for good in this text (see live_), in order.
    if (fresh || flags != liveFlags_ || start < liveFrom_) {
      live_.resize(patterns_.size());
      for (size_t i = 0; i < live_.size(); i++) live_[i] = uint32_t(i);
      liveFlags_ = flags;
    }
    liveFrom_ = start;
    // The anchors these flags rule out, as variant mask bits: a pattern's variant has
    // every bit but those of its own anchors ruled out (compiledPattern::variantKey).
    const uint8_t ruledOut = uint8_t(((flags & FindNoStartAnchor) ? kHasA : 0) |
                                     ((flags & FindNoSearchStartAnchor) ? kHasG : 0) |
                                     ((flags & FindNoEndAnchor) ? kHasZ : 0));
    uint32_t* const live = live_.data();
    const size_t liveCount = live_.size();
    size_t kept = 0, k = 0;
    int64_t winnerIndex = -1;
    for (; k < liveCount; k++) {
      const size_t i = live[k];
      if (fresh && i + kAhead < patternCount) {
        if (i + 2 * kAhead < patternCount) __builtin_prefetch(&limits[i + 2 * kAhead]);
        const startLimit& next = limits[i + kAhead];
        if (next.variant != 0xff) __builtin_prefetch(&boundRecords_[next.record]);
        __builtin_prefetch(&searches_[i + kAhead]);
      }
      const uint8_t f = flags_[i];
      if (f & kSkip) continue;
      const int mask = 7 & ~(f & ruledOut);
      startLimit& l = limits[i];
      if (l.variant != mask) {
        l.variant = uint8_t(mask);
        l.inputID = 0;
        l.record = boundRecord(i, mask);
        l.re = patterns_[i]->variants[size_t(mask)].get();
        l.id = patterns_[i]->id;
      }
      if (l.inputID != text->id) {
        const int32_t* record = &boundRecords_[l.record];
        int64_t required = FollowRequired(l.required, l.inputID, record, *text);
        if (required < -1) {
          required = matchwork::Regexp::LastPossibleStartFrom(record, text->runes, text->summary);
          boundsMade_++;
        }
        if (text->earlier.id == 0 || !FollowBound(l.limit, l.inputID, *l.re, *text)) l.limit = required;
        l.required = required;
        l.inputID = text->id;
      }
      if (l.limit < start) continue;
      live[kept++] = uint32_t(i);
      const matchwork::Regexp& e = *l.re;
      cachedSearch& c = searchFor(i, mask);
      const int64_t bestStart = winner_.empty() ? -1 : winner_[0].Start;

      const std::vector<Capture>* result = nullptr;
      base::Error err;
      auto run = [&](int64_t from, int64_t limit, matchwork::SearchMemo* memo, std::vector<Capture>& buf,
                     bool tryEveryStart = false) {
        if (searchErrorForTesting) {
          if (base::Error forced = searchErrorForTesting(i)) {
            buf.clear();
            return forced.Is(matchwork::ErrEngineFault()) ? PanicError("matching", forced.message()) : forced;
          }
        }
        return match(e, *text, from, limit, memo, buf, tryEveryStart);
      };
      // The pattern's result over this text from start on; a miss holds to the end, so
      // later calls pass over it on the limit.
      const uint64_t shareKey = l.id * 8 + uint64_t(mask);
      auto settle = [&] {
        c.inputID = text->id;
        c.start = start;
        c.failed = c.captures.empty();
        c.valid = true;
        if (c.failed) l.limit = std::min(l.limit, start - 1);
      };
      if (f & kHasG) {
        // \G depends on the search start: never cached.
        err = run(start, bestStart, nullptr, captures_);
        result = &captures_;
      } else if (c.valid && c.inputID == text->id && c.start <= start && c.failed) {
        continue;
      } else if (c.valid && c.inputID == text->id && c.start <= start && !c.captures.empty() &&
                 c.captures[0].Start >= start) {
        result = &c.captures;
      } else if (!searchErrorForTesting && text->sharedResult(shareKey, start, c.captures)) {
        settle();
        if (c.failed) continue;
        result = &c.captures;
      } else {
        int64_t searchStart = start;
        if (c.missInputID == text->id && c.missStart <= start && start < c.missEnd) {
          searchStart = c.missEnd;
        } else if (int64_t from, end; !searchErrorForTesting && text->sharedMiss(shareKey, start, from, end)) {
          c.missInputID = text->id;
          c.missStart = from;
          c.missEnd = end;
          searchStart = end;
        }
        if (!c.memoMade) {
          c.memo = e.NewSearchMemo();
          c.memoMade = true;
        }
        // The text before this one answers for the starts far enough behind the change;
        // only the nearer ones are tried.
        const earlierAnswer said = searchStart == start && text->earlier.id != 0 && !searchErrorForTesting
                                       ? fromEarlier(e, c, *text, start)
                                       : earlierAnswer{};
        bool known = false;
        if (said.from >= 0) {
          if (said.from > start)
            err = run(start, said.from, c.memo.get(), c.captures, said.from - start <= kFewStarts);
          else
            c.captures.clear();
          if (!err && !c.captures.empty()) {
            known = true;
          } else if (!err && said.missTo >= 0) {
            c.missInputID = text->id;
            c.missStart = start;
            c.missEnd = said.missTo;
            searchStart = said.missTo;
          } else if (!err) {
            c.captures.swap(earlier_);  // its match moved with the text, or none
            known = true;
          }
        }
        if (err) {
          // Reported below.
        } else if (known) {
          settle();
          text->shareResult(shareKey, start, c.captures);
          result = &c.captures;
        } else if (bestStart >= 0 && searchStart >= bestStart) {
          continue;
        } else {
          err = run(searchStart, bestStart, c.memo.get(), c.captures);
          if (!err) {
            int64_t scannedTo = bestStart;
            if (c.memo) scannedTo = std::max(bestStart, int64_t(c.memo->NoMatchBefore()));
            if (!c.captures.empty() || bestStart < 0 || scannedTo > text->Len()) {
              settle();
              text->shareResult(shareKey, start, c.captures);
            } else {
              if (c.missInputID != text->id || c.missStart > start || c.missEnd < start) {
                c.missInputID = text->id;
                c.missStart = start;
              }
              c.missEnd = scannedTo;
              if (!searchErrorForTesting) text->shareMiss(shareKey, c.missStart, c.missEnd);
            }
            result = &c.captures;
          }
        }
      }
      if (err) {
        const compiledPattern& p = *patterns_[i];
        Diagnostic d{"", int64_t(i), p.source, p.translated, ""};
        std::string lower = err.message();
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        if (err.Is(ErrRegexpPanic())) {
          flags_[i] |= kSkip;
          d.Kind = DiagnosticKind::RegexPanic;
          d.Message = err.message();
        } else if (lower.find("timeout") != std::string::npos) {
          d.Kind = DiagnosticKind::MatchTimeout;
          d.Message = fmt::format("match exceeded the configured {} per-pattern timeout", base::FormatDuration(p.timeout));
        } else {
          d.Kind = DiagnosticKind::MatchError;
          d.Message = "regexp evaluation failed";
        }
        pending.push_back(std::move(d));
        continue;
      }
      if (result->empty()) continue;
      if (winner_.empty() || (*result)[0].Start < winner_[0].Start) {
        winner_ = *result;
        winnerIndex = int64_t(i);
        if (winner_[0].Start == start) break;
      }
    }
    // Those after a winner at start were not looked at: they stay.
    if (k < live_.size()) std::copy(live_.begin() + ptrdiff_t(k) + 1, live_.end(), live_.begin() + ptrdiff_t(kept));
    live_.resize(kept + (k < live_.size() ? live_.size() - k - 1 : 0));
    if (winnerIndex >= 0) {
      out.swap(winner_);  // out came in cleared, and winner_ is cleared on the next call
      res = {winnerIndex, true};
    }
  }
  for (const auto& d : pending) addDiagnostic(d);
  return res;
}

void OnigScanner::addDiagnostic(const Diagnostic& d) {
  {
    std::lock_guard lock(diagnosticsMu_);
    if (!diagnosticSet_.emplace(d.Kind, d.PatternIndex).second) return;
    diagnostics_.push_back(d);
  }
  if (diagnosticFn_) diagnosticFn_(d);
}

std::vector<Diagnostic> OnigScanner::Diagnostics() const {
  std::lock_guard lock(diagnosticsMu_);
  return diagnostics_;
}

}  // namespace zuv::textmate::oniguruma

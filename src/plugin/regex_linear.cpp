#include "plugin/regex_linear.h"

#include <re2/re2.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "plugin/regex_linear_program.h"

namespace zuv::plugin {

using namespace linear;

namespace {

// The backward pass's record of a subject up to kWhole positions is kept whole; a
// longer one in blocks of kBlock positions, only one of them in full at a time (the
// others are recomputed from their ends when the walk gets there).
constexpr size_t kWhole = size_t{1} << 22;
constexpr size_t kBlock = size_t{1} << 16;
std::atomic<size_t> g_testBlock{0};
// Sets of live steps one search may meet, and bytes its tables may take, before it
// gives up.
constexpr size_t kMaxStates = 8192;
constexpr size_t kMaxTableBytes = size_t{64} << 20;
constexpr uint32_t kUnknown = UINT32_MAX;

bool wordByte(char ch) {
  auto c = static_cast<unsigned char>(ch);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The bytes one consuming step can take at i: a lead byte with the continuation bytes
// its form asks for, as RE2's UTF-8 automata read them; any other byte alone.
size_t unitLen(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 1;
  if (len == 1 || len > s.size() - i) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}

// Whether the unit of len > 1 bytes at i is a well-formed character. RE2 compiles some
// classes loosely, taking overlong forms, surrogates and code points past U+10FFFF,
// and which ones depends on how it merges the classes of a whole pattern: an atom
// alone cannot tell.
bool wellFormed(std::string_view s, size_t i, size_t len) {
  auto b0 = static_cast<unsigned char>(s[i]), b1 = static_cast<unsigned char>(s[i + 1]);
  if (len == 2) return b0 >= 0xC2;
  if (len == 3) return (b0 != 0xE0 || b1 >= 0xA0) && (b0 != 0xED || b1 < 0xA0);
  return b0 <= 0xF4 && (b0 != 0xF0 || b1 >= 0x90) && (b0 != 0xF4 || b1 < 0x90);
}

uint64_t unitKey(std::string_view s, size_t i, size_t len) {
  uint64_t key = len;
  for (size_t k = 0; k < len; ++k) key = key << 8 | static_cast<unsigned char>(s[i + k]);
  return key;
}

struct Frame {
  int32_t inst;     // -1: a capture to restore
  int32_t slot;
  int64_t old;
};

}  // namespace

struct LinearFinder::Impl {
  Program prog;
  size_t words = 1;  // 64-bit words of a set of steps
  std::vector<std::vector<int32_t>> preds;  // epsilon predecessors of each instruction

  // What each atom takes, asked of RE2 once per distinct unit.
  struct Atom {
    std::unique_ptr<RE2> re;
    std::array<int8_t, 256> byte;
    std::unordered_map<uint64_t, bool> multi;
  };
  std::vector<Atom> atoms;
  bool broken = false;

  // Unit classes: the set of steps that take the unit.
  std::vector<uint64_t> classBits;
  std::unordered_map<std::string, uint32_t> classIds;
  std::array<uint32_t, 256> byteClass;
  std::unordered_map<uint64_t, uint32_t> multiClass;

  // States: the set of steps live at a position (they take its unit, and from where
  // they lead a match can still be reached).
  std::vector<uint64_t> stateBits;
  std::unordered_map<std::string, uint32_t> stateIds;
  // Per (state at a position, flags there): the steps whose next instruction reaches
  // a live step or the match there, and whether the start does.
  std::vector<uint64_t> goodBits;
  std::vector<uint8_t> startGood;
  std::vector<uint32_t> goodIds;  // state·64 + flags → index, or kUnknown
  // (state after the unit, flags there, the unit) → state before it: for one-byte
  // units a table of 256 per (state, flags) pair met, else by the unit's class.
  std::vector<uint32_t> byteTables;  // state·64 + flags → offset in bytePool, or kUnknown
  std::vector<uint32_t> bytePool;
  std::unordered_map<uint64_t, uint32_t> trans;
  uint32_t empty = 0;

  // The search in progress.
  std::string_view s;
  const std::function<bool()>* inTime = nullptr;
  size_t block = kBlock;  // positions per block
  std::vector<std::array<uint32_t, 4>> checkpoints;  // states at the first positions of each block
  size_t winBlock = SIZE_MAX;
  std::vector<uint32_t> win;     // states of one block and the next four positions
  std::vector<uint8_t> starts;  // 1 where a match starts, for the block's positions
  bool gaveUp = false;
  bool outOfTime = false;

  std::vector<uint32_t> mark;
  uint32_t markGen = 0;
  std::vector<Frame> stack;
  std::vector<uint8_t> reach;
  std::vector<int32_t> queue;

  explicit Impl(Program p) : prog(std::move(p)) {
    words = (prog.steps.size() + 63) / 64;
    if (words == 0) words = 1;
    preds.resize(prog.insts.size());
    for (size_t i = 0; i < prog.insts.size(); ++i) {
      const Inst& in = prog.insts[i];
      if (in.op == Op::kConsume || in.op == Op::kMatch) continue;
      if (in.out >= 0) preds[static_cast<size_t>(in.out)].push_back(static_cast<int32_t>(i));
      if (in.op == Op::kAlt && in.out1 >= 0) preds[static_cast<size_t>(in.out1)].push_back(static_cast<int32_t>(i));
    }
    atoms.resize(prog.atoms.size());
    for (auto& a : atoms) a.byte.fill(-1);
    mark.assign(prog.insts.size(), 0);
    reach.assign(prog.insts.size(), 0);
    resetStates();
  }

  // Forgets the automaton built so far; what RE2 answered about single characters
  // stays unless it has grown large.
  void resetStates() {
    stateBits.clear();
    stateIds.clear();
    goodBits.clear();
    startGood.clear();
    goodIds.clear();
    trans.clear();
    byteTables.clear();
    bytePool.clear();
    classBits.clear();
    classIds.clear();
    byteClass.fill(kUnknown);
    multiClass.clear();
    size_t answers = 0;
    for (const auto& a : atoms) answers += a.multi.size();
    if (answers > (size_t{1} << 20))
      for (auto& a : atoms) a.multi.clear();
    std::vector<uint64_t> none(words, 0);
    empty = intern(none.data());
  }

  size_t tableBytes() const {
    return (stateBits.size() + goodBits.size() + classBits.size()) * 8 +
           (goodIds.size() + byteTables.size() + bytePool.size()) * 4;
  }

  bool has(const uint64_t* bits, int32_t step) const {
    return (bits[static_cast<size_t>(step) / 64] >> (static_cast<size_t>(step) % 64)) & 1;
  }

  uint32_t intern(const uint64_t* bits) {
    std::string key(reinterpret_cast<const char*>(bits), words * 8);
    auto it = stateIds.find(key);
    if (it != stateIds.end()) return it->second;
    if (stateIds.size() >= kMaxStates || tableBytes() > kMaxTableBytes) {
      gaveUp = true;
      return empty;
    }
    auto id = static_cast<uint32_t>(stateIds.size());
    stateIds.emplace(std::move(key), id);
    stateBits.insert(stateBits.end(), bits, bits + words);
    goodIds.resize(stateIds.size() * 64, kUnknown);
    byteTables.resize(stateIds.size() * 64, kUnknown);
    return id;
  }

  bool atomTakes(int32_t a, std::string_view s, size_t i, size_t len) {
    const AtomSpec& spec = prog.atoms[static_cast<size_t>(a)];
    if (spec.plain) return spec.text == s.substr(i, len);
    Atom& at = atoms[static_cast<size_t>(a)];
    if (!at.re) {
      std::string flags = std::string(spec.foldCase ? "i" : "") + (spec.dotNL ? "s" : "");
      std::string text = spec.text;
      if (spec.literal && text.size() == 1 && !std::isalnum(static_cast<unsigned char>(text[0]))) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\x{%x}", static_cast<unsigned char>(text[0]));
        text = hex;
      }
      RE2::Options o;
      o.set_log_errors(false);
      at.re = std::make_unique<RE2>("(?" + flags + ":" + text + ")", o);
      if (!at.re->ok()) broken = true;
    }
    if (broken) return false;
    auto ask = [&] { return RE2::FullMatch(re2::StringPiece(s.data() + i, len), *at.re); };
    if (len == 1) {
      int8_t& v = at.byte[static_cast<unsigned char>(s[i])];
      if (v < 0) v = ask() ? 1 : 0;
      return v == 1;
    }
    auto [it, fresh] = at.multi.try_emplace(unitKey(s, i, len), false);
    if (fresh) it->second = ask();
    return it->second;
  }

  uint32_t unitClass(std::string_view s, size_t i, size_t len) {
    uint32_t* slot = nullptr;
    if (len == 1) {
      slot = &byteClass[static_cast<unsigned char>(s[i])];
    } else {
      auto [it, fresh] = multiClass.try_emplace(unitKey(s, i, len), kUnknown);
      slot = &it->second;
    }
    if (*slot != kUnknown) return *slot;
    std::vector<uint64_t> bits(words, 0);
    std::vector<int8_t> seen(prog.atoms.size(), -1);
    for (size_t c = 0; c < prog.steps.size(); ++c) {
      int32_t a = prog.insts[static_cast<size_t>(prog.steps[c])].atom;
      int8_t& v = seen[static_cast<size_t>(a)];
      if (v < 0) v = atomTakes(a, s, i, len) ? 1 : 0;
      if (v) bits[c / 64] |= uint64_t{1} << (c % 64);
    }
    std::string key(reinterpret_cast<const char*>(bits.data()), words * 8);
    auto [it, fresh] = classIds.try_emplace(std::move(key), static_cast<uint32_t>(classIds.size()));
    if (fresh) classBits.insert(classBits.end(), bits.begin(), bits.end());
    *slot = it->second;
    return *slot;
  }

  uint8_t flagsAt(size_t k) const {
    if (prog.assertions == 0) return 0;
    size_t n = s.size();
    uint8_t f = 0;
    if (k == 0) {
      f |= kBeginText | kBeginLine;
    } else if (s[k - 1] == '\n') {
      f |= kBeginLine;
    }
    if (k == n) {
      f |= kEndText | kEndLine;
    } else if (s[k] == '\n') {
      f |= kEndLine;
    }
    bool before = k > 0 && wordByte(s[k - 1]);
    bool after = k < n && wordByte(s[k]);
    f |= before != after ? kWordBoundary : kNotWordBoundary;
    return f & prog.assertions;
  }

  // Which steps, with the state at a position and its flags, lead on to a match, and
  // whether the start does: backwards over the epsilon edges from the match and the
  // live steps.
  uint32_t good(uint32_t state, uint8_t flags) {
    uint32_t& known = goodIds[size_t{state} * 64 + flags];
    if (known != kUnknown) return known;
    const uint64_t* live = &stateBits[size_t{state} * words];
    std::fill(reach.begin(), reach.end(), 0);
    queue.clear();
    for (size_t i = 0; i < prog.insts.size(); ++i) {
      const Inst& in = prog.insts[i];
      if (in.op == Op::kMatch || (in.op == Op::kConsume && has(live, in.step))) {
        reach[i] = 1;
        queue.push_back(static_cast<int32_t>(i));
      }
    }
    while (!queue.empty()) {
      int32_t v = queue.back();
      queue.pop_back();
      for (int32_t u : preds[static_cast<size_t>(v)]) {
        const Inst& in = prog.insts[static_cast<size_t>(u)];
        if (reach[static_cast<size_t>(u)] || (in.op == Op::kAssert && !(flags & in.cond))) continue;
        reach[static_cast<size_t>(u)] = 1;
        queue.push_back(u);
      }
    }
    std::vector<uint64_t> bits(words, 0);
    for (size_t c = 0; c < prog.steps.size(); ++c) {
      const Inst& in = prog.insts[static_cast<size_t>(prog.steps[c])];
      if (in.out >= 0 && reach[static_cast<size_t>(in.out)]) bits[c / 64] |= uint64_t{1} << (c % 64);
    }
    auto id = static_cast<uint32_t>(startGood.size());
    goodBits.insert(goodBits.end(), bits.begin(), bits.end());
    startGood.push_back(reach[static_cast<size_t>(prog.start)]);
    goodIds[size_t{state} * 64 + flags] = id;
    return id;
  }

  // The state at k from the state at k + its unit's length.
  uint32_t step(size_t k, uint32_t next) {
    size_t len = unitLen(s, k);
    uint8_t flags = flagsAt(k + len);
    if (len == 1) {
      size_t table = size_t{next} * 64 + flags;
      if (byteTables[table] == kUnknown) {
        if (tableBytes() > kMaxTableBytes) {
          gaveUp = true;
          return empty;
        }
        byteTables[table] = static_cast<uint32_t>(bytePool.size());
        bytePool.resize(bytePool.size() + 256, kUnknown);
      }
      size_t at = byteTables[table] + static_cast<unsigned char>(s[k]);
      if (bytePool[at] == kUnknown) {
        uint32_t t = computeStep(k, len, next, flags);  // may grow the tables
        if (gaveUp) return t;
        bytePool[at] = t;
      }
      return bytePool[at];
    }
    uint32_t cls = unitClass(s, k, len);
    uint64_t key = uint64_t{cls} << 24 | uint64_t{flags} << 16 | next;
    auto it = trans.find(key);
    if (it != trans.end()) return it->second;
    uint32_t t = computeStep(k, len, next, flags);
    if (!gaveUp) trans.emplace(key, t);
    return t;
  }

  uint32_t computeStep(size_t k, size_t len, uint32_t next, uint8_t flags) {
    uint32_t cls = unitClass(s, k, len);
    uint32_t g = good(next, flags);
    std::vector<uint64_t> bits(words);
    for (size_t w = 0; w < words; ++w) bits[w] = classBits[size_t{cls} * words + w] & goodBits[size_t{g} * words + w];
    return intern(bits.data());
  }

  // Whether a match starts at k, the state there being state.
  bool startsAt(size_t k, uint32_t state) {
    uint8_t flags = flagsAt(k);
    uint32_t g = goodIds[size_t{state} * 64 + flags];
    return startGood[g != kUnknown ? g : good(state, flags)] != 0;
  }

  // Fills win with the states of block b, from the states just after it, and starts
  // with whether a match starts at each of its positions.
  bool fillBlock(size_t b, const std::array<uint32_t, 4>* after) {
    size_t n = s.size();
    size_t lo = b * block;
    size_t hi = std::min(n + 1, lo + block);  // positions of the block
    win.resize(hi - lo + 4);
    starts.resize(hi - lo);
    if (hi == n + 1) {
      win[n - lo] = empty;
      starts[n - lo] = startsAt(n, empty);
    } else {
      for (size_t j = 0; j < 4 && hi + j <= n; ++j) win[hi - lo + j] = (*after)[j];
    }
    size_t top = hi == n + 1 ? n : hi;  // the first position computed from those after it
    for (size_t k = top; k-- > lo;) {
      if ((k & 0xFFFF) == 0 && !(*inTime)()) {
        outOfTime = true;
        return false;
      }
      uint32_t state = step(k, win[k + unitLen(s, k) - lo]);
      if (gaveUp || broken) return false;
      win[k - lo] = state;
      starts[k - lo] = startsAt(k, state);
    }
    winBlock = b;
    return true;
  }

  // The state at position k; false when the search cannot go on.
  bool stateAt(size_t k, uint32_t* out) {
    size_t b = k / block;
    if (b != winBlock) {
      bool last = (b + 1) * block > s.size();
      if (!fillBlock(b, last ? nullptr : &checkpoints[b + 1])) return false;
    }
    *out = win[k - b * block];
    return true;
  }

  Status begin(std::string_view subject, const std::function<bool()>& time) {
    s = subject;
    inTime = &time;
    gaveUp = outOfTime = false;
    if (broken) return Status::kGaveUp;
    for (size_t i = 0; i < s.size(); ++i) {
      if (static_cast<unsigned char>(s[i]) < 0xC0) continue;
      size_t len = unitLen(s, i);
      if (len > 1 && !wellFormed(s, i, len)) return Status::kGaveUp;
    }
    // States live on between subjects; a pattern that made many starts afresh.
    if (stateIds.size() > kMaxStates / 2 || tableBytes() > kMaxTableBytes / 2) resetStates();
    size_t forced = g_testBlock.load();
    block = forced ? forced : s.size() < kWhole ? s.size() + 1 : kBlock;
    size_t blocks = s.size() / block + 1;
    checkpoints.assign(blocks, {empty, empty, empty, empty});
    winBlock = SIZE_MAX;
    for (size_t b = blocks; b-- > 0;) {
      if (!fillBlock(b, b + 1 < blocks ? &checkpoints[b + 1] : nullptr)) break;
      for (size_t j = 0; j < 4; ++j) checkpoints[b][j] = win[j];
    }
    if (outOfTime) return Status::kOutOfTime;
    if (gaveUp || broken) return Status::kGaveUp;
    return Status::kOk;
  }

  // The highest-preference match from i, where the start is known to lead to one.
  bool walk(size_t i, MatchPositions* m) {
    m->assign(size_t(prog.groups + 1) * 2, -1);
    (*m)[0] = static_cast<int64_t>(i);
    size_t j = i;
    int32_t inst = prog.start;
    for (;;) {
      uint32_t state = 0;
      if (!stateAt(j, &state)) return false;
      const uint64_t* live = &stateBits[size_t{state} * words];
      uint8_t flags = flagsAt(j);
      if (++markGen == 0) {
        std::fill(mark.begin(), mark.end(), 0);
        markGen = 1;
      }
      stack.clear();
      stack.push_back({inst, -1, 0});
      bool moved = false;
      while (!stack.empty() && !moved) {
        Frame f = stack.back();
        stack.pop_back();
        if (f.inst < 0) {
          (*m)[static_cast<size_t>(f.slot)] = f.old;
          continue;
        }
        if (mark[static_cast<size_t>(f.inst)] == markGen) continue;
        mark[static_cast<size_t>(f.inst)] = markGen;
        const Inst& in = prog.insts[static_cast<size_t>(f.inst)];
        switch (in.op) {
          case Op::kAlt:
            stack.push_back({in.out1, -1, 0});
            stack.push_back({in.out, -1, 0});
            break;
          case Op::kCapture:
            if (static_cast<size_t>(in.slot) < m->size()) {
              stack.push_back({-1, in.slot, (*m)[static_cast<size_t>(in.slot)]});
              (*m)[static_cast<size_t>(in.slot)] = static_cast<int64_t>(j);
            }
            stack.push_back({in.out, -1, 0});
            break;
          case Op::kAssert:
            if (flags & in.cond) stack.push_back({in.out, -1, 0});
            break;
          case Op::kNop:
            stack.push_back({in.out, -1, 0});
            break;
          case Op::kMatch:
            (*m)[1] = static_cast<int64_t>(j);
            return true;
          case Op::kConsume:
            // Live: it takes the unit here and a match lies beyond; the first such
            // step is where a backtracking search would go on, and it succeeds there.
            if (has(live, in.step)) {
              inst = in.out;
              j += unitLen(s, j);
              moved = true;
            }
            break;
        }
      }
      if (!moved) {
        gaveUp = true;  // cannot happen when the start led to a match
        return false;
      }
    }
  }

  Status next(size_t pos, MatchPositions* match) {
    match->clear();
    size_t n = s.size();
    for (size_t i = pos; i <= n;) {
      uint32_t state = 0;
      if (!stateAt(i, &state)) return outOfTime ? Status::kOutOfTime : Status::kGaveUp;
      size_t lo = winBlock * block;
      size_t hi = lo + starts.size();
      const auto* from = starts.data() + (i - lo);
      const auto* hit = static_cast<const uint8_t*>(std::memchr(from, 1, hi - i));
      if (!hit) {
        i = hi;
        if (!(*inTime)()) return Status::kOutOfTime;
        continue;
      }
      i += static_cast<size_t>(hit - from);
      if (walk(i, match)) return Status::kOk;
      match->clear();
      return outOfTime ? Status::kOutOfTime : Status::kGaveUp;
    }
    return Status::kOk;
  }
};

void SetLinearBlockForTesting(size_t positions) { g_testBlock.store(positions); }

LinearFinder::LinearFinder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LinearFinder::~LinearFinder() = default;

std::unique_ptr<LinearFinder> LinearFinder::Build(std::string_view pattern, int groups) {
  auto prog = CompileProgram(pattern);
  if (!prog || prog->groups != groups) return nullptr;
  return std::unique_ptr<LinearFinder>(new LinearFinder(std::make_unique<Impl>(std::move(*prog))));
}

LinearFinder::Status LinearFinder::Begin(std::string_view subject, const std::function<bool()>& inTime) {
  return impl_->begin(subject, inTime);
}

LinearFinder::Status LinearFinder::Next(size_t pos, MatchPositions* match) {
  return impl_->next(pos, match);
}

void LinearFinder::End() {
  impl_->s = {};
  impl_->inTime = nullptr;
  impl_->checkpoints.clear();
  impl_->checkpoints.shrink_to_fit();
  impl_->win.clear();
  impl_->win.shrink_to_fit();
  impl_->starts.clear();
  impl_->starts.shrink_to_fit();
  impl_->winBlock = SIZE_MAX;
}

}  // namespace zuv::plugin

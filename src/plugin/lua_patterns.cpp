#include "plugin/lua_patterns.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <string_view>

#include "plugin/budget.h"

namespace zuv::plugin {
namespace {

constexpr int kMaxCaptures = 32;
constexpr ptrdiff_t kCapUnfinished = -1;
constexpr char kEsc = '%';
constexpr const char* kSpecials = "^$*+?.([%-";

// The C locale's character classes, as the library tests them.
enum : uint8_t {
  kAlpha = 1,
  kCntrl = 2,
  kDigit = 4,
  kLower = 8,
  kPunct = 16,
  kSpace = 32,
  kUpper = 64,
  kXdigit = 128,
};

struct ClassTable {
  uint8_t bits[256] = {};
  constexpr ClassTable() {
    for (int c = 0; c < 256; ++c) {
      uint8_t b = 0;
      bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
      if (lower || upper) b |= kAlpha;
      if (c < 32 || c == 127) b |= kCntrl;
      if (digit) b |= kDigit;
      if (lower) b |= kLower;
      if (upper) b |= kUpper;
      if (c > 32 && c < 127 && !lower && !upper && !digit) b |= kPunct;
      if (c == ' ' || (c >= '\t' && c <= '\r')) b |= kSpace;
      if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) b |= kXdigit;
      bits[c] = b;
    }
  }
};
constexpr ClassTable kClasses;

int asciiLower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool matchClass(int c, int cl) {
  uint8_t bits = kClasses.bits[c];
  bool res;
  switch (asciiLower(cl)) {
    case 'a':
      res = bits & kAlpha;
      break;
    case 'c':
      res = bits & kCntrl;
      break;
    case 'd':
      res = bits & kDigit;
      break;
    case 'l':
      res = bits & kLower;
      break;
    case 'p':
      res = bits & kPunct;
      break;
    case 's':
      res = bits & kSpace;
      break;
    case 'u':
      res = bits & kUpper;
      break;
    case 'w':
      res = bits & (kAlpha | kDigit);
      break;
    case 'x':
      res = bits & kXdigit;
      break;
    case 'z':
      res = c == 0;
      break;
    default:
      return cl == c;
  }
  return (kClasses.bits[cl] & kLower) ? res : !res;
}

// p is the '[' of a set and ec its closing ']'.
bool matchBracketClass(int c, const char* p, const char* ec) {
  bool sig = true;
  if (p[1] == '^') {
    sig = false;
    ++p;
  }
  while (++p < ec) {
    if (*p == kEsc) {
      ++p;
      if (matchClass(c, static_cast<unsigned char>(*p))) return sig;
    } else if (p[1] == '-' && p + 2 < ec) {
      p += 2;
      if (static_cast<unsigned char>(p[-2]) <= c && c <= static_cast<unsigned char>(*p)) return sig;
    } else if (static_cast<unsigned char>(*p) == c) {
      return sig;
    }
  }
  return !sig;
}

bool singleMatch(int c, const char* p, const char* ep) {
  switch (*p) {
    case '.':
      return true;
    case kEsc:
      return matchClass(c, static_cast<unsigned char>(p[1]));
    case '[':
      return matchBracketClass(c, p, ep - 1);
    default:
      return static_cast<unsigned char>(*p) == c;
  }
}

// What testing one character against the item p..ep costs, and finding the item's end:
// a set is read whole, a short one about as fast as a single character.
int64_t itemCost(const char* p, const char* ep) { return *p == '[' ? (ep - p) / 8 + 1 : 1; }

// Bytes a run reads in a step (times the item's cost), and a %b scan.
constexpr int64_t kRunBytesPerStep = 4;
constexpr int64_t kBalanceBytesPerStep = 32;

// How many bytes steps cover at perStep bytes a step, without overflowing.
int64_t bytesFor(int64_t steps, int64_t perStep) {
  if (steps <= 0) return 0;
  return steps > INT64_MAX / perStep ? INT64_MAX : steps * perStep;
}

constexpr const char* kNoMemory = "not enough memory";

// A point the search may come back to, or a capture change to undo when it does.
struct Frame {
  enum Kind : uint8_t { kStartCapture, kEndCapture, kOptional, kMaxExpand, kMinExpand };
  Kind kind;
  int level = 0;             // kEndCapture: the capture closed
  const char* s = nullptr;   // subject position the alternative starts from
  const char* p = nullptr;   // kOptional: the pattern after the item; expansions: the item
  const char* ep = nullptr;  // expansions: the end of the item
  ptrdiff_t i = 0;           // kMaxExpand: repetitions being tried
};

void* plainAlloc(void*, void* ptr, size_t, size_t nsize) {
  if (nsize == 0) {
    std::free(ptr);
    return nullptr;
  }
  return std::realloc(ptr, nsize);
}

// The matcher's frames, in memory from the given allocator: a plugin's state counts them
// against its limit, so a pattern of millions of items fails cleanly instead of
// growing the editor past it.
class FrameStack {
 public:
  FrameStack(lua_Alloc alloc, void* ud) : alloc_(alloc), ud_(ud) {}
  ~FrameStack() {
    if (data_) alloc_(ud_, data_, cap_ * sizeof(Frame), 0);
  }
  FrameStack(const FrameStack&) = delete;
  FrameStack& operator=(const FrameStack&) = delete;

  // False when there is no memory for it.
  bool push(const Frame& f) {
    if (size_ == cap_ && !grow()) return false;
    data_[size_++] = f;
    return true;
  }
  Frame& back() { return data_[size_ - 1]; }
  void pop() { --size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }

 private:
  bool grow() {
    size_t n = cap_ == 0 ? 64 : cap_ * 2;
    if (n > SIZE_MAX / sizeof(Frame)) return false;
    void* q = alloc_(ud_, data_, cap_ * sizeof(Frame), n * sizeof(Frame));
    if (q == nullptr) return false;
    data_ = static_cast<Frame*>(q);
    cap_ = n;
    return true;
  }

  lua_Alloc alloc_;
  void* ud_;
  Frame* data_ = nullptr;
  size_t size_ = 0, cap_ = 0;
};

// The library's matcher, with its recursion turned into a stack of frames. Every
// recursive call of the original either returns its callee's success unchanged or
// tries an alternative on failure, so a success ends the search at once and a failure
// pops frames (undoing capture changes) until one has an alternative left.
// The subject and the pattern are NUL-terminated: like the library, the matcher reads
// the byte at the subject's end ('\0') and a NUL ends the pattern.
class Matcher {
 public:
  Matcher(const char* src, size_t len, int64_t steps, lua_Alloc alloc = plainAlloc, void* ud = nullptr)
      : srcInit(src), srcEnd(src + len), stepsLeft(steps), stack_(alloc, ud) {}

  const char* srcInit;
  const char* srcEnd;
  int level = 0;
  struct {
    const char* init;
    ptrdiff_t len;
  } capture[kMaxCaptures];
  int64_t stepsLeft;
  const char* error = nullptr;
  bool outOfSteps = false;

  bool Stopped() const { return error != nullptr || outOfSteps; }

  // The end of the match of p at s, or null (no match, or stopped).
  const char* Match(const char* s, const char* p) {
    stack_.clear();
    for (;;) {
      const char* r = step(s, p);
      if (r != nullptr) return r;
      if (Stopped() || !backtrack(s, p)) return nullptr;
    }
  }

 private:
  FrameStack stack_;

  bool spend(int64_t n) {
    stepsLeft -= n;
    if (stepsLeft >= 0) return true;
    outOfSteps = true;
    return false;
  }

  const char* fail(const char* msg) {
    error = msg;
    return nullptr;
  }

  bool push(const Frame& f) {
    if (stack_.push(f)) return true;
    error = kNoMemory;
    return false;
  }

  const char* classEnd(const char* p) {
    switch (*p++) {
      case kEsc:
        if (*p == '\0') return fail("malformed pattern (ends with '%')");
        return p + 1;
      case '[':
        if (*p == '^') ++p;
        do {
          if (*p == '\0') return fail("malformed pattern (missing ']')");
          if (*(p++) == kEsc && *p != '\0') ++p;
        } while (*p != ']');
        return p + 1;
      default:
        return p;
    }
  }

  const char* matchBalance(const char* s, const char* p) {
    if (p[0] == '\0' || p[1] == '\0') return fail("unbalanced pattern");
    if (*s != *p) return nullptr;
    char b = p[0], e = p[1];
    int cont = 1;
    const char* from = s;
    // The scan stops where the allowance does; charging it then fails.
    int64_t canRead = bytesFor(stepsLeft, kBalanceBytesPerStep);
    const char* end = srcEnd - s > canRead ? s + canRead : srcEnd;
    while (++s < end) {
      if (*s == e) {
        if (--cont == 0) {
          if (!spend((s - from) / kBalanceBytesPerStep)) return nullptr;
          return s + 1;
        }
      } else if (*s == b) {
        ++cont;
      }
    }
    if (end < srcEnd) {
      spend(stepsLeft + 1);
    } else {
      spend((s - from) / kBalanceBytesPerStep);
    }
    return nullptr;
  }

  // The index of capture digit l ('1'..'9'), or -1 after setting the error.
  int checkCapture(int l) {
    l -= '1';
    if (l < 0 || l >= level || capture[l].len == kCapUnfinished) {
      error = "invalid capture index";
      return -1;
    }
    return l;
  }

  const char* matchCapture(const char* s, int digit) {
    int l = checkCapture(digit);
    if (l < 0) return nullptr;
    auto len = static_cast<size_t>(capture[l].len);  // a position capture's -2 never fits
    if (static_cast<size_t>(srcEnd - s) >= len && std::memcmp(capture[l].init, s, len) == 0) {
      if (!spend(static_cast<int64_t>(len / 16))) return nullptr;
      return s + len;
    }
    return nullptr;
  }

  int captureToClose() {
    for (int l = level - 1; l >= 0; --l) {
      if (capture[l].len == kCapUnfinished) return l;
    }
    error = "invalid pattern capture";
    return -1;
  }

  // How many characters from s the item p..ep, testing at cost, matches in a row; -1
  // when the allowance ran out while reading. Every byte read is charged, the one that
  // ends the run too.
  ptrdiff_t countRun(const char* s, const char* p, const char* ep, int64_t cost) {
    int64_t canRead = bytesFor(stepsLeft / cost, kRunBytesPerStep);
    ptrdiff_t room = srcEnd - s;
    ptrdiff_t limit = room > canRead ? static_cast<ptrdiff_t>(canRead) : room;
    ptrdiff_t i = 0;
    while (i < limit && singleMatch(static_cast<unsigned char>(s[i]), p, ep)) ++i;
    if (i == limit && limit < room) {
      spend(stepsLeft + 1);
      return -1;
    }
    if (!spend((i + 1) * cost / kRunBytesPerStep)) return -1;
    return i;
  }

  // Runs the original's body from (s, p), following its tail calls and pushing a frame
  // for each call that has an alternative or an undo; null on failure or stop.
  const char* step(const char* s, const char* p) {
    for (;;) {
      if (!spend(1)) return nullptr;
      switch (*p) {
        case '(': {
          if (level >= kMaxCaptures) return fail("too many captures");
          bool position = p[1] == ')';
          capture[level].init = s;
          capture[level].len = position ? kPositionCapture : kCapUnfinished;
          ++level;
          if (!push({Frame::kStartCapture})) return nullptr;
          p += position ? 2 : 1;
          continue;
        }
        case ')': {
          int l = captureToClose();
          if (l < 0) return nullptr;
          capture[l].len = s - capture[l].init;
          Frame f{Frame::kEndCapture};
          f.level = l;
          if (!push(f)) return nullptr;
          ++p;
          continue;
        }
        case kEsc:
          switch (p[1]) {
            case 'b':
              s = matchBalance(s, p + 2);
              if (s == nullptr) return nullptr;
              p += 4;
              continue;
            case 'f': {
              p += 2;
              if (*p != '[') return fail("missing '[' after '%f' in pattern");
              const char* ep = classEnd(p);
              if (ep == nullptr) return nullptr;
              if (!spend(3 * itemCost(p, ep))) return nullptr;
              int previous = s == srcInit ? '\0' : static_cast<unsigned char>(s[-1]);
              if (matchBracketClass(previous, p, ep - 1) ||
                  !matchBracketClass(static_cast<unsigned char>(*s), p, ep - 1))
                return nullptr;
              p = ep;
              continue;
            }
            default:
              if (p[1] >= '0' && p[1] <= '9') {
                s = matchCapture(s, static_cast<unsigned char>(p[1]));
                if (s == nullptr) return nullptr;
                p += 2;
                continue;
              }
              break;
          }
          break;
        case '\0':
          return s;
        case '$':
          if (p[1] == '\0') return s == srcEnd ? s : nullptr;
          break;
        default:
          break;
      }
      // A single item, possibly repeated.
      const char* ep = classEnd(p);
      if (ep == nullptr) return nullptr;
      int64_t cost = itemCost(p, ep);
      // Reading a long set to its end and testing a character against it are charged
      // here; the step above covers a short item.
      if (cost > 1 && !spend(s < srcEnd ? 2 * cost : cost)) return nullptr;
      bool m = s < srcEnd && singleMatch(static_cast<unsigned char>(*s), p, ep);
      switch (*ep) {
        case '?':
          if (m) {
            Frame f{Frame::kOptional};
            f.s = s;
            f.p = ep + 1;
            if (!push(f)) return nullptr;
            ++s;
          }
          p = ep + 1;
          continue;
        case '+':
          if (!m) return nullptr;
          ++s;
          [[fallthrough]];
        case '*': {
          ptrdiff_t i = countRun(s, p, ep, cost);
          if (i < 0) return nullptr;
          Frame f{Frame::kMaxExpand};
          f.s = s;
          f.p = p;
          f.ep = ep;
          f.i = i;
          if (!push(f)) return nullptr;
          s += i;
          p = ep + 1;
          continue;
        }
        case '-': {
          Frame f{Frame::kMinExpand};
          f.s = s;
          f.p = p;
          f.ep = ep;
          if (!push(f)) return nullptr;
          p = ep + 1;
          continue;
        }
        default:
          if (!m) return nullptr;
          ++s;
          p = ep;
          continue;
      }
    }
  }

  // Pops frames after a failure until one has an alternative; sets where it resumes.
  bool backtrack(const char*& s, const char*& p) {
    while (!stack_.empty()) {
      if (!spend(1)) return false;
      Frame& f = stack_.back();
      switch (f.kind) {
        case Frame::kStartCapture:
          --level;
          break;
        case Frame::kEndCapture:
          capture[f.level].len = kCapUnfinished;
          break;
        case Frame::kOptional:
          s = f.s;
          p = f.p;
          stack_.pop();
          return true;
        case Frame::kMaxExpand:
          if (f.i > 0) {
            --f.i;
            s = f.s + f.i;
            p = f.ep + 1;
            return true;
          }
          break;
        case Frame::kMinExpand:
          if (!spend(itemCost(f.p, f.ep))) return false;
          if (f.s < srcEnd && singleMatch(static_cast<unsigned char>(*f.s), f.p, f.ep)) {
            s = ++f.s;
            p = f.ep + 1;
            return true;
          }
          break;
      }
      stack_.pop();
    }
    return false;
  }
};

// The pattern's bytes before its first NUL: the library reads patterns as C strings.
bool hasSpecials(const char* p) { return std::strpbrk(p, kSpecials) != nullptr; }

// The maximal suffix of x (m bytes) under the byte order, or under its reverse: where
// it starts, less one, and its period.
ptrdiff_t maxSuffix(const unsigned char* x, ptrdiff_t m, bool reversed, ptrdiff_t& period) {
  ptrdiff_t ms = -1, j = 0, k = 1;
  period = 1;
  while (j + k < m) {
    unsigned char a = x[j + k], b = x[ms + k];
    if (reversed ? a > b : a < b) {
      j += k;
      k = 1;
      period = j - ms;
    } else if (a == b) {
      if (k != period) {
        ++k;
      } else {
        j += period;
        k = 1;
      }
    } else {
      ms = j;
      j = ms + 1;
      k = period = 1;
    }
  }
  return ms;
}

// The first x (m >= 2 bytes) in y (n bytes), by Crochemore and Perrin's two-way
// search: linear time and constant space whatever the bytes, where a naive search is
// quadratic on a needle like "aaa…ab". A window whose last byte is not in x is
// skipped whole.
const unsigned char* twoWayFind(const unsigned char* y, ptrdiff_t n, const unsigned char* x, ptrdiff_t m) {
  ptrdiff_t p = 0, q = 0;
  ptrdiff_t i = maxSuffix(x, m, false, p);
  ptrdiff_t j = maxSuffix(x, m, true, q);
  ptrdiff_t ell = i > j ? i : j;
  ptrdiff_t per = i > j ? p : q;
  uint64_t inX[4] = {};
  for (ptrdiff_t k = 0; k < m; ++k) inX[x[k] >> 6] |= uint64_t{1} << (x[k] & 63);
  // A periodic x remembers how much of the window the last shift kept matched.
  bool periodic = std::memcmp(x, x + per, static_cast<size_t>(ell + 1)) == 0;
  if (!periodic) per = std::max(ell + 1, m - ell - 1) + 1;
  ptrdiff_t memory = -1;
  for (ptrdiff_t at = 0; at <= n - m;) {
    unsigned char last = y[at + m - 1];
    if (!(inX[last >> 6] >> (last & 63) & 1)) {
      at += m;
      memory = -1;
      continue;
    }
    ptrdiff_t k = std::max(ell, memory) + 1;
    while (k < m && x[k] == y[at + k]) ++k;
    if (k < m) {
      at += k - ell;
      memory = -1;
      continue;
    }
    k = ell;
    while (k > memory && x[k] == y[at + k]) --k;
    if (k <= memory) return y + at;
    at += per;
    if (periodic) memory = m - per - 1;
  }
  return nullptr;
}

// Where a plain search finds p in s (both with their lengths), or null.
const char* memFind(const char* s, size_t l1, const char* p, size_t l2) {
  if (l2 == 0) return s;
  if (l2 > l1) return nullptr;
  if (l2 == 1) return static_cast<const char*>(std::memchr(s, *p, l1));
  auto* y = reinterpret_cast<const unsigned char*>(s);
  auto* at = twoWayFind(y, static_cast<ptrdiff_t>(l1), reinterpret_cast<const unsigned char*>(p),
                        static_cast<ptrdiff_t>(l2));
  return at == nullptr ? nullptr : s + (at - y);
}

// Subject bytes a plain search may read for one instruction of the allowance.
constexpr int64_t kPlainBytesPerCharge = 16;

// ---- The Lua functions ----

// The steps the call may take: what is left of the allowance.
int64_t allowedSteps(CallBudget* b) { return b ? b->Left() / kPatternStepCost : INT64_MAX; }

// Charges the steps a matcher took; raises the time-limit error once it ran out.
void settle(lua_State* L, CallBudget* b, Matcher& ms, int64_t allowed) {
  if (b) b->Charge((allowed - std::max<int64_t>(ms.stepsLeft, 0)) * kPatternStepCost);
  if (ms.outOfSteps) raiseSpent(L, b);
  if (ms.error) luaL_error(L, "%s", ms.error);
}

// The matcher of a plugin's call: its frames are held in the state's memory.
Matcher stateMatcher(lua_State* L, const char* s, size_t len, int64_t steps) {
  void* ud = nullptr;
  lua_Alloc f = lua_getallocf(L, &ud);
  return Matcher(s, len, steps, f, ud);
}

// lua_Integer from a number as this platform's conversion gives it: the
// truncated value, or the most negative integer when it does not fit (the
// interpreter's own cast is undefined there).
lua_Integer toInteger(lua_Number d) {
  if (std::isnan(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<lua_Integer>(d);
}

lua_Integer optInteger(lua_State* L, int idx, lua_Integer def) {
  return lua_isnoneornil(L, idx) ? def : toInteger(luaL_checknumber(L, idx));
}

ptrdiff_t posRelative(lua_Integer pos, size_t len) {
  if (pos < 0) pos += static_cast<lua_Integer>(len) + 1;
  return pos >= 0 ? static_cast<ptrdiff_t>(pos) : 0;
}

void pushOneCapture(lua_State* L, Matcher& ms, int i, const char* s, const char* e) {
  if (i >= ms.level) {
    if (i == 0) {
      lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else {
      luaL_error(L, "invalid capture index");
    }
    return;
  }
  ptrdiff_t l = ms.capture[i].len;
  if (l == kCapUnfinished) luaL_error(L, "unfinished capture");
  if (l == kPositionCapture) {
    lua_pushinteger(L, ms.capture[i].init - ms.srcInit + 1);
  } else {
    lua_pushlstring(L, ms.capture[i].init, static_cast<size_t>(l));
  }
}

int pushCaptures(lua_State* L, Matcher& ms, const char* s, const char* e) {
  int n = ms.level == 0 && s ? 1 : ms.level;
  luaL_checkstack(L, n, "too many captures");
  for (int i = 0; i < n; ++i) pushOneCapture(L, ms, i, s, e);
  return n;
}

int findAux(lua_State* L, bool find) {
  CallBudget* budget = upvalueBudget(L);
  checkCallBudget(L, budget);
  size_t l1 = 0, l2 = 0;
  const char* s = luaL_checklstring(L, 1, &l1);
  const char* p = luaL_checklstring(L, 2, &l2);
  ptrdiff_t init = posRelative(optInteger(L, 3, 1), l1) - 1;
  if (init < 0) {
    init = 0;
  } else if (static_cast<size_t>(init) > l1) {
    init = static_cast<ptrdiff_t>(l1);
  }
  if (find && (lua_toboolean(L, 4) || !hasSpecials(p))) {
    // A memory search reads no further than the allowance covers and is charged the
    // bytes it read.
    size_t rest = l1 - static_cast<size_t>(init), span = rest;
    if (budget) {
      auto canRead = static_cast<uint64_t>(bytesFor(budget->Left(), kPlainBytesPerCharge));
      if (canRead < rest && canRead + l2 < rest) span = static_cast<size_t>(canRead + l2);
    }
    const char* s2 = memFind(s + init, span, p, l2);
    size_t read = s2 ? static_cast<size_t>(s2 - (s + init)) + l2 : span;
    if (budget && (!budget->Charge(static_cast<int64_t>(read / kPlainBytesPerCharge)) || (!s2 && span < rest)))
      raiseSpent(L, budget);
    if (s2) {
      lua_pushinteger(L, s2 - s + 1);
      lua_pushinteger(L, static_cast<lua_Integer>(s2 - s + static_cast<ptrdiff_t>(l2)));
      return 2;
    }
    lua_pushnil(L);
    return 1;
  }
  bool anchor = *p == '^';
  if (anchor) ++p;
  int64_t allowed = allowedSteps(budget);
  Matcher ms = stateMatcher(L, s, l1, allowed);
  const char* s1 = s + init;
  do {
    ms.level = 0;
    const char* res = ms.Match(s1, p);
    if (ms.Stopped()) break;
    if (res != nullptr) {
      settle(L, budget, ms, allowed);
      if (find) {
        lua_pushinteger(L, s1 - s + 1);
        lua_pushinteger(L, res - s);
        return pushCaptures(L, ms, nullptr, nullptr) + 2;
      }
      return pushCaptures(L, ms, s1, res);
    }
  } while (s1++ < ms.srcEnd && !anchor);
  settle(L, budget, ms, allowed);
  lua_pushnil(L);
  return 1;
}

int strFind(lua_State* L) { return findAux(L, true); }
int strMatch(lua_State* L) { return findAux(L, false); }

// Upvalues: the budget, the subject, the pattern, the next start.
int gmatchAux(lua_State* L) {
  CallBudget* budget = upvalueBudget(L);
  checkCallBudget(L, budget);
  size_t ls = 0;
  const char* s = lua_tolstring(L, lua_upvalueindex(2), &ls);
  const char* p = lua_tostring(L, lua_upvalueindex(3));
  int64_t allowed = allowedSteps(budget);
  Matcher ms = stateMatcher(L, s, ls, allowed);
  for (const char* src = s + static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(4))); src <= ms.srcEnd;
       ++src) {
    ms.level = 0;
    const char* e = ms.Match(src, p);
    if (ms.Stopped()) break;
    if (e != nullptr) {
      settle(L, budget, ms, allowed);
      lua_Integer next = e - s;
      if (e == src) ++next;  // an empty match: move on at least one position
      lua_pushinteger(L, next);
      lua_replace(L, lua_upvalueindex(4));
      return pushCaptures(L, ms, src, e);
    }
  }
  settle(L, budget, ms, allowed);
  return 0;
}

int strGmatch(lua_State* L) {
  checkCallBudget(L, upvalueBudget(L));
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  lua_settop(L, 2);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, gmatchAux, 4);
  return 1;
}

void addString(lua_State* L, Matcher& ms, luaL_Buffer* b, const char* s, const char* e) {
  size_t l = 0;
  const char* news = lua_tolstring(L, 3, &l);
  for (size_t i = 0; i < l; ++i) {
    if (news[i] != kEsc) {
      luaL_addchar(b, news[i]);
      continue;
    }
    ++i;  // the byte after a final '%' is the string's terminating NUL, added as it is
    if (news[i] < '0' || news[i] > '9') {
      luaL_addchar(b, news[i]);
    } else if (news[i] == '0') {
      luaL_addlstring(b, s, static_cast<size_t>(e - s));
    } else {
      pushOneCapture(L, ms, news[i] - '1', s, e);
      luaL_addvalue(b);
    }
  }
}

void addValue(lua_State* L, Matcher& ms, luaL_Buffer* b, const char* s, const char* e) {
  switch (lua_type(L, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
      addString(L, ms, b, s, e);
      return;
    case LUA_TFUNCTION: {
      lua_pushvalue(L, 3);
      int n = pushCaptures(L, ms, s, e);
      lua_call(L, n, 1);
      break;
    }
    case LUA_TTABLE:
      pushOneCapture(L, ms, 0, s, e);
      lua_gettable(L, 3);
      break;
  }
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    lua_pushlstring(L, s, static_cast<size_t>(e - s));
  } else if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  }
  luaL_addvalue(b);
}

int strGsub(lua_State* L) {
  CallBudget* budget = upvalueBudget(L);
  checkCallBudget(L, budget);
  size_t srcl = 0;
  const char* src = luaL_checklstring(L, 1, &srcl);
  const char* p = luaL_checkstring(L, 2);
  int tr = lua_type(L, 3);
  // The library converts the count to int, wrapping as the conversion does.
  auto maxS = static_cast<int>(optInteger(L, 4, static_cast<lua_Integer>(srcl) + 1));
  bool anchor = *p == '^';
  if (anchor) ++p;
  luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                "string/function/table expected");
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  Matcher ms = stateMatcher(L, src, srcl, allowedSteps(budget));
  int n = 0;
  while (n < maxS) {
    ms.level = 0;
    int64_t allowed = ms.stepsLeft = allowedSteps(budget);
    const char* e = ms.Match(src, p);
    settle(L, budget, ms, allowed);
    if (e != nullptr) {
      ++n;
      // A replacement function may run plugin code, which charges the budget itself.
      addValue(L, ms, &b, src, e);
    }
    if (e != nullptr && e > src) {
      src = e;
    } else if (src < ms.srcEnd) {
      luaL_addchar(&b, *src++);
    } else {
      break;
    }
    if (anchor) break;
  }
  luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
  luaL_pushresult(&b);
  lua_pushinteger(L, n);
  return 2;
}

}  // namespace

PatternOutcome FindPattern(const std::string& subject, const std::string& pattern, size_t init,
                           int64_t maxSteps) {
  PatternOutcome out;
  const char* s = subject.c_str();
  const char* p = pattern.c_str();
  bool anchor = *p == '^';
  if (anchor) ++p;
  Matcher ms(s, subject.size(), maxSteps);
  const char* s1 = s + std::min(init, subject.size());
  do {
    ms.level = 0;
    const char* res = ms.Match(s1, p);
    if (ms.Stopped()) break;
    if (res != nullptr) {
      PatternMatch m;
      m.start = static_cast<size_t>(s1 - s);
      m.end = static_cast<size_t>(res - s);
      for (int i = 0; i < ms.level; ++i) {
        if (ms.capture[i].len == kCapUnfinished) {
          out.error = "unfinished capture";
          break;
        }
        m.captures.push_back({static_cast<size_t>(ms.capture[i].init - s), ms.capture[i].len});
      }
      if (out.error.empty()) out.match = std::move(m);
      break;
    }
  } while (s1++ < ms.srcEnd && !anchor);
  if (ms.error) out.error = ms.error;
  out.outOfSteps = ms.outOfSteps;
  out.steps = maxSteps - std::max<int64_t>(ms.stepsLeft, 0);
  return out;
}

void installPatternFunctions(lua_State* L, int idx, CallBudget* budget) {
  idx = idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
  const std::pair<const char*, lua_CFunction> fns[] = {
      {"find", strFind}, {"match", strMatch}, {"gmatch", strGmatch}, {"gsub", strGsub}};
  for (const auto& [name, fn] : fns) setBudgeted(L, idx, name, fn, budget);
  // The library registers gfind as its gmatch under another name: the same closure
  // here, so neither reaches its recursive matcher and the two stay equal.
  lua_getfield(L, idx, "gfind");
  bool gfind = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (gfind) {
    lua_getfield(L, idx, "gmatch");
    lua_setfield(L, idx, "gfind");
  }
}

}  // namespace zuv::plugin

#include "plugin/lua_library.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <lua.hpp>

#include "plugin/budget.h"

namespace zuv::plugin {
namespace {

// What the work costs in instructions of the allowance: bytes copied or compared, a
// slot moved, a comparison with its moves.
constexpr int64_t kBytesPerCharge = 16;
constexpr int64_t kShiftCost = 8;
constexpr int64_t kCompareCost = 8;

// The interpreter's own text for a failed allocation; the state already holds it.
constexpr const char* kMemoryError = "not enough memory";

[[noreturn]] void raiseNoMemory(lua_State* L) {
  lua_pushstring(L, kMemoryError);
  lua_error(L);
  __builtin_unreachable();
}

// Charges the allowance as work goes and reads the call's time every so often; raises
// the time-limit error, with the allowance spent, once either runs out.
class Meter {
 public:
  explicit Meter(CallBudget* b) : b_(b) {}
  void Spend(lua_State* L, int64_t n) {
    if (!b_) return;
    bool ok = b_->Charge(n);
    sinceCheck_ += n;
    if (ok && sinceCheck_ >= kCheckEvery) {
      sinceCheck_ = 0;
      ok = b_->InTime();
    }
    if (!ok) raiseSpent(L, b_);
  }

 private:
  static constexpr int64_t kCheckEvery = int64_t{1} << 14;
  CallBudget* b_;
  int64_t sinceCheck_ = 0;
};

// A block from the state's allocator, so it counts against the state's memory.
class Block {
 public:
  Block(lua_State* L, size_t n) : size_(n) {
    alloc_ = lua_getallocf(L, &ud_);
    data_ = static_cast<char*>(alloc_(ud_, nullptr, 0, n));
  }
  ~Block() {
    if (data_) alloc_(ud_, data_, size_, 0);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  char* data() { return data_; }

 private:
  lua_Alloc alloc_;
  void* ud_ = nullptr;
  char* data_;
  size_t size_;
};

// string.rep: the count as the library reads it (an int); copies by doubling.
int strRep(lua_State* L) {
  CallBudget* b = upvalueBudget(L);
  checkCallBudget(L, b);
  size_t l = 0;
  const char* s = luaL_checklstring(L, 1, &l);
  auto n = static_cast<int>(luaL_checkinteger(L, 2));
  if (n <= 0 || l == 0) {
    lua_pushliteral(L, "");
    return 1;
  }
  auto count = static_cast<size_t>(n);
  if (l > SIZE_MAX / count) raiseNoMemory(L);
  size_t total = l * count;
  // A result past the state's memory fails before any work, as it would after it.
  Block out(L, total);
  if (!out.data()) raiseNoMemory(L);
  Meter(b).Spend(L, static_cast<int64_t>(total / kBytesPerCharge));
  std::memcpy(out.data(), s, l);
  for (size_t have = l; have < total;) {
    size_t k = std::min(have, total - have);
    std::memcpy(out.data() + have, out.data(), k);
    have += k;
  }
  lua_pushlstring(L, out.data(), total);
  return 1;
}

// table.insert: the library's moves, charged as they go (a far position moves every
// slot down to it).
int tabInsert(lua_State* L) {
  CallBudget* b = upvalueBudget(L);
  checkCallBudget(L, b);
  luaL_checktype(L, 1, LUA_TTABLE);
  int64_t e = static_cast<int64_t>(static_cast<int>(lua_objlen(L, 1))) + 1;
  int64_t pos = e;
  switch (lua_gettop(L)) {
    case 2:
      break;
    case 3: {
      pos = static_cast<int>(luaL_checkinteger(L, 2));
      if (pos > e) e = pos;
      Meter m(b);
      for (int64_t i = e; i > pos; --i) {
        if (((e - i) & 1023) == 0) m.Spend(L, 1024 * kShiftCost);
        lua_rawgeti(L, 1, static_cast<int>(i - 1));
        lua_rawseti(L, 1, static_cast<int>(i));
      }
      break;
    }
    default:
      return luaL_error(L, "wrong number of arguments to 'insert'");
  }
  lua_rawseti(L, 1, static_cast<int>(pos));
  return 0;
}

// table.sort: the library's quicksort, step for step (an inconsistent order function
// meets the same comparisons and the same error), each comparison charged.
class Sorter {
 public:
  Sorter(lua_State* L, CallBudget* b) : L(L), meter_(b), byFunction_(!lua_isnil(L, 2)) {}

  void Sort(int l, int u) {
    while (l < u) {
      lua_rawgeti(L, 1, l);
      lua_rawgeti(L, 1, u);
      if (less(-1, -2)) {
        set2(l, u);
      } else {
        lua_pop(L, 2);
      }
      if (u - l == 1) break;
      int i = static_cast<int>((int64_t{l} + u) / 2);
      lua_rawgeti(L, 1, i);
      lua_rawgeti(L, 1, l);
      if (less(-2, -1)) {
        set2(i, l);
      } else {
        lua_pop(L, 1);
        lua_rawgeti(L, 1, u);
        if (less(-1, -2)) {
          set2(i, u);
        } else {
          lua_pop(L, 2);
        }
      }
      if (u - l == 2) break;
      lua_rawgeti(L, 1, i);  // the pivot
      lua_pushvalue(L, -1);
      lua_rawgeti(L, 1, u - 1);
      set2(i, u - 1);
      i = l;
      int j = u - 1;
      for (;;) {
        while (lua_rawgeti(L, 1, ++i), less(-1, -2)) {
          if (i > u) luaL_error(L, "invalid order function for sorting");
          lua_pop(L, 1);
        }
        while (lua_rawgeti(L, 1, --j), less(-3, -1)) {
          if (j < l) luaL_error(L, "invalid order function for sorting");
          lua_pop(L, 1);
        }
        if (j < i) {
          lua_pop(L, 3);
          break;
        }
        set2(i, j);
      }
      lua_rawgeti(L, 1, u - 1);
      lua_rawgeti(L, 1, i);
      set2(u - 1, i);
      // The smaller part by recursion, the larger by the loop: the depth stays logarithmic.
      if (i - l < u - i) {
        j = l;
        i = i - 1;
        l = i + 2;
      } else {
        j = i + 1;
        i = u;
        u = j - 2;
      }
      Sort(j, i);
    }
  }

 private:
  bool less(int a, int b) {
    if (byFunction_) {
      meter_.Spend(L, kCompareCost);
      lua_pushvalue(L, 2);
      lua_pushvalue(L, a - 1);
      lua_pushvalue(L, b - 2);
      lua_call(L, 2, 1);
      bool res = lua_toboolean(L, -1);
      lua_pop(L, 1);
      return res;
    }
    int64_t cost = kCompareCost;
    // Strings compare byte by byte, up to the shorter one's length.
    if (lua_type(L, a) == LUA_TSTRING && lua_type(L, b) == LUA_TSTRING)
      cost += static_cast<int64_t>(std::min(lua_objlen(L, a), lua_objlen(L, b))) / kBytesPerCharge;
    meter_.Spend(L, cost);
    return lua_lessthan(L, a, b);
  }
  void set2(int i, int j) {
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
  }

  lua_State* L;
  Meter meter_;
  bool byFunction_;
};

int tabSort(lua_State* L) {
  CallBudget* b = upvalueBudget(L);
  checkCallBudget(L, b);
  luaL_checktype(L, 1, LUA_TTABLE);
  int n = static_cast<int>(lua_objlen(L, 1));
  luaL_checkstack(L, 40, "");
  if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  Sorter(L, b).Sort(1, n);
  return 0;
}

}  // namespace

void installLibraryFunctions(lua_State* L, int strIdx, int tabIdx, CallBudget* budget) {
  int top = lua_gettop(L);
  strIdx = strIdx < 0 && strIdx > LUA_REGISTRYINDEX ? top + strIdx + 1 : strIdx;
  tabIdx = tabIdx < 0 && tabIdx > LUA_REGISTRYINDEX ? top + tabIdx + 1 : tabIdx;
  setBudgeted(L, strIdx, "rep", strRep, budget);
  setBudgeted(L, tabIdx, "insert", tabInsert, budget);
  setBudgeted(L, tabIdx, "sort", tabSort, budget);
}

}  // namespace zuv::plugin

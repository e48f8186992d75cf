// Library functions for plugins whose work in C is not bounded by the memory they
// make: string.rep of an empty string loops its count in full, table.insert at a far
// position shifts every slot between, and table.sort compares as often and as long as
// its input asks. Ours keep the library's results and messages and charge the call's
// work allowance as they go, so none of them keeps the UI loop in one C call.
#pragma once

struct lua_State;

namespace zuv::plugin {

struct CallBudget;

// Replaces string.rep (in the table at strIdx) and table.insert and table.sort (in the
// table at tabIdx) by ours, charging budget (unlimited when null).
void installLibraryFunctions(lua_State* L, int strIdx, int tabIdx, CallBudget* budget);

}  // namespace zuv::plugin
